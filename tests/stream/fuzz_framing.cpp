// libFuzzer target for the framing: the input is replayed as a sequence of
// receives, over TCP into the session buffer or over UDP into the datagram
// buffer, exactly as the worker does. Checks that the consumed count never
// passes the region, that every frame handed out lies inside the session
// buffer (or is a start picture), and, under ASan, that nothing outside the
// buffers is read. Buffers are allocated to their exact size so that any
// overrun is caught.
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

struct Run {
    StreamSession* stream = nullptr;
    const uint8_t* region = nullptr;  // TCP: the bytes being parsed
    int32_t regionSize = 0;
    bool udp = false;
    uint32_t checksum = 0;
};

Run* current = nullptr;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Reads every byte, so that ASan sees the whole range.
void Touch(const uint8_t* data, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        current->checksum += data[i];
    }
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
    Touch(frame->data, frame->length);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    // Byte 0: transport and which callbacks exist; byte 1: buffer size; byte 2: receive size.
    const uint8_t mode = data[0];
    const int32_t capacity = 64 + data[1] * 64;  // 64 .. 16,384 bytes
    const size_t receiveSize = 1 + data[2] * 16;
    data += 3;
    size -= 3;

    NetSession net{};
    net.callback = &OnEvent;
    StreamSession stream;
    stream.request.transport = (mode & 1) != 0 ? STREAM_TRANSPORT_UDP : STREAM_TRANSPORT_TCP;
    stream.request.onFrame = (mode & 2) != 0 ? nullptr : &OnFrame;
    stream.request.onStreamInfo = (mode & 4) != 0 ? nullptr : &OnStreamInfo;
    stream.session = &net;
    stream.buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
    stream.capacity = capacity;
    if ((mode & 8) != 0) {
        // A stream that is already past its start window.
        zevrin::SelectStartPicture(0, 352, 288, &stream.startFrame);
        stream.windowBase = 1;
        stream.keyFrameSeen = (mode & 16) != 0;
    }

    Run run;
    run.stream = &stream;
    run.udp = stream.request.transport == STREAM_TRANSPORT_UDP;
    current = &run;

    if (!run.udp) {
        for (size_t offset = 0; offset < size;) {
            const size_t room = static_cast<size_t>(stream.capacity - stream.fill);
            const size_t n = std::min({receiveSize, room, size - offset});
            std::memcpy(stream.buffer.get() + stream.fill, data + offset, n);
            offset += n;
            stream.fill += static_cast<int32_t>(n);
            run.region = stream.buffer.get();
            run.regionSize = stream.fill;
            const int32_t consumed = zevrin::ParseStreamBuffer(&stream, &net);
            Require(consumed >= 0 && consumed <= stream.fill);
            std::memmove(stream.buffer.get(), stream.buffer.get() + consumed, static_cast<size_t>(stream.fill - consumed));
            stream.fill -= consumed;
            if (stream.fill >= stream.capacity) {
                stream.fill = 0;
            }
        }
    } else {
        const size_t datagramCapacity = zevrin::kDatagramBufferSize;
        auto datagram = std::make_unique<uint8_t[]>(datagramCapacity);
        int32_t held = 0;
        for (size_t offset = 0; offset < size;) {
            const size_t room = datagramCapacity - static_cast<size_t>(held);
            const size_t n = std::min({receiveSize, room, size - offset});
            std::memcpy(datagram.get() + held, data + offset, n);
            offset += n;
            held += static_cast<int32_t>(n);
            const int32_t consumed = zevrin::AssemblePackets(&stream, &net, datagram.get(), held);
            Require(consumed >= 0 && consumed <= held);
            Require(stream.fill >= 0 && stream.fill <= stream.capacity);
            std::memmove(datagram.get(), datagram.get() + consumed, static_cast<size_t>(held - consumed));
            held -= consumed;
            if (held == static_cast<int32_t>(datagramCapacity)) {
                held = 0;
            }
        }
        zevrin::DeliverAssembledFrame(&stream, &net);
        Require(stream.fill == 0);
    }
    current = nullptr;
    return 0;
}
