// A stream source for benchmarks: a child process that answers one PLAY on
// 127.0.0.1 and sends a pre-encoded H.264 stream at a fixed frame rate, so
// its work does not count in the benchmark process's CPU time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zevrin::bench {

using AccessUnit = std::vector<uint8_t>;

// What the test picture shows. Synthetic: FFmpeg's testsrc2, flat areas
// and sharp edges that x264 codes cheaply, as a desktop or a slide show. Grain:
// the same under temporal noise, as a camera or a film, which costs a decoder
// more at the same bit rate (1.1 to 1.3 times on our machines).
enum class TestContent { Synthetic, Grain };

// Encodes a moving test picture with libx264 (Annex B, one access unit per
// frame). Empty on failure.
std::vector<AccessUnit> EncodeTestStream(const std::string& path, int width, int height, int frames, int kbitPerSecond,
                                         int keyInterval, TestContent content = TestContent::Synthetic);

// True when the access unit holds an IDR slice.
bool IsKeyUnit(const AccessUnit& unit);

class LocalStreamSender {
public:
    // Forks the sender; it loops over `units` at `fps` until destroyed.
    LocalStreamSender(const std::vector<AccessUnit>& units, int width, int height, int fps);
    ~LocalStreamSender();
    int port() const { return port_; }

private:
    pid_t child_ = -1;
    int port_ = 0;
};

}  // namespace zevrin::bench
