// libFuzzer target for the framing: the input is replayed as a sequence of
// receives, over TCP into the session buffer or over UDP into the datagram
// buffer, exactly as the worker does. Checks that the consumed count never
// passes the region, that every frame handed out lies inside the session
// buffer (or is a start picture), and, under ASan, that nothing outside the
// buffers is read.
//
// Everything is made once per process; each input only resets the stream's
// state. The buffers are allocated at their largest size once, and the part
// beyond the capacity an input chooses is poisoned, so an overrun is caught
// as if the buffer had exactly that size.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "device_client/net_session.h"
#include "stream/start_pictures.h"
#include "stream/stream_framing.h"
#include "stream/stream_session.h"

namespace {

constexpr int32_t kLargestCapacity = 64 + 255 * 64;  // 16,384 bytes

struct Run {
    StreamSession* stream = nullptr;
    const uint8_t* region = nullptr;  // TCP: the bytes being parsed
    int32_t regionSize = 0;
    bool udp = false;
};

Run* current = nullptr;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The whole range must be addressable: one check instead of reading every byte.
void RequireReadable(const uint8_t* data, int32_t length) {
    Require(length >= 0);
    Require(__asan_region_is_poisoned(const_cast<uint8_t*>(data), static_cast<size_t>(length)) == nullptr);
}

bool IsStartPicture(const FrameInfo* frame) {
    for (const auto& picture : zevrin::kStartPictures) {
        if (frame->data == picture.data && frame->length == picture.size) {
            return true;
        }
    }
    return false;
}

int OnFrame(NetSession*, StreamSession* stream, const FrameInfo* frame, void*) {
    Require(stream == current->stream);
    Require(frame->length >= 0);
    Require(frame->type != PACKET_TYPE_INFO);
    if (IsStartPicture(frame)) {
        Require(!current->udp);
    } else if (current->udp) {
        const uint8_t* begin = stream->buffer.get();
        Require(frame->data == begin && frame->length > 0 && frame->length <= stream->capacity);
    } else {
        Require(frame->data >= current->region && frame->length <= current->region + current->regionSize - frame->data);
    }
    RequireReadable(frame->data, frame->length);
    return 0;
}

int OnStreamInfo(NetSession*, StreamSession* stream, const StreamInfo* info, void*) {
    Require(stream == current->stream);
    Require(info->hasVideo >= 0 && info->hasVideo <= 15 && info->width >= 0 && info->width <= 0xFFFF);
    Require(info->channelMode >= 0 && info->channelMode <= 3);
    return 0;
}

void OnEvent(NetSession*, int32_t event, void* data, void*) {
    Require(current->udp && event == NETSDK_EVENT_STREAM_PACKET_LOSS && data == nullptr);
}

// What every input shares: the session, the stream record and the buffers.
struct Fixture {
    NetSession net{};
    StreamSession stream;
    std::unique_ptr<uint8_t[]> datagram = std::make_unique<uint8_t[]>(zevrin::kDatagramBufferSize);

    Fixture() {
        net.callback = &OnEvent;
        stream.session = &net;
        stream.buffer = std::make_unique<uint8_t[]>(kLargestCapacity);
    }

    // A fresh stream of the given capacity: the state StartPlay and a new
    // connection leave behind, and the buffer's tail poisoned.
    StreamSession& Reset(int32_t capacity, uint8_t mode) {
        ASAN_UNPOISON_MEMORY_REGION(stream.buffer.get(), kLargestCapacity);
        ASAN_POISON_MEMORY_REGION(stream.buffer.get() + capacity, kLargestCapacity - capacity);
        stream.capacity = capacity;
        stream.fill = 0;
        stream.frameType = 0;
        stream.lastSequence = 0;
        stream.frameTimestamp = 0;
        stream.windowBase = 0;
        stream.keyFrameSeen = false;
        stream.startFrame = FrameInfo{};
        stream.request = PlayRequest{};
        stream.request.transport = (mode & 1) != 0 ? STREAM_TRANSPORT_UDP : STREAM_TRANSPORT_TCP;
        stream.request.onFrame = (mode & 2) != 0 ? nullptr : &OnFrame;
        stream.request.onStreamInfo = (mode & 4) != 0 ? nullptr : &OnStreamInfo;
        if ((mode & 8) != 0) {
            // A stream that is already past its start window.
            zevrin::SelectStartPicture(0, 352, 288, &stream.startFrame);
            stream.windowBase = 1;
            stream.keyFrameSeen = (mode & 16) != 0;
        }
        return stream;
    }
};

void ReplayOverTcp(StreamSession& stream, NetSession& net, const uint8_t* data, size_t size, size_t receiveSize) {
    for (size_t offset = 0; offset < size;) {
        const size_t room = static_cast<size_t>(stream.capacity - stream.fill);
        const size_t n = std::min({receiveSize, room, size - offset});
        std::memcpy(stream.buffer.get() + stream.fill, data + offset, n);
        offset += n;
        stream.fill += static_cast<int32_t>(n);
        current->region = stream.buffer.get();
        current->regionSize = stream.fill;
        const int32_t consumed = zevrin::ParseStreamBuffer(&stream, &net);
        Require(consumed >= 0 && consumed <= stream.fill);
        std::memmove(stream.buffer.get(), stream.buffer.get() + consumed, static_cast<size_t>(stream.fill - consumed));
        stream.fill -= consumed;
        if (stream.fill >= stream.capacity) {
            stream.fill = 0;
        }
    }
}

void ReplayOverUdp(StreamSession& stream, NetSession& net, uint8_t* datagram, const uint8_t* data, size_t size,
                   size_t receiveSize) {
    const size_t datagramCapacity = zevrin::kDatagramBufferSize;
    int32_t held = 0;
    for (size_t offset = 0; offset < size;) {
        const size_t room = datagramCapacity - static_cast<size_t>(held);
        const size_t n = std::min({receiveSize, room, size - offset});
        std::memcpy(datagram + held, data + offset, n);
        offset += n;
        held += static_cast<int32_t>(n);
        const int32_t consumed = zevrin::AssemblePackets(&stream, &net, datagram, held);
        Require(consumed >= 0 && consumed <= held);
        Require(stream.fill >= 0 && stream.fill <= stream.capacity);
        std::memmove(datagram, datagram + consumed, static_cast<size_t>(held - consumed));
        held -= consumed;
        if (held == static_cast<int32_t>(datagramCapacity)) {
            held = 0;
        }
    }
    zevrin::DeliverAssembledFrame(&stream, &net);
    Require(stream.fill == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size < 3) {
        return 0;
    }
    // Byte 0: transport and which callbacks exist; byte 1: buffer size; byte 2: receive size.
    const uint8_t mode = data[0];
    const int32_t capacity = 64 + data[1] * 64;  // 64 .. 16,384 bytes
    const size_t receiveSize = 1 + data[2] * 16;
    data += 3;
    size -= 3;

    StreamSession& stream = fixture.Reset(capacity, mode);
    Run run;
    run.stream = &stream;
    run.udp = stream.request.transport == STREAM_TRANSPORT_UDP;
    current = &run;
    if (run.udp) {
        ReplayOverUdp(stream, fixture.net, fixture.datagram.get(), data, size, receiveSize);
    } else {
        ReplayOverTcp(stream, fixture.net, data, size, receiveSize);
    }
    current = nullptr;
    return 0;
}
