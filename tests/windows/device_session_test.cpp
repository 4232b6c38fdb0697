// libzevrin-netsdk.dll as an application uses it: loaded beside the program,
// talking over Winsock to the virtual device (zevrin-device, a Linux program
// started by with_device.sh, streaming 352x288: a size with a start picture,
// so TCP delivers too) on 127.0.0.1. The port comes in ZEVRIN_DEVICE_PORT.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_name.h"
#include "zevrin/netsdk.h"

namespace {

using namespace std::chrono_literals;

// Returns 0 when the variable is unset; atoi also gives 0 for text that is not a number, and SetUp
// rejects both.
int DevicePort() {
    const char* port = std::getenv("ZEVRIN_DEVICE_PORT");
    return port != nullptr ? std::atoi(port) : 0;
}

class DeviceSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(DevicePort(), 0) << "ZEVRIN_DEVICE_PORT names no port";
        ASSERT_EQ(HDMI_NETSDK_Init(), NETSDK_INIT_STARTED);
        NetLoginInfo login{};
        std::strcpy(login.address, "127.0.0.1");
        login.port = DevicePort();
        session_ = HDMI_NETSDK_Login(&login, &DeviceSession::OnEvent, this);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override {
        // Logout happens only when the login gave a session; Exit runs in every case and must
        // report NETSDK_OK.
        if (session_ != nullptr) HDMI_NETSDK_Logout(session_);
        EXPECT_EQ(HDMI_NETSDK_Exit(), NETSDK_OK);
    }

    // Appends the event under mutex_ and wakes any WaitForEvent. The full history is kept, so no
    // event is lost while nobody is waiting.
    static void OnEvent(NetSession*, int32_t event, void*, void* userData) {
        auto* self = static_cast<DeviceSession*>(userData);
        std::lock_guard lock(self->mutex_);
        self->events_.push_back(event);
        self->changed_.notify_all();
    }
    // Searches the whole history, so an event that arrived before the call still counts. With a 0
    // ms timeout, it only checks what has already been seen.
    bool WaitForEvent(int32_t event, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (int32_t seen : events_)
                if (seen == event) return true;
            return false;
        });
    }

    NetSession* session_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int32_t> events_;
};

TEST_F(DeviceSession, ReadsAndWritesSettings) {
    SystemInfo info{};
    ASSERT_EQ(HDMI_NETSDK_GetConfig(session_, NETSDK_CFG_GET_SYSINFO, &info, 0, 3000), NETSDK_OK);
    EXPECT_STREQ(info.model, "zevrin-device");
    // The device's serial is "ZVD-" followed by its port, for example ZVD-5000 on port 5000.
    EXPECT_EQ(std::string(info.serial), "ZVD-" + std::to_string(DevicePort()));

    VideoEncoderConfig video{};
    ASSERT_EQ(HDMI_NETSDK_GetConfig(session_, NETSDK_CFG_GET_VIDEOENC, &video, 0, 3000), NETSDK_OK);
    VideoEncoderConfig changed = video;
    // Raises the bitrate by 1000 and reads it back. The original settings are written again at the
    // end, so later tests see the device unchanged.
    changed.bitrate = video.bitrate + 1000;
    ASSERT_EQ(HDMI_NETSDK_SetConfig(session_, NETSDK_CFG_SET_VIDEOENC, &changed, 0, 3000), NETSDK_OK);
    VideoEncoderConfig readBack{};
    ASSERT_EQ(HDMI_NETSDK_GetConfig(session_, NETSDK_CFG_GET_VIDEOENC, &readBack, 0, 3000), NETSDK_OK);
    EXPECT_EQ(readBack.bitrate, changed.bitrate);
    EXPECT_EQ(HDMI_NETSDK_SetConfig(session_, NETSDK_CFG_SET_VIDEOENC, &video, 0, 3000), NETSDK_OK);
}

// What a stream delivered, filled on its worker thread.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    StreamInfo info{};
    // Counts how many stream descriptions arrived; the test waits for at least one.
    int descriptions = 0;
    int videoFrames = 0;
    int audioFrames = 0;
    // Stays -1 until the first video frame arrives.
    int32_t firstVideoType = -1;
    bool firstKeyStartsWithStartCode = false;
};

int OnStreamInfo(NetSession*, StreamSession*, const StreamInfo* info, void* userData) {
    auto* received = static_cast<Received*>(userData);
    std::lock_guard lock(received->mutex);
    received->info = *info;
    ++received->descriptions;
    received->changed.notify_all();
    return 0;
}

int OnFrame(NetSession*, StreamSession*, const FrameInfo* frame, void* userData) {
    auto* received = static_cast<Received*>(userData);
    std::lock_guard lock(received->mutex);
    if (frame->type == FRAME_TYPE_AUDIO) {
        ++received->audioFrames;
    } else {
        // Any frame that is not audio counts as video, and only the first one is inspected. Its
        // type is kept, and it is checked for the 00 00 00 01 start code. The length test comes
        // first, so memcmp never reads past a frame shorter than four bytes.
        if (received->videoFrames++ == 0) {
            received->firstVideoType = frame->type;
            static const uint8_t kStartCode[] = {0, 0, 0, 1};
            received->firstKeyStartsWithStartCode =
                frame->length >= 4 && std::memcmp(frame->data, kStartCode, sizeof kStartCode) == 0;
        }
    }
    received->changed.notify_all();
    return 0;
}

struct Transport {
    const char* name;
    int32_t transport;
};

// Runs each TEST_P once per Transport value, with a fresh login every time.
class Streams : public DeviceSession, public ::testing::WithParamInterface<Transport> {};

TEST_P(Streams, DeliverTheDescriptionThenKeyFrameFirst) {
    Received received;
    PlayRequest request{};
    request.transport = GetParam().transport;
    request.onStreamInfo = OnStreamInfo;
    request.onFrame = OnFrame;
    request.userData = &received;
    StreamSession* stream = HDMI_NETSDK_StartPlay(session_, &request);
    ASSERT_NE(stream, nullptr);
    {
        std::unique_lock lock(received.mutex);
        // Waits up to 20 s for one description, 25 video frames and 10 audio frames; on timeout
        // the counts reached are printed.
        EXPECT_TRUE(received.changed.wait_for(
            lock, 20s,
            [&] { return received.descriptions > 0 && received.videoFrames >= 25 && received.audioFrames >= 10; }))
            << "descriptions " << received.descriptions << ", video " << received.videoFrames << ", audio "
            << received.audioFrames;
    }
    HDMI_NETSDK_StopPlay(session_, stream);
    // After stopping, a 0 ms wait only checks that STREAM_STARTED was reported at some point
    // during play.
    EXPECT_TRUE(WaitForEvent(NETSDK_EVENT_STREAM_STARTED, 0ms));
    // The lock is still taken for the reads, since the stream callbacks write these fields under
    // the same mutex.
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.info.hasVideo, 1);
    EXPECT_EQ(received.info.width, 352);
    EXPECT_EQ(received.info.height, 288);
    EXPECT_EQ(received.info.audioCodec, NETSDK_AUDIO_CODEC_AAC);
    EXPECT_EQ(received.firstVideoType, FRAME_TYPE_KEY);
    EXPECT_TRUE(received.firstKeyStartsWithStartCode);
}

INSTANTIATE_TEST_SUITE_P(Transports, Streams,
                         ::testing::Values(Transport{"Tcp", STREAM_TRANSPORT_TCP},
                                           Transport{"Udp", STREAM_TRANSPORT_UDP}),
                         zevrin::test::CaseName());

// The image holds every byte value, 0x1A (a text-mode end of file) and
// "\r\n" pairs among them; its name is not ASCII. The device reads exactly
// the announced length and refuses an image cut short, so an upgrade that
// passes sent every byte from a binary-mode open of a UTF-8 path.
TEST_F(DeviceSession, UpgradeSendsABinaryImageWhole) {
    const char* folder = std::getenv("TEMP");
    ASSERT_NE(folder, nullptr);
    const std::string path = std::string(folder) + "\\firmware-\xC3\xBC-\xE2\x82\xAC.bin";  // ü, €
    std::vector<wchar_t> widePath(path.size() + 1);
    // path.size() + 1 wide characters are enough, because UTF-16 never needs more code units than
    // UTF-8 needs bytes. _wfopen then opens the file by its true name, while the library is given
    // the UTF-8 bytes.
    ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, widePath.data(), static_cast<int>(widePath.size())), 0);
    {
        // "wb" keeps the C runtime from turning each \n into \r\n on write.
        FILE* image = _wfopen(widePath.data(), L"wb");
        ASSERT_NE(image, nullptr);
        // 512 rounds of 256 values plus 5 bytes each give 133632 bytes.
        for (int round = 0; round < 512; ++round) {
            for (int value = 0; value < 256; ++value) std::fputc(value, image);
            std::fputs("\r\n\x1a\r\n", image);
        }
        std::fclose(image);
    }
    ASSERT_EQ(HDMI_NETSDK_Upgrade(session_, path.c_str()), NETSDK_OK);
    // Waits up to 30 s for UPGRADE_OK, then checks that UPGRADE_FAIL never appeared anywhere in
    // the history.
    EXPECT_TRUE(WaitForEvent(NETSDK_EVENT_UPGRADE_OK, 30s));
    {
        std::lock_guard lock(mutex_);
        for (int32_t event : events_) EXPECT_NE(event, NETSDK_EVENT_UPGRADE_FAIL);
    }
    _wremove(widePath.data());
}

}  // namespace
