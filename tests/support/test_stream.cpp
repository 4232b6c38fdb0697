/*
 * Makes really encoded device streams in-process for tests. EncodeStream maps StreamSettings onto
 * device settings, creates a live source, copies the source's description into StreamInfo, and
 * keeps the frames that come before the requested end. TestFrame::info presents a stored frame as
 * the SDK's FrameInfo.
 */
#include "test_stream.h"

#include "tools/device/media_source.h"

namespace zevrin::test {

FrameInfo TestFrame::info() const {
    FrameInfo f{};
    f.type = type;
    f.length = static_cast<int32_t>(data.size());
    // Splits the 64-bit stamp into halves: 0x100000002 gives low 2 and high 1.
    f.timestampLow = static_cast<uint32_t>(timestamp & 0xffffffffu);
    f.timestampHigh = static_cast<uint32_t>(timestamp >> 32);
    f.data = data.data();
    return f;
}

TestStream EncodeStream(const StreamSettings& s, double seconds, uint64_t firstTimestamp, bool micro,
                        std::string& error) {
    device::DeviceSettings settings;
    settings.video.codec = s.codec;
    settings.video.width = s.width;
    settings.video.height = s.height;
    settings.video.framerate = s.fps;
    settings.video.keygop = s.keygop;
    settings.video.bitrate = s.kbitPerSecond;
    settings.audio.enable = s.audioCodec >= 0 ? 1 : 0;
    // With audio off the codec is still set, to 2, beside enable 0.
    settings.audio.codec = s.audioCodec >= 0 ? s.audioCodec : 2;
    settings.audio.samples = s.sampleRate;
    settings.audio.channel = s.channels;
    TestStream stream;
    auto source = device::CreateLiveSource(settings, error);
    if (!source) return stream;
    const device::StreamDescription d = source->description();
    stream.info = StreamInfo{d.hasVideo,  d.width,      d.height,    d.videoCodec, d.sampleRate,
                             d.audioWord, d.audioCodec, d.audioBits, d.channelMode};
    // 3 s give 3000000 µs.
    const int64_t endMicros = static_cast<int64_t>(seconds * 1e6);
    for (;;) {
        device::MediaFrame frame;
        // Stream time 0: the source never skips pictures to catch up.
        if (!source->next(frame, 0, error)) return TestStream{};
        // A frame due exactly at the end is left out.
        if (frame.dueMicros >= endMicros) break;
        TestFrame f;
        f.type = frame.type;
        // Milliseconds are truncated: 40999 µs give 40 ms.
        f.timestamp = firstTimestamp + static_cast<uint64_t>(micro ? frame.dueMicros : frame.dueMicros / 1000);
        f.data = std::move(frame.data);
        stream.frames.push_back(std::move(f));
    }
    return stream;
}

}  // namespace zevrin::test
