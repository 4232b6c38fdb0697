#include "player/audio_output.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "player/sdl_audio_subsystem.h"

namespace zevrin {

namespace {

// Longest device period: bounds how long closing waits for SDL's device
// thread to notice the close (one period), whatever the rate.
constexpr int32_t kMaxPeriodMilliseconds = 50;

// How long Stop waits for SDL to close the device before leaving the close
// to finish on its own.
constexpr auto kCloseWait = std::chrono::milliseconds(500);

// What SDL's device thread reads in its callback. Shared with the closing
// thread, so it outlives the output when a close is left to finish.
struct DeviceFeed {
    std::mutex lock;
    PcmRing* ring = nullptr;  // nulled by Stop; the ring is never touched again
    uint8_t silence = 0;
    // The chunk being played and how much of it the device has taken.
    std::array<uint8_t, kAudioChunkBytes> chunk{};
    int32_t chunkTaken = kAudioChunkBytes;
};

// SDL's callback: the device asks for `length` bytes. Whenever the current
// chunk is used up, the next one is taken from the ring; what the ring
// cannot fill is silence, never the samples of the chunk before.
void SDLCALL FeedDevice(void* userData, Uint8* out, int length) {
    auto& feed = *static_cast<DeviceFeed*>(userData);
    std::lock_guard<std::mutex> guard(feed.lock);
    if (feed.ring == nullptr) {
        std::memset(out, feed.silence, static_cast<size_t>(length));
        return;
    }
    while (length > 0) {
        if (feed.chunkTaken == kAudioChunkBytes) {
            const int32_t filled = feed.ring->Read(feed.chunk.data(), kAudioChunkBytes);
            std::memset(feed.chunk.data() + filled, feed.silence, static_cast<size_t>(kAudioChunkBytes - filled));
            feed.chunkTaken = 0;
        }
        const int32_t part = std::min(length, kAudioChunkBytes - feed.chunkTaken);
        std::memcpy(out, feed.chunk.data() + feed.chunkTaken, static_cast<size_t>(part));
        out += part;
        length -= part;
        feed.chunkTaken += part;
    }
}

// Device period in frames. The looping buffer of four chunks becomes SDL's
// own buffering: the device asks for one period at a time and keeps about two
// queued, so a period of one chunk (2,024 stereo or 4,048 mono frames) keeps
// roughly the same amount of sound ahead of playback. It is capped at
// kMaxPeriodMilliseconds because SDL's device thread only notices a close
// after its current period (and drains two more), so low rates still close
// quickly: 48,000 Hz stereo gets one chunk (42 ms), 8,000 Hz mono 400 frames.
Uint16 PeriodFrames(int32_t sampleRate, int32_t channels) {
    const int32_t chunkFrames = kAudioChunkBytes / (channels * 2);
    const int64_t capFrames = static_cast<int64_t>(sampleRate) * kMaxPeriodMilliseconds / 1000;
    return static_cast<Uint16>(std::max<int64_t>(1, std::min<int64_t>(chunkFrames, capFrames)));
}

// One close of an SDL device: owns what the device may still use until SDL
// has let go of it, and says when that happened.
struct CloseJob {
    SDL_AudioDeviceID device = 0;
    std::shared_ptr<DeviceFeed> feed;
    SdlAudioReference sdl;

    std::mutex lock;
    std::condition_variable finished;
    bool done = false;

    void Run() {
        sdl.CloseAndRelease(device);
        feed.reset();  // only now: SDL's thread may read it until the close
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        finished.notify_all();
    }
};

}  // namespace

struct AudioOutput::Impl {
    std::unique_ptr<PcmRing> ring;
    std::shared_ptr<DeviceFeed> feed;
    SdlAudioReference sdl;
    SDL_AudioDeviceID device = 0;
    std::atomic<uint32_t> running{0};

    void Close();
};

AudioOutput::AudioOutput() = default;

std::unique_ptr<AudioOutput> AudioOutput::Create(void* /*window*/, int32_t sampleRate, int32_t channels) {
    // Before anything is made: the ring's size follows the rate.
    if (channels < 1 || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
        return nullptr;
    }
    // The decoder delivers at most two channels.
    channels = std::min(channels, 2);
    const int32_t capacity = PcmRing::CapacityForRate(sampleRate);
    if (capacity <= 0) {
        return nullptr;
    }
    try {
        std::unique_ptr<AudioOutput> output(new AudioOutput);
        output->impl_ = std::make_unique<Impl>();
        Impl& impl = *output->impl_;
        impl.ring = PcmRing::Create(capacity);
        if (!impl.ring) {
            return nullptr;
        }
        impl.feed = std::make_shared<DeviceFeed>();
        impl.feed->ring = impl.ring.get();
        impl.sdl = SdlAudioReference::Acquire();
        if (!impl.sdl.Held()) {
            return nullptr;
        }

        SDL_AudioSpec wanted{};
        wanted.freq = sampleRate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = static_cast<Uint8>(channels);
        wanted.samples = PeriodFrames(sampleRate, channels);
        wanted.callback = FeedDevice;
        wanted.userdata = impl.feed.get();
        impl.device = impl.sdl.OpenPlayback(wanted);
        if (impl.device == 0) {
            return nullptr;  // the reference goes with impl
        }
        // Silence of signed 16-bit samples is 0; the chunk starts silent. The
        // device plays at once, whether or not samples have arrived.
        impl.running.store(1);
        return output;
    } catch (...) {
        return nullptr;
    }
}

bool AudioOutput::IsRunning() const { return impl_ && (impl_->running.load() & 1u) != 0; }

PcmRing& AudioOutput::Ring() { return *impl_->ring; }

void AudioOutput::Stop() {
    if (impl_) {
        impl_->Close();
    }
}

AudioOutput::~AudioOutput() { Stop(); }

void AudioOutput::Impl::Close() {
    running.fetch_and(~1u);
    if (feed) {
        // Waits at most for one callback in progress; after this SDL's
        // thread never reads the ring again.
        std::lock_guard<std::mutex> guard(feed->lock);
        feed->ring = nullptr;
    }
    if (device == 0) {
        sdl.Reset();
        return;
    }
    // SDL_CloseAudioDevice joins SDL's device thread, which may be stuck in
    // its driver. Close on a thread of its own and wait a bounded time;
    // a close that takes longer finishes on its own and then releases SDL.
    std::shared_ptr<CloseJob> job;
    try {
        job = std::make_shared<CloseJob>();
    } catch (...) {
        // No memory for the bounded close: close here.
        sdl.CloseAndRelease(std::exchange(device, 0));
        return;
    }
    job->device = std::exchange(device, 0);
    job->feed = feed;
    job->sdl = std::move(sdl);
    std::thread closer;
    try {
        closer = std::thread([job] { job->Run(); });
    } catch (...) {
        job->Run();  // no thread to spare: close here
        return;
    }
    bool done;
    {
        std::unique_lock<std::mutex> guard(job->lock);
        done = job->finished.wait_for(guard, kCloseWait, [&] { return job->done; });
    }
    if (done) {
        closer.join();
    } else {
        closer.detach();
    }
}

}  // namespace zevrin
