/*
 * A stateful fake encoder built on FakeDevice. Each connection reads one request, and the reply is
 * built under mutex_ from the video and audio setting maps or from the refusal set. A PLAY that is
 * answered continues on the same connection as a stream. Each stream's socket is kept in
 * streamFds_ while it runs, so DropStreams can shut it down and WaitForOpenStreams can count it.
 * The request queries filter the FakeDevice's record down to complete requests.
 */
#include "fake_encoder.h"

#include <cstdlib>
#include <iterator>

#include "common/stream_packet.h"

namespace zevrin::test {
namespace {

// The order of the lines in a GET reply body. Body looks each key up with at(), and the
// constructor seeds all of these keys, so the lookups find them.
constexpr const char* kVideoKeys[] = {"CODEC",     "WIDTH", "HEIGHT",  "BITRATE", "KEYGOP",
                                      "FRAMERATE", "RC",    "QUALITY", "PROFILE"};
constexpr const char* kAudioKeys[] = {"ENABLE", "CODEC", "SAMPLES", "BITRATE", "BITWIDTH", "CHANNEL"};
constexpr const char* kRefusal = "HDMI/1.0 400 Bad Request\r\nCONTENT-LENGTH:0\r\n\r\n";
constexpr const char* kUnknown = "HDMI/1.0 404 Not Found\r\nCONTENT-LENGTH:0\r\n\r\n";

// Joins KEY=value lines in the order of keys, for example {WIDTH:1280, HEIGHT:720} with keys
// WIDTH, HEIGHT gives "WIDTH=1280\r\nHEIGHT=720\r\n".
std::string Body(const std::map<std::string, int>& values, const char* const* keys, std::size_t count) {
    std::string body;
    for (std::size_t i = 0; i < count; ++i) {
        body += std::string(keys[i]) + "=" + std::to_string(values.at(keys[i])) + "\r\n";
    }
    return body;
}

// Parses CR LF separated KEY=value lines into values. Lines without '=' are skipped, unknown keys
// are added, and a value strtol cannot read becomes 0. "WIDTH=1920\r\nRC=1" sets WIDTH to 1920 and
// RC to 1. A last line without CR LF ends at npos, and at then runs past size, which ends the
// loop.
void Store(std::map<std::string, int>& values, const std::string& body) {
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find("\r\n", at);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(at, end - at);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = static_cast<int>(std::strtol(line.c_str() + eq + 1, nullptr, 10));
        }
        at = end + 2;
    }
}

}  // namespace

FakeEncoder::FakeEncoder()
    : video_{{"CODEC", 0},      {"WIDTH", 1280}, {"HEIGHT", 720}, {"BITRATE", 2048}, {"KEYGOP", 50},
             {"FRAMERATE", 25}, {"RC", 0},       {"QUALITY", 4},  {"PROFILE", 1}},
      audio_{{"ENABLE", 0}, {"CODEC", 2}, {"SAMPLES", 48000}, {"BITRATE", 128}, {"BITWIDTH", 16}, {"CHANNEL", 2}},
      description_(stream_packet::VideoWithAac(1280, 720)) {
    // The same script serves every connection. It is safe to capture this because device_ is
    // destroyed first and joins every script.
    device_.SetScript([this](Connection& connection) { Serve(connection); });
}

void FakeEncoder::Serve(Connection& connection) {
    Request request;
    // An incomplete request, or none within 5 s, gets no answer. The device then closes the
    // connection.
    if (!connection.ReadRequest(&request, 5s)) return;
    std::string answer;
    bool stream = false;
    {
        // The refusal check and Answer share one lock, because Answer reads the maps and SET_
        // commands write them.
        const std::lock_guard lock(mutex_);
        if (refused_.count(request.Command()) != 0) {
            answer = kRefusal;
        } else {
            answer = Answer(request);
            stream = request.Command() == "PLAY";
        }
    }
    // Sending happens outside the lock, so a slow peer never blocks the setters. Streaming starts
    // only if the whole PLAY reply went out.
    if (connection.Send(answer) && stream) Stream(connection);
}

// Unknown commands get 404. A SET_ body may name only some keys, and the rest keep their values.
std::string FakeEncoder::Answer(const Request& request) {
    const std::string command = request.Command();
    if (command == "GET_VIDEOENC") return OkResponse(Body(video_, kVideoKeys, std::size(kVideoKeys)));
    if (command == "GET_AUDIOENC") return OkResponse(Body(audio_, kAudioKeys, std::size(kAudioKeys)));
    if (command == "SET_VIDEOENC") {
        Store(video_, request.body);
        return OkResponse();
    }
    if (command == "SET_AUDIOENC") {
        Store(audio_, request.body);
        return OkResponse();
    }
    if (command == "PLAY") return OkResponse();
    return kUnknown;
}

void FakeEncoder::Stream(Connection& connection) {
    StreamInfo description;
    {
        const std::lock_guard lock(mutex_);
        // The description is copied under the lock, so SetDescription during a stream only affects
        // the next PLAY.
        description = description_;
        // The fd is inserted before notifying, so WaitForOpenStreams sees this stream.
        streamFds_.insert(connection.Fd());
    }
    changed_.notify_all();
    // Forgotten before the connection closes its socket, so DropStreams
    // never shuts down a reused descriptor.
    struct Forget {
        FakeEncoder& encoder;
        platform::SocketHandle fd;
        ~Forget() {
            {
                const std::lock_guard lock(encoder.mutex_);
                encoder.streamFds_.erase(fd);
            }
            encoder.changed_.notify_all();
        }
    } forget{*this, connection.Fd()};

    // The client reads the PLAY reply with one receive and drops whatever
    // came with it: let the reply go alone.
    if (!connection.Pause(100ms)) return;
    const std::string descriptionPacket =
        stream_packet::Packet({.type = PACKET_TYPE_INFO}, stream_packet::DescriptionString(description));
    if (!connection.Send(descriptionPacket)) return;
    uint32_t sequence = 1;
    while (!connection.Stopping()) {
        // Waits up to 300 ms for the client. Anything it sends is drained, and a frame goes out
        // only after a quiet wait, so a client that keeps sending delays the frames. A receive of
        // 0 or less ends the stream.
        if (platform::WaitSocket(connection.Fd(), platform::Readiness::kRead, 300) > 0) {
            char sink[256];
            if (platform::ReceiveBytes(connection.Fd(), sink, sizeof sink) <= 0) return;  // the client closed
            continue;
        }
        // A small non-key video frame: keeps the stream alive.
        if (!connection.Send(stream_packet::Packet({.type = 2, .sequence = sequence++}, std::string(8, '\0')))) return;
    }
}

void FakeEncoder::SetVideoSetting(const std::string& key, int value) {
    const std::lock_guard lock(mutex_);
    video_[key] = value;
}

void FakeEncoder::SetAudioSetting(const std::string& key, int value) {
    const std::lock_guard lock(mutex_);
    audio_[key] = value;
}

int FakeEncoder::VideoSetting(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    // at() throws for a key that was never set.
    return video_.at(key);
}

int FakeEncoder::AudioSetting(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    return audio_.at(key);
}

StreamInfo FakeEncoder::Description() const {
    const std::lock_guard lock(mutex_);
    return description_;
}

void FakeEncoder::SetDescription(const StreamInfo& description) {
    const std::lock_guard lock(mutex_);
    description_ = description;
}

void FakeEncoder::Refuse(const std::string& command, bool refuse) {
    const std::lock_guard lock(mutex_);
    if (refuse) {
        refused_.insert(command);
    } else {
        refused_.erase(command);
    }
}

void FakeEncoder::DropStreams() {
    const std::lock_guard lock(mutex_);
    // Shutting down wakes each Stream loop. Forget then removes the fd when that loop returns.
    for (platform::SocketHandle fd : streamFds_) ShutdownSocket(fd);
}

std::vector<Request> FakeEncoder::Requests() const {
    std::vector<Request> complete;
    for (Request& request : device_.ParsedRequests()) {
        if (request.complete) complete.push_back(std::move(request));
    }
    return complete;
}

std::vector<Request> FakeEncoder::Requests(const std::string& command) const {
    std::vector<Request> matching;
    // Requests() returns a fresh vector, so moving out of its elements is fine.
    for (Request& request : Requests()) {
        if (request.Command() == command) matching.push_back(std::move(request));
    }
    return matching;
}

int FakeEncoder::Count(const std::string& command) const { return static_cast<int>(Requests(command).size()); }

bool FakeEncoder::WaitForCount(const std::string& command, int count, std::chrono::milliseconds timeout) const {
    return device_.WaitForCommand(command, count, timeout);
}

int FakeEncoder::OpenStreams() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(streamFds_.size());
}

bool FakeEncoder::WaitForOpenStreams(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Waits for exactly count open streams, not at least count.
    return changed_.wait_for(lock, timeout, [&] { return static_cast<int>(streamFds_.size()) == count; });
}

}  // namespace zevrin::test
