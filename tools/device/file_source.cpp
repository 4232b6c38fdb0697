// The file source: the video (H.264/HEVC, made Annex B) and audio (AAC with
// ADTS headers, or G.711) of a media file, sent at their own pace, looping.
#include <algorithm>
#include <deque>

#include "adts.h"
#include "common/ffmpeg_format_owners.h"
#include "media_source.h"

namespace zevrin::device {
namespace {

// Reads a media file with FFmpeg and turns it into frames for the stream. The video packets pass
// through an Annex B bitstream filter, and AAC gets ADTS headers where needed. Frames wait in
// pending_, sorted by due time, until next() hands them out one at a time. open() must succeed
// before any other call.
class FileSource : public MediaSource {
public:
    // The steps run in a fixed order: open the input, read stream info, require an H.264 or HEVC
    // video stream, then set up the filter. Audio is optional. Any failure returns false with
    // error set.
    bool open(const std::string& path, std::string& error) {
        AVFormatContext* raw = nullptr;
        int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
        if (rc < 0) {
            error = "cannot open " + path + ": " + AvError(rc);
            return false;
        }
        // From here format_ holds the context, so the early returns below do not keep a bare
        // pointer.
        format_.reset(raw);
        rc = avformat_find_stream_info(raw, nullptr);
        if (rc < 0) {
            error = "cannot read streams of " + path + ": " + AvError(rc);
            return false;
        }
        videoIndex_ = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex_ < 0) {
            error = path + " has no video";
            return false;
        }
        const AVCodecParameters* vp = raw->streams[videoIndex_]->codecpar;
        if (vp->codec_id != AV_CODEC_ID_H264 && vp->codec_id != AV_CODEC_ID_HEVC) {
            error = path + ": the video is neither H.264 nor HEVC";
            return false;
        }
        // The mp4toannexb filters rewrite length-prefixed NAL units as start-code-delimited Annex
        // B.
        const AVBitStreamFilter* filter =
            av_bsf_get_by_name(vp->codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb" : "h264_mp4toannexb");
        AVBSFContext* bsf = nullptr;
        if (filter == nullptr || av_bsf_alloc(filter, &bsf) < 0) {
            error = "no Annex B filter";
            return false;
        }
        bsf_.reset(bsf);
        // The filter's input parameters and time base must be filled in before av_bsf_init, which
        // reads them.
        avcodec_parameters_copy(bsf->par_in, vp);
        bsf->time_base_in = raw->streams[videoIndex_]->time_base;
        rc = av_bsf_init(bsf);
        if (rc < 0) {
            error = "cannot start the Annex B filter: " + AvError(rc);
            return false;
        }
        description_.hasVideo = 1;
        description_.width = vp->width;
        description_.height = vp->height;
        // 1 means HEVC and 0 means H.264, as in the live source and in the description log.
        description_.videoCodec = vp->codec_id == AV_CODEC_ID_HEVC ? 1 : 0;

        audioIndex_ = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audioIndex_ >= 0) {
            const AVCodecParameters* ap = raw->streams[audioIndex_]->codecpar;
            // Codec numbers are 2 for AAC, 1 for A-law and 0 for mu-law, the same order
            // AudioEncoderAvailable uses.
            int codec = ap->codec_id == AV_CODEC_ID_AAC         ? 2
                        : ap->codec_id == AV_CODEC_ID_PCM_ALAW  ? 1
                        : ap->codec_id == AV_CODEC_ID_PCM_MULAW ? 0
                                                                : -1;
            // The description carries the sample rate in 16 bits (EncodeDescription), so rates
            // above 65535 cannot be sent.
            if (codec < 0 || ap->sample_rate <= 0 || ap->sample_rate > 65535) {
                audioIndex_ = -1;  // an audio codec the stream cannot carry: video only
            } else {
                description_.sampleRate = ap->sample_rate;
                // Bit rate in kbit/s, for example 128000 becomes 128. An unknown bit rate of 0
                // gives 0.
                description_.audioWord = static_cast<int>(ap->bit_rate / 1000);
                description_.audioCodec = codec;
                description_.audioBits = 16;
                description_.channelMode = ap->ch_layout.nb_channels >= 2 ? 1 : 0;
                // FFmpeg's AAC profile is the ADTS object type minus one, so profile 1 (LC) gives
                // 2. A negative (unknown) profile falls back to 2.
                aacObjectType_ = ap->profile >= 0 ? ap->profile + 1 : 2;
                // At least one channel, so the ADTS header never states zero.
                channels_ = std::max(1, ap->ch_layout.nb_channels);
                sampleRate_ = ap->sample_rate;
                aac_ = codec == 2;
            }
        }
        packet_.reset(av_packet_alloc());
        if (!packet_) {
            error = "out of memory";
            return false;
        }
        return true;
    }

    StreamDescription description() const override { return description_; }

    bool applySettings(const DeviceSettings&, int64_t, std::string&) override { return false; }

    // Reads packets until one or more frames are queued, then returns the earliest. Packets of
    // other streams are read and discarded. emptyLoops counts end-of-file hits with no packet read
    // in between. A third one in a row, or an end of file before any frame was ever returned
    // (lastDue_ still -1), ends with an error.
    bool next(MediaFrame& out, int64_t, std::string& error) override {
        int emptyLoops = 0;
        while (pending_.empty()) {
            int rc = av_read_frame(format_.get(), packet_.get());
            if (rc == AVERROR_EOF || rc == AVERROR(EIO)) {
                // Loop: later passes continue after the last time of this one.
                if (++emptyLoops > 2 || lastDue_ < 0) {
                    error = "the file holds no frames to send";
                    return false;
                }
                // The next pass starts 40 ms after the latest frame handed out. For example, a
                // last due of 9,960,000 µs puts the new pass at 10,000,000 µs.
                loopOffset_ = lastDue_ + 40000;
                // Clearing firstTime_ makes dueOf anchor on the first timestamp of the new pass.
                firstTime_ = AV_NOPTS_VALUE;
                // Drops the filter's buffered state from the previous pass before rereading from
                // the start.
                av_bsf_flush(bsf_.get());
                rc = av_seek_frame(format_.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
                // If the seek on the default stream fails, the file is seeked again, this time
                // accepting any position up to 0.
                if (rc < 0) rc = avformat_seek_file(format_.get(), -1, INT64_MIN, 0, INT64_MAX, 0);
                if (rc < 0) {
                    error = "cannot rewind the file: " + AvError(rc);
                    return false;
                }
                continue;
            }
            if (rc < 0) {
                error = "cannot read the file: " + AvError(rc);
                return false;
            }
            // A packet was read, so the run of empty passes is over.
            emptyLoops = 0;
            if (packet_->stream_index == videoIndex_) {
                takeVideo();
            } else if (packet_->stream_index == audioIndex_) {
                takeAudio();
            }
            // Releases the packet's data so av_read_frame can refill the same packet.
            av_packet_unref(packet_.get());
        }
        out = std::move(pending_.front());
        pending_.pop_front();
        // lastDue_ keeps the largest due time handed out so far. Both the loop offset and packets
        // without timestamps use it.
        lastDue_ = std::max(lastDue_, out.dueMicros);
        return true;
    }

private:
    // Uses dts when present, otherwise pts, converted to microseconds. The result is relative to
    // the first timestamp seen in this pass, from either stream, plus loopOffset_. For example,
    // first 1,000,000 µs, packet 1,040,000 µs, offset 0 gives 40,000. Times before the first clamp
    // to 0. A packet with no timestamp is due at the later of lastDue_ and loopOffset_.
    int64_t dueOf(const AVPacket* p, AVRational timeBase) {
        int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        if (t == AV_NOPTS_VALUE) return std::max<int64_t>(lastDue_, loopOffset_);
        int64_t micros = av_rescale_q(t, timeBase, AVRational{1, 1000000});
        if (firstTime_ == AV_NOPTS_VALUE) firstTime_ = micros;
        return loopOffset_ + std::max<int64_t>(0, micros - firstTime_);
    }

    void takeVideo() {
        AVStream* s = format_->streams[videoIndex_];
        const int64_t due = dueOf(packet_.get(), s->time_base);
        // A packet the filter refuses yields no frame.
        if (av_bsf_send_packet(bsf_.get(), packet_.get()) < 0) return;
        AvPacketPtr filtered(av_packet_alloc());
        if (!filtered) return;
        // One input packet may give zero or more output packets. All of them share the input's due
        // time.
        while (av_bsf_receive_packet(bsf_.get(), filtered.get()) == 0) {
            MediaFrame f;
            f.type = (filtered->flags & AV_PKT_FLAG_KEY) ? kTypeKeyFrame : kTypeVideoFrame;
            f.dueMicros = due;
            f.data.assign(filtered->data, filtered->data + filtered->size);
            pending_.push_back(std::move(f));
            av_packet_unref(filtered.get());
        }
    }

    // Audio frames are inserted by due time rather than appended, because the file interleaves the
    // streams only roughly.
    void takeAudio() {
        AVStream* s = format_->streams[audioIndex_];
        MediaFrame f;
        f.type = kTypeAudioFrame;
        f.dueMicros = dueOf(packet_.get(), s->time_base);
        // ADTS frames start with a 12-bit sync word of all ones. AAC packets that already carry it
        // are copied unchanged. G.711 is always copied, since aac_ is false for it.
        const bool hasAdts = packet_->size >= 2 && packet_->data[0] == 0xFF && (packet_->data[1] & 0xF0) == 0xF0;
        if (aac_ && !hasAdts) {
            AppendAdtsFrame(f.data, packet_->data, static_cast<size_t>(packet_->size), aacObjectType_, sampleRate_,
                            channels_);
        } else {
            f.data.assign(packet_->data, packet_->data + packet_->size);
        }
        // Keep the due order: audio and video packets of a file interleave
        // only roughly.
        auto at = std::upper_bound(pending_.begin(), pending_.end(), f.dueMicros,
                                   [](int64_t due, const MediaFrame& m) { return due < m.dueMicros; });
        // upper_bound places the frame after any with an equal due time, so equal times keep
        // arrival order. Video frames are only ever appended at the back.
        pending_.insert(at, std::move(f));
    }

    AvInputPtr format_;
    AvBsfPtr bsf_;
    AvPacketPtr packet_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    bool aac_ = false;
    int aacObjectType_ = 2;
    int channels_ = 2;
    int sampleRate_ = 48000;
    StreamDescription description_;
    // AV_NOPTS_VALUE here means the current pass has no anchor time yet.
    int64_t firstTime_ = AV_NOPTS_VALUE;
    int64_t loopOffset_ = 0;
    // -1 means no frame has been returned yet.
    int64_t lastDue_ = -1;
    std::deque<MediaFrame> pending_;
};

}  // namespace

// Returns null, with error filled in by open(), when the file cannot be used.
std::unique_ptr<MediaSource> CreateFileSource(const std::string& path, std::string& error) {
    auto source = std::make_unique<FileSource>();
    if (!source->open(path, error)) return nullptr;
    return source;
}

}  // namespace zevrin::device
