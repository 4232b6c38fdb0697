// serve and push: hand the device's live stream to standard players through
// an RTSP server of our own, or publish it to an RTMP or SRT server.
#include <string>

#include "commands.h"
#include "stream_monitor.h"
#ifdef ZEVRIN_CLI_WITH_RELAY
#include "relay/rtsp_relay.h"
#endif
#ifdef ZEVRIN_CLI_WITH_MUX
#include "mux/stream_muxer.h"
#endif

namespace zevrin::cli {

#ifdef ZEVRIN_CLI_WITH_RELAY
// Starts the RTSP relay before the stream, so its socket is listening and a port of 0 has been
// resolved before the first frame. The relay is the stream's consumer, and the per-second lines
// are turned off. The relay's counts are read before it stops.
int RunServe(const CommandContext& c) {
    StreamOptions o;
    // StreamSyntax{nullptr, true} takes no positional argument and allows --listen and --path.
    if (int rc = ParseStreamOptions(c, "serve", StreamSyntax{nullptr, true}, o); rc >= 0) return rc;
    RtspRelayOptions options;
    options.host = o.listenHost;
    options.port = o.listenPort;
    options.path = o.path;
    options.onNotice = PrintLine;
    RtspRelay relay(options);
    std::string error;
    // A relay that cannot start (for example, the address is taken) ends the run before the device
    // is contacted.
    if (!relay.start(error)) return DeviceError("serve: " + error);
    // Prints relay.port() rather than the requested port, so --listen with port 0 shows the port
    // actually picked.
    Print("rtsp server listening on %s:%d; %s opens once the device's stream is described\n", o.listenHost.c_str(),
          relay.port(), relay.url().c_str());
    StreamHooks hooks;
    hooks.consumer = &relay;
    hooks.everySecond = false;
    const int rc = RunStream(c, o, hooks);
    const RtspRelayStatus s = relay.status();
    relay.stop();
    Print("served: video_frames=%llu audio_frames=%llu start_pictures=%llu skipped=%llu\n",
          static_cast<unsigned long long>(s.videoFrames), static_cast<unsigned long long>(s.audioFrames),
          static_cast<unsigned long long>(s.startPictures), static_cast<unsigned long long>(s.skippedFrames));
    return rc;
}
#endif

#ifdef ZEVRIN_CLI_WITH_MUX
// Publishes through a StreamMuxer whose target is the URL. A muxer that refuses to start is
// reported as a usage error with push's help.
int RunPush(const CommandContext& c) {
    StreamOptions o;
    if (int rc = ParseStreamOptions(c, "push", StreamSyntax{"a URL (rtmp://, rtmps:// or srt://)"}, o); rc >= 0) {
        return rc;
    }
    StreamMuxerOptions options;
    options.target = o.positional;
    options.onNotice = PrintLine;
    StreamMuxer muxer(options);
    std::string error;
    if (!muxer.start(nullptr, error)) return UsageError("push: " + error, "push");
    StreamHooks hooks;
    hooks.consumer = &muxer;
    hooks.everySecond = false;
    // Ends the stream loop as soon as the muxer reports a failure, instead of waiting for
    // --seconds or Ctrl-C.
    hooks.done = [&] { return muxer.status().failed; };
    const int rc = RunStream(c, o, hooks);
    muxer.stop();
    // The status is read after stop, so the summary shows the muxer's final counts.
    const StreamMuxerStatus s = muxer.status();
    Print("pushed %.2f s to %s: connections=%d video_frames=%llu audio_frames=%llu bytes=%llu dropped=%llu%s\n",
          s.seconds, o.positional.c_str(), s.outputsOpened, static_cast<unsigned long long>(s.videoFrames),
          static_cast<unsigned long long>(s.audioFrames), static_cast<unsigned long long>(s.bytes),
          static_cast<unsigned long long>(s.droppedFrames), s.audioReencoded ? " (audio re-encoded to AAC)" : "");
    // A muxer failure takes precedence over RunStream's own exit status.
    if (s.failed) return DeviceError("push: " + s.error);
    return rc;
}
#endif

}  // namespace zevrin::cli
