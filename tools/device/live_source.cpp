// The live source: test picture through the video encoder, tone through the
// audio encoder, each paced by its own clock.
#include <deque>

#include "audio_encoder.h"
#include "media_source.h"
#include "video_encoder.h"

namespace zevrin::device {
namespace {

// Makes frames from a video encoder and an optional audio encoder. Each stream is paced by a base
// time plus a count: pictures for video, samples for audio. next() encodes whichever stream is due
// first.
class LiveSource : public MediaSource {
public:
    explicit LiveSource(bool clockStamp) : clockStamp_(clockStamp) {}
    // Both encoders are built with their clocks starting at stream time 0.
    bool open(const DeviceSettings& settings, std::string& error) { return rebuild(settings, 0, true, true, error); }

    StreamDescription description() const override {
        StreamDescription d;
        const VideoSettings& v = video_->settings();
        d.hasVideo = 1;
        d.width = v.width;
        d.height = v.height;
        d.videoCodec = v.codec;
        // Without an audio encoder the audio fields stay 0, and a sample rate of 0 is logged as
        // audio off.
        if (audio_) {
            d.sampleRate = audioSettings_.samples;
            d.audioWord = audioSettings_.bitrate;
            d.audioCodec = audioSettings_.codec;
            d.audioBits = audioSettings_.bitwidth;
            d.channelMode = audioSettings_.channel >= 2 ? 1 : 0;
        }
        return d;
    }

    bool next(MediaFrame& out, int64_t nowMicros, std::string& error) override {
        while (pending_.empty()) {
            const VideoSettings& v = video_->settings();
            // Multiplying before dividing keeps the spacing exact. At 25 fps, count 50 gives base
            // + 2,000,000 µs.
            int64_t videoDue = videoBase_ + videoCount_ * 1000000 / v.framerate;
            // Skipping starts only when more than two picture intervals behind, for example more
            // than 80,000 µs at 25 fps.
            if (videoDue + 2 * 1000000 / v.framerate < nowMicros) {
                // The encoder cannot keep up (a large HEVC picture on a busy
                // machine): drop the pictures whose time has passed, as a
                // real device does, so the stream stays live.
                const int64_t current = (nowMicros - videoBase_) * v.framerate / 1000000;
                pictureNumber_ += current - videoCount_;
                skipped_ += current - videoCount_;
                videoCount_ = current;
                videoDue = videoBase_ + videoCount_ * 1000000 / v.framerate;
            }
            // With no audio encoder, audio is never due, so video is always chosen.
            const int64_t audioDue = audio_ ? audioBase_ + audioSamples_ * 1000000 / audio_->sampleRate() : INT64_MAX;
            std::vector<MediaFrame> produced;
            int64_t due = 0;
            // On a tie, video goes first.
            if (videoDue <= audioDue) {
                due = videoDue;
                if (!video_->encode(pictureNumber_, produced, error)) return false;
                ++videoCount_;
                ++pictureNumber_;
            } else {
                due = audioDue;
                if (!audio_->encodeNext(produced, error)) return false;
                audioSamples_ += audio_->frameSamples();
            }
            // Every frame from one encode call gets the same due time.
            for (MediaFrame& f : produced) {
                f.dueMicros = due;
                pending_.push_back(std::move(f));
            }
        }
        out = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }

    int64_t picturesSkipped() const override { return skipped_; }

    bool applySettings(const DeviceSettings& settings, int64_t nowMicros, std::string& error) override {
        // Returns false with error untouched when nothing changed, so the caller sends no new
        // description.
        const bool videoChanged = !(settings.video == video_->settings());
        const bool audioChanged = !(settings.audio == audioSettings_);
        if (!videoChanged && !audioChanged) return false;
        return rebuild(settings, nowMicros, videoChanged, audioChanged, error);
    }

private:
    // Rebuilds only the encoders whose settings changed, and restarts each rebuilt clock at now. A
    // new video encoder replaces the old one only once it has been created. The audio encoder is
    // dropped first and is recreated only when enabled.
    bool rebuild(const DeviceSettings& s, int64_t now, bool video, bool audio, std::string& error) {
        if (video) {
            auto enc = VideoEncoder::Create(s.video, clockStamp_, error);
            if (!enc) return false;
            video_ = std::move(enc);
            videoBase_ = now;
            videoCount_ = 0;
        }
        if (audio) {
            audioSettings_ = s.audio;
            audio_.reset();
            if (s.audio.enable != 0) {
                audio_ = AudioEncoder::Create(s.audio, error);
                if (!audio_) return false;
            }
            audioBase_ = now;
            audioSamples_ = 0;
        }
        // Frames encoded with the old settings are not sent after the new
        // description.
        pending_.clear();
        return true;
    }

    const bool clockStamp_;
    std::unique_ptr<VideoEncoder> video_;
    std::unique_ptr<AudioEncoder> audio_;
    AudioSettings audioSettings_;
    int64_t videoBase_ = 0;
    int64_t videoCount_ = 0;
    // pictureNumber_ is never reset on a rebuild, so stamped picture numbers keep rising across
    // settings changes and skips.
    int64_t pictureNumber_ = 0;
    int64_t audioBase_ = 0;
    int64_t audioSamples_ = 0;
    int64_t skipped_ = 0;
    std::deque<MediaFrame> pending_;
};

}  // namespace

std::unique_ptr<MediaSource> CreateLiveSource(const DeviceSettings& settings, std::string& error, bool clockStamp) {
    auto source = std::make_unique<LiveSource>(clockStamp);
    if (!source->open(settings, error)) return nullptr;
    return source;
}

// Codec 1 asks for libx265; any other value asks for libx264.
bool VideoEncoderAvailable(int codec) {
    return avcodec_find_encoder_by_name(codec == 1 ? "libx265" : "libx264") != nullptr;
}

// Indexes the names by codec number: 0 mu-law, 1 A-law, 2 AAC. Other values are reported as
// unavailable.
bool AudioEncoderAvailable(int codec) {
    static const char* kNames[] = {"pcm_mulaw", "pcm_alaw", "aac"};
    return codec >= 0 && codec <= 2 && avcodec_find_encoder_by_name(kNames[codec]) != nullptr;
}

}  // namespace zevrin::device
