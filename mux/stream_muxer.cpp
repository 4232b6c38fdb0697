/*
 * Runs the muxer's own writer thread behind the public calls. Feed calls wrap each callback record
 * in a StreamInput and push it into the bounded InputQueue while accepting_ is set. The thread
 * that start() creates takes the queue in batches, passes each entry through a LiveStreamFilter
 * into a SegmentWriter, and after each batch copies both sets of counters into the shared status
 * under statusMutex_. stop() clears accepting_, closes the queue and joins; the thread then
 * flushes the filter, finishes the writer and publishes once more.
 */
#include "mux/stream_muxer.h"

#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "mux/input_queue.h"
#include "mux/live_stream_filter.h"
#include "mux/output_target.h"
#include "mux/segment_writer.h"

namespace zevrin {
namespace {
// Once stop() was called, a server gets this long to take what is queued.
constexpr std::chrono::milliseconds kStopGrace{1000};

// Kept as plain nanoseconds so the grace deadline fits in an atomic integer and the cancel check
// compares it without a lock.
int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Checks only the folder the file would go in: a bare name such as "x.mp4" has an empty parent and
// is checked against the current directory. No file is created here.
bool CheckWritableDirectory(const std::string& file, std::string& error) {
    std::filesystem::path dir = std::filesystem::path(file).parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        error = "no directory " + dir.string();
        return false;
    }
    if (access(dir.c_str(), W_OK) != 0) {
        error = "cannot write in " + dir.string();
        return false;
    }
    return true;
}

}  // namespace

class StreamMuxer::Writer {
public:
    explicit Writer(StreamMuxerOptions options) : options_(std::move(options)), queue_(options_.queueLimitBytes) {}
    ~Writer() { stop(); }

    // A second call is refused even after stop(), since started_ is never cleared. A description
    // passed as current is queued before accepting_ is set, so it reaches the filter ahead of any
    // fed frame.
    bool start(const StreamInfo* current, std::string& error) {
        std::lock_guard control(control_);
        if (started_) {
            error = "the muxer ran already";
            return false;
        }
        auto target = OutputTarget::Parse(options_.target, error);
        if (!target) return false;
        if (!target->network && !CheckWritableDirectory(target->location, error)) return false;
        started_ = true;
        if (current != nullptr) {
            StreamInput in;
            in.kind = StreamInput::Kind::Info;
            in.info = *current;
            queue_.push(std::move(in));
        }
        {
            std::lock_guard lock(statusMutex_);
            status_.running = true;
        }
        accepting_ = true;
        thread_ = std::thread([this, t = *target] { run(t); });
        return true;
    }

    void stop() {
        std::lock_guard control(control_);
        // Returns at once when never started or already stopped, which makes stop() idempotent and
        // lets the destructor call it.
        if (!thread_.joinable()) return;
        accepting_ = false;
        // The deadline is stored before stopRequested_, so the cancel check, which reads the flag
        // first, finds the deadline already set.
        stopGraceEnd_ = SteadyNanos() + std::chrono::nanoseconds(kStopGrace).count();
        stopRequested_ = true;
        // Closing the queue makes takeAll return false once it is drained, ending run's loop; join
        // then waits for the finish and the last publish.
        queue_.close();
        thread_.join();
        std::lock_guard lock(statusMutex_);
        status_.running = false;
    }

    bool running() const {
        std::lock_guard lock(statusMutex_);
        return status_.running;
    }

    void push(StreamInput&& in) {
        // Feed calls outside start()..stop(), or after a file failure, return here without
        // touching the queue.
        if (!accepting_.load(std::memory_order_acquire)) return;
        queue_.push(std::move(in));
    }

    StreamMuxerStatus status() const {
        std::lock_guard lock(statusMutex_);
        StreamMuxerStatus s = status_;
        // Frames the queue dropped for being full are added on each read to the writer's offline
        // drops already stored in status_.
        s.droppedFrames += queue_.dropped();
        return s;
    }

private:
    void run(const OutputTarget& target) {
        SegmentWriter::Settings settings;
        settings.target = target;
        settings.networkTimeout = options_.networkTimeout;
        settings.retryDelay = options_.retryDelay;
        settings.notice = options_.onNotice;
        settings.segmentLength = options_.segmentLength;
        settings.nameSegment = options_.nameSegment;
        settings.segmentClosed = options_.onOutputClosed;
        // Network waits are cut short only once stop() was asked and its one-second grace has
        // passed; until then cancel returns false.
        settings.cancel = [this] {
            return stopRequested_.load(std::memory_order_acquire) && SteadyNanos() > stopGraceEnd_.load();
        };
        SegmentWriter writer(settings);
        LiveStreamFilter filter(writer, options_.timestampUnit);
        std::deque<StreamInput> batch;
        while (queue_.takeAll(batch)) {
            for (StreamInput& in : batch) {
                switch (in.kind) {
                    case StreamInput::Kind::Event:
                        filter.onEvent(in.event);
                        break;
                    case StreamInput::Kind::Info:
                        filter.onStreamInfo(in.info);
                        break;
                    case StreamInput::Kind::Closed:
                        filter.onClosed();
                        break;
                    case StreamInput::Kind::Frame:
                        // A frame marked afterGap reports the loss to the filter before the frame
                        // itself is handed over.
                        if (in.afterGap) filter.onGap();
                        filter.onFrame(std::move(in.frame));
                        break;
                }
            }
            batch.clear();
            publish(filter, writer);
            // A file that cannot be written takes nothing more.
            if (writer.failed()) accepting_ = false;
        }
        // Reached once the queue is closed and drained: the filter hands on what it still holds
        // before the writer closes its output.
        filter.flush();
        writer.finish();
        publish(filter, writer);
    }

    void publish(const LiveStreamFilter& filter, const SegmentWriter& writer) {
        const FilterCounters f = filter.counters();
        WriterCounters w = writer.counters();
        std::lock_guard lock(statusMutex_);
        status_.failed = writer.failed();
        status_.error = writer.error();
        status_.currentOutput = std::move(w.currentName);
        status_.trouble = std::move(w.trouble);
        status_.outputsOpened = w.outputsOpened;
        status_.videoFrames = w.videoPackets;
        status_.audioFrames = w.audioPackets;
        status_.bytes = w.bytes;
        status_.seconds = w.seconds;
        status_.droppedFrames = w.droppedOffline;
        status_.skippedFrames = f.skipped;
        status_.startPictures = f.startPictures;
        status_.audioReencoded = w.audioReencoded;
    }

    StreamMuxerOptions options_;
    InputQueue queue_;
    std::atomic<bool> accepting_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<int64_t> stopGraceEnd_{0};
    std::mutex control_;
    bool started_ = false;
    std::thread thread_;
    mutable std::mutex statusMutex_;
    StreamMuxerStatus status_;
};

StreamMuxer::StreamMuxer(StreamMuxerOptions options) : writer_(std::make_unique<Writer>(std::move(options))) {}
StreamMuxer::~StreamMuxer() = default;

bool StreamMuxer::start(const StreamInfo* current, std::string& error) { return writer_->start(current, error); }
void StreamMuxer::stop() { writer_->stop(); }
bool StreamMuxer::running() const { return writer_->running(); }
StreamMuxerStatus StreamMuxer::status() const { return writer_->status(); }
bool StreamMuxer::IsContainerFile(const std::string& path) { return IsContainerFileName(path); }

void StreamMuxer::onEvent(int32_t event) {
    StreamInput in;
    in.kind = StreamInput::Kind::Event;
    in.event = event;
    writer_->push(std::move(in));
}

void StreamMuxer::onStreamInfo(const StreamInfo& info) {
    StreamInput in;
    in.kind = StreamInput::Kind::Info;
    in.info = info;
    writer_->push(std::move(in));
}

void StreamMuxer::onFrame(const FrameInfo& frame) {
    StreamInput in;
    in.kind = StreamInput::Kind::Frame;
    // The copy carries its arrival time on the steady clock, taken on the caller's thread before
    // queuing.
    in.frame = DeviceFrame::Copy(frame, std::chrono::steady_clock::now());
    writer_->push(std::move(in));
}

void StreamMuxer::onClosed() {
    StreamInput in;
    in.kind = StreamInput::Kind::Closed;
    writer_->push(std::move(in));
}

}  // namespace zevrin
