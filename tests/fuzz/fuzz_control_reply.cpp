// libFuzzer target for the control exchange's reading side: a device's reply
// arrives in chunks, the response reader frames it into the command's
// buffer, the status line is tested and the command's values are taken out
// by key with the number and text field parsers.
//
// Input: byte 0 picks the reading code (low bits) and, with bit 7, a small
// buffer of 8 + byte 1 bytes in place of the code's own; byte 1 also sets
// the chunk size (1 + 8 x byte 1). The rest is what the device sends.
//
// One buffer of the largest capacity is made per process; the part beyond
// the capacity an input uses is poisoned, so reading or writing past it is
// caught as with a buffer of exactly that size.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "device_client/config_records.h"
#include "device_client/control_exchange.h"
#include "zevrin/netsdk.h"

namespace {

constexpr int32_t kLargestCapacity = 4096;
constexpr int32_t kReadingCodes[] = {NETSDK_CFG_GET_VIDEOSRC, NETSDK_CFG_GET_VIDEOENC, NETSDK_CFG_GET_SYSINFO,
                                     NETSDK_CFG_GET_AUDIOSRC, NETSDK_CFG_GET_AUDIOENC};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Big enough for every record.
union AnyRecord {
    VideoSourceInfo videoSource;
    VideoEncoderConfig videoEncoder;
    SystemInfo system;
    AudioSourceInfo audioSource;
    AudioEncoderConfig audioEncoder;
};

void CheckTexts(const SystemInfo& info) {
    for (const char* field : {info.softver, info.hardver, info.serial, info.model}) {
        Require(strnlen(field, sizeof info.softver) < sizeof info.softver);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<char[]> storage(new char[kLargestCapacity]);
    if (size < 2) {
        return 0;
    }
    const int32_t code = kReadingCodes[(data[0] & 0x7F) % std::size(kReadingCodes)];
    const int32_t capacity = (data[0] & 0x80) != 0 ? 8 + data[1] : zevrin::ResponseCapacity(code);
    const size_t chunkSize = 1 + size_t{data[1]} * 8;
    data += 2;
    size -= 2;

    char* buffer = storage.get();
    ASAN_UNPOISON_MEMORY_REGION(buffer, kLargestCapacity);
    ASAN_POISON_MEMORY_REGION(buffer + capacity, kLargestCapacity - capacity);
    std::memset(buffer, 0, static_cast<size_t>(capacity));

    // ReadResponse's loop with the socket replaced by the input: every
    // receive takes up to one chunk, the end of the input is the peer closing.
    const int32_t room = capacity - 1;
    zevrin::ResponseProgress progress;
    size_t offset = 0;
    while (progress.total < room) {
        const size_t n = std::min({chunkSize, static_cast<size_t>(room - progress.total), size - offset});
        std::memcpy(buffer + progress.total, data + offset, n);
        offset += n;
        const int64_t before = progress.total;
        const bool more = zevrin::TakeResponseChunk(buffer, static_cast<int32_t>(n), progress);
        Require(progress.total == before + static_cast<int64_t>(n));
        if (!more) {
            break;
        }
    }
    Require(progress.total >= 0 && progress.total <= room);
    Require(buffer[room] == '\0');

    const bool accepted = zevrin::IsStatusOk(buffer, progress.total);
    Require(!accepted || progress.total > 6);

    // The values are taken whatever the status said, to reach every parser.
    // The record starts terminated: a field the parse does not reach (after
    // a missing key) keeps what it held, and every field it writes must be
    // terminated within its 32 bytes.
    AnyRecord record;
    std::memset(&record, 0, sizeof record);
    const int32_t result = zevrin::ReadRecordValues(code, buffer, &record);
    Require(result == 0 || result == -1);
    if (code == NETSDK_CFG_GET_SYSINFO) {
        CheckTexts(record.system);
    }
    return 0;
}
