// The decode worker between a real store and real decoders, with sinks that
// log what reaches them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode_samples.h"
#include "player/frame_store.h"
#include "player/media_decoder.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using test::Sample;

// What reached the sinks, in order: 'V' a picture, 'A' a non-empty block.
class SinkLog {
public:
    static int Picture(const DecodedPicture*, void* self) { return static_cast<SinkLog*>(self)->Add('V'); }
    static int Audio(const DecodedAudio* audio, void* self) {
        return audio->byteCount > 0 ? static_cast<SinkLog*>(self)->Add('A') : 0;
    }
    std::string Events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    bool WaitForCount(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Events().size() >= count) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

private:
    int Add(char event) {
        std::lock_guard guard(lock_);
        events_ += event;
        return 0;
    }
    std::mutex lock_;
    std::string events_;
};

double ThreadCpuSeconds(std::thread& thread) {
#ifdef _WIN32
    // winpthreads has no per-thread CPU clock; Windows counts 100 ns ticks.
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetThreadTimes(pthread_gethandle(thread.native_handle()), &created, &exited, &kernel, &user)) return -1;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
#endif
}

// A store, its decoders and a running worker, stopped the player's way.
class RunningWorker {
public:
    RunningWorker() : store(FrameStore::Create()) {}
    void Start() {
        running = 1;
        thread = std::thread(DecodeWorker, DecodeWorkerContext{&running, store.get(), &decoders});
    }
    // How long the worker took to end after its flag was cleared.
    std::chrono::milliseconds Stop() {
        const auto begin = std::chrono::steady_clock::now();
        running = 0;
        store->Interrupt();
        if (thread.joinable()) thread.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    }
    ~RunningWorker() { Stop(); }
    void Write(const std::vector<uint8_t>& payload, int32_t type) {
        const FrameInfo frame{type, static_cast<int32_t>(payload.size()), 0, 0, payload.data()};
        ASSERT_TRUE(store->Write(&frame));
    }

    std::unique_ptr<FrameStore> store;
    DecoderPair decoders;
    std::atomic<uint32_t> running{0};
    std::thread thread;
};

TEST(DecodeWorker, WithNothingWrittenEndsSoonAfterItsFlagIsCleared) {
    RunningWorker worker;
    worker.Start();
    std::this_thread::sleep_for(120ms);
    EXPECT_LT(worker.Stop(), 500ms);  // one 50 ms poll, with room for a busy machine
}

// Waiting for frames is sleeping: an idle worker, before its first frame or
// after decoding, uses next to no CPU time (no polling loop).
TEST(DecodeWorker, SleepsWhileNoFrameComes) {
    const auto video = test::SampleFrames(Sample::H264);
    RunningWorker worker;
    SinkLog log;
    ASSERT_EQ(CreateVideoDecoder(&worker.decoders, 0, 176, 144, &SinkLog::Picture, &log), 1);
    worker.Start();
    const auto idleCpu = [&] {
        const double before = ThreadCpuSeconds(worker.thread);
        std::this_thread::sleep_for(300ms);
        return ThreadCpuSeconds(worker.thread) - before;
    };
    EXPECT_LT(idleCpu(), 0.03);  // a tenth of the time: anything busy takes it all
    worker.Write(video[0].bytes, FRAME_TYPE_KEY);
    ASSERT_TRUE(log.WaitForCount(1));
    EXPECT_LT(idleCpu(), 0.03);
}

// Frames before the first key frame are skipped; after it, video and audio
// reach their own decoders in the order written; the worker, idle, stops.
TEST(DecodeWorker, DecodesFromTheFirstKeyFrameInTheOrderWritten) {
    const auto video = test::SampleFrames(Sample::H264);
    const auto audio = test::SampleFrames(Sample::Alaw);
    ASSERT_GE(audio.size(), video.size());
    RunningWorker worker;
    SinkLog log;
    ASSERT_EQ(CreateVideoDecoder(&worker.decoders, 0, 176, 144, &SinkLog::Picture, &log), 1);
    ASSERT_EQ(CreateAudioDecoder(&worker.decoders, 1, 8000, 0, &SinkLog::Audio, &log), 1);
    worker.Start();

    worker.Write(audio[0].bytes, FRAME_TYPE_AUDIO);
    worker.Write(video[1].bytes, 2);
    worker.Write(video[0].bytes, FRAME_TYPE_KEY);
    ASSERT_TRUE(log.WaitForCount(1));
    std::string expected = "V";
    for (size_t i = 1; i < video.size(); ++i) {
        worker.Write(audio[i].bytes, FRAME_TYPE_AUDIO);
        worker.Write(video[i].bytes, video[i].key ? FRAME_TYPE_KEY : 2);
        expected += "AV";
    }
    ASSERT_TRUE(log.WaitForCount(expected.size()));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(log.Events(), expected);
    EXPECT_LT(worker.Stop(), 500ms);
}

// A player without video starts at the first frame written; video frames in
// its store are read and dropped.
TEST(DecodeWorker, WithoutVideoPlaysAudioFromTheFirstFrame) {
    const auto audio = test::SampleFrames(Sample::Mulaw);
    const auto video = test::SampleFrames(Sample::H264);
    RunningWorker worker;
    worker.store->SetStartAtFirstFrame(true);
    SinkLog log;
    ASSERT_EQ(CreateAudioDecoder(&worker.decoders, 0, 8000, 0, &SinkLog::Audio, &log), 1);
    worker.Write(audio[0].bytes, FRAME_TYPE_AUDIO);
    worker.Write(video[0].bytes, FRAME_TYPE_KEY);
    worker.Write(audio[1].bytes, FRAME_TYPE_AUDIO);
    worker.Start();
    worker.Write(audio[2].bytes, FRAME_TYPE_AUDIO);
    ASSERT_TRUE(log.WaitForCount(3));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(log.Events(), "AAA");
}

}  // namespace
}  // namespace zevrin
