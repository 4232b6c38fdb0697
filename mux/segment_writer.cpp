/*
 * Writes the filter's clean packets into a series of container outputs: one per format and, when
 * rolling, one per segment length. A state machine drives it. onFormat closes the current output,
 * picks how audio is carried and starts Collecting. onPacket gathers packets from a starting frame
 * until readyToOpen, openOutput opens the ContainerOutput and replays them, and while Open later
 * packets go straight to writePacket, which holds each picture until the next so its duration is
 * known. An open or write failure either abandons the output and waits retryDelay in Offline when
 * retried() holds, or ends in Failed, where all input is ignored.
 */
#include "mux/segment_writer.h"

#include <algorithm>
#include <cstdio>

#include "mux/adts.h"
#include "mux/annexb.h"

namespace zevrin {
namespace {
// How long the first packets may wait for the first AAC frame, whose header
// gives the track's configuration.
constexpr int64_t kAudioConfigWaitUs = 1'000'000;
// Samples in one AAC frame; at 48000 Hz each frame lasts 1024 * 1000000 / 48000 = 21333 µs.
constexpr int kAacFrameSamples = 1024;

// Any G.711 codec other than mu-law maps to A-law.
AVCodecID G711Codec(AudioCodec codec) {
    return codec == AudioCodec::G711MuLaw ? AV_CODEC_ID_PCM_MULAW : AV_CODEC_ID_PCM_ALAW;
}

// Integer division truncates, and a rate of 0 or less gives 0 instead of dividing by zero; 160
// samples at 8000 Hz give 20000 µs.
int64_t SamplesToUs(int64_t samples, int rate) { return rate > 0 ? samples * 1'000'000 / rate : 0; }

}  // namespace

SegmentWriter::SegmentWriter(Settings settings) : settings_(std::move(settings)) {}

// Abandons, so an output still open here gets no trailer; finish writes it.
SegmentWriter::~SegmentWriter() { output_.abandon(); }

void SegmentWriter::say(const std::string& message) const {
    if (settings_.notice) settings_.notice(message);
}

// Failed is final: onFormat and onPacket return at once from it, so nothing more is written.
void SegmentWriter::fail(const std::string& message) {
    output_.abandon();
    heldVideo_.reset();
    collected_.clear();
    state_ = State::Failed;
    error_ = message;
    counters_.currentName.clear();
    say("error: " + message);
}

void SegmentWriter::onFormat(const StreamFormat& format) {
    if (state_ == State::Failed) return;
    // Writes the held picture and the trailer of the previous format's output before anything
    // changes.
    closeOutput();
    // closeOutput can fail the writer itself (closing a non-rolling file), hence the second check.
    if (state_ == State::Failed) return;
    const bool first = state_ == State::NoFormat;
    format_ = format;
    collected_.clear();
    // The next format's file takes the next number (if this one had a file).
    if (outputOpened_) ++outputNumber_;
    outputOpened_ = false;
    // Network targets reuse the same server, so only file outputs announce a new file.
    if (!first && !settings_.target.network) {
        say("the stream changed to " + format.describe() + ": a new file follows");
    }
    chooseRoutes();
    // This also leaves Offline, so a new format is collected without waiting for retryAt_.
    if (state_ != State::Failed) state_ = State::Collecting;
}

// AAC is always copied. G.711 is copied where the container can carry it (never into FLV),
// otherwise re-encoded to AAC. If no transcoder can be made, or the codec is anything else, the
// track has no audio.
void SegmentWriter::chooseRoutes() {
    const std::string& container = settings_.target.format;
    if (format_.hasVideo && !ContainerOutput::CanCarry(container, ContainerOutput::CodecId(format_.videoCodec))) {
        fail(settings_.target.containerName + " cannot carry " + VideoCodecName(format_.videoCodec) + " video");
        return;
    }
    // Clears the previous format's audio state before choosing again.
    transcoder_.reset();
    aacConfig_.clear();
    counters_.audioReencoded = false;
    audioRoute_ = AudioRoute::None;
    if (format_.audioCodec == AudioCodec::Aac) {
        audioRoute_ = AudioRoute::CopyAac;
    } else if (format_.isG711()) {
        // RTMP servers and players expect AAC in FLV.
        if (container != "flv" &&
            ContainerOutput::CanCarry(container, G711Codec(format_.audioCodec), format_.sampleRate, format_.channels)) {
            audioRoute_ = AudioRoute::CopyG711;
        } else {
            std::string error;
            transcoder_ = AudioTranscoder::Create(format_.audioCodec, format_.sampleRate, format_.channels, error);
            if (transcoder_) {
                audioRoute_ = AudioRoute::Reencode;
                counters_.audioReencoded = true;
                say(std::string(AudioCodecName(format_.audioCodec)) + " audio is re-encoded to AAC (" +
                    (container == "flv" ? std::string("FLV players expect AAC")
                                        : settings_.target.containerName + " cannot carry it") +
                    ")");
            } else {
                say("audio left out: " + error);
            }
        }
    }
}

// Copying AAC needs an ADTS header for the track configuration, so opening waits for the first
// audio packet or for the collected span to reach kAudioConfigWaitUs. With a key frame at 5000000
// µs, a video packet at 6000000 µs opens the output without audio.
bool SegmentWriter::readyToOpen() const {
    if (collected_.empty()) return false;
    if (audioRoute_ != AudioRoute::CopyAac) return true;
    for (const MediaPacket& p : collected_) {
        if (p.kind == MediaKind::Audio) return true;
    }
    return collected_.back().ptsUs - collected_.front().ptsUs >= kAudioConfigWaitUs;
}

void SegmentWriter::onPacket(MediaPacket&& packet) {
    switch (state_) {
        case State::NoFormat:
        case State::Failed:
            return;
        case State::Offline:
            // While Offline, packets before retryAt_ are counted and dropped; the first later one
            // resumes collecting.
            if (std::chrono::steady_clock::now() < retryAt_) {
                ++counters_.droppedOffline;
                return;
            }
            state_ = State::Collecting;
            [[fallthrough]];
        case State::Collecting: {
            // An output starts with a key frame (or any audio frame without video).
            const bool starts =
                format_.hasVideo ? (packet.kind == MediaKind::Video && packet.key) : packet.kind == MediaKind::Audio;
            // Only the first packet of a batch must be a starting one; after it any packet joins.
            // With retried() holding, skipped leading packets count as dropped offline.
            if (collected_.empty() && !starts) {
                if (retried()) ++counters_.droppedOffline;
                return;
            }
            collected_.push_back(std::move(packet));
            if (readyToOpen()) openOutput();
            return;
        }
        case State::Open:
            writePacket(std::move(packet));
            return;
    }
}

void SegmentWriter::openOutput() {
    TrackSetup tracks;
    const MediaPacket& first = collected_.front();
    if (format_.hasVideo) {
        tracks.hasVideo = true;
        tracks.videoCodec = format_.videoCodec;
        tracks.width = format_.width;
        tracks.height = format_.height;
        // When there is video, the first collected packet is a key frame, so its parameter sets
        // configure the track.
        tracks.videoConfig = ParameterSets(format_.videoCodec, first.data.data(), first.data.size());
    }
    switch (audioRoute_) {
        case AudioRoute::None:
            break;
        case AudioRoute::CopyAac: {
            aacConfig_.clear();
            // Only the first audio packet is looked at; if its ADTS header does not parse, the
            // fallback below applies.
            for (const MediaPacket& p : collected_) {
                if (p.kind != MediaKind::Audio) continue;
                if (auto header = ParseAdts(p.data.data(), p.data.size())) aacConfig_ = AudioSpecificConfig(*header);
                break;
            }
            if (aacConfig_.empty()) {
                // No AAC frame yet: AAC LC as described.
                AdtsHeader h;
                h.frequencyIndex = AacFrequencyIndex(format_.sampleRate);
                h.channelConfig = format_.channels;
                // A negative index from AacFrequencyIndex leaves the configuration empty.
                if (h.frequencyIndex >= 0) aacConfig_ = AudioSpecificConfig(h);
            }
            tracks.audioCodec = AV_CODEC_ID_AAC;
            tracks.audioConfig = aacConfig_;
            break;
        }
        case AudioRoute::CopyG711:
            tracks.audioCodec = G711Codec(format_.audioCodec);
            break;
        case AudioRoute::Reencode:
            tracks.audioCodec = AV_CODEC_ID_AAC;
            tracks.audioConfig = transcoder_->config();
            break;
    }
    if (tracks.audioCodec != AV_CODEC_ID_NONE) {
        tracks.sampleRate = format_.sampleRate;
        tracks.channels = format_.channels;
    }
    // Rolling outputs take names from nameSegment. Otherwise outputNumber_ + 1 feeds nameOf, so
    // the first file is the location itself and a later format's file gets -2, -3 and so on.
    const std::string name = rolling() ? settings_.nameSegment() : settings_.target.nameOf(outputNumber_ + 1);
    std::string error;
    if (!output_.open(name, settings_.target.format, tracks, settings_.networkTimeout, settings_.cancel, error)) {
        // An open failure either schedules a retry through lose or ends the writer for good.
        if (retried()) {
            lose(name, error);
        } else {
            fail(error);
        }
        return;
    }
    ++counters_.outputsOpened;
    outputOpened_ = true;
    counters_.currentName = name;
    counters_.trouble.clear();
    // Written timestamps are relative to the first collected packet, so the output starts at 0.
    outputStartUs_ = first.ptsUs;
    firstArrival_ = first.arrival;
    lastArrival_ = first.arrival;
    state_ = State::Open;
    say((settings_.target.network ? "publishing to " : "recording to ") + name + ": " + format_.describe());
    // The batch is moved out before replaying. writePacket can re-enter onPacket on a rolling cut,
    // or fail and clear collected_.
    std::vector<MediaPacket> waiting = std::move(collected_);
    collected_.clear();
    for (MediaPacket& p : waiting) {
        // After a failure the state is no longer Open, and the rest of the batch is dropped.
        if (state_ != State::Open) break;
        writePacket(std::move(p));
    }
}

void SegmentWriter::writePacket(MediaPacket&& packet) {
    // Audio from before the output's first key frame has no picture to go with.
    if (packet.ptsUs < outputStartUs_) return;
    // A rolling file ends before the first key frame past its length; the
    // next one starts with that frame.
    if (rolling() && packet.kind == MediaKind::Video && packet.key &&
        packet.ptsUs - outputStartUs_ >=
            std::chrono::duration_cast<std::chrono::microseconds>(settings_.segmentLength).count()) {
        // closeOutput returns to Collecting, so the re-fed key frame becomes the next segment's
        // first packet. With a 60 s length, a key frame 61500000 µs past the start ends the
        // segment.
        closeOutput();
        onPacket(std::move(packet));
        return;
    }
    std::string error;
    bool ok = true;
    if (packet.kind == MediaKind::Video) {
        // A picture lasts until the next one: each is written when the next
        // arrives, so the container knows its duration.
        if (heldVideo_) {
            const int64_t duration = packet.ptsUs - heldVideo_->ptsUs;
            // A zero or backward step writes the previous picture with duration 0 and keeps the
            // last positive duration for the final picture.
            if (duration > 0) videoDurationUs_ = duration;
            ok = writeHeldVideo(duration > 0 ? duration : 0, error);
        }
        heldVideo_ = std::move(packet);
    } else {
        ok = writeAudio(packet, error);
        if (ok) lastArrival_ = std::max(lastArrival_, packet.arrival);
    }
    if (!ok) outputFailed(error);
}

bool SegmentWriter::writeHeldVideo(int64_t durationUs, std::string& error) {
    // The held picture is released even when the write fails.
    const MediaPacket& p = *heldVideo_;
    const bool ok = output_.write(MediaKind::Video, p.data.data(), p.data.size(), p.ptsUs - outputStartUs_, p.key,
                                  durationUs, error);
    if (ok) {
        ++counters_.videoPackets;
        lastArrival_ = std::max(lastArrival_, p.arrival);
    }
    heldVideo_.reset();
    return ok;
}

void SegmentWriter::outputFailed(const std::string& error) {
    if (retried()) {
        lose(counters_.currentName, error);
    } else {
        fail("writing " + counters_.currentName + " failed: " + error);
    }
}

bool SegmentWriter::writeAudio(const MediaPacket& packet, std::string& error) {
    const int rate = format_.sampleRate;
    switch (audioRoute_) {
        case AudioRoute::None:
            return true;
        case AudioRoute::CopyAac: {
            const auto header = ParseAdts(packet.data.data(), packet.data.size());
            if (!header || header->rawBlocks != 1) return true;  // not one whole AAC frame: left out
            // Strips the ADTS header and writes only the raw frame, as a key packet lasting
            // kAacFrameSamples samples.
            if (!output_.write(MediaKind::Audio, packet.data.data() + header->headerSize,
                               header->frameSize - header->headerSize, packet.ptsUs - outputStartUs_, true,
                               SamplesToUs(kAacFrameSamples, rate), error)) {
                return false;
            }
            ++counters_.audioPackets;
            return true;
        }
        case AudioRoute::CopyG711: {
            // G.711 has one byte per sample per channel: 320 stereo bytes are 160 samples, 20000
            // µs at 8000 Hz.
            const int64_t samples = static_cast<int64_t>(packet.data.size()) / std::max(format_.channels, 1);
            if (!output_.write(MediaKind::Audio, packet.data.data(), packet.data.size(), packet.ptsUs - outputStartUs_,
                               true, SamplesToUs(samples, rate), error)) {
                return false;
            }
            ++counters_.audioPackets;
            return true;
        }
        case AudioRoute::Reencode: {
            std::vector<AudioTranscoder::Packet> encoded;
            if (!transcoder_->push(packet.data.data(), packet.data.size(), packet.ptsUs, encoded, error)) {
                // A frame that does not decode is left out.
                error.clear();
                return true;
            }
            for (const auto& p : encoded) {
                // Packets the transcoder stamps before the output's start are skipped, like the
                // check at the top of writePacket.
                if (p.ptsUs < outputStartUs_) continue;
                if (!output_.write(MediaKind::Audio, p.data.data(), p.data.size(), p.ptsUs - outputStartUs_, true,
                                   SamplesToUs(kAacFrameSamples, rate), error)) {
                    return false;
                }
                ++counters_.audioPackets;
            }
            return true;
        }
    }
    return true;
}

void SegmentWriter::closeOutput() {
    if (state_ != State::Open) return;
    std::string error;
    // If the last picture cannot be written, the output is lost or failed and no trailer is
    // attempted.
    if (heldVideo_ && !writeHeldVideo(videoDurationUs_, error)) {
        outputFailed(error);
        return;
    }
    // Drains the transcoder's tail; drain errors are cleared so the trailer is still written.
    if (transcoder_) {
        std::vector<AudioTranscoder::Packet> tail;
        if (transcoder_->flush(tail, error)) {
            for (const auto& p : tail) {
                if (p.ptsUs < outputStartUs_) continue;
                if (!output_.write(MediaKind::Audio, p.data.data(), p.data.size(), p.ptsUs - outputStartUs_, true,
                                   SamplesToUs(kAacFrameSamples, format_.sampleRate), error)) {
                    break;
                }
                ++counters_.audioPackets;
            }
        }
        error.clear();
    }
    const bool closed = output_.close(error);
    // Recorded seconds come from arrival times, not timestamps.
    counters_.seconds += std::chrono::duration<double>(lastArrival_ - firstArrival_).count();
    const std::string name = counters_.currentName;
    counters_.currentName.clear();
    // Collecting follows even a failed close; lose or fail below may still change it.
    state_ = State::Collecting;
    if (closed) {
        if (settings_.segmentClosed) settings_.segmentClosed(name);
    } else if (rolling()) {
        lose(name, "closing failed: " + error);
    } else if (!settings_.target.network) {
        fail("closing " + name + " failed: " + error);
    }
}

void SegmentWriter::lose(std::string what, const std::string& reason) {
    // Adds the open output's time before abandoning it, so the counters keep it; packets are then
    // dropped until retryAt_.
    if (output_.isOpen()) counters_.seconds += std::chrono::duration<double>(lastArrival_ - firstArrival_).count();
    output_.abandon();
    heldVideo_.reset();
    collected_.clear();
    counters_.currentName.clear();
    counters_.trouble = what + ": " + reason;
    state_ = State::Offline;
    retryAt_ = std::chrono::steady_clock::now() + settings_.retryDelay;
    char delay[32];
    // retryDelay's count divided by 1000, so 2500 prints "2.5".
    std::snprintf(delay, sizeof delay, "%.1f", static_cast<double>(settings_.retryDelay.count()) / 1000.0);
    say("lost " + what + ": " + reason + "; trying again in " + delay + " s");
}

void SegmentWriter::finish() {
    // A short run may still wait for its first AAC frame: write what came.
    if (state_ == State::Collecting && !collected_.empty()) openOutput();
    closeOutput();
}

// Returns a snapshot: bytes come from the output, and the open output's running seconds are added,
// since counters_ only gains them on closing.
WriterCounters SegmentWriter::counters() const {
    WriterCounters c = counters_;
    c.bytes = output_.bytesWritten();
    if (state_ == State::Open) {
        c.seconds += std::chrono::duration<double>(lastArrival_ - firstArrival_).count();
    }
    return c;
}

}  // namespace zevrin
