// The audio output played through SDL's disk driver: the file it writes is
// exactly what the sound device was given.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "player/audio_output.h"
#include "player/sdl_audio_subsystem.h"
#include "tests/support/test_env.h"
#include "tests/support/test_name.h"

namespace zevrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit frames; channel c carries a cosine of frequencies[c], so
// the very first sample is loud and marks where the tone starts.
std::vector<int16_t> MakeTone(int32_t rate, int32_t channels, int32_t frames, std::vector<double> frequencies) {
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    for (int32_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            const double phase = 2 * kPi * frequencies[static_cast<size_t>(c)] * i / rate;
            samples[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(std::lround(8000 * std::cos(phase)));
        }
    }
    return samples;
}

// Frequency of one channel from its zero crossings.
double MeasuredFrequency(const int16_t* samples, size_t frames, int32_t channels, int32_t channel, int32_t rate) {
    int crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        const bool before = samples[(i - 1) * channels + channel] < 0;
        const bool now = samples[i * channels + channel] < 0;
        crossings += before != now ? 1 : 0;
    }
    return crossings / 2.0 / (static_cast<double>(frames) / rate);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<int16_t> ReadCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Playing time of `bytes` at a rate and channel count.
std::chrono::milliseconds PlayTime(int32_t bytes, int32_t rate, int32_t channels) {
    return std::chrono::milliseconds(static_cast<int64_t>(bytes) * 1000 / (rate * channels * 2));
}

// The capture holds silence, then exactly the tone, then silence for at
// least a whole chunk: a chunk the ring could only partly fill is completed
// with silence, not with the samples of the chunk before.
void ExpectToneThenSilence(const std::vector<int16_t>& capture, const std::vector<int16_t>& tone, int32_t rate,
                           int32_t channels, const std::vector<double>& frequencies) {
    size_t start = 0;
    while (start < capture.size() && capture[start] == 0) {
        ++start;
    }
    ASSERT_LT(start, capture.size()) << "the tone never reached the device";
    ASSERT_GE(capture.size() - start, tone.size()) << "the tone was cut short";
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), capture.begin() + static_cast<std::ptrdiff_t>(start)))
        << "the played samples differ from the written ones";
    const size_t frames = tone.size() / static_cast<size_t>(channels);
    for (int32_t c = 0; c < channels; ++c) {
        const double measured = MeasuredFrequency(capture.data() + start, frames, channels, c, rate);
        EXPECT_NEAR(measured, frequencies[static_cast<size_t>(c)], frequencies[static_cast<size_t>(c)] * 0.01)
            << "channel " << c;
    }
    const auto after = capture.begin() + static_cast<std::ptrdiff_t>(start + tone.size());
    EXPECT_TRUE(std::all_of(after, capture.end(), [](int16_t s) { return s == 0; }))
        << "after the ring ran dry the device played something other than silence";
    EXPECT_GE(static_cast<size_t>(capture.end() - after) * 2, static_cast<size_t>(kAudioChunkBytes))
        << "the capture stopped with the tone";
}

void SilentLog(void*, int, SDL_LogPriority, const char*) {}

class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The disk driver announces itself on the log; keep test output clean.
        SDL_LogSetOutputFunction(SilentLog, nullptr);
        test::SetEnv("SDL_AUDIODRIVER", "disk");
        test::UnsetEnv("SDL_DISKAUDIODELAY");
        UseCapture("capture");
    }
    void TearDown() override {
        for (const auto& path : captures_) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }

    // The file the next device opened writes to.
    std::string UseCapture(const std::string& label) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name() + "-" + label;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        const std::string path = ::testing::TempDir() + "zevrin-" + std::to_string(getpid()) + "-" + name + ".raw";
        test::SetEnv("SDL_DISKAUDIOFILE", path.c_str());
        captures_.push_back(path);
        return path;
    }

    std::vector<std::string> captures_;
};

struct ToneCase {
    const char* name;
    int32_t rate;
    int32_t requestedChannels;
    int32_t playedChannels;
    int32_t frames;
    std::vector<double> frequencies;
};

class AudioOutputTone : public AudioOutputTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(AudioOutputTone, PlaysTheWrittenToneThenSilence) {
    const ToneCase& c = GetParam();
    const std::string capture = captures_.back();
    auto output = AudioOutput::Create(nullptr, c.rate, c.requestedChannels);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->IsRunning());
    const auto tone = MakeTone(c.rate, c.playedChannels, c.frames, c.frequencies);
    const auto bytes = static_cast<int32_t>(tone.size() * 2);
    ASSERT_NE(bytes % kAudioChunkBytes, 0) << "the last chunk should be partly filled";
    ASSERT_EQ(output->Ring().Write(tone.data(), bytes), bytes);

    ASSERT_TRUE(WaitUntil([&] { return output->Ring().Waiting() == 0; }, 10s));
    // The last chunk taken and one more play out.
    std::this_thread::sleep_for(PlayTime(2 * kAudioChunkBytes, c.rate, c.playedChannels) + 150ms);
    output->Stop();
    EXPECT_FALSE(output->IsRunning());
    ExpectToneThenSilence(ReadCapture(capture), tone, c.rate, c.playedChannels, c.frequencies);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioOutputTone,
                         ::testing::Values(ToneCase{"Rate48000Stereo", 48000, 2, 2, 14400, {440.0, 1000.0}},
                                           ToneCase{"Rate8000Mono", 8000, 1, 1, 4800, {440.0}},
                                           // more channels than the decoder delivers open stereo
                                           ToneCase{
                                               "Rate44100FourChannelsPlaysStereo", 44100, 4, 2, 13230, {600.0, 250.0}}),
                         zevrin::test::CaseName());

struct RefusalCase {
    const char* name;
    int32_t rate;
    int32_t channels;
    const char* driver;       // SDL_AUDIODRIVER
    const char* captureFile;  // null: the test's own
};

class AudioOutputRefusal : public AudioOutputTest, public ::testing::WithParamInterface<RefusalCase> {};

long PeakResidentKiB() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

// No output, and nothing left behind: SDL's audio is shut down again. A rate
// the sound path cannot play is refused before its ring is made (at
// 67,000,000 Hz that would be 2 GB).
TEST_P(AudioOutputRefusal, YieldsNullAndReleasesSdl) {
    const RefusalCase& c = GetParam();
    test::SetEnv("SDL_AUDIODRIVER", c.driver);
    if (c.captureFile != nullptr) {
        test::SetEnv("SDL_DISKAUDIOFILE", c.captureFile);
    }
    const long peakBefore = PeakResidentKiB();
    EXPECT_EQ(AudioOutput::Create(nullptr, c.rate, c.channels), nullptr);
    EXPECT_LT(PeakResidentKiB() - peakBefore, 64 * 1024);
    EXPECT_EQ(SdlAudioReference::Count(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioOutputRefusal,
                         ::testing::Values(RefusalCase{"RateBelow16", 15, 2, "disk", nullptr},
                                           RefusalCase{"ZeroRate", 0, 1, "disk", nullptr},
                                           RefusalCase{"NegativeRate", -48000, 1, "disk", nullptr},
                                           RefusalCase{"RateJustBelowTheRange", kMinSampleRate - 1, 1, "disk", nullptr},
                                           RefusalCase{"RateJustAboveTheRange", kMaxSampleRate + 1, 2, "disk", nullptr},
                                           RefusalCase{"Rate67MHz", 67000000, 2, "disk", nullptr},
                                           RefusalCase{"NoChannels", 48000, 0, "disk", nullptr},
                                           RefusalCase{"NoDeviceOpens", 48000, 2, "disk",
                                                       "/nonexistent-zevrin-dir/capture.raw"},
                                           RefusalCase{"NoSoundDriver", 48000, 2, "no-such-driver", nullptr}),
                         zevrin::test::CaseName());

// The edges of the playable range open.
TEST_F(AudioOutputTest, OpensAtBothEndsOfTheRange) {
    for (const int32_t rate : {kMinSampleRate, kMaxSampleRate}) {
        auto output = AudioOutput::Create(nullptr, rate, 2);
        EXPECT_NE(output, nullptr) << rate;
    }
}

// Stop returns within a bound even when the device has stopped calling back
// (the disk driver told to wait 3 s between periods); the close then finishes
// on its own and releases SDL.
TEST_F(AudioOutputTest, StopReturnsPromptlyEvenWhenTheDeviceStalls) {
    for (const char* delay : {"", "3000"}) {
        SCOPED_TRACE(std::string("device delay '") + delay + "'");
        if (*delay != '\0') {
            test::SetEnv("SDL_DISKAUDIODELAY", delay);
        }
        // A file of its own: on Windows SDL opens it for writing unshared.
        UseCapture(std::string("delay") + delay);
        auto output = AudioOutput::Create(nullptr, 8000, 1);
        ASSERT_NE(output, nullptr) << SDL_GetError();
        const auto tone = MakeTone(8000, 1, 1600, {440.0});
        output->Ring().Write(tone.data(), static_cast<int32_t>(tone.size() * 2));
        std::this_thread::sleep_for(200ms);  // the device is between periods now
        const auto before = Clock::now();
        output->Stop();
        const auto took = Clock::now() - before;
        EXPECT_LT(took, 1500ms);
        EXPECT_FALSE(output->IsRunning());
        output->Stop();  // again: nothing left to do
        output.reset();
        EXPECT_TRUE(WaitUntil([] { return SdlAudioReference::Count() == 0; }, 8s));
    }
}

// SDL's device table is not safe against an open and a close at once, so a
// close that Stop left running (the device stalled) holds the one lock every
// call into the table takes: another output opens only after it, when the
// closed device has let go of SDL (one reference left: the new output's).
TEST_F(AudioOutputTest, AnOpenWaitsForACloseLeftRunning) {
    test::SetEnv("SDL_DISKAUDIODELAY", "3000");
    auto stalled = AudioOutput::Create(nullptr, 8000, 1);
    ASSERT_NE(stalled, nullptr) << SDL_GetError();
    std::this_thread::sleep_for(200ms);  // the device is between periods now
    stalled->Stop();                     // returns; the close goes on
    test::UnsetEnv("SDL_DISKAUDIODELAY");
    UseCapture("second");
    auto second = AudioOutput::Create(nullptr, 8000, 1);
    ASSERT_NE(second, nullptr) << SDL_GetError();
    EXPECT_EQ(SdlAudioReference::Count(), 1);
    second->Stop();
    stalled.reset();
    second.reset();
    EXPECT_TRUE(WaitUntil([] { return SdlAudioReference::Count() == 0; }, 8s));
}

// Two outputs play side by side, each its own format and samples, each to
// its own capture file (the disk driver reads the file name at each open).
TEST_F(AudioOutputTest, TwoOutputsPlayAtOnce) {
    const std::string stereoCapture = captures_.back();
    auto stereo = AudioOutput::Create(nullptr, 48000, 2);
    ASSERT_NE(stereo, nullptr);
    std::this_thread::sleep_for(50ms);  // its device thread is up before the environment changes
    const std::string monoCapture = UseCapture("mono");
    auto mono = AudioOutput::Create(nullptr, 8000, 1);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(SdlAudioReference::Count(), 2);

    const auto stereoTone = MakeTone(48000, 2, 14400, {440.0, 1000.0});
    const auto monoTone = MakeTone(8000, 1, 4800, {700.0});
    ASSERT_GT(stereo->Ring().Write(stereoTone.data(), static_cast<int32_t>(stereoTone.size() * 2)), 0);
    ASSERT_GT(mono->Ring().Write(monoTone.data(), static_cast<int32_t>(monoTone.size() * 2)), 0);
    ASSERT_TRUE(WaitUntil([&] { return stereo->Ring().Waiting() == 0 && mono->Ring().Waiting() == 0; }, 10s));
    std::this_thread::sleep_for(PlayTime(2 * kAudioChunkBytes, 8000, 1) + 150ms);

    stereo->Stop();
    EXPECT_EQ(SdlAudioReference::Count(), 1);
    EXPECT_TRUE(mono->IsRunning());
    mono->Stop();
    EXPECT_EQ(SdlAudioReference::Count(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    {
        SCOPED_TRACE("48000 Hz stereo output");
        ExpectToneThenSilence(ReadCapture(stereoCapture), stereoTone, 48000, 2, {440.0, 1000.0});
    }
    {
        SCOPED_TRACE("8000 Hz mono output");
        ExpectToneThenSilence(ReadCapture(monoCapture), monoTone, 8000, 1, {700.0});
    }
}

}  // namespace
}  // namespace zevrin
