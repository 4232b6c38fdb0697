// watch and record: receive the live stream through the library and count
// what arrives every second; record writes it to a file: the video alone as
// Annex B, or video and sound in a container (MP4, Matroska, QuickTime,
// MPEG-TS, FLV).
#include <chrono>
#include <cstdio>
#include <string>

#include "commands.h"
#include "stream_monitor.h"
#ifdef ZEVRIN_CLI_WITH_MUX
#include "mux/output_target.h"
#include "mux/stream_muxer.h"
#endif

namespace zevrin::cli {
namespace {

int RecordElementaryStream(const CommandContext& c, const StreamOptions& o) {
    FILE* out = std::fopen(o.positional.c_str(), "wb");
    if (out == nullptr) return DeviceError("record: cannot write " + o.positional);
    StreamHooks hooks;
    hooks.raw = out;
    const int rc = RunStream(c, o, hooks);
    if (std::fclose(out) != 0 && rc == kExitOk) return DeviceError("record: writing " + o.positional + " failed");
    return rc;
}

#ifdef ZEVRIN_CLI_WITH_MUX
// How much longer than --seconds a recording may run: the receiver's start
// window (up to about 3 s over TCP), key frames far apart, a reconnection.
constexpr std::chrono::seconds kRecordStartAllowance{30};

int RecordContainer(const CommandContext& c, const StreamOptions& o) {
    StreamMuxerOptions options;
    options.target = o.positional;
    options.onNotice = PrintLine;
    StreamMuxer muxer(options);
    std::string error;
    if (!muxer.start(nullptr, error)) return DeviceError("record: " + error);
    StreamHooks hooks;
    hooks.consumer = &muxer;
    // --seconds counts what is recorded, not the receiver's start pictures
    // before it; a stream that never comes still ends the run, a while later.
    hooks.doneCountsSeconds = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds) + kRecordStartAllowance;
    hooks.done = [&] {
        const StreamMuxerStatus s = muxer.status();
        if (s.failed) return true;
        if (o.seconds <= 0) return false;
        return s.seconds >= static_cast<double>(o.seconds) || std::chrono::steady_clock::now() >= deadline;
    };
    const int rc = RunStream(c, o, hooks);
    // Writes what is queued and closes the file properly (also after Ctrl-C).
    muxer.stop();
    const StreamMuxerStatus s = muxer.status();
    Print(
        "recorded %.2f s to %s: files=%d video_frames=%llu audio_frames=%llu bytes=%llu start_pictures=%llu "
        "skipped=%llu dropped=%llu%s\n",
        s.seconds, o.positional.c_str(), s.outputsOpened, static_cast<unsigned long long>(s.videoFrames),
        static_cast<unsigned long long>(s.audioFrames), static_cast<unsigned long long>(s.bytes),
        static_cast<unsigned long long>(s.startPictures), static_cast<unsigned long long>(s.skippedFrames),
        static_cast<unsigned long long>(s.droppedFrames), s.audioReencoded ? " (audio re-encoded to AAC)" : "");
    if (s.failed) return DeviceError("record: " + s.error);
    if (rc == kExitOk && s.outputsOpened == 0) {
        return DeviceError("record: nothing recorded: no key frame arrived after the start of the stream");
    }
    return rc;
}
#endif

}  // namespace

int RunWatch(const CommandContext& c) {
    StreamOptions o;
    if (int rc = ParseStreamOptions(c, "watch", StreamSyntax{}, o); rc >= 0) return rc;
    return RunStream(c, o, StreamHooks{});
}

int RunRecord(const CommandContext& c) {
    StreamOptions o;
    if (int rc = ParseStreamOptions(c, "record", StreamSyntax{"an output file"}, o); rc >= 0) return rc;
#ifdef ZEVRIN_CLI_WITH_MUX
    if (StreamMuxer::IsContainerFile(o.positional)) return RecordContainer(c, o);
    // Any other name would silently get the video alone, without sound.
    if (!zevrin::IsElementaryStreamFileName(o.positional))
        return UsageError("record: unsupported file name '" + o.positional +
                              "' (.mp4, .mkv, .mov, .ts or .flv; .h264, .hevc or .es for the video alone)",
                          "record");
#endif
    return RecordElementaryStream(c, o);
}

}  // namespace zevrin::cli
