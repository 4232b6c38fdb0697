// A fake encoder on top of FakeDevice, for clients that need a device that
// keeps state: it answers GET_/SET_VIDEOENC and GET_/SET_AUDIOENC from the
// settings it keeps, refuses any command on request, and answers PLAY with a
// stream: a stream description, then a small video frame every 300 ms until
// the connection is closed. Every request is recorded by the FakeDevice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_device.h"
#include "zevrin/netsdk.h"

namespace zevrin::test {

class FakeEncoder {
public:
    FakeEncoder();
    FakeEncoder(const FakeEncoder&) = delete;
    FakeEncoder& operator=(const FakeEncoder&) = delete;

    int Port() const { return device_.Port(); }

    // The encoder's settings, by protocol key ("WIDTH", "ENABLE", ...).
    void SetVideoSetting(const std::string& key, int value);
    void SetAudioSetting(const std::string& key, int value);
    int VideoSetting(const std::string& key) const;
    int AudioSetting(const std::string& key) const;

    // What the next PLAY streams; 1280x720 H.264 with AAC until changed.
    StreamInfo Description() const;
    void SetDescription(const StreamInfo& description);
    // Refuse ("HDMI/1.0 400 Bad Request") every later request of command.
    void Refuse(const std::string& command, bool refuse = true);
    // Closes every stream connection now.
    void DropStreams();

    // Complete requests, all or of one command, in the order they arrived.
    std::vector<Request> Requests() const;
    std::vector<Request> Requests(const std::string& command) const;
    int Count(const std::string& command) const;
    bool WaitForCount(const std::string& command, int count, std::chrono::milliseconds timeout = 10s) const;

    int OpenStreams() const;
    bool WaitForOpenStreams(int count, std::chrono::milliseconds timeout = 10s) const;

private:
    void Serve(Connection& connection);
    void Stream(Connection& connection);
    std::string Answer(const Request& request);  // with mutex_ held

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, int> video_;
    std::map<std::string, int> audio_;
    StreamInfo description_;
    std::set<std::string> refused_;
    std::set<platform::SocketHandle> streamFds_;
    // Last: destroyed first, so no script still runs when the state above goes.
    FakeDevice device_;
};

}  // namespace zevrin::test
