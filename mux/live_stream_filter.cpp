#include "mux/live_stream_filter.h"

#include <functional>
#include <string_view>

namespace zevrin {

LiveStreamFilter::LiveStreamFilter(CleanStreamSink& sink, TimestampUnit unit, int64_t maxGapUs)
    : sink_(sink), timeline_(unit, maxGapUs) {}

void LiveStreamFilter::onEvent(int32_t event) {
    switch (event) {
        case NETSDK_EVENT_STREAM_STARTED:
            phaseOpen_ = true;
            expectStartPictures_ = true;
            break;
        case NETSDK_EVENT_STREAM_STOPPED:
            onClosed();
            break;
        case NETSDK_EVENT_STREAM_PACKET_LOSS:
            ++counters_.losses;
            // The held key frame arrived whole before the loss.
            if (held_) {
                DeviceFrame frame = std::move(*held_);
                held_.reset();
                expectStartPictures_ = false;
                emit(std::move(frame));
            }
            needKey_ = true;
            damaged_ = true;
            break;
        default:
            break;
    }
}

void LiveStreamFilter::onClosed() {
    // Event 3 and the closed callback both end a phase; count it once.
    if (phaseOpen_) ++counters_.reconnections;
    phaseOpen_ = false;
    // Whether a held key frame was a start picture is never settled now.
    dropHeld();
    // The next connection starts a new encoder: its first key frame.
    needKey_ = true;
    lastWasKey_ = false;
    timeline_.markReconnect();
}

void LiveStreamFilter::onGap() {
    needKey_ = true;
    lastWasKey_ = false;
}

void LiveStreamFilter::onStreamInfo(const StreamInfo& info) {
    const StreamFormat format = StreamFormat::FromInfo(info);
    if (pending_ ? format == *pending_ : (current_ && format == *current_)) return;
    dropHeld();
    if (current_ && format == *current_) {
        // Changed back before the other format started.
        pending_.reset();
    } else {
        pending_ = format;
    }
    needKey_ = true;
}

bool LiveStreamFilter::isBackToBackCopy(const DeviceFrame& frame) {
    if (!frame.isKey()) {
        lastWasKey_ = false;
        return false;
    }
    const size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(frame.data.data()), frame.data.size()));
    const bool copy = lastWasKey_ && hash == lastKeyHash_ && frame.data.size() == lastKeySize_;
    lastWasKey_ = true;
    lastKeyHash_ = hash;
    lastKeySize_ = frame.data.size();
    return copy;
}

void LiveStreamFilter::onFrame(DeviceFrame&& frame) {
    phaseOpen_ = true;
    timeline_.observe(frame.kind(), frame.timestamp);
    const MediaKind kind = frame.kind();
    const StreamFormat* format = pending_ ? &*pending_ : (current_ ? &*current_ : nullptr);
    if (format == nullptr || frame.data.empty()) {
        ++counters_.skipped;
        return;
    }
    if (damaged_) {
        damaged_ = false;
        lastWasKey_ = false;
        ++counters_.skipped;
        return;
    }
    if (isBackToBackCopy(frame)) {
        ++counters_.startPictures;
        return;
    }
    if (held_) {
        expectStartPictures_ = false;
        if (frame.isKey()) {
            // Another key frame right after the held one: the held one stood
            // in for the frames of the start window, this one is real.
            dropHeld();
        } else {
            DeviceFrame real = std::move(*held_);
            held_.reset();
            emit(std::move(real));
        }
    }
    if (kind == MediaKind::Video) {
        if (!format->hasVideo || ((pending_ || needKey_) && !frame.isKey())) {
            ++counters_.skipped;
            return;
        }
        if (frame.isKey() && expectStartPictures_) {
            held_ = std::move(frame);
            return;
        }
        emit(std::move(frame));
        return;
    }
    // Audio of a new format waits for its first key frame; without video it
    // starts the format itself.
    if (!format->hasAudio() || (pending_ && pending_->hasVideo)) {
        ++counters_.skipped;
        return;
    }
    emit(std::move(frame));
}

void LiveStreamFilter::emit(DeviceFrame&& frame) {
    if (pending_) {
        current_ = *pending_;
        pending_.reset();
        waiting_.emplace_back(*current_);
    }
    if (frame.isKey()) needKey_ = false;
    waiting_.emplace_back(std::move(frame));
    deliver();
}

void LiveStreamFilter::deliver() {
    if (!timeline_.unitKnown()) {
        if (waiting_.size() < kMaxWaiting) return;
        timeline_.settleUnit();
    }
    while (!waiting_.empty()) {
        Pending next = std::move(waiting_.front());
        waiting_.pop_front();
        if (auto* format = std::get_if<StreamFormat>(&next)) {
            sink_.onFormat(*format);
            continue;
        }
        DeviceFrame& frame = std::get<DeviceFrame>(next);
        MediaPacket packet;
        packet.kind = frame.kind();
        packet.key = frame.isKey();
        packet.ptsUs = timeline_.map(frame.timestamp);
        packet.data = std::move(frame.data);
        packet.arrival = frame.arrival;
        sink_.onPacket(std::move(packet));
    }
}

void LiveStreamFilter::dropHeld() {
    if (!held_) return;
    held_.reset();
    ++counters_.startPictures;
}

void LiveStreamFilter::flush() {
    dropHeld();
    timeline_.settleUnit();
    deliver();
}

}  // namespace zevrin
