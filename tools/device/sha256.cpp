/*
 * Writes each of the 32 digest bytes as two lower-case hex digits, high nibble first.
 */
#include "sha256.h"

namespace zevrin::device {

std::string Sha256::finishHex() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

}  // namespace zevrin::device
