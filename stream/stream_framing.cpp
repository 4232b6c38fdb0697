#include "stream/stream_framing.h"

#include <cstring>

#include "device_client/net_session.h"
#include "stream/packet_scan.h"
#include "stream/start_pictures.h"
#include "stream/stream_info_payload.h"

namespace zevrin {
namespace {

// Frames whose timestamp / 1000 lies within this distance of the window base
// are shown as the start picture.
constexpr uint64_t kStartWindowUnits = 2;

uint32_t LowWord(uint64_t value) { return static_cast<uint32_t>(value); }

uint32_t HighWord(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

// A frame handed out just before may have stopped the stream from its callback.
void RaiseLoss(const StreamSession& stream, NetSession* session) {
    if (MayCallBack(&stream)) {
        RaiseEvent(session, NETSDK_EVENT_STREAM_PACKET_LOSS);
    }
}

// Bytes the session buffer can hold; none without a buffer.
int32_t UsableCapacity(const StreamSession& stream) {
    return stream.buffer != nullptr && stream.capacity > 0 ? stream.capacity : 0;
}

void HandleTcpStreamInfo(StreamSession& stream, NetSession* session, const uint8_t* payload, uint32_t length) {
    const PlayRequest& request = stream.request;
    if (request.onStreamInfo == nullptr) {
        return;
    }
    const StreamInfo info = ReadStreamInfo(payload, length);
    // Only a description with a size we have a start picture for is passed on.
    if (SelectStartPicture(info.videoCodec, info.width, info.height, &stream.startFrame) == 0) {
        request.onStreamInfo(session, &stream, &info, request.userData);
    }
}

void HandleTcpFrame(StreamSession& stream, NetSession* session, const PacketHeader& header, const uint8_t* payload) {
    const PlayRequest& request = stream.request;
    if (request.onFrame == nullptr || stream.startFrame.data == nullptr) {
        return;
    }
    const uint64_t quotient = header.timestamp / 1000;
    if (stream.windowBase == 0) {
        stream.windowBase = static_cast<int32_t>(LowWord(quotient));
    }
    // The base is widened with its sign and the difference compared unsigned,
    // so a quotient below the base counts as past the window.
    const uint64_t distance = quotient - static_cast<uint64_t>(static_cast<int64_t>(stream.windowBase));
    if (distance <= kStartWindowUnits) {
        stream.startFrame.timestampLow = LowWord(header.timestamp);
        stream.startFrame.timestampHigh = HighWord(header.timestamp);
        request.onFrame(session, &stream, &stream.startFrame, request.userData);
        return;
    }
    if (header.type == FRAME_TYPE_KEY) {
        stream.keyFrameSeen = true;
    }
    if (!stream.keyFrameSeen) {
        return;
    }
    // Handed over in place: the payload stays in the session buffer.
    FrameInfo frame{};
    frame.type = header.type;
    frame.length = static_cast<int32_t>(header.length);
    frame.timestampLow = LowWord(header.timestamp);
    frame.timestampHigh = HighWord(header.timestamp);
    frame.data = payload;
    request.onFrame(session, &stream, &frame, request.userData);
}

// Copies at most the free room of the session buffer to buffer + fill. A
// payload that does not fit whole is cut and reported as a loss; the cut-off
// bytes belong to no frame and the scan goes on behind the whole packet. The
// first packet of a frame obeys the same limit, so no region handed to us
// can overrun the buffer.
void AppendToFrame(StreamSession& stream, NetSession* session, const uint8_t* payload, uint32_t length) {
    const int32_t room = UsableCapacity(stream) - stream.fill;
    uint32_t taken = length;
    if (static_cast<int64_t>(length) > room) {
        RaiseLoss(stream, session);
        taken = room > 0 ? static_cast<uint32_t>(room) : 0;
    }
    if (taken > 0) {
        std::memcpy(stream.buffer.get() + stream.fill, payload, taken);
        stream.fill += static_cast<int32_t>(taken);
    }
}

void HandleUdpPacket(StreamSession& stream, NetSession* session, const PacketHeader& header, const uint8_t* payload) {
    if (stream.lastSequence != 0 && header.sequence - stream.lastSequence != 1) {
        RaiseLoss(stream, session);
    }
    const bool beginsFrame = (header.flags & PACKET_FLAG_START) != 0 || header.timestamp != stream.frameTimestamp;
    if (beginsFrame) {
        if (stream.fill > 0) {
            // The previous frame never saw its end packet.
            RaiseLoss(stream, session);
            DeliverAssembledFrame(&stream, session);
        }
        stream.frameType = header.type;
        stream.frameTimestamp = header.timestamp;
        stream.fill = 0;
    }
    // A continuation keeps the type and timestamp of its frame's first packet.
    AppendToFrame(stream, session, payload, header.length);
    if ((header.flags & PACKET_FLAG_END) != 0) {
        DeliverAssembledFrame(&stream, session);
    }
    stream.lastSequence = header.sequence;
}

}  // namespace

int32_t ParseStreamBuffer(StreamSession* stream, NetSession* session) {
    if (stream == nullptr || stream->buffer == nullptr || stream->fill <= 0) {
        return 0;
    }
    const int32_t regionSize = stream->fill < UsableCapacity(*stream) ? stream->fill : UsableCapacity(*stream);
    return ScanPackets(stream->buffer.get(), regionSize,
                       [stream, session](const PacketHeader& header, const uint8_t* payload) {
                           if (!MayCallBack(stream)) {
                               return;  // stopped from a callback: nothing more is delivered
                           }
                           if (header.type == PACKET_TYPE_INFO) {
                               HandleTcpStreamInfo(*stream, session, payload, header.length);
                           } else {
                               HandleTcpFrame(*stream, session, header, payload);
                           }
                       });
}

int32_t AssemblePackets(StreamSession* stream, NetSession* session, const uint8_t* bytes, int32_t count) {
    if (stream == nullptr || bytes == nullptr || count <= 0) {
        return 0;
    }
    return ScanPackets(bytes, count, [stream, session](const PacketHeader& header, const uint8_t* payload) {
        if (MayCallBack(stream)) {
            HandleUdpPacket(*stream, session, header, payload);
        }
    });
}

void DeliverAssembledFrame(StreamSession* stream, NetSession* session) {
    if (stream == nullptr || stream->fill <= 0) {
        return;
    }
    if (stream->buffer == nullptr || !MayCallBack(stream)) {
        stream->fill = 0;
        return;
    }
    const PlayRequest& request = stream->request;
    if (stream->frameType == PACKET_TYPE_INFO) {
        // Every description is passed on over UDP, whatever its size.
        if (request.onStreamInfo != nullptr) {
            const StreamInfo info = ReadStreamInfo(stream->buffer.get(), stream->fill);
            request.onStreamInfo(session, stream, &info, request.userData);
        }
    } else if (request.onFrame != nullptr) {
        FrameInfo frame{};
        frame.type = stream->frameType;
        frame.length = stream->fill;
        frame.timestampLow = LowWord(stream->frameTimestamp);
        frame.timestampHigh = HighWord(stream->frameTimestamp);
        frame.data = stream->buffer.get();
        request.onFrame(session, stream, &frame, request.userData);
    }
    stream->fill = 0;
}

int32_t SelectStartPicture(int32_t videoCodec, int32_t width, int32_t height, FrameInfo* startFrame) {
    if (startFrame == nullptr) {
        return -1;
    }
    const int32_t codec = videoCodec == NETSDK_VIDEO_CODEC_HEVC ? NETSDK_VIDEO_CODEC_HEVC : NETSDK_VIDEO_CODEC_H264;
    for (const StartPicture& picture : kStartPictures) {
        if (picture.width == width && picture.height == height && picture.videoCodec == codec) {
            startFrame->type = FRAME_TYPE_KEY;
            startFrame->length = picture.size;
            startFrame->data = picture.data;
            return 0;
        }
    }
    return -1;
}

}  // namespace zevrin
