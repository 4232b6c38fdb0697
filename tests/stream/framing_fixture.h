// A stream session and its login session as the worker holds them, with
// callbacks that record every description, frame and event they receive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "device_client/net_session.h"
#include "stream/stream_framing.h"
#include "stream/stream_session.h"

namespace zevrin::test {

struct DeliveredFrame {
    FrameInfo info;              // as received; data is only an address now
    std::vector<uint8_t> bytes;  // copy of the payload made during the call
};

class FramingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        net_.callback = &FramingFixture::OnEvent;
        net_.userData = this;
        stream_.request.transport = STREAM_TRANSPORT_TCP;
        stream_.request.onStreamInfo = &FramingFixture::OnStreamInfo;
        stream_.request.onFrame = &FramingFixture::OnFrame;
        stream_.request.userData = this;
        stream_.session = &net_;
        UseBuffer(kSessionBufferSize);
    }

    // Gives the session a buffer of exactly `capacity` bytes, so that a read
    // past it is caught by AddressSanitizer.
    void UseBuffer(int32_t capacity) {
        stream_.buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
        stream_.capacity = capacity;
        stream_.fill = 0;
    }

    // TCP: bytes appended to the session buffer, then parsed once.
    int32_t ParseTcp(const std::vector<uint8_t>& bytes) {
        EXPECT_LE(stream_.fill + static_cast<int64_t>(bytes.size()), stream_.capacity);
        if (!bytes.empty()) {
            std::memcpy(stream_.buffer.get() + stream_.fill, bytes.data(), bytes.size());
        }
        stream_.fill += static_cast<int32_t>(bytes.size());
        return ParseStreamBuffer(&stream_, &net_);
    }

    // TCP as the worker runs it: parse, then keep the unconsumed tail.
    int32_t ParseTcpAndCompact(const std::vector<uint8_t>& bytes) {
        const int32_t consumed = ParseTcp(bytes);
        std::memmove(stream_.buffer.get(), stream_.buffer.get() + consumed,
                     static_cast<size_t>(stream_.fill - consumed));
        stream_.fill -= consumed;
        return consumed;
    }

    int32_t AssembleUdp(const std::vector<uint8_t>& bytes) {
        return AssemblePackets(&stream_, &net_, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    int CountEvents(int32_t event) const {
        int count = 0;
        for (int32_t seen : events_) {
            count += seen == event ? 1 : 0;
        }
        return count;
    }

    NetSession net_{};
    StreamSession stream_;
    std::vector<StreamInfo> infos_;
    std::vector<DeliveredFrame> frames_;
    std::vector<int32_t> events_;

private:
    static void OnEvent(NetSession* session, int32_t event, void* data, void* userData) {
        auto* self = static_cast<FramingFixture*>(userData);
        EXPECT_EQ(session, &self->net_);
        EXPECT_EQ(data, nullptr);
        self->events_.push_back(event);
    }

    static int OnStreamInfo(NetSession* session, StreamSession* stream, const StreamInfo* info, void* userData) {
        auto* self = static_cast<FramingFixture*>(userData);
        EXPECT_EQ(session, &self->net_);
        EXPECT_EQ(stream, &self->stream_);
        self->infos_.push_back(*info);
        return 0;
    }

    static int OnFrame(NetSession* session, StreamSession* stream, const FrameInfo* frame, void* userData) {
        auto* self = static_cast<FramingFixture*>(userData);
        EXPECT_EQ(session, &self->net_);
        EXPECT_EQ(stream, &self->stream_);
        EXPECT_GE(frame->length, 0);
        DeliveredFrame delivered{*frame, {}};
        if (frame->length > 0) {
            delivered.bytes.assign(frame->data, frame->data + frame->length);
        }
        self->frames_.push_back(std::move(delivered));
        return 0;
    }
};

}  // namespace zevrin::test
