/*
 * Provides benchmark streams: `EncodeTestStream` has ffmpeg write an H.264 file and splits it at
 * access unit delimiters, and `LocalStreamSender` serves such units from a forked child. The
 * constructor binds a loopback listener on a port the system picks, forks, and keeps only the port
 * and child pid; the child runs `Serve` and never returns. `Serve` answers each connection with a
 * fixed reply and a stream description packet. It then sends units in a loop at the given rate,
 * with rising timestamps, until a send fails, and then takes the next connection. The destructor
 * kills and reaps the child.
 */
#include "local_stream_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/stream_packet.h"
#include "zevrin/netsdk.h"

namespace zevrin::bench {
namespace {

std::vector<uint8_t> Packet(int type, const uint8_t* payload, size_t length, uint64_t timestamp) {
    std::vector<uint8_t> packet;
    // Wraps the payload in one stream packet carrying the given type and timestamp.
    stream_packet::AppendPacket(packet, {.type = type, .timestamp = timestamp}, {payload, length});
    return packet;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // `send` may write only part of the buffer, so the loop retries until done. MSG_NOSIGNAL
        // makes a closed peer return an error instead of raising SIGPIPE in the child; an error or
        // a zero-byte write reports failure.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void Serve(int listener, const std::vector<AccessUnit>& units, int width, int height, int fps) {
    for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        // `_exit` ends the child without running exit handlers or destructors inherited from the
        // parent through fork.
        if (fd < 0) _exit(0);
        std::string request;
        char chunk[512];
        // Reads only up to the blank line that ends the header. The request is not examined, so
        // any request gets the same answer, even one cut short by the peer.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            request.append(chunk, static_cast<size_t>(n));
        }
        static const char kReply[] = "HDMI/1.0 200 OK\r\nCONTENT-LENGTH:0\r\n\r\n";
        std::vector<uint8_t> reply(kReply, kReply + sizeof kReply - 1);
        StreamInfo description{};
        description.hasVideo = 1;
        description.width = width;
        description.height = height;
        const std::vector<uint8_t> info = stream_packet::EncodeDescription(description);
        bool ok = SendAll(fd, reply);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the reply is read on its own
        ok = ok && SendAll(fd, Packet(PACKET_TYPE_INFO, info.data(), info.size(), 0));
        // Microsecond timestamps keep the start window to the first frame.
        const auto period = std::chrono::microseconds(1000000 / fps);
        auto next = std::chrono::steady_clock::now();
        // Timestamps start at one second and grow by one frame period, for example 20000 µs at 50
        // fps.
        uint64_t timestamp = 1000000;
        for (size_t i = 0; ok; ++i) {
            // After the last unit, sending starts again from the first.
            const AccessUnit& unit = units[i % units.size()];
            ok = SendAll(fd, Packet(IsKeyUnit(unit) ? FRAME_TYPE_KEY : 2, unit.data(), unit.size(), timestamp));
            timestamp += static_cast<uint64_t>(period.count());
            next += period;
            std::this_thread::sleep_until(next);
        }
        close(fd);
    }
}

}  // namespace

std::vector<AccessUnit> EncodeTestStream(const std::string& path, int width, int height, int frames, int kbitPerSecond,
                                         int keyInterval, TestContent content) {
    const char* filter = content == TestContent::Grain ? ",noise=alls=10:allf=t+u" : "";
    std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=" + std::to_string(width) + "x" +
                          std::to_string(height) + ":r=25" + filter + " -frames:v " + std::to_string(frames) +
                          " -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v " + std::to_string(kbitPerSecond) +
                          "k -g " + std::to_string(keyInterval) + " -bf 0 -x264-params aud=1 -f h264 " + path;
    // A failed ffmpeg run yields no units.
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> starts;
    // Only bytes from the first delimiter on are kept; anything before it is dropped.
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1 &&
            (bytes[i + 4] & 0x1f) == 9) {
            starts.push_back(i);
        }
    }
    std::vector<AccessUnit> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
        units.emplace_back(bytes.begin() + static_cast<long>(starts[k]), bytes.begin() + static_cast<long>(end));
    }
    return units;
}

bool IsKeyUnit(const AccessUnit& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        // A 3-byte start code also matches the tail of a 4-byte one. NAL type 5 is an IDR slice.
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1f) == 5) return true;
    }
    return false;
}

LocalStreamSender::LocalStreamSender(const std::vector<AccessUnit>& units, int width, int height, int fps) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed port lets the system choose a free one, which `getsockname` reads back. On any
    // failure there is no child, and `port()` returns 0.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener >= 0) close(listener);
        return;
    }
    port_ = ntohs(address.sin_port);
    // In the parent, a failed fork leaves `child_` at -1, so the destructor does nothing. Only the
    // parent reaches the close below; the child keeps its own copy of the listener.
    child_ = fork();
    if (child_ == 0) {
        Serve(listener, units, width, height, fps);
    }
    close(listener);
}

LocalStreamSender::~LocalStreamSender() {
    if (child_ > 0) {
        // `waitpid` reaps the killed child so no zombie remains.
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
}

}  // namespace zevrin::bench
