// Writes clean media into a run of outputs: a new file (name-2.mp4, ...)
// for every new format, or for a server the same URL again, reconnected
// after a failure. Rolling files (segmentLength and nameSegment set) start
// anew at the first key frame after each segment length, under names the
// caller gives, and a file that cannot be written (a full disk) is tried
// again after the retry delay, as a server is. Decides per container how audio travels: AAC as it is,
// G.711 as it is where the container carries it, otherwise re-encoded to
// AAC. Runs on one thread (the muxer's writer).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mux/audio_transcoder.h"
#include "mux/container_output.h"
#include "mux/live_stream_filter.h"
#include "mux/output_target.h"

namespace zevrin {

struct WriterCounters {
    int outputsOpened = 0;
    uint64_t videoPackets = 0;
    uint64_t audioPackets = 0;    // as written (AAC frames when re-encoded)
    uint64_t bytes = 0;           // written to every output so far
    uint64_t droppedOffline = 0;  // while a server was away
    double seconds = 0;           // arrival time spanned by what was written
    bool audioReencoded = false;
    std::string currentName;  // output being written, empty when none
    std::string trouble;      // why the output is away (retried); empty once one opens
};

class SegmentWriter : public CleanStreamSink {
public:
    struct Settings {
        OutputTarget target;
        std::chrono::milliseconds networkTimeout{5000};
        std::chrono::milliseconds retryDelay{1000};
        std::function<void(const std::string&)> notice;         // may be empty
        std::function<bool()> cancel;                           // aborts network waits
        std::chrono::milliseconds segmentLength{0};             // rolling files: the length of each
        std::function<std::string()> nameSegment;               // rolling files: names the next one
        std::function<void(const std::string&)> segmentClosed;  // a file was closed whole; may be empty
    };

    explicit SegmentWriter(Settings settings);
    ~SegmentWriter() override;

    void onFormat(const StreamFormat& format) override;
    void onPacket(MediaPacket&& packet) override;
    // Writes what is still waiting and closes the output properly.
    void finish();

    // A file that cannot be written ends the run; servers are retried.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    WriterCounters counters() const;

private:
    bool rolling() const { return settings_.segmentLength.count() > 0 && settings_.nameSegment != nullptr; }
    // Failures are retried: servers and rolling files.
    bool retried() const { return settings_.target.network || rolling(); }

    enum class AudioRoute { None, CopyAac, CopyG711, Reencode };
    enum class State { NoFormat, Collecting, Open, Offline, Failed };

    void chooseRoutes();
    bool readyToOpen() const;
    void openOutput();
    void writePacket(MediaPacket&& packet);
    bool writeHeldVideo(int64_t durationUs, std::string& error);
    void outputFailed(const std::string& error);
    bool writeAudio(const MediaPacket& packet, std::string& error);
    void closeOutput();
    void lose(std::string what, const std::string& reason);  // `what` may be counters_.currentName
    void fail(const std::string& message);
    void say(const std::string& message) const;

    Settings settings_;
    State state_ = State::NoFormat;
    StreamFormat format_;
    AudioRoute audioRoute_ = AudioRoute::None;
    std::vector<uint8_t> aacConfig_;
    std::unique_ptr<AudioTranscoder> transcoder_;
    std::vector<MediaPacket> collected_;    // the first packets, until the output can open
    std::optional<MediaPacket> heldVideo_;  // written when the next picture gives its duration
    int64_t videoDurationUs_ = 40'000;
    ContainerOutput output_;
    int outputNumber_ = 0;       // of the current format's file
    bool outputOpened_ = false;  // the current format has its file
    int64_t outputStartUs_ = 0;
    SteadyTime firstArrival_{};
    SteadyTime lastArrival_{};
    std::chrono::steady_clock::time_point retryAt_{};
    WriterCounters counters_;
    std::string error_;
};

}  // namespace zevrin
