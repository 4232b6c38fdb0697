// A small fake encoder for the viewer's tests: a real TCP listener on
// 127.0.0.1 that answers the encoder commands the viewer sends
// (GET_/SET_VIDEOENC, GET_/SET_AUDIOENC) from settings it keeps, refuses
// any command on request, and answers PLAY with a stream: a stream
// description, then a small video frame every 300 ms until the connection
// is closed. Every request is recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zevrin::viewer_test {

struct StreamDescription {
    uint32_t hasVideo = 1;
    uint16_t width = 1280;
    uint16_t height = 720;
    uint32_t videoCodec = 0;
};

struct RecordedRequest {
    std::string command;  // e.g. "SET_VIDEOENC"
    std::string header;   // through CR LF CR LF
    std::string body;
};

class FakeHdmiDevice {
public:
    FakeHdmiDevice();
    ~FakeHdmiDevice();
    FakeHdmiDevice(const FakeHdmiDevice&) = delete;
    FakeHdmiDevice& operator=(const FakeHdmiDevice&) = delete;

    int Port() const { return port_; }

    // The encoder's settings, by protocol key ("WIDTH", "ENABLE", ...).
    void SetVideoSetting(const std::string& key, int value);
    void SetAudioSetting(const std::string& key, int value);
    int VideoSetting(const std::string& key) const;
    int AudioSetting(const std::string& key) const;

    // What the next PLAY streams.
    void SetStreamDescription(const StreamDescription& description);
    // Refuse ("HDMI/1.0 400 Bad Request") every later request of command.
    void Refuse(const std::string& command, bool refuse = true);
    // Closes every stream connection now.
    void DropStreams();

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(const std::string& command) const;
    int Count(const std::string& command) const;
    int OpenStreams() const;
    bool WaitForCount(const std::string& command, int count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitForOpenStreams(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Stream packets, also for tests that build their own.
    static std::string Packet(int type, uint32_t sequence, uint64_t timestamp, const std::string& payload);
    static std::string DescriptionPayload(const StreamDescription& description);

private:
    void AcceptLoop();
    void Serve(int fd);
    void Stream(int fd);
    std::string Answer(const RecordedRequest& request);
    bool Stopping() const { return stopping_.load(); }

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, int> video_;
    std::map<std::string, int> audio_;
    StreamDescription description_;
    std::set<std::string> refused_;
    std::vector<RecordedRequest> requests_;
    std::set<int> streamFds_;
    std::set<int> openFds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace zevrin::viewer_test
