// StreamMuxer: records a device's live stream into a file any player opens,
// or publishes it to a streaming server, with libavformat.
//
//   - Files: .mp4 (fragmented MP4: a recording cut short by a crash stays
//     playable), .mkv (Matroska), .ts (MPEG-TS). The container follows the
//     name. A change of resolution, codec or audio format mid-stream closes
//     the file and continues in name-2.mp4, name-3.mp4, ...
//   - Servers: rtmp:// and rtmps:// (FLV: H.264 and AAC) and srt://
//     (MPEG-TS). A server that goes away is connected again after
//     `retryDelay`, from the next key frame; a format change reconnects.
//   - Video (H.264, HEVC) is written as the device encoded it. AAC is
//     written as it is; G.711 too where the container carries it (Matroska),
//     otherwise it is re-encoded to AAC with FFmpeg's encoder (MP4, MPEG-TS,
//     FLV).
//   - Every output starts at a key frame, with the device's timestamps made
//     into one continuous timeline (their unit, milliseconds or
//     microseconds, is detected; wraps and the jumps of a reconnection are
//     bridged). The TCP receiver's start pictures are left out, and after a
//     UDP loss video resumes at the next intact key frame.
//
// Use:
//     zevrin::StreamMuxerOptions options;
//     options.target = "/tmp/recording.mp4";
//     zevrin::StreamMuxer muxer(options);
//     std::string error;
//     if (!muxer.start(lastInfoOrNull, error)) { report error }
//     ... the stream callbacks call muxer.onEvent / onStreamInfo /
//         onFrame / onClosed ...
//     muxer.stop();  // closes the file properly
//
// Threads. The feed calls (onEvent, onStreamInfo, onFrame, onClosed) may be
// made from any thread, normally the stream's worker inside its callbacks.
// They copy the record or frame into a bounded queue and return: they never
// touch the disk or the network and never wait for the writer, only for a
// lock held for a queue operation. When the queue is full (the disk or the
// server cannot keep up) frames are dropped and the output resumes at the
// next key frame. A writer thread of the muxer's own filters, muxes and
// writes. start(), stop(), status() and running() may be called from any
// thread (such as a user-interface thread), also while feed calls run on
// another; feed calls outside start()..stop() are ignored.
//
// Blocking. start() only checks the target (no file is created until the
// first key frame) and starts the writer. stop() blocks until the writer has
// written what was queued and closed the output: for a file, the time to
// write at most `queueLimitBytes`; for a server at most about one second
// more (network waits are cut short once stop() was called). The destructor
// calls stop().
//
// Ownership. The caller owns the muxer. It must not be destroyed while a
// feed call is running on another thread: stop the stream first, or guard
// the pointer the callbacks use with the caller's own lock. One muxer runs
// once: start() after stop() is refused. `onNotice` runs on the writer
// thread; it must not call stop() or destroy the muxer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mux/stream_consumer.h"
#include "mux/stream_timeline.h"
#include "zevrin/netsdk.h"

namespace zevrin {

struct StreamMuxerOptions {
    std::string target;  // file name (.mp4, .mkv, .ts) or URL (rtmp://, rtmps://, srt://)
    TimestampUnit timestampUnit = TimestampUnit::Detect;
    size_t queueLimitBytes = 32u << 20;
    std::chrono::milliseconds networkTimeout{5000};  // connect, and each write to a server
    std::chrono::milliseconds retryDelay{1000};      // before a server is tried again
    // Progress and trouble in words ("recording to x.mp4: 1920x1080 H.264,
    // ...", "error: ..."), on the writer thread. May be empty.
    std::function<void(const std::string&)> onNotice;
    // Rolling files, when both are set: a new file at the first key frame
    // after each `segmentLength`, named by `nameSegment` as it opens (on the
    // writer thread; it makes any folder the name needs). A file that cannot
    // be written (a full disk) does not end the run: after `retryDelay` a new
    // file is tried. `target` still chooses the container by its name.
    std::chrono::milliseconds segmentLength{0};
    std::function<std::string()> nameSegment;
    // Each file closed whole (rolling or not), on the writer thread. May be empty.
    std::function<void(const std::string&)> onOutputClosed;
};

struct StreamMuxerStatus {
    bool running = false;  // between start() and stop()
    bool failed = false;   // a file could not be written: see error; nothing more is written
    std::string error;
    std::string currentOutput;  // file or URL being written; empty while none is open
    std::string trouble;        // why no output is open while it is retried; empty once one opens
    int outputsOpened = 0;      // files written (or connections made)
    uint64_t videoFrames = 0;   // written
    uint64_t audioFrames = 0;   // written (AAC frames when re-encoded)
    uint64_t bytes = 0;
    double seconds = 0;          // time spanned by what was written, by the local clock
    uint64_t droppedFrames = 0;  // queue full, or while a server was away
    uint64_t skippedFrames = 0;  // before a description or key frame, or damaged by a loss
    uint64_t startPictures = 0;  // the receiver's start pictures, left out
    bool audioReencoded = false;
};

class StreamMuxer : public StreamConsumer {
public:
    explicit StreamMuxer(StreamMuxerOptions options);
    ~StreamMuxer() override;
    StreamMuxer(const StreamMuxer&) = delete;
    StreamMuxer& operator=(const StreamMuxer&) = delete;

    // Checks the target and starts the writer. `current`: the description
    // the stream delivered last when it already runs (a recording started
    // mid-stream), else null. False with `error` set when the target is not
    // usable or the muxer ran already.
    bool start(const StreamInfo* current, std::string& error);
    // Writes what is queued, closes the output, ends the writer. Idempotent.
    void stop();
    bool running() const;
    StreamMuxerStatus status() const;

    // Feed calls: see Threads above. Records are copied.
    void onEvent(int32_t event) override;
    void onStreamInfo(const StreamInfo& info) override;
    void onFrame(const FrameInfo& frame) override;
    void onClosed() override;

    // Whether `path` names a container file this muxer writes (.mp4, .mkv, .ts).
    static bool IsContainerFile(const std::string& path);

private:
    class Writer;
    std::unique_ptr<Writer> writer_;
};

}  // namespace zevrin
