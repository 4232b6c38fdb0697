// The real zevrin against zevrin-device, driven like a user would with
// xdotool and checked by what shows on the screen, the files it writes and
// the sound SDL's disk driver captured: the window menu's sound, statistics,
// snapshot, recording and device entries, the remembered settings, and the
// wall. Recordings are read back with libavformat, every packet decoded.
#include "screen_grab.h"
#include "viewer_process.h"

#include "media_expect.h"
#include "media_report.h"
#include "tests/e2e/pcm_capture.h"
#include "tests/tools/tool_process.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace zevrin::viewer_test {
namespace {

using namespace std::chrono_literals;
using zevrin::test::Device;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

bool WaitFor(double seconds, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

std::string Address(const Device& device)
{
    return "127.0.0.1:" + std::to_string(device.port());
}

std::string BarsIn(const Rect& r)
{
    const ScreenGrab grab = ScreenGrab::Take(r.x, r.y, r.width, r.height);
    if (!grab.ok())
        return "no screen";
    return CheckColourBars([&grab](int x, int y) { return grab.At(x, y); }, r.width, r.height);
}

bool BlackIn(const Rect& r)
{
    const ScreenGrab grab = ScreenGrab::Take(r.x, r.y, r.width, r.height);
    return grab.ok() && AllBlack([&grab](int x, int y) { return grab.At(x, y); }, r.width, r.height);
}

// The picture's lower band (frame number, moving square) changes.
bool MovesIn(const Rect& r)
{
    const Rect band{r.x, r.y + r.height * 3 / 4, r.width, r.height / 4};
    const ScreenGrab a = ScreenGrab::Take(band.x, band.y, band.width, band.height);
    std::this_thread::sleep_for(400ms);
    const ScreenGrab b = ScreenGrab::Take(band.x, band.y, band.width, band.height);
    return a.ok() && b.ok() && a.Differences(b, 0, 0, band.width, band.height) > 0;
}

long FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<long>(size);
}

std::vector<fs::path> FilesIn(const std::string& folder, const std::string& suffix)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == suffix)
            files.push_back(entry.path());
    return files;
}

void Key(const std::string& keys)
{
    Xdotool({"key", "--clearmodifiers", keys});
}

void Focus(unsigned long window)
{
    Xdotool({"windowfocus", "--sync", std::to_string(window)});
}

// The window menu's entry with this mnemonic.
void WindowMenu(unsigned long dialog, const std::string& mnemonic)
{
    Focus(dialog);
    Key("alt+space");
    std::this_thread::sleep_for(500ms);
    Key(mnemonic);
}

constexpr const char* kRecordingMark = "^Zevrin recording$";

// One recording: its file and how long the test saw it record, from the
// file's appearance (the file opens at the first key frame) to the moment
// the test asked for the end. Five seconds: the file runs about 0.1 s
// longer (the held first key frame, the last frame's duration, the key's
// way to the viewer), well inside the 5 % allowed.
struct Take {
    fs::path file;
    double seconds = 0;
    bool marked = false;  // the recording mark showed meanwhile
    Geometry mark;        // where
};

// Switches recording on with `on`, lets it run for `length` once its file
// appeared in folder, and ends it with `off`.
Take Record(const ViewerProcess& viewer, const std::string& folder, const std::function<void()>& on,
            std::chrono::milliseconds length, const std::function<void()>& off)
{
    const std::vector<fs::path> before = FilesIn(folder, ".mp4");
    on();
    Take take;
    const auto deadline = Clock::now() + 20s;
    while (take.file.empty() && Clock::now() < deadline) {
        for (const fs::path& file : FilesIn(folder, ".mp4"))
            if (std::find(before.begin(), before.end(), file) == before.end())
                take.file = file;
        if (take.file.empty())
            std::this_thread::sleep_for(10ms);
    }
    if (take.file.empty())
        return take;
    const auto started = Clock::now();
    const unsigned long mark = FindWindow(viewer.pid(), kRecordingMark, 2);
    take.marked = mark != 0;
    if (take.marked)
        take.mark = WindowGeometry(mark);
    std::this_thread::sleep_for(length - (Clock::now() - started));
    take.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    off();
    return take;
}

// A properly closed MP4 with H.264 and AAC, every packet decoded, both
// tracks as long as the test saw it record (within 5 %) when it knows.
void ExpectRecording(const Take& take, int port, const ViewerProcess& viewer)
{
    ASSERT_FALSE(take.file.empty()) << "no recording appeared";
    EXPECT_EQ(take.file.filename().string().rfind("zevrin-127.0.0.1-" + std::to_string(port) + "-", 0), 0u)
        << take.file;
    ASSERT_TRUE(WaitFor(10, [&] { return zevrin::test::EndsWithFragmentIndex(take.file); }))
        << take.file << " was not closed\n"
        << viewer.log();
    const zevrin::test::MediaReport m = zevrin::test::InspectMedia(take.file);
    zevrin::test::ExpectCleanTracks(m, "h264", "aac");
    const zevrin::test::TrackReport* video = m.video();
    const zevrin::test::TrackReport* audio = m.audio();
    if (video == nullptr || audio == nullptr || take.seconds == 0)
        return;  // reported above, or the test did not see it end
    EXPECT_NEAR(video->seconds(), take.seconds, take.seconds * 0.05) << m.summary();
    EXPECT_NEAR(audio->seconds(), take.seconds, take.seconds * 0.05) << m.summary();
}

class ViewerFeaturesE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no DISPLAY";
    }

    // The dialog of viewer at (0, 0) in a known size; the 16:9 picture's
    // rectangle in it.
    unsigned long PlaceDialog(const ViewerProcess& viewer, int width, int height)
    {
        const unsigned long window = FindWindow(viewer.pid(), "^VELTRIX\\(1\\.5\\)$");
        if (window == 0)
            return 0;
        Xdotool({"windowmove", std::to_string(window), "0", "0", "windowsize", std::to_string(window),
                 std::to_string(width), std::to_string(height)});
        std::this_thread::sleep_for(500ms);
        const Geometry g = WindowGeometry(window);
        view = Rect{g.x + 8, g.y + 8, g.width - 272, g.height - 16};
        picture = view;
        picture.height = view.width * 9 / 16;
        if (picture.height > view.height) {
            picture.height = view.height;
            picture.width = view.height * 16 / 9;
        }
        picture.x = view.x + (view.width - picture.width) / 2;
        picture.y = view.y + (view.height - picture.height) / 2;
        return window;
    }

    // Start (Enter presses the default button) and wait for moving bars.
    void StartAndWatch(unsigned long dialog, const Device& device, int plays)
    {
        Focus(dialog);
        Key("Return");
        ASSERT_TRUE(WaitFor(10, [&] {
            std::size_t count = 0;
            for (std::size_t at = 0; (at = device.log().find("PLAY from", at)) != std::string::npos; ++at)
                ++count;
            return static_cast<int>(count) >= plays;
        })) << device.log();
        ASSERT_TRUE(WaitFor(20, [&] { return BarsIn(picture).empty(); })) << BarsIn(picture);
        ASSERT_TRUE(MovesIn(picture));
    }

    TempFolder home;
    Rect view;     // the video view
    Rect picture;  // a 16:9 picture in it
};

TEST_F(ViewerFeaturesE2E, SoundPlaysTheTonesOnlyWhenSwitchedOnAndIsRemembered)
{
    Device device({"--video", "1280x720"});
    ASSERT_TRUE(device.ok());
    const std::string silent = home / "sound-first.raw";
    {
        ViewerProcess viewer({"--device", Address(device)}, home.path(), silent);
        const unsigned long dialog = PlaceDialog(viewer, 1100, 700);
        ASSERT_NE(dialog, 0u) << viewer.log();
        StartAndWatch(dialog, device, 1);
        // Off by default: the picture plays and no sound device is opened.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(FileSize(silent), -1);

        WindowMenu(dialog, "s");  // Play sound
        constexpr long kTwoSeconds = 48000 * 2 * 2 * 2;
        ASSERT_TRUE(WaitFor(15, [&] { return FileSize(silent) >= kTwoSeconds; })) << FileSize(silent);
        EXPECT_NEAR(zevrin::test::ToneFrequency(zevrin::test::ReadCapture(silent), 2, 48000), 1000.0, 20.0);

        WindowMenu(dialog, "s");  // off again: the sound device closes
        EXPECT_TRUE(WaitFor(5, [&] {
            const long before = FileSize(silent);
            std::this_thread::sleep_for(600ms);
            return FileSize(silent) == before;
        }));
        WindowMenu(dialog, "s");  // and on, to be remembered
        EXPECT_TRUE(WaitFor(10, [&] {
            const long before = FileSize(silent);
            std::this_thread::sleep_for(300ms);
            return FileSize(silent) > before;
        }));
        EXPECT_TRUE(MovesIn(picture)) << "the picture stopped while the sound was switched";
        EXPECT_EQ(viewer.stop(), 0) << viewer.log();
    }
    // The next run plays sound without being asked.
    const std::string remembered = home / "sound-second.raw";
    ViewerProcess viewer({"--device", Address(device)}, home.path(), remembered);
    const unsigned long dialog = PlaceDialog(viewer, 1100, 700);
    ASSERT_NE(dialog, 0u);
    StartAndWatch(dialog, device, 2);
    EXPECT_TRUE(WaitFor(10, [&] { return FileSize(remembered) > 48000 * 4; }));
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
}

TEST_F(ViewerFeaturesE2E, SnapshotSavesThePictureAtTheStreamsSize)
{
    Device device({"--video", "1280x720", "--audio", "off"});
    ASSERT_TRUE(device.ok());
    const std::string shots = home / "shots";
    ViewerProcess viewer({"--device", Address(device), "--snapshot-dir", shots, "--stats"}, home.path(),
                         home / "sound.raw");
    // The view is much smaller than the stream's picture.
    const unsigned long dialog = PlaceDialog(viewer, 900, 520);
    ASSERT_NE(dialog, 0u) << viewer.log();
    EXPECT_NE(FindWindow(viewer.pid(), "^Zevrin statistics$"), 0u) << "--stats opens the statistics window";
    StartAndWatch(dialog, device, 1);

    Focus(dialog);
    Key("ctrl+s");
    ASSERT_TRUE(WaitFor(10, [&] { return !FilesIn(shots, ".png").empty(); }));
    const fs::path file = FilesIn(shots, ".png").front();
    EXPECT_EQ(file.filename().string().rfind("zevrin-127.0.0.1-" + std::to_string(device.port()) + "-", 0), 0u) << file;
    QImage image;
    ASSERT_TRUE(WaitFor(5, [&] { return image.load(QString::fromStdString(file.string())); }));
    EXPECT_EQ(image.width(), 1280);
    EXPECT_EQ(image.height(), 720);
    EXPECT_EQ(CheckColourBars(
                  [&image](int x, int y) {
                      const QRgb p = image.pixel(x, y);
                      return Rgb{qRed(p), qGreen(p), qBlue(p)};
                  },
                  image.width(), image.height()),
              "");
    // A note says where it went.
    EXPECT_NE(FindWindow(viewer.pid(), "^Zevrin note$", 5), 0u);

    // The menu's entry takes another one.
    WindowMenu(dialog, "p");
    EXPECT_TRUE(WaitFor(10, [&] { return FilesIn(shots, ".png").size() == 2; }));

    WindowMenu(dialog, "t");  // Statistics off
    EXPECT_TRUE(WaitFor(5, [&] { return FindWindow(viewer.pid(), "^Zevrin statistics$", 0) == 0; }));
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
}

TEST_F(ViewerFeaturesE2E, RecordWritesPictureAndSoundUntilSwitchedOffOrTheStreamStops)
{
    Device device({"--video", "1280x720", "--keygop", "5"});
    ASSERT_TRUE(device.ok());
    const std::string videos = home / "videos";  // the viewer makes it
    ViewerProcess viewer({"--device", Address(device), "--record-dir", videos}, home.path(), home / "sound.raw");
    const unsigned long dialog = PlaceDialog(viewer, 900, 520);
    ASSERT_NE(dialog, 0u) << viewer.log();
    StartAndWatch(dialog, device, 1);

    // Ctrl+R on and off while the stream plays.
    const Take first = Record(
        viewer, videos,
        [&] {
            Focus(dialog);
            Key("ctrl+r");
        },
        5s, [&] { Key("ctrl+r"); });
    ExpectRecording(first, device.port(), viewer);
    // The mark showed beside the video view, over the dialog's free corner,
    // and went with the recording.
    EXPECT_TRUE(first.marked);
    const Geometry g = WindowGeometry(dialog);
    EXPECT_GE(first.mark.x, view.x + view.width) << first.mark.x;
    EXPECT_LE(first.mark.x + first.mark.width, g.x + g.width);
    EXPECT_LE(first.mark.y + first.mark.height, g.y + g.height);
    EXPECT_TRUE(WaitFor(5, [&] { return FindWindow(viewer.pid(), kRecordingMark, 0) == 0; }));
    EXPECT_NE(FindWindow(viewer.pid(), "^Zevrin note$", 5), 0u) << "no note says where it went";

    // The menu entry starts another file; the dialog's Close (Tab from
    // Start, then Space) stops the stream and with it the recording.
    const Take second = Record(
        viewer, videos,
        [&] {
            WindowMenu(dialog, "o");
            Focus(dialog);
            Key("Tab");
        },
        5s, [&] { Key("space"); });
    ExpectRecording(second, device.port(), viewer);
    EXPECT_NE(second.file, first.file);
    EXPECT_TRUE(WaitFor(5, [&] { return FindWindow(viewer.pid(), kRecordingMark, 0) == 0; }));
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
    EXPECT_EQ(FilesIn(videos, ".mp4").size(), 2u);
}

TEST_F(ViewerFeaturesE2E, RecordSwitchedOnBeforeStartIsClosedWithTheViewerAndNotRemembered)
{
    Device device({"--video", "1280x720", "--keygop", "5"});
    ASSERT_TRUE(device.ok());
    // Without --record-dir: the Videos folder of the (test's) home.
    const std::string videos = home / "Videos";
    {
        ViewerProcess viewer({"--device", Address(device)}, home.path(), home / "sound.raw");
        const unsigned long dialog = PlaceDialog(viewer, 900, 520);
        ASSERT_NE(dialog, 0u) << viewer.log();
        // Switched on before Start, it records from Start: the file opens at
        // the first real picture after the receiver's start pictures.
        Focus(dialog);
        Key("ctrl+r");
        const Take take = Record(
            viewer, videos, [&] { Key("Return"); }, 5s, [&] { EXPECT_EQ(viewer.stop(), 0) << viewer.log(); });
        // SIGTERM: the viewer ends as by its close box, the file closed.
        ASSERT_FALSE(viewer.running());
        ExpectRecording(take, device.port(), viewer);
    }
    ViewerProcess viewer({"--device", Address(device)}, home.path(), home / "sound.raw");
    // Another size than the remembered one: the view is laid out anew.
    const unsigned long dialog = PlaceDialog(viewer, 940, 540);
    ASSERT_NE(dialog, 0u) << viewer.log();
    StartAndWatch(dialog, device, 2);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(FilesIn(videos, ".mp4").size(), 1u) << "recording was remembered";
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
}

TEST_F(ViewerFeaturesE2E, RecordClosesTheFileWhenTheStreamEndsAndGoesOnWhenItComesBack)
{
    // The device ends every stream 5 s after PLAY; the viewer reconnects.
    Device device({"--video", "352x288", "--keygop", "5", "--close-after", "5"});
    ASSERT_TRUE(device.ok());
    const std::string videos = home / "videos";
    ViewerProcess viewer({"--device", Address(device), "--record", "--record-dir", videos}, home.path(),
                         home / "sound.raw");
    const unsigned long dialog = PlaceDialog(viewer, 900, 520);
    ASSERT_NE(dialog, 0u) << viewer.log();
    Focus(dialog);
    Key("Return");
    ASSERT_TRUE(WaitFor(15, [&] { return FilesIn(videos, ".mp4").size() == 1; })) << viewer.log();
    Take first;
    first.file = FilesIn(videos, ".mp4").front();
    // Closed at the stream's end while the viewer runs on, then a new file.
    EXPECT_TRUE(device.waitForLog("ended", 10)) << device.log();
    ExpectRecording(first, device.port(), viewer);
    ASSERT_TRUE(WaitFor(15, [&] { return FilesIn(videos, ".mp4").size() == 2; })) << viewer.log();
    EXPECT_TRUE(viewer.running());
    Take second;
    for (const fs::path& file : FilesIn(videos, ".mp4"))
        if (file != first.file)
            second.file = file;
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
    ExpectRecording(second, device.port(), viewer);
}

TEST_F(ViewerFeaturesE2E, UnusableRecordFolderIsReportedAndRecordStaysOff)
{
    const std::string plainFile = home / "not-a-folder";
    std::ofstream(plainFile) << "x";
    const std::string folder = plainFile + "/videos";
    const std::string message = "The folder " + folder + " cannot be made.";
    ViewerProcess viewer({"--record", "--record-dir", folder}, home.path(), home / "sound.raw");
    const unsigned long box = FindWindow(viewer.pid(), "^Recording$");
    ASSERT_NE(box, 0u) << "no message: " << viewer.log();
    EXPECT_TRUE(WaitFor(5, [&] { return viewer.log().find(message) != std::string::npos; })) << viewer.log();
    Focus(box);
    Key("Return");
    ASSERT_TRUE(WaitFor(5, [&] { return FindWindow(viewer.pid(), "^Recording$", 0) == 0; }));
    // Record stayed off: Ctrl+R tries again and says so again.
    const unsigned long dialog = FindWindow(viewer.pid(), "^VELTRIX\\(1\\.5\\)$");
    ASSERT_NE(dialog, 0u);
    Focus(dialog);
    Key("ctrl+r");
    EXPECT_NE(FindWindow(viewer.pid(), "^Recording$", 5), 0u) << viewer.log();
    EXPECT_TRUE(WaitFor(5, [&] { return viewer.log().rfind(message) != viewer.log().find(message); })) << viewer.log();
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
}

TEST_F(ViewerFeaturesE2E, ChosenDeviceAndGeometryAreRememberedAndTheOptionOverrides)
{
    Device chosen({"--video", "1280x720", "--audio", "off"});
    Device other({"--video", "352x288", "--audio", "off"});
    ASSERT_TRUE(chosen.ok() && other.ok());
    {
        ViewerProcess viewer({}, home.path(), home / "sound.raw");
        const unsigned long dialog = PlaceDialog(viewer, 1000, 650);
        ASSERT_NE(dialog, 0u) << viewer.log();
        WindowMenu(dialog, "d");  // Device...
        unsigned long prompt = FindWindow(viewer.pid(), "^Device$");
        ASSERT_NE(prompt, 0u);
        Focus(prompt);
        Key("ctrl+a");
        Xdotool({"type", "127.0.0.1:99999"});
        Key("Return");
        // A clear message, then the prompt again.
        const unsigned long message = FindWindow(viewer.pid(), "^Device address$");
        ASSERT_NE(message, 0u) << "no message for a bad address";
        Focus(message);
        Key("Return");
        prompt = FindWindow(viewer.pid(), "^Device$");
        ASSERT_NE(prompt, 0u);
        Focus(prompt);
        Key("ctrl+a");
        Xdotool({"type", Address(chosen)});
        Key("Return");
        ASSERT_TRUE(WaitFor(5, [&] { return FindWindow(viewer.pid(), "^Device$", 0) == 0; }));
        StartAndWatch(dialog, chosen, 1);
        // Without --snapshot-dir a snapshot goes to the Pictures folder.
        Focus(dialog);
        Key("ctrl+s");
        EXPECT_TRUE(WaitFor(10, [&] { return !FilesIn(home / "Pictures", ".png").empty(); }));
        EXPECT_EQ(viewer.stop(), 0) << viewer.log();
    }
    {
        ViewerProcess viewer({}, home.path(), home / "sound.raw");
        const unsigned long dialog = FindWindow(viewer.pid(), "^VELTRIX\\(1\\.5\\)$");
        ASSERT_NE(dialog, 0u) << viewer.log();
        const Geometry g = WindowGeometry(dialog);
        EXPECT_EQ(g.width, 1000);
        EXPECT_EQ(g.height, 650);
        Focus(dialog);
        Key("Return");
        EXPECT_TRUE(WaitFor(10, [&] {
            const std::string log = chosen.log();
            return log.find("PLAY from") != log.rfind("PLAY from");
        })) << "the remembered device got no second PLAY";
        EXPECT_EQ(viewer.stop(), 0) << viewer.log();
    }
    ViewerProcess viewer({"--device", Address(other)}, home.path(), home / "sound.raw");
    const unsigned long dialog = FindWindow(viewer.pid(), "^VELTRIX\\(1\\.5\\)$");
    ASSERT_NE(dialog, 0u);
    Focus(dialog);
    Key("Return");
    EXPECT_TRUE(other.waitForLog("PLAY from", 10)) << "--device does not override the remembered device";
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
}

TEST_F(ViewerFeaturesE2E, DeviceSettingsWindowWritesTheDeviceAndUpgradesIt)
{
    Device device({"--video", "352x288", "--audio", "off"});
    ASSERT_TRUE(device.ok());
    ViewerProcess viewer({"--device", Address(device)}, home.path(), home / "sound.raw");
    const unsigned long dialog = PlaceDialog(viewer, 1000, 600);
    ASSERT_NE(dialog, 0u) << viewer.log();
    WindowMenu(dialog, "e");  // Device settings...
    const unsigned long settings = FindWindow(viewer.pid(), "^Zevrin device settings - " + Address(device) + "$");
    ASSERT_NE(settings, 0u) << "no settings window";
    // Once the first read filled the fields, the first one has the focus:
    // codec, width, height, then frame rate.
    std::this_thread::sleep_for(2s);
    Focus(settings);
    Key("Tab");
    Key("Tab");
    Key("Tab");
    Key("ctrl+a");
    Xdotool({"type", "30"});
    Key("alt+a");  // Apply
    ASSERT_TRUE(device.waitForLog("SET_VIDEOENC", 10)) << device.log();
    EXPECT_NE(zevrin::test::RunCli(device.port(), {"get", "video"}).out.find("framerate=30\n"), std::string::npos);

    // Upgrade firmware...: the file chooser takes a typed path.
    const std::string firmware = home / "firmware.bin";
    {
        std::ofstream out(firmware, std::ios::binary);
        out << std::string(100000, 'f');
    }
    Focus(settings);
    Key("alt+u");
    const unsigned long chooser = FindWindow(viewer.pid(), "^Firmware file$");
    ASSERT_NE(chooser, 0u) << "no file chooser";
    Focus(chooser);
    Xdotool({"type", firmware});
    Key("Return");
    EXPECT_TRUE(device.waitForLog("received 100000 bytes", 10)) << device.log();
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
}

TEST_F(ViewerFeaturesE2E, WallShowsFourLiveViewsAndSurvivesADeviceRestart)
{
    const std::vector<std::string> args = {"--video", "352x288", "--audio", "off"};
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::string> wall = {"--wall"};
    for (int i = 0; i < 4; ++i) {
        devices.push_back(std::make_unique<Device>(args));
        ASSERT_TRUE(devices.back()->ok());
        wall.push_back(Address(*devices.back()));
    }
    ViewerProcess viewer(wall, home.path(), home / "sound.raw");
    const unsigned long window = FindWindow(viewer.pid(), "^Zevrin wall$");
    ASSERT_NE(window, 0u) << viewer.log();
    Xdotool({"windowmove", std::to_string(window), "0", "0", "windowsize", std::to_string(window), "960", "600"});
    std::this_thread::sleep_for(500ms);
    const Geometry g = WindowGeometry(window);
    // Each quarter holds a picture (filling it: 352 x 288 is neither 16:9
    // nor 4:3) above its state line.
    auto tile = [&g](int i) {
        const int w = g.width / 2, h = g.height / 2;
        return Rect{g.x + (i % 2) * w + 8, g.y + (i / 2) * h + 8, w - 16, h - 40};
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(WaitFor(20, [&] { return BarsIn(tile(i)).empty(); })) << "view " << i << ": " << BarsIn(tile(i));
        EXPECT_TRUE(MovesIn(tile(i))) << "view " << i;
    }

    // One device goes away: its view turns black, the others go on.
    const int port = devices[1]->port();
    EXPECT_EQ(devices[1]->stop(), 0);
    EXPECT_TRUE(WaitFor(10, [&] { return BlackIn(tile(1)); })) << "the lost view is not black";
    for (int i : {0, 2, 3})
        EXPECT_TRUE(MovesIn(tile(i))) << "view " << i << " stopped while another device was down";

    // The window still answers: one view full screen and back.
    const auto [screenWidth, screenHeight] = ScreenSize();
    Xdotool({"mousemove", std::to_string(tile(2).x + 50), std::to_string(tile(2).y + 50), "click", "--repeat", "2",
             "--delay", "60", "1"});
    const Rect full{0, 0, screenWidth, screenHeight};
    EXPECT_TRUE(WaitFor(10, [&] { return BarsIn(full).empty(); })) << BarsIn(full);
    EXPECT_TRUE(MovesIn(full));
    Focus(window);
    Key("Escape");
    EXPECT_TRUE(WaitFor(5, [&] {
        const Geometry back = WindowGeometry(window);
        return back.width == g.width && back.height == g.height;
    }));
    EXPECT_TRUE(WaitFor(10, [&] { return BarsIn(tile(2)).empty(); }));

    // The device comes back on its port; its view plays again by itself.
    std::vector<std::string> again = args;
    again.insert(again.end(), {"--listen", "127.0.0.1:" + std::to_string(port)});
    devices[1] = std::make_unique<Device>(again);
    ASSERT_EQ(devices[1]->port(), port);
    EXPECT_TRUE(WaitFor(25, [&] { return BarsIn(tile(1)).empty(); })) << BarsIn(tile(1));
    EXPECT_TRUE(MovesIn(tile(1)));
    EXPECT_EQ(viewer.stop(), 0) << viewer.log();
}

}  // namespace
}  // namespace zevrin::viewer_test
