// One live stream: runs on the thread of the connection that sent PLAY,
// from the accepted reply until the client leaves, the device is reset or
// stopped, or a fault option ends it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "device_options.h"
#include "device_settings.h"
#include "media_source.h"

namespace zevrin::device {

class StreamSender {
public:
    // `tcpFd` is the PLAY connection (not owned); for UDP `udpTarget` is where
    // the datagrams go.
    StreamSender(const DeviceOptions& options, SettingsStore& store, const std::atomic<bool>& stopping, int tcpFd,
                 bool udp, const sockaddr_in& udpTarget, std::string peer);
    ~StreamSender();
    StreamSender(const StreamSender&) = delete;
    StreamSender& operator=(const StreamSender&) = delete;

    void run();

private:
    bool shouldEnd();
    bool peerGone();
    // Sleeps until `dueMicros` of stream time, in short slices; false when
    // the stream is to end meanwhile.
    bool waitUntil(int64_t dueMicros);
    int64_t elapsedMicros() const;
    bool sendDescription();
    bool sendFrame(int type, int64_t dueMicros, const std::vector<uint8_t>& data);
    bool sendTcp(const uint8_t* data, size_t size);
    void sendUdp(const std::vector<uint8_t>& datagram);
    void appendGarbage(std::vector<uint8_t>& out);

    const DeviceOptions& options_;
    SettingsStore& store_;
    const std::atomic<bool>& stopping_;
    const int tcpFd_;
    const bool udp_;
    int udpFd_ = -1;
    sockaddr_in udpTarget_{};
    std::string peer_;
    std::unique_ptr<MediaSource> source_;
    uint64_t resetEpoch_ = 0;
    uint64_t settingsVersion_ = 0;
    int64_t startSteadyMicros_ = 0;
    uint64_t timestampBase_ = 0;
    uint32_t sequence_ = 0;
    std::mt19937 random_;
    std::string endReason_;
    // Counters for the closing log line.
    uint64_t framesSent_ = 0;
    uint64_t bytesSent_ = 0;
    uint64_t packetsDropped_ = 0;
};

}  // namespace zevrin::device
