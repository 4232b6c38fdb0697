#include "mux/annexb.h"

namespace zevrin {
namespace {

// Offset of the next 00 00 01 at or after `from`, or `size`.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 2 < size; ++i) {
        if (data[i + 2] > 1) {
            i += 2;  // no start code can end in the next two positions
        } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i;
        }
    }
    return size;
}

bool IsParameterSet(VideoCodec codec, uint8_t header) {
    if (codec == VideoCodec::Hevc) {
        const int type = (header >> 1) & 0x3f;
        return type >= 32 && type <= 34;  // VPS, SPS, PPS
    }
    const int type = header & 0x1f;
    return type == 7 || type == 8;  // SPS, PPS
}

}  // namespace

void ForEachNalUnit(const uint8_t* data, size_t size, const std::function<void(const uint8_t*, size_t)>& unit) {
    size_t start = FindStartCode(data, size, 0);
    while (start < size) {
        const size_t begin = start + 3;
        size_t next = FindStartCode(data, size, begin);
        size_t end = next;
        // A zero before the next start code belongs to a 4-byte start code.
        while (end > begin && data[end - 1] == 0 && next < size) --end;
        if (end > begin) unit(data + begin, end - begin);
        start = next;
    }
}

std::vector<uint8_t> ParameterSets(VideoCodec codec, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    ForEachNalUnit(data, size, [&](const uint8_t* nal, size_t length) {
        if (!IsParameterSet(codec, nal[0])) return;
        static const uint8_t kStartCode[] = {0, 0, 0, 1};
        out.insert(out.end(), kStartCode, kStartCode + 4);
        out.insert(out.end(), nal, nal + length);
    });
    return out;
}

}  // namespace zevrin
