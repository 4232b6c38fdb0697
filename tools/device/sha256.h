// SHA-256 (Nettle's), so an uploaded firmware image can be compared with `sha256sum`.
#pragma once

#include <nettle/sha2.h>

#include <cstddef>
#include <string>

namespace zevrin::device {

class Sha256 {
public:
    Sha256() { sha256_init(&context_); }
    void update(const void* data, size_t size) { sha256_update(&context_, size, static_cast<const uint8_t*>(data)); }
    // The digest as 64 lower-case hex digits; the object starts over afterwards.
    std::string finishHex();

private:
    sha256_ctx context_;
};

}  // namespace zevrin::device
