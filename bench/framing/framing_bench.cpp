// TCP framing throughput beside memcpy and memchr over the same bytes:
//  - a realistic stream (1080p H.264 packet sizes, 25 fps, 4 Mbit/s, key frame
//    every 50, AAC audio), parsed in place in the session buffer with every
//    frame delivered;
//  - resync over noise: the same amount of random bytes without a packet;
//  - the pathological noise where every byte is a candidate for the magic.
// Compare bytes_per_second of the three rows of each group. Rates use wall
// time: the CPU clock of a shared container can run far behind it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "device_client/net_session.h"
#include "stream/packet_scan.h"
#include "stream/stream_framing.h"
#include "stream/stream_session.h"
#include "stream_bytes.h"

namespace {

// Fits the 2 MiB session buffer with room to spare, like a full receive.
constexpr size_t kRegionBytes = 2'000'000;

enum class Bytes { kRealistic, kNoise, kDenseCandidates };

const std::vector<uint8_t>& Region(Bytes which) {
    static const std::vector<uint8_t> realistic = [] {
        auto bytes = zevrin::bench::RealisticStream(kRegionBytes);
        // Whole packets only, within the session buffer.
        while (bytes.size() > static_cast<size_t>(zevrin::kSessionBufferSize)) {
            bytes = zevrin::bench::RealisticStream(bytes.size() - 300'000);
        }
        return bytes;
    }();
    static const std::vector<uint8_t> noise = zevrin::bench::Noise(kRegionBytes);
    static const std::vector<uint8_t> dense(kRegionBytes, 0x16);
    switch (which) {
        case Bytes::kRealistic:
            return realistic;
        case Bytes::kNoise:
            return noise;
        default:
            return dense;
    }
}

// memchr for a byte value that does not occur reads every byte. Where every
// value occurs (packet headers of the realistic stream), the same bytes with
// that value's few occurrences changed are searched: same size, same memory.
struct MemchrInput {
    std::vector<uint8_t> bytes;
    int needle = 0xFF;
};

MemchrInput WithoutByte(const std::vector<uint8_t>& region) {
    std::array<size_t, 256> counts{};
    for (uint8_t b : region) {
        ++counts[b];
    }
    MemchrInput input{region, 0xFF};
    for (int value = 255; value >= 0; --value) {
        if (counts[static_cast<size_t>(value)] < counts[static_cast<size_t>(input.needle)]) {
            input.needle = value;
        }
    }
    for (auto& b : input.bytes) {
        if (b == input.needle) {
            b = static_cast<uint8_t>(input.needle ^ 1);
        }
    }
    return input;
}

int CountFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* userData) {
    *static_cast<int64_t*>(userData) += frame->length;
    return 0;
}

void BM_TcpParse(benchmark::State& state, Bytes which) {
    const auto& region = Region(which);
    NetSession net{};
    StreamSession stream;
    int64_t delivered = 0;
    stream.buffer = std::make_unique<uint8_t[]>(zevrin::kSessionBufferSize);
    stream.capacity = zevrin::kSessionBufferSize;
    stream.request.onFrame = &CountFrame;
    stream.request.userData = &delivered;
    // A stream in full flow: picture chosen, window behind, key frame seen.
    zevrin::SelectStartPicture(0, 1920, 1080, &stream.startFrame);
    stream.windowBase = 1'000'000;
    stream.keyFrameSeen = true;
    std::memcpy(stream.buffer.get(), region.data(), region.size());
    for (auto _ : state) {
        stream.fill = static_cast<int32_t>(region.size());
        benchmark::DoNotOptimize(zevrin::ParseStreamBuffer(&stream, &net));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(region.size()));
    state.counters["frames_bytes"] = static_cast<double>(delivered) / static_cast<double>(state.iterations());
}

void BM_Memcpy(benchmark::State& state, Bytes which) {
    const auto& region = Region(which);
    auto target = std::make_unique<uint8_t[]>(region.size());
    for (auto _ : state) {
        std::memcpy(target.get(), region.data(), region.size());
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(region.size()));
}

void BM_Memchr(benchmark::State& state, Bytes which) {
    const MemchrInput input = WithoutByte(Region(which));
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(input.bytes.data(), input.needle, input.bytes.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.bytes.size()));
}

// The magic search alone over a region without packets, for each finder.
using MagicFinder = int32_t (*)(const uint8_t*, int32_t, int32_t);

void FindMagicOverRegion(benchmark::State& state, Bytes which, MagicFinder Find) {
    const auto& region = Region(which);
    const auto limit = static_cast<int32_t>(region.size()) - zevrin::kPacketHeaderSize;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Find(region.data(), 0, limit));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(region.size()));
}

void BM_FindMagicWithMemchr(benchmark::State& state, Bytes which) {
    FindMagicOverRegion(state, which, &zevrin::FindPacketMagicWithMemchr);
}

#if defined(__SSE2__)
void BM_FindMagicWithSse2(benchmark::State& state, Bytes which) {
    FindMagicOverRegion(state, which, &zevrin::FindPacketMagicWithSse2);
}
#endif

BENCHMARK_CAPTURE(BM_TcpParse, realistic_stream, Bytes::kRealistic)->UseRealTime();
BENCHMARK_CAPTURE(BM_Memcpy, realistic_stream, Bytes::kRealistic)->UseRealTime();
BENCHMARK_CAPTURE(BM_Memchr, realistic_stream, Bytes::kRealistic)->UseRealTime();
BENCHMARK_CAPTURE(BM_TcpParse, resync_noise, Bytes::kNoise)->UseRealTime();
BENCHMARK_CAPTURE(BM_Memcpy, resync_noise, Bytes::kNoise)->UseRealTime();
BENCHMARK_CAPTURE(BM_Memchr, resync_noise, Bytes::kNoise)->UseRealTime();
BENCHMARK_CAPTURE(BM_FindMagicWithMemchr, noise, Bytes::kNoise)->UseRealTime();
#if defined(__SSE2__)
BENCHMARK_CAPTURE(BM_FindMagicWithSse2, noise, Bytes::kNoise)->UseRealTime();
#endif
BENCHMARK_CAPTURE(BM_TcpParse, resync_dense_candidates, Bytes::kDenseCandidates)->UseRealTime();
BENCHMARK_CAPTURE(BM_Memcpy, resync_dense_candidates, Bytes::kDenseCandidates)->UseRealTime();
BENCHMARK_CAPTURE(BM_Memchr, resync_dense_candidates, Bytes::kDenseCandidates)->UseRealTime();
BENCHMARK_CAPTURE(BM_FindMagicWithMemchr, dense_candidates, Bytes::kDenseCandidates)->UseRealTime();
#if defined(__SSE2__)
BENCHMARK_CAPTURE(BM_FindMagicWithSse2, dense_candidates, Bytes::kDenseCandidates)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
