// The viewer's additions that need no display: encoder field checks, the
// statistics rows, the frames kept for a snapshot, file names, the wall's
// grid and state line, and the command line's new options.
#include "viewer/display_platform.h"
#include "viewer/encoder_fields.h"
#include "viewer/output_folder.h"
#include "viewer/snapshot.h"
#include "viewer/statistics_window.h"
#include "viewer/video_since_key_frame.h"
#include "viewer/wall_view.h"
#include "viewer/wall_window.h"
#include "viewer/zevrin_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>

namespace {

using namespace std::chrono_literals;
using Sample = StreamStatistics::Sample;

// ---- encoder fields

struct FieldCase {
    // The field's label, exactly as FieldByLabel compares it.
    const char* label;
    // true picks the video record's fields, false the audio record's.
    bool video;
    int32_t value;
    // Whether CheckField should accept the value, returning no problem text.
    bool allowed;
};

// gtest prints each parameter through this in its failure messages.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << (c.video ? "video " : "audio ") << c.label << " " << c.value;
}

// Finds the field by exact label in a default record of the chosen kind. FieldsOf needs a record
// to bind to, and the static records are built once for all cases.
const EncoderField& FieldByLabel(const char* label, bool video)
{
    static VideoEncoderConfig videoRecord{};
    static AudioEncoderConfig audioRecord{};
    for (const BoundField& bound : video ? FieldsOf(videoRecord) : FieldsOf(audioRecord))
        if (std::strcmp(bound.field->label, label) == 0)
            return *bound.field;
    // A missing label fails the case but still returns the first video field, so the caller gets a
    // usable reference and goes on.
    ADD_FAILURE() << "no field " << label;
    return *FieldsOf(videoRecord).front().field;
}

class EncoderFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EncoderFieldTest, ChecksItsRange)
{
    const FieldCase& c = GetParam();
    // An empty problem text means the value passed.
    const QString problem = CheckField(FieldByLabel(c.label, c.video), c.value);
    EXPECT_EQ(problem.isEmpty(), c.allowed) << c.label << " " << c.value << ": " << problem.toStdString();
    if (!c.allowed) {
        // A refusal names its field first.
        EXPECT_TRUE(problem.startsWith(QString::fromLatin1(c.label))) << problem.toStdString();
    }
}

// Each row is checked on its own. The limits show at the edges: width 1920 passes while 1921, 14
// and 4098 fail; frame rate 0 fails and 120 passes; key-frame interval 1000 passes and 1001 fails;
// sample rate 44100 passes and 44000 fails.
INSTANTIATE_TEST_SUITE_P(
    Table, EncoderFieldTest,
    ::testing::Values(FieldCase{"Codec", true, 0, true}, FieldCase{"Codec", true, 1, true},
                      FieldCase{"Codec", true, 2, false}, FieldCase{"Width", true, 1920, true},
                      FieldCase{"Width", true, 1921, false}, FieldCase{"Width", true, 14, false},
                      FieldCase{"Width", true, 4098, false}, FieldCase{"Height", true, 2304, true},
                      FieldCase{"Height", true, 2306, false}, FieldCase{"Frame rate", true, 0, false},
                      FieldCase{"Frame rate", true, 120, true}, FieldCase{"Bit rate", true, 15, false},
                      FieldCase{"Key-frame interval", true, 1000, true},
                      FieldCase{"Key-frame interval", true, 1001, false}, FieldCase{"Profile", true, 3, false},
                      FieldCase{"Sound", false, 1, true}, FieldCase{"Sound", false, -1, false},
                      FieldCase{"Sample rate", false, 44100, true}, FieldCase{"Sample rate", false, 44000, false},
                      FieldCase{"Channels", false, 3, false}, FieldCase{"Bit rate", false, 513, false}));

TEST(EncoderFields, BindEveryFieldOfTheRecordsInOrder)
{
    VideoEncoderConfig video{};
    const auto videoFields = FieldsOf(video);
    // A record of n int32_t members spans n × 4 bytes. This count equals the number of bindings
    // only when every member is an int32_t with no padding.
    ASSERT_EQ(videoFields.size(), sizeof video / sizeof(int32_t));
    // Binding i must point at the record's i-th int32_t, so the list follows declaration order.
    for (std::size_t i = 0; i < videoFields.size(); ++i)
        EXPECT_EQ(videoFields[i].value, reinterpret_cast<int32_t*>(&video) + i);
    AudioEncoderConfig audio{};
    const auto audioFields = FieldsOf(audio);
    ASSERT_EQ(audioFields.size(), sizeof audio / sizeof(int32_t));
    for (std::size_t i = 0; i < audioFields.size(); ++i)
        EXPECT_EQ(audioFields[i].value, reinterpret_cast<int32_t*>(&audio) + i);
}

// ---- statistics

QString Row(const std::vector<StatisticsRow>& rows, const QString& name)
{
    // The first row with that name wins. The sentinel lets a left-out row be checked like any
    // other.
    for (const auto& [key, value] : rows)
        if (key == name)
            return value;
    return QStringLiteral("<none>");
}

TEST(StatisticsRows, RatesComeFromTwoSamplesOfOneRun)
{
    // Both samples belong to run 1, so rates are taken over the 2 s between them.
    Sample before;
    before.run = 1;
    before.at = StreamStatistics::Clock::time_point(10s);
    before.videoFrames = 100;
    before.videoBytes = 1'000'000;
    before.audioFrames = 40;
    before.audioBytes = 16'000;
    Sample now = before;
    now.at += 2s;
    now.videoFrames += 50;
    now.videoBytes += 1'000'000;  // 4 Mbit/s
    now.audioFrames += 100;
    now.audioBytes += 32'000;  // 128 kbit/s
    // The fourth value, 1, makes the Picture row say HEVC; a 0 there gives H.264 in
    // WhatIsNotMeasuredIsLeftOut.
    now.description = StreamInfo{1, 1920, 1080, 1, 48000, 0, 2, 16, 1};
    now.keyFrameInterval = 50;
    now.keyFrameSpacing = 2s;
    now.lastFrameAt = now.at - 300ms;
    now.connections = 3;
    // Traced: 50 frames in 2 s give 25.0 per second. 1,000,000 bytes in 2 s are 4,000,000 bits per
    // second. 32,000 bytes give 128.0 kbit/s. 3 connections mean 2 reconnections, and a last frame
    // 300 ms before now reads 0.3 s.
    const auto rows = StatisticsRows(now, before);
    EXPECT_EQ(Row(rows, "Picture"), "1920x1080 HEVC");
    EXPECT_EQ(Row(rows, "Sound"), "AAC, 48000 Hz, stereo");
    EXPECT_EQ(Row(rows, "Frames per second"), "25.0");
    EXPECT_EQ(Row(rows, "Video bit rate"), "4.00 Mbit/s");
    EXPECT_EQ(Row(rows, "Audio bit rate"), "128.0 kbit/s");
    // The interval is shown in frames and in seconds together: 50 frames and 2 s.
    EXPECT_EQ(Row(rows, "Key-frame interval"), "50 frames (2.00 s)");
    EXPECT_EQ(Row(rows, "Reconnections"), "2");
    EXPECT_EQ(Row(rows, "Since the last frame"), "0.3 s");
    // Over TCP there are no UDP losses to count: the row is left out.
    EXPECT_EQ(Row(rows, "UDP losses"), "<none>");
}

TEST(StatisticsRows, WhatIsNotMeasuredIsLeftOut)
{
    Sample idle;
    // A default sample has no run, so the stream reads as not started.
    EXPECT_EQ(Row(StatisticsRows(idle, idle), "Stream"), "not started");

    Sample started;
    started.run = 2;
    // UDP transport is what brings the loss row in.
    started.transport = STREAM_TRANSPORT_UDP;
    started.lossEvents = 4;
    Sample previousRun = started;
    previousRun.run = 1;
    previousRun.videoFrames = 1000;
    // previousRun differs only in run and frame count, so its 1000 frames must not turn into a
    // rate.
    started.at = previousRun.at + 1s;
    const auto rows = StatisticsRows(started, previousRun);
    EXPECT_EQ(Row(rows, "Stream"), "waiting for the device");
    EXPECT_EQ(Row(rows, "Frames per second"), "<none>");  // no rate across two runs
    EXPECT_EQ(Row(rows, "Key-frame interval"), "<none>");
    EXPECT_EQ(Row(rows, "Since the last frame"), "<none>");
    EXPECT_EQ(Row(rows, "UDP losses"), "4");

    Sample silent = started;
    silent.description = StreamInfo{1, 1280, 720, 0, 0, 0, 0, 0, 0};
    // With every audio value zero, the Sound row is left out while Picture is still shown.
    EXPECT_EQ(Row(StatisticsRows(silent, silent), "Sound"), "<none>");
    EXPECT_EQ(Row(StatisticsRows(silent, silent), "Picture"), "1280x720 H.264");
}

TEST(StreamStatistics, CountsFramesKeyFrameIntervalAndEvents)
{
    StreamStatistics statistics;
    // OnStarting opens a run, and the counts below belong to it.
    statistics.OnStarting(DefaultDeviceAddress(), STREAM_TRANSPORT_TCP);
    const uint8_t payload[100] = {};
    statistics.OnSessionEvent(NETSDK_EVENT_STREAM_STARTED);
    for (int i = 0; i < 25; ++i) {
        // Frames 0, 10 and 20 are key frames, so keys come 10 frames apart; the other video frames
        // carry type 2.
        statistics.OnFrame(FrameInfo{i % 10 == 0 ? FRAME_TYPE_KEY : 2, 100, 0, 0, payload});
        statistics.OnFrame(FrameInfo{FRAME_TYPE_AUDIO, 10, 0, 0, payload});
    }
    statistics.OnSessionEvent(NETSDK_EVENT_STREAM_STOPPED);
    statistics.OnSessionEvent(NETSDK_EVENT_STREAM_CONNECT_FAILED);
    statistics.OnSessionEvent(NETSDK_EVENT_STREAM_STARTED);
    const Sample sample = statistics.Take();
    // 25 video frames of 100 bytes give 2500, and 25 audio frames of 10 bytes give 250.
    EXPECT_EQ(sample.videoFrames, 25u);
    EXPECT_EQ(sample.videoBytes, 2500u);
    EXPECT_EQ(sample.audioFrames, 25u);
    EXPECT_EQ(sample.audioBytes, 250u);
    EXPECT_EQ(sample.keyFrameInterval, 10u);
    // Each STREAM_STARTED counts as a connection, while the stop between them does not; the failed
    // connect is counted on its own.
    EXPECT_EQ(sample.connections, 2u);
    EXPECT_EQ(sample.failedConnects, 1u);
    // A new Start counts afresh.
    statistics.OnStarting(DefaultDeviceAddress(), STREAM_TRANSPORT_TCP);
    EXPECT_EQ(statistics.Take().videoFrames, 0u);
    // The second OnStarting numbers the run 2.
    EXPECT_EQ(statistics.Take().run, 2u);
}

// ---- the frames kept for a snapshot

FrameInfo Frame(int32_t type, const std::vector<uint8_t>& bytes)
{
    // The frame points into bytes, which must outlive its use; its size comes from the vector.
    return FrameInfo{type, static_cast<int32_t>(bytes.size()), 0, 0, bytes.data()};
}

TEST(VideoSinceKeyFrame, KeepsTheFramesFromTheLatestKeyFrame)
{
    VideoSinceKeyFrame video;
    video.OnDescription(StreamInfo{1, 1280, 720, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> a{1, 2, 3}, b{4}, c{5, 6};
    video.OnFrame(Frame(2, a));  // before any key frame: of no use
    EXPECT_TRUE(video.Take().frames.empty());
    video.OnFrame(Frame(FRAME_TYPE_KEY, a));
    video.OnFrame(Frame(2, b));
    video.OnFrame(Frame(FRAME_TYPE_AUDIO, c));  // sound is no picture
    VideoRun run = video.Take();
    ASSERT_EQ(run.frames.size(), 2u);
    // Frames are kept in arrival order, and the audio frame between them is skipped.
    EXPECT_EQ(*run.frames[0], a);
    EXPECT_EQ(*run.frames[1], b);
    EXPECT_EQ(run.width, 1280);
    // A new key frame replaces the older run rather than adding to it.
    video.OnFrame(Frame(FRAME_TYPE_KEY, c));
    run = video.Take();
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(*run.frames[0], c);
    // A new size starts again at the next key frame.
    video.OnDescription(StreamInfo{1, 720, 576, 0, 0, 0, 0, 0, 0});
    video.OnFrame(Frame(2, b));
    EXPECT_TRUE(video.Take().frames.empty());
    video.OnFrame(Frame(FRAME_TYPE_KEY, a));
    // Closing empties what was kept, even right after a key frame.
    video.OnClosed();
    EXPECT_TRUE(video.Take().frames.empty());
}

TEST(VideoSinceKeyFrame, BadFramesAndEndlessRunsAreNotKept)
{
    VideoSinceKeyFrame video;
    // A negative size and a null data pointer with a positive size are both rejected.
    video.OnFrame(FrameInfo{FRAME_TYPE_KEY, -5, 0, 0, nullptr});
    video.OnFrame(FrameInfo{FRAME_TYPE_KEY, 10, 0, 0, nullptr});
    EXPECT_TRUE(video.Take().frames.empty());
    // 8 MiB per frame, so a key frame and eight more make 72 MiB.
    const std::vector<uint8_t> big(8u << 20, 0);
    video.OnFrame(Frame(FRAME_TYPE_KEY, big));
    for (int i = 0; i < 8; ++i)
        video.OnFrame(Frame(2, big));
    // 72 MiB would pass the bound: the run is dropped until a key frame.
    EXPECT_TRUE(video.Take().frames.empty());
    video.OnFrame(Frame(FRAME_TYPE_KEY, big));
    // A fresh key frame starts a new run within the bound.
    EXPECT_EQ(video.Take().frames.size(), 1u);
}

TEST(Snapshot, NamesAndFolders)
{
    const QDateTime at(QDate(2024, 3, 7), QTime(9, 5, 1));
    // The base name is zevrin, host, port, the date as yyyyMMdd and the time as HHmmss, joined by
    // '-'.
    EXPECT_EQ(OutputBaseName(DeviceAddress{"127.0.0.1", 15380}, at), "zevrin-127.0.0.1-15380-20240307-090501");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // While shot.png is free, it is used as is.
    EXPECT_EQ(FreePath(dir.path(), "shot", ".png"), QDir(dir.path()).filePath("shot.png"));
    QFile(QDir(dir.path()).filePath("shot.png")).open(QIODevice::WriteOnly);
    // Once it exists, -2 goes before the extension.
    EXPECT_EQ(FreePath(dir.path(), "shot", ".png"), QDir(dir.path()).filePath("shot-2.png"));
    // A given folder comes back unchanged, and an empty one falls back to a non-empty standard
    // location.
    EXPECT_EQ(OutputFolder(QStandardPaths::PicturesLocation, "/given"), "/given");
    EXPECT_FALSE(OutputFolder(QStandardPaths::PicturesLocation, "").isEmpty());
}

TEST(Snapshot, NothingToDecodeGivesAReasonAndNoFile)
{
    QTemporaryDir dir;
    VideoRun run;
    // A run with no frames fails with a reason.
    SnapshotResult result = SaveSnapshot(run, dir.path(), "empty");
    EXPECT_FALSE(result.saved);
    EXPECT_FALSE(result.error.isEmpty());
    // Bytes that are no H.264 at all.
    run.frames.push_back(std::make_shared<const std::vector<uint8_t>>(4096, uint8_t{0x5a}));
    result = SaveSnapshot(run, dir.path(), "noise");
    EXPECT_FALSE(result.saved);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// ---- the Qt platform

TEST(DisplayPlatform, XWaylandUnlessTheUserChose)
{
    // qtPlatform is the value of QT_QPA_PLATFORM; x11 and wayland say whether DISPLAY and
    // WAYLAND_DISPLAY are set. set is the platform to force, and warns says whether a warning is
    // expected.
    struct Case {
        const char* qtPlatform;
        bool x11, wayland;
        std::optional<std::string> set;
        bool warns;
    };
    const Case cases[] = {
        // Nothing chosen: X11 when there is one (plain X11, or XWayland in a Wayland session).
        {"", true, false, "xcb", false},
        {"", true, true, "xcb", false},
        // A Wayland session without XWayland: Qt's own choice, and a warning.
        {"", false, true, std::nullopt, true},
        // No display at all: Qt reports that itself.
        {"", false, false, std::nullopt, false},
        // The user's choice holds; a Wayland one is warned about.
        {"xcb", true, true, std::nullopt, false},
        {"offscreen", true, true, std::nullopt, false},
        {"wayland", true, true, std::nullopt, true},
        {"wayland-egl", false, true, std::nullopt, true},
        {"wayland;xcb", true, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const DisplayPlatformChoice choice = ChooseDisplayPlatform({c.qtPlatform, c.x11, c.wayland});
        // Names the environment of a case in its failure message.
        const std::string label = std::string("QT_QPA_PLATFORM=") + c.qtPlatform + (c.x11 ? " DISPLAY" : "") +
                                  (c.wayland ? " WAYLAND_DISPLAY" : "");
        EXPECT_EQ(choice.setQtPlatform, c.set) << label;
        EXPECT_EQ(!choice.warning.empty(), c.warns) << label << ": " << choice.warning;
    }
}

TEST(DisplayPlatform, PictureUnavailableTextNamesANonX11Platform)
{
    // For xcb, the text names no platform.
    EXPECT_EQ(PictureUnavailableText("xcb"), "The picture cannot be shown: no player could be opened on this view.");
    // For any other platform, the text quotes its name.
    EXPECT_NE(PictureUnavailableText("wayland").find("\"wayland\""), std::string::npos);
}

// ---- the wall

TEST(Wall, GridSideByCount)
{
    // The side is the smallest whose square holds count: 5 needs 3 because 2×2 = 4 is too few, and
    // 10 needs 4.
    const std::pair<std::size_t, int> cases[] = {{1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}, {16, 4}};
    for (const auto& [count, side] : cases)
        EXPECT_EQ(WallGridSide(count), side) << count;
}

TEST(Wall, StateLineFollowsTheStream)
{
    Sample before;
    before.run = 1;
    Sample now = before;
    // 50 frames over 2 s give the 25.0 fps of the playing line.
    now.at = before.at + 2s;
    now.videoFrames = 50;
    now.description = StreamInfo{1, 352, 288, 0, 0, 0, 0, 0, 0};
    now.lastFrameAt = now.at;
    // -1 stands for no session event yet.
    EXPECT_EQ(WallStateText(-1, now, before), "starting");
    EXPECT_EQ(WallStateText(NETSDK_EVENT_STREAM_CONNECTING, now, before), "connecting");
    EXPECT_EQ(WallStateText(NETSDK_EVENT_STREAM_CONNECT_FAILED, now, before), "no connection, trying again");
    EXPECT_EQ(WallStateText(NETSDK_EVENT_STREAM_STOPPED, now, before), "stream ended, reconnecting");
    EXPECT_EQ(WallStateText(NETSDK_EVENT_STREAM_STARTED, now, before), "playing 352x288, 25.0 fps");
    // Five seconds without a frame adds a note to the playing line.
    now.lastFrameAt = now.at - 5s;
    EXPECT_EQ(WallStateText(NETSDK_EVENT_STREAM_STARTED, now, before), "playing 352x288, 25.0 fps, no frame for 5 s");
}

// ---- the command line

TEST(CommandLine, SwitchesFoldersAndTransport)
{
    // A folder is accepted both as the next argument and after '='.
    const CommandLine line = ParseCommandLine(
        {"--audio", "--stats", "--record", "--snapshot-dir", "/tmp/shots", "--record-dir=/tmp/videos", "--udp"});
    ASSERT_EQ(line.action, CommandLine::Action::Run);
    EXPECT_EQ(line.options[Switch::Sound], true);
    EXPECT_EQ(line.options[Switch::Statistics], true);
    EXPECT_EQ(line.options[Switch::Record], true);
    EXPECT_EQ(line.options.FolderOf(Folder::Snapshots), "/tmp/shots");
    EXPECT_EQ(line.options.FolderOf(Folder::Recordings), "/tmp/videos");
    EXPECT_TRUE(line.options.udp);
    EXPECT_FALSE(line.deviceGiven);

    const CommandLine plain = ParseCommandLine({});
    // Switches that are not given stay unset, not false.
    EXPECT_FALSE(plain.options[Switch::Sound].has_value());
    EXPECT_FALSE(plain.options[Switch::Statistics].has_value());
    EXPECT_FALSE(plain.options[Switch::Record].has_value());
    EXPECT_TRUE(plain.options.FolderOf(Folder::Snapshots).empty());
    EXPECT_TRUE(plain.options.FolderOf(Folder::Recordings).empty());
    EXPECT_FALSE(plain.options.udp);

    EXPECT_EQ(ParseCommandLine({"--snapshot-dir=/x"}).options.FolderOf(Folder::Snapshots), "/x");
    // A folder switch with no value, or with an empty one after '=', is an error.
    EXPECT_EQ(ParseCommandLine({"--snapshot-dir"}).action, CommandLine::Action::Error);
    EXPECT_EQ(ParseCommandLine({"--snapshot-dir="}).action, CommandLine::Action::Error);
    EXPECT_EQ(ParseCommandLine({"--record-dir"}).action, CommandLine::Action::Error);
    // deviceGiven follows whether --device was on the line.
    EXPECT_TRUE(ParseCommandLine({"--device", "127.0.0.1:2"}).deviceGiven);
}

TEST(CommandLine, WallTakesOneToSixteenDevices)
{
    // Device arguments follow --wall, and a --udp after them is still read as an option.
    const CommandLine line = ParseCommandLine({"--wall", "127.0.0.1:2000", "127.0.0.2", "--udp"});
    ASSERT_EQ(line.action, CommandLine::Action::Wall);
    ASSERT_EQ(line.wall.size(), 2u);
    EXPECT_EQ(line.wall[0].port, 2000);
    EXPECT_EQ(line.wall[1].host, "127.0.0.2");
    // A host without a port takes 15380.
    EXPECT_EQ(line.wall[1].port, 15380);
    EXPECT_TRUE(line.options.udp);

    std::vector<std::string> sixteen = {"--wall"};
    for (int i = 0; i < 16; ++i)
        sixteen.push_back("127.0.0.1:" + std::to_string(3000 + i));
    EXPECT_EQ(ParseCommandLine(sixteen).action, CommandLine::Action::Wall);
    sixteen.push_back("127.0.0.1:4000");
    // The seventeenth device is one too many.
    EXPECT_EQ(ParseCommandLine(sixteen).action, CommandLine::Action::Error);
    // --wall with no device is an error too.
    EXPECT_EQ(ParseCommandLine({"--wall"}).action, CommandLine::Action::Error);
    const CommandLine bad = ParseCommandLine({"--wall", "127.0.0.1:0"});
    EXPECT_EQ(bad.action, CommandLine::Action::Error);
    // The error text quotes the argument that has port 0.
    EXPECT_NE(bad.error.find("127.0.0.1:0"), std::string::npos);
}

}  // namespace
