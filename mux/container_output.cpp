#include "mux/container_output.h"

#include "common/ffmpeg_memory_owner.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
}

namespace zevrin {
namespace {

// How long closing an SRT connection may wait for its unsent data.
constexpr int kSrtLingerSeconds = 1;
// An SRT receiver hands data to its reader only after its latency (120 ms
// unless set), and what it still holds when the sender closes is lost: the
// connection stays open this much longer after the last data.
constexpr std::chrono::milliseconds kSrtDeliveryGrace{500};

bool SetExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;
    par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return false;
    std::memcpy(par->extradata, bytes.data(), bytes.size());
    par->extradata_size = static_cast<int>(bytes.size());
    return true;
}

void DescribeAudio(AVCodecParameters* par, AVCodecID codec, int sampleRate, int channels) {
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = codec;
    par->sample_rate = sampleRate;
    av_channel_layout_default(&par->ch_layout, channels);
    if (codec == AV_CODEC_ID_PCM_MULAW || codec == AV_CODEC_ID_PCM_ALAW) {
        par->bits_per_coded_sample = 8;
        par->block_align = channels;
        par->bit_rate = int64_t(sampleRate) * channels * 8;
    }
}

// A header, a few frames of audio `codec` and a trailer in `format`, in
// memory; empty when the muxer refuses them.
std::vector<uint8_t> WriteSample(const AVOutputFormat* format, AVCodecID codec, int sampleRate, int channels) {
    constexpr int kFrames = 16;  // enough for a demuxer to find its footing
    std::vector<uint8_t> out;
    AVFormatContext* made = nullptr;  // left null by a failed allocation
    if (sampleRate <= 0 || avformat_alloc_output_context2(&made, format, nullptr, nullptr) < 0) return out;
    const AvOutputPtr output(made);
    AVFormatContext* const oc = output.get();
    AVStream* st = avformat_new_stream(oc, nullptr);
    const AvPacketPtr packetOwner(av_packet_alloc());
    AVPacket* const packet = packetOwner.get();
    if (st != nullptr && packet != nullptr && avio_open_dyn_buf(&oc->pb) >= 0) {
        DescribeAudio(st->codecpar, codec, sampleRate, channels);
        st->time_base = AVRational{1, sampleRate};
        oc->flags |= AVFMT_FLAG_BITEXACT;
        // 20 ms of G.711 silence per frame.
        const int samples = sampleRate / 50;
        const int size = samples * std::max(channels, 1);
        bool ok = avformat_write_header(oc, nullptr) >= 0;
        for (int i = 0; ok && i < kFrames; ++i) {
            ok = av_new_packet(packet, size) >= 0;
            if (!ok) break;
            std::memset(packet->data, 0xd5, static_cast<size_t>(size));
            packet->pts = packet->dts = int64_t(i) * samples;
            packet->duration = samples;
            packet->flags |= AV_PKT_FLAG_KEY;
            ok = av_write_frame(oc, packet) >= 0;
            av_packet_unref(packet);
        }
        ok = ok && av_write_trailer(oc) >= 0;
        uint8_t* data = nullptr;
        const int written = avio_close_dyn_buf(oc->pb, &data);
        const AvMemoryPtr<uint8_t> dataOwner(data);
        oc->pb = nullptr;
        if (ok && written > 0) out.assign(data, data + written);
    }
    return out;
}

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    static int Read(void* self, uint8_t* to, int size) {
        auto* r = static_cast<MemoryReader*>(self);
        const size_t n = std::min(static_cast<size_t>(size), r->bytes->size() - r->at);
        if (n == 0) return AVERROR_EOF;
        std::memcpy(to, r->bytes->data() + r->at, n);
        r->at += n;
        return static_cast<int>(n);
    }
};

// Whether libavformat's demuxer for `format` reads `bytes` as one stream of
// `codec`.
bool ReadsBackAs(const std::vector<uint8_t>& bytes, const std::string& format, AVCodecID codec) {
    const AVInputFormat* input = av_find_input_format(format.c_str());
    if (input == nullptr) return false;
    MemoryReader reader{&bytes};
    constexpr int kBufferSize = 4096;
    AvMemoryPtr<uint8_t> buffer(static_cast<uint8_t*>(av_malloc(kBufferSize)));
    if (buffer == nullptr) return false;
    const AvIoContextPtr io(
        avio_alloc_context(buffer.get(), kBufferSize, 0, &reader, &MemoryReader::Read, nullptr, nullptr));
    if (io == nullptr) return false;
    buffer.release();  // the I/O context holds it now
    AVFormatContext* ic = avformat_alloc_context();
    if (ic == nullptr) return false;
    ic->pb = io.get();
    ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The header tells the codec (FLV's first frame does); no probing.
    if (avformat_open_input(&ic, nullptr, input, nullptr) < 0) return false;  // it freed `ic`
    const AvInputPtr opened(ic);                                              // closed before `io` goes
    if (opened->nb_streams == 0) {
        const AvPacketPtr packet(av_packet_alloc());
        if (packet != nullptr && av_read_frame(opened.get(), packet.get()) >= 0) av_packet_unref(packet.get());
    }
    return opened->nb_streams == 1 && opened->streams[0]->codecpar->codec_id == codec;
}

// Options that make each container suit a live recording or a live push.
void ContainerOptions(const std::string& format, AVDictionary** options) {
    if (format == "mp4" || format == "mov") {
        // Fragments: what was written before a crash stays readable.
        av_dict_set(options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    } else if (format == "flv") {
        av_dict_set(options, "flvflags", "no_duration_filesize", 0);
    }
}

}  // namespace

ContainerOutput::~ContainerOutput() { abandon(); }

AVCodecID ContainerOutput::CodecId(VideoCodec codec) {
    return codec == VideoCodec::Hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
}

bool ContainerOutput::CanCarry(const std::string& format, AVCodecID codec, int sampleRate, int channels) {
    const AVOutputFormat* f = av_guess_format(format.c_str(), nullptr, nullptr);
    if (f == nullptr) return false;
    if (avcodec_get_type(codec) == AVMEDIA_TYPE_VIDEO) {
        return avformat_query_codec(f, codec, FF_COMPLIANCE_NORMAL) != 0;
    }
    // Audio the container declares it can take (Matroska takes G.711 through
    // its ACM mapping; MP4 and MPEG-TS do not declare it: MPEG-TS would write
    // it as private data nothing reads back) is tried: a few frames written
    // into memory must read back as the same codec (FLV takes G.711 at some
    // rates only).
    if (avformat_query_codec(f, codec, FF_COMPLIANCE_UNOFFICIAL) != 1) return false;
    std::vector<uint8_t> bytes = WriteSample(f, codec, sampleRate, channels);
    return !bytes.empty() && ReadsBackAs(bytes, format, codec);
}

int ContainerOutput::OnInterrupt(void* self) {
    auto* out = static_cast<ContainerOutput*>(self);
    if (out->cancel_ && out->cancel_()) return 1;
    return std::chrono::steady_clock::now() > out->deadline_ ? 1 : 0;
}

void ContainerOutput::arm() { deadline_ = std::chrono::steady_clock::now() + timeout_; }

bool ContainerOutput::open(const std::string& url, const std::string& format, const TrackSetup& tracks,
                           std::chrono::milliseconds timeout, std::function<bool()> cancel, std::string& error) {
    abandon();
    timeout_ = timeout;
    cancel_ = std::move(cancel);
    packet_.reset(av_packet_alloc());
    AVFormatContext* made = nullptr;  // left null by a failed allocation
    int rc = avformat_alloc_output_context2(&made, nullptr, format.c_str(), url.c_str());
    context_.reset(made);
    if (rc < 0 || context_ == nullptr || !packet_) {
        error = "no " + format + " muxer: " + AvError(rc);
        context_.reset();
        return false;
    }
    context_->interrupt_callback = AVIOInterruptCB{&ContainerOutput::OnInterrupt, this};
    // Every packet reaches the file or the server at once.
    context_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    videoIndex_ = audioIndex_ = -1;
    lastDts_[0] = lastDts_[1] = INT64_MIN;
    if (tracks.hasVideo) {
        AVStream* st = avformat_new_stream(context_.get(), nullptr);
        if (st == nullptr || !SetExtradata(st->codecpar, tracks.videoConfig)) {
            error = "out of memory";
            abandon();
            return false;
        }
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = CodecId(tracks.videoCodec);
        st->codecpar->width = tracks.width;
        st->codecpar->height = tracks.height;
        st->time_base = AVRational{1, 90000};
        // Players pick the default tracks (Matroska writes the flag as it is).
        st->disposition = AV_DISPOSITION_DEFAULT;
        videoIndex_ = st->index;
    }
    if (tracks.audioCodec != AV_CODEC_ID_NONE) {
        AVStream* st = avformat_new_stream(context_.get(), nullptr);
        if (st == nullptr || !SetExtradata(st->codecpar, tracks.audioConfig)) {
            error = "out of memory";
            abandon();
            return false;
        }
        DescribeAudio(st->codecpar, tracks.audioCodec, tracks.sampleRate, tracks.channels);
        if (tracks.audioCodec == AV_CODEC_ID_AAC) st->codecpar->frame_size = 1024;
        st->time_base = AVRational{1, tracks.sampleRate};
        st->disposition = AV_DISPOSITION_DEFAULT;
        audioIndex_ = st->index;
    }
    arm();
    if (!(context_->oformat->flags & AVFMT_NOFILE)) {
        AVDictionary* io = nullptr;
        // SRT drops what it has not sent yet when its socket closes: the
        // last half second of a push. Let it finish sending first.
        srt_ = url.rfind("srt://", 0) == 0;
        if (srt_) av_dict_set(&io, "linger", std::to_string(kSrtLingerSeconds).c_str(), 0);
        rc = avio_open2(&context_->pb, url.c_str(), AVIO_FLAG_WRITE, &context_->interrupt_callback, &io);
        av_dict_free(&io);
        if (rc < 0) {
            error = "cannot open " + url + ": " + AvError(rc);
            abandon();
            return false;
        }
    }
    AVDictionary* options = nullptr;
    ContainerOptions(format, &options);
    arm();
    rc = avformat_write_header(context_.get(), &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = "cannot start " + format + " on " + url + ": " + AvError(rc);
        abandon();
        return false;
    }
    return true;
}

bool ContainerOutput::write(MediaKind kind, const uint8_t* data, size_t size, int64_t ptsUs, bool key,
                            int64_t durationUs, std::string& error) {
    const int index = kind == MediaKind::Video ? videoIndex_ : audioIndex_;
    if (context_ == nullptr || index < 0) return true;
    AVStream* st = context_->streams[index];
    AVPacket* p = packet_.get();
    av_packet_unref(p);
    if (av_new_packet(p, static_cast<int>(size)) < 0) {
        error = "out of memory";
        return false;
    }
    std::memcpy(p->data, data, size);
    int64_t ts = av_rescale_q(ptsUs, AVRational{1, 1'000'000}, st->time_base);
    int64_t& last = lastDts_[kind == MediaKind::Video ? 0 : 1];
    if (last != INT64_MIN && ts <= last) ts = last + 1;
    last = ts;
    p->pts = p->dts = ts;
    p->duration = durationUs > 0 ? av_rescale_q(durationUs, AVRational{1, 1'000'000}, st->time_base) : 0;
    p->stream_index = index;
    if (key) p->flags |= AV_PKT_FLAG_KEY;
    arm();
    const int rc = av_interleaved_write_frame(context_.get(), p);
    if (rc < 0) {
        error = "writing failed: " + AvError(rc);
        return false;
    }
    return true;
}

bool ContainerOutput::close(std::string& error) {
    if (context_ == nullptr) return true;
    arm();
    int rc = av_write_trailer(context_.get());
    if (rc < 0) error = "closing failed: " + AvError(rc);
    if (context_->pb != nullptr) {
        countBytes();
        if (!(context_->oformat->flags & AVFMT_NOFILE)) {
            if (srt_) {
                avio_flush(context_->pb);
                std::this_thread::sleep_for(kSrtDeliveryGrace);
            }
            const int closeRc = avio_closep(&context_->pb);
            if (rc >= 0 && closeRc < 0) {
                rc = closeRc;
                error = "closing failed: " + AvError(closeRc);
            }
        }
    }
    context_.reset();
    return rc >= 0;
}

void ContainerOutput::abandon() {
    if (context_ == nullptr) return;
    // Whatever blocks on the network gives up at once.
    cancel_ = [] { return true; };
    if (context_->pb != nullptr) countBytes();
    if (context_->pb != nullptr && !(context_->oformat->flags & AVFMT_NOFILE)) avio_closep(&context_->pb);
    context_.reset();
}

void ContainerOutput::countBytes() {
    const int64_t at = avio_tell(context_->pb);
    if (at > 0) closedBytes_ += static_cast<uint64_t>(at);
}

uint64_t ContainerOutput::bytesWritten() const {
    uint64_t bytes = closedBytes_;
    if (context_ != nullptr && context_->pb != nullptr) {
        const int64_t at = avio_tell(context_->pb);
        if (at > 0) bytes += static_cast<uint64_t>(at);
    }
    return bytes;
}

}  // namespace zevrin
