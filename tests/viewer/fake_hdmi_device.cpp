/*
 * Plays the device end of a text request protocol over a loopback TCP socket. The constructor
 * binds a free port and starts an accept thread, and each accepted connection gets its own worker.
 * The worker reads one request, records it, builds the reply under mutex_ and sends it; after an
 * accepted PLAY it keeps streaming packets until the socket fails or stopping_ is set. Settings,
 * records and socket sets live under mutex_, and changed_ is notified after each change so that
 * the Wait methods can block on it. The destructor ends the loops, shuts the sockets down and
 * joins every thread.
 */
#include "fake_hdmi_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace zevrin::viewer_test {
namespace {

// The order here sets the line order of the GET bodies. Each key must stay in its map, since Body
// looks every one up with at and would throw.
constexpr const char* kVideoKeys[] = {"CODEC", "WIDTH", "HEIGHT", "BITRATE", "KEYGOP",
                                      "FRAMERATE", "RC", "QUALITY", "PROFILE"};
constexpr const char* kAudioKeys[] = {"ENABLE", "CODEC", "SAMPLES", "BITRATE", "BITWIDTH", "CHANNEL"};
constexpr uint32_t kMagic = 0x20160520u;

// Appends the low bytes of value, least significant first, and drops bytes beyond the count.
// Example: 0x1234 with bytes 2 appends 0x34, then 0x12.
void PutLe(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE. An error or a zero return gives false.
bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one request: header through CR LF CR LF, then CONTENT-LENGTH bytes.
bool ReadRequest(int fd, const std::atomic<bool>& stopping, RecordedRequest& out)
{
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t want = 0;
    // The whole request must arrive within five seconds. Polling in 50 ms slices lets a stopping
    // device give up sooner.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stopping.load() && std::chrono::steady_clock::now() < deadline) {
        if (headerEnd != std::string::npos && data.size() >= want)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        data.append(chunk, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                long length = 0;
                const std::size_t at = data.find("CONTENT-LENGTH:");
                if (at != std::string::npos && at < headerEnd)
                    length = std::strtol(data.c_str() + at + 15, nullptr, 10);
                // Covers the header, its blank line and the body, and a negative length counts as
                // none. Example: CR LF CR LF found at 40 with CONTENT-LENGTH:12 gives want 56. The
                // 15 skipped above is the length of the key text.
                want = headerEnd + 4 + static_cast<std::size_t>(length < 0 ? 0 : length);
            }
        }
    }
    if (headerEnd == std::string::npos || data.size() < want)
        return false;
    out.header = data.substr(0, headerEnd + 4);
    out.body = data.substr(headerEnd + 4, want - headerEnd - 4);
    // The first word of the request line; with no space at all, the whole received text.
    out.command = data.substr(0, data.find(' '));
    return true;
}

std::string Ok(const std::string& body)
{
    return "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:" + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Body(const std::map<std::string, int>& values, const char* const* keys, std::size_t count)
{
    std::string body;
    for (std::size_t i = 0; i < count; ++i)
        body += std::string(keys[i]) + "=" + std::to_string(values.at(keys[i])) + "\r\n";
    return body;
}

// Parses CR LF separated KEY=value lines. Lines without '=' are skipped, unknown keys are added,
// and a value that is not a number is stored as 0.
void Store(std::map<std::string, int>& values, const std::string& body)
{
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find("\r\n", at);
        if (end == std::string::npos)
            end = body.size();
        const std::string line = body.substr(at, end - at);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = static_cast<int>(std::strtol(line.c_str() + eq + 1, nullptr, 10));
        at = end + 2;
    }
}

}  // namespace

FakeHdmiDevice::FakeHdmiDevice()
{
    video_ = {{"CODEC", 0}, {"WIDTH", 1280}, {"HEIGHT", 720}, {"BITRATE", 2048}, {"KEYGOP", 50},
              {"FRAMERATE", 25}, {"RC", 0}, {"QUALITY", 4}, {"PROFILE", 1}};
    audio_ = {{"ENABLE", 0}, {"CODEC", 2}, {"SAMPLES", 48000}, {"BITRATE", 128}, {"BITWIDTH", 16},
              {"CHANNEL", 2}};
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("fake device: no socket");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads it back for Port().
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("fake device: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once the listener and the settings are ready, since AcceptLoop uses them at
    // once.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

FakeHdmiDevice::~FakeHdmiDevice()
{
    stopping_ = true;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Uses shutdown rather than close, which wakes the workers on these sockets while each
        // worker still closes its own descriptor.
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    // The acceptor is joined first, so workers_ no longer grows while it is walked.
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listenFd_);
}

void FakeHdmiDevice::AcceptLoop()
{
    // Polls in 50 ms slices so that Stopping is seen soon; a failed accept is simply retried.
    while (!Stopping()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::lock_guard<std::mutex> lock(mutex_);
        openFds_.insert(fd);
        // One thread per connection, which serves a single request and then closes.
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void FakeHdmiDevice::Serve(int fd)
{
    RecordedRequest request;
    if (ReadRequest(fd, stopping_, request)) {
        std::string answer;
        bool stream = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the refusal check, so refused requests still count for Requests and
            // WaitForCount.
            requests_.push_back(request);
            if (refused_.count(request.command) != 0) {
                answer = "HDMI/1.0 400 Bad Request\r\nCONTENT-LENGTH:0\r\n\r\n";
            } else {
                answer = Answer(request);
                stream = request.command == "PLAY";
            }
        }
        changed_.notify_all();
        if (SendAll(fd, answer) && stream)
            Stream(fd);
    }
    {
        // Descriptors leave the sets and are closed under one lock. DropStreams and the destructor
        // therefore never shut down a number already closed and perhaps reused.
        const std::lock_guard<std::mutex> lock(mutex_);
        openFds_.erase(fd);
        streamFds_.erase(fd);
        ::close(fd);
    }
    changed_.notify_all();
}

// Called with mutex_ held.
std::string FakeHdmiDevice::Answer(const RecordedRequest& request)
{
    const std::string& command = request.command;
    if (command == "GET_VIDEOENC")
        return Ok(Body(video_, kVideoKeys, std::size(kVideoKeys)));
    if (command == "GET_AUDIOENC")
        return Ok(Body(audio_, kAudioKeys, std::size(kAudioKeys)));
    if (command == "SET_VIDEOENC") {
        Store(video_, request.body);
        return Ok("");
    }
    if (command == "SET_AUDIOENC") {
        Store(audio_, request.body);
        return Ok("");
    }
    if (command == "PLAY")
        return Ok("");
    return "HDMI/1.0 404 Not Found\r\nCONTENT-LENGTH:0\r\n\r\n";
}

void FakeHdmiDevice::Stream(int fd)
{
    StreamDescription description;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Copied under the lock, so a later SetStreamDescription does not change this stream.
        description = description_;
        // Counted as open before the description goes out, so WaitForOpenStreams can succeed
        // before any packet is sent.
        streamFds_.insert(fd);
    }
    changed_.notify_all();
    // The client reads the PLAY reply with one receive and drops whatever
    // came with it: let the reply go alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!SendAll(fd, Packet(10, 0, 0, DescriptionPayload(description))))
        return;
    uint32_t sequence = 1;
    while (!Stopping()) {
        pollfd p{fd, POLLIN, 0};
        // Incoming bytes are read and discarded. Only 300 ms without input sends a frame, so a
        // client that keeps writing holds the frames back.
        const int ready = ::poll(&p, 1, 300);
        if (ready > 0) {
            char sink[256];
            if (::recv(fd, sink, sizeof sink, 0) <= 0)
                return;  // the client closed
            continue;
        }
        // A small non-key video frame: keeps the stream alive.
        if (!SendAll(fd, Packet(2, sequence++, 0, std::string(8, '\0'))))
            return;
    }
}

// Builds a 24-byte header followed by the payload: the magic, a byte with the type in its high
// four bits and 3 in its low four, three zero bytes, then payload length, sequence and timestamp,
// all little-endian. Example: type 2 gives the byte 0x23, and a type above 15 keeps only its low
// four bits.
std::string FakeHdmiDevice::Packet(int type, uint32_t sequence, uint64_t timestamp, const std::string& payload)
{
    std::string out;
    PutLe(out, kMagic, 4);
    out.push_back(static_cast<char>((type & 0xF) << 4 | 0x3));
    out.append(3, '\0');
    PutLe(out, payload.size(), 4);
    PutLe(out, sequence, 4);
    PutLe(out, timestamp, 8);
    return out + payload;
}

// Builds a 20-byte payload in which only the video fields come from d; the audio part ignores the
// device's audio settings.
std::string FakeHdmiDevice::DescriptionPayload(const StreamDescription& d)
{
    std::string out;
    PutLe(out, d.hasVideo, 4);
    PutLe(out, d.width, 2);
    PutLe(out, d.height, 2);
    PutLe(out, d.videoCodec, 4);
    PutLe(out, 48000, 2);  // sample rate
    PutLe(out, 0, 2);      // audio word
    PutLe(out, 2u | (16u << 4) | (1u << 10), 4);  // AAC, 16 bits, stereo
    return out;
}

// operator[] also stores a key the protocol lists never name; such a key never appears in a GET
// body.
void FakeHdmiDevice::SetVideoSetting(const std::string& key, int value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    video_[key] = value;
}

void FakeHdmiDevice::SetAudioSetting(const std::string& key, int value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    audio_[key] = value;
}

int FakeHdmiDevice::VideoSetting(const std::string& key) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return video_.at(key);
}

int FakeHdmiDevice::AudioSetting(const std::string& key) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return audio_.at(key);
}

void FakeHdmiDevice::SetStreamDescription(const StreamDescription& description)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    description_ = description;
}

void FakeHdmiDevice::Refuse(const std::string& command, bool refuse)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (refuse)
        refused_.insert(command);
    else
        refused_.erase(command);
}

// Only shuts the sockets down. Each stream's Serve thread then closes its descriptor and removes
// it from streamFds_, so OpenStreams falls a little later.
void FakeHdmiDevice::DropStreams()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : streamFds_)
        ::shutdown(fd, SHUT_RDWR);
}

std::vector<RecordedRequest> FakeHdmiDevice::Requests() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeHdmiDevice::Requests(const std::string& command) const
{
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& request : Requests()) {
        if (request.command == command)
            out.push_back(request);
    }
    return out;
}

int FakeHdmiDevice::Count(const std::string& command) const
{
    return static_cast<int>(Requests(command).size());
}

int FakeHdmiDevice::OpenStreams() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(streamFds_.size());
}

// The predicate is checked under mutex_ on entry and after each notify. It needs at least count
// matching requests and returns false if the timeout passes first.
bool FakeHdmiDevice::WaitForCount(const std::string& command, int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        int n = 0;
        for (const RecordedRequest& request : requests_)
            n += request.command == command ? 1 : 0;
        return n >= count;
    });
}

bool FakeHdmiDevice::WaitForOpenStreams(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Unlike WaitForCount, this needs an exact match, so it can also wait for streams to close,
    // for example for 0 after DropStreams.
    return changed_.wait_for(lock, timeout, [&] { return static_cast<int>(streamFds_.size()) == count; });
}

}  // namespace zevrin::viewer_test
