// SHA-256, so an uploaded firmware image can be compared with `sha256sum`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zevrin::device {

class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    // Finishes the digest; the object must not be updated afterwards.
    std::array<uint8_t, 32> finish();
    // finish() as 64 lower-case hex digits.
    std::string finishHex();

private:
    void block(const uint8_t* p);
    uint32_t h_[8];
    uint8_t buffer_[64];
    size_t held_ = 0;
    uint64_t total_ = 0;
};

}  // namespace zevrin::device
