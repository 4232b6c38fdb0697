/*
 * Reads a media file or stream URL with libavformat, sends the packets of its video and audio
 * tracks to libavcodec decoders, and fills a MediaReport with per-track packet counts, time spans,
 * decode results and picture sizes. While InspectMedia runs, CaptureLog is FFmpeg's log callback
 * and g_complaints points at the report, so logged errors land in report.complaints; g_logMutex
 * guards that pointer. Each packet updates its track's span, goes to the track's decoder, and
 * Drain collects the frames that are ready. After the read loop every decoder is flushed and
 * drained once more. summary() formats a report for failure messages.
 */
#include "media_report.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "common/ffmpeg_format_owners.h"

namespace zevrin::test {
namespace {

// Guards g_complaints, which InspectMedia sets and clears and CaptureLog reads.
std::mutex g_logMutex;
// Null outside InspectMedia, so log lines that arrive then are dropped.
std::vector<std::string>* g_complaints = nullptr;

void CaptureLog(void* avcl, int level, const char* format, va_list args) {
    // Keeps AV_LOG_ERROR and the more severe levels, which have lower numbers; warnings and
    // information are dropped.
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int prefix = 1;
    // Formats before taking the lock; a line longer than the 1024-byte buffer is cut short.
    av_log_format_line(avcl, level, format, args, line, sizeof line, &prefix);
    std::lock_guard lock(g_logMutex);
    if (g_complaints != nullptr) g_complaints->push_back(line);
}

// Receives every frame the decoder has ready and counts it into `t`; `frame` is reused and
// unreferenced after each one.
void Drain(AVCodecContext* c, AVFrame* frame, TrackReport& t) {
    int rc;
    while ((rc = avcodec_receive_frame(c, frame)) >= 0) {
        ++t.decoded;
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) ++t.decodeErrors;
        if (t.type == "video")
            t.pictureSizes.insert(std::to_string(frame->width) + "x" + std::to_string(frame->height));
        av_frame_unref(frame);
    }
    // EAGAIN (needs input) and EOF (fully flushed) end the loop normally; any other code is a
    // decoder failure and is counted once.
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) ++t.decodeErrors;
}

}  // namespace

// Returns the first track of that type, as a pointer into `tracks`, or null when there is none.
const TrackReport* MediaReport::find(const std::string& type) const {
    for (const TrackReport& t : tracks) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

std::string MediaReport::summary() const {
    std::ostringstream s;
    s << (opened ? "" : "not opened: " + error + "; ") << container << ", " << containerSeconds << " s";
    for (const TrackReport& t : tracks) {
        s << "; " << t.type << " " << t.codec << " " << t.width << "x" << t.height << " " << t.sampleRate << " Hz "
          << t.channels << " ch, packets " << t.packets << " (key " << t.keyPackets << "), decoded " << t.decoded
          << ", errors " << t.decodeErrors << ", " << t.firstSeconds << ".." << t.endSeconds << " s";
    }
    for (const std::string& c : complaints) s << "\n  ffmpeg: " << c;
    return s.str();
}

MediaReport InspectMedia(const std::string& url, const std::map<std::string, std::string>& options, double maxSeconds) {
    MediaReport report;
    {
        std::lock_guard lock(g_logMutex);
        // `report` is local, so the pointer must be cleared before the function returns, which its
        // last lines do.
        g_complaints = &report.complaints;
    }
    // Process-wide: every FFmpeg log call goes through CaptureLog until the default callback is
    // restored at the end.
    av_log_set_callback(CaptureLog);
    AVDictionary* dict = nullptr;
    for (const auto& [key, value] : options) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
    AVFormatContext* opened = nullptr;
    // Open options are taken from `dict`; whatever is left over is freed below.
    int rc = avformat_open_input(&opened, url.c_str(), nullptr, &dict);
    const AvInputPtr input(opened);  // a failed open leaves it null
    AVFormatContext* const fc = input.get();
    av_dict_free(&dict);
    // Runs only after a successful open, so one `rc` carries either failure into report.error.
    if (rc >= 0) rc = avformat_find_stream_info(fc, nullptr);
    if (rc < 0) {
        report.error = AvError(rc);
    } else {
        report.opened = true;
        report.container = fc->iformat->name;
        // The duration is in AV_TIME_BASE units (microseconds); 3500000 gives 3.5 s. A missing
        // duration is not positive and leaves 0.
        if (fc->duration > 0) report.containerSeconds = static_cast<double>(fc->duration) / AV_TIME_BASE;
        // Indexed by stream index; trackOf gives the stream's position in report.tracks, or -1 for
        // streams that are neither video nor audio.
        std::vector<AvCodecContextPtr> decoders(fc->nb_streams);
        std::vector<int> trackOf(fc->nb_streams, -1);
        for (unsigned i = 0; i < fc->nb_streams; ++i) {
            const AVCodecParameters* par = fc->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            TrackReport t;
            t.type = par->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
            t.codec = avcodec_get_name(par->codec_id);
            t.width = par->width;
            t.height = par->height;
            t.sampleRate = par->sample_rate;
            t.channels = par->ch_layout.nb_channels;
            t.isDefault = (fc->streams[i]->disposition & AV_DISPOSITION_DEFAULT) != 0;
            trackOf[i] = static_cast<int>(report.tracks.size());
            report.tracks.push_back(t);
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            // A track without a decoder is still reported: its packets are counted, but `decoded`
            // stays 0.
            if (codec == nullptr) continue;
            AvCodecContextPtr d(avcodec_alloc_context3(codec));
            if (!d) continue;
            avcodec_parameters_to_context(d.get(), par);
            d->thread_count = 1;
            // With AV_EF_EXPLODE the decoder returns an error on damaged input rather than
            // concealing it, so the damage reaches decodeErrors.
            d->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
            if (avcodec_open2(d.get(), codec, nullptr) == 0) decoders[i] = std::move(d);
        }
        const AvPacketPtr packetOwner(av_packet_alloc());
        const AvFramePtr frameOwner(av_frame_alloc());
        AVPacket* const packet = packetOwner.get();
        AVFrame* const frame = frameOwner.get();
        while (packet != nullptr && frame != nullptr && av_read_frame(fc, packet) >= 0) {
            const int s = packet->stream_index;
            if (s < 0 || s >= static_cast<int>(fc->nb_streams) || trackOf[s] < 0) {
                av_packet_unref(packet);
                continue;
            }
            TrackReport& t = report.tracks[static_cast<size_t>(trackOf[s])];
            const AVRational tb = fc->streams[s]->time_base;
            // The pts is preferred and the dts used when there is no pts; e.g. time base 1/90000,
            // pts 180000 and duration 3600 give at 2.0 s and end 2.04 s.
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) {
                const double at = static_cast<double>(ts) * av_q2d(tb);
                if (t.firstSeconds < 0 || at < t.firstSeconds) t.firstSeconds = at;
                const double end = at + static_cast<double>(packet->duration) * av_q2d(tb);
                if (end > t.endSeconds) t.endSeconds = end;
            }
            ++t.packets;
            if (packet->flags & AV_PKT_FLAG_KEY) ++t.keyPackets;
            if (decoders[s]) {
                // A refused send is counted, but Drain still runs to collect frames that are
                // already buffered.
                if (avcodec_send_packet(decoders[s].get(), packet) < 0) ++t.decodeErrors;
                Drain(decoders[s].get(), frame, t);
            }
            av_packet_unref(packet);
            // Checks only the track of this packet: with maxSeconds 3, a span from 0.0 to 3.04 s
            // stops the read.
            if (maxSeconds > 0 && t.firstSeconds >= 0 && t.endSeconds - t.firstSeconds >= maxSeconds) break;
        }
        for (unsigned i = 0; i < fc->nb_streams; ++i) {
            // A null packet puts the decoder into draining mode, and Drain then takes its last
            // frames until EOF.
            if (!decoders[i] || frame == nullptr) continue;
            avcodec_send_packet(decoders[i].get(), nullptr);
            Drain(decoders[i].get(), frame, report.tracks[static_cast<size_t>(trackOf[i])]);
        }
    }
    av_log_set_callback(av_log_default_callback);
    std::lock_guard lock(g_logMutex);
    g_complaints = nullptr;
    return report;
}

// An MP4 box's type follows its 4-byte size. A file shorter than 16 bytes makes the seek or read
// fail, so good() is false.
bool EndsWithFragmentIndex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(-16, std::ios::end);
    char box[16] = {};
    in.read(box, 16);
    return in.good() && std::string(box + 4, 4) == "mfro";
}

}  // namespace zevrin::test
