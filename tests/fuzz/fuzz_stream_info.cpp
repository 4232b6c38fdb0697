// libFuzzer target for the stream-description payload. The input is the
// payload of a type-10 packet. It is read directly with every length from 0
// to its own (nothing past that length may be read, and the bytes beyond it
// read as 0), then sent as a packet through the TCP framing and as a UDP
// frame through the assembly, which must hand on exactly what the direct
// read gives: over TCP only for a size with a start picture, over UDP always.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/stream_packet.h"
#include "device_client/net_session.h"
#include "stream/stream_framing.h"
#include "stream/stream_info_payload.h"
#include "stream/stream_session.h"

namespace {

constexpr size_t kLargestPayload = 4096;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Same(const StreamInfo& a, const StreamInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckRanges(const StreamInfo& info) {
    Require(info.hasVideo >= 0 && info.hasVideo <= 0xF);
    Require(info.width >= 0 && info.width <= 0xFFFF && info.height >= 0 && info.height <= 0xFFFF);
    Require(info.videoCodec >= 0 && info.videoCodec <= 0xF);
    Require(info.sampleRate >= 0 && info.sampleRate <= 0xFFFF && info.audioWord >= 0 && info.audioWord <= 0xFFFF);
    Require(info.audioCodec >= 0 && info.audioCodec <= 0xF);
    Require(info.audioBits >= 0 && info.audioBits <= 0x3F);
    Require(info.channelMode >= 0 && info.channelMode <= 3);
}

struct Delivery {
    int count = 0;
    StreamInfo last{};
};

int OnStreamInfo(NetSession*, StreamSession*, const StreamInfo* info, void* user) {
    auto* delivery = static_cast<Delivery*>(user);
    ++delivery->count;
    delivery->last = *info;
    return 0;
}

void OnEvent(NetSession*, int32_t, void*, void*) {}

// A whole-frame stream description packet around payload: 24-byte header, then the bytes.
std::vector<uint8_t> PacketAround(const uint8_t* payload, size_t size) {
    std::vector<uint8_t> packet;
    zevrin::stream_packet::AppendPacket(packet, {.type = PACKET_TYPE_INFO, .sequence = 1}, {payload, size});
    return packet;
}

struct Fixture {
    NetSession net{};
    StreamSession stream;
    Delivery delivery;

    Fixture() {
        net.callback = &OnEvent;
        stream.session = &net;
        stream.buffer = std::make_unique<uint8_t[]>(zevrin::kSessionBufferSize);
        stream.capacity = zevrin::kSessionBufferSize;
        stream.request.onStreamInfo = &OnStreamInfo;
        stream.request.userData = &delivery;
    }
    void Reset(int32_t transport) {
        stream.request.transport = transport;
        stream.fill = 0;
        stream.frameType = 0;
        stream.lastSequence = 0;
        stream.frameTimestamp = 0;
        stream.startFrame = FrameInfo{};
        delivery = Delivery{};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size > kLargestPayload) {
        return 0;
    }
    const StreamInfo whole = zevrin::ReadStreamInfo(data, static_cast<int64_t>(size));
    CheckRanges(whole);
    // Every shorter length reads what a zero-padded copy of that prefix reads.
    uint8_t padded[zevrin::kStreamInfoPayloadSize];
    for (size_t length = 0; length <= size && length <= zevrin::kStreamInfoPayloadSize; ++length) {
        std::memset(padded, 0, sizeof padded);
        if (length > 0) {
            std::memcpy(padded, data, length);
        }
        const StreamInfo prefix = zevrin::ReadStreamInfo(data, static_cast<int64_t>(length));
        Require(Same(prefix, zevrin::ReadStreamInfo(padded, zevrin::kStreamInfoPayloadSize)));
    }
    Require(zevrin::ReadStreamInfo(nullptr, 20).width == 0);

    const std::vector<uint8_t> packet = PacketAround(data, size);

    // TCP: the packet is parsed in place in the session buffer.
    fixture.Reset(STREAM_TRANSPORT_TCP);
    std::memcpy(fixture.stream.buffer.get(), packet.data(), packet.size());
    fixture.stream.fill = static_cast<int32_t>(packet.size());
    // The scan looks at a packet only while more than 24 bytes remain behind
    // its start, so an empty description waits for more bytes.
    const int32_t consumed = zevrin::ParseStreamBuffer(&fixture.stream, &fixture.net);
    Require(consumed == (size > 0 ? static_cast<int32_t>(packet.size()) : 0));
    FrameInfo start{};
    const bool hasStartPicture = zevrin::SelectStartPicture(whole.videoCodec, whole.width, whole.height, &start) == 0;
    Require(fixture.delivery.count == (size > 0 && hasStartPicture ? 1 : 0));
    if (fixture.delivery.count == 1) {
        Require(Same(fixture.delivery.last, whole));
    }

    // UDP: assembled into the session buffer and handed on whatever its size.
    fixture.Reset(STREAM_TRANSPORT_UDP);
    const int32_t taken =
        zevrin::AssemblePackets(&fixture.stream, &fixture.net, packet.data(), static_cast<int32_t>(packet.size()));
    Require(taken == (size > 0 ? static_cast<int32_t>(packet.size()) : 0));
    Require(fixture.delivery.count == (size > 0 ? 1 : 0));
    if (size > 0) {
        Require(Same(fixture.delivery.last, whole));
    }
    return 0;
}
