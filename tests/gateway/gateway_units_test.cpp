// The gateway's parts that need no device: its configuration file, the
// htdigest file, recording names and retention, the metrics text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gateway_config.h"
#include "recording_store.h"
#include "redacted_url.h"
#include "relay/htdigest.h"
#include "site_report.h"
#include "tests/support/test_name.h"

namespace zevrin::gateway {
namespace {
namespace fs = std::filesystem;

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zevrin-gateway-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path file = path_ / name;
        std::ofstream(file) << text;
        return file.string();
    }

private:
    fs::path path_;
};

constexpr const char* kHa1 = "0123456789abcdef0123456789abcdef";

TEST(GatewayConfig, ReadsEveryKey) {
    TempDir dir;
    const std::string users = dir.write("users", std::string("alice:zevrin:") + kHa1 + "\n");
    const std::string file = dir.write("gateway.yaml",
                                       "rtsp: 0.0.0.0:8554\n"
                                       "http: '[::1]:8880'\n"
                                       "users: " +
                                           users +
                                           "\n"
                                           "recording:\n"
                                           "  dir: /srv/rec\n"
                                           "  segment: 10m\n"
                                           "  keep: 7d\n"
                                           "  keep_size: 200G\n"
                                           "devices:\n"
                                           "  hall:\n"
                                           "    address: 10.0.0.5:15380\n"
                                           "    transport: udp\n"
                                           "    record: true\n"
                                           "    push: srt://127.0.0.1:9000?streamid=hall\n"
                                           "    transcode: h264\n"
                                           "  lab:\n"
                                           "    address: encoder-lab\n");
    std::string error;
    const auto c = ReadGatewayConfig(file, error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->rtsp, (ListenAddress{"0.0.0.0", 8554}));
    EXPECT_EQ(c->http, (ListenAddress{"::1", 8880}));
    EXPECT_EQ(c->users, users);
    EXPECT_EQ(c->recording.dir, "/srv/rec");
    EXPECT_EQ(c->recording.segment, std::chrono::minutes(10));
    EXPECT_EQ(c->recording.keep, std::chrono::hours(24 * 7));
    EXPECT_EQ(c->recording.keepBytes, 200ull << 30);
    ASSERT_EQ(c->devices.size(), 2u);
    const DeviceConfig& hall = c->devices.at("hall");
    EXPECT_EQ(hall.host, "10.0.0.5");
    EXPECT_EQ(hall.port, 15380);
    EXPECT_TRUE(hall.udp);
    EXPECT_TRUE(hall.record);
    EXPECT_EQ(hall.push, "srt://127.0.0.1:9000?streamid=hall");
    EXPECT_TRUE(hall.transcodeH264);
    const DeviceConfig& lab = c->devices.at("lab");
    EXPECT_EQ(lab.host, "encoder-lab");
    EXPECT_EQ(lab.port, 15380);
    EXPECT_FALSE(lab.udp);
    EXPECT_FALSE(lab.record);
    EXPECT_FALSE(lab.transcodeH264);
}

TEST(GatewayConfig, ShippedExampleIsValid) {
    std::string error;
    const auto c = ReadGatewayConfig(ZEVRIN_GATEWAY_EXAMPLE_CONFIG, error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->rtsp, (ListenAddress{"127.0.0.1", 8554}));
    EXPECT_EQ(c->recording.dir, "/var/lib/zevrin/recordings");
}

TEST(GatewayConfig, EmptyFileMeansDefaultsOnLoopback) {
    TempDir dir;
    std::string error;
    const auto c = ReadGatewayConfig(dir.write("empty.yaml", ""), error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->rtsp, (ListenAddress{"127.0.0.1", 8554}));
    EXPECT_EQ(c->http, (ListenAddress{"127.0.0.1", 8880}));
    EXPECT_TRUE(c->devices.empty());
}

struct BadConfig {
    const char* name;
    const char* text;
    const char* where;  // "LINE: KEY" expected after the file name
    const char* why;    // part of the message
};

void PrintTo(const BadConfig& c, std::ostream* os) { *os << c.name; }

class BadGatewayConfig : public ::testing::TestWithParam<BadConfig> {};

TEST_P(BadGatewayConfig, NamesFileLineAndKey) {
    const BadConfig& c = GetParam();
    TempDir dir;
    const std::string file = dir.write("gateway.yaml", c.text);
    std::string error;
    EXPECT_FALSE(ReadGatewayConfig(file, error));
    EXPECT_EQ(error.rfind(file + ":" + c.where, 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadGatewayConfig,
    ::testing::Values(
        BadConfig{"UnknownTopKey", "rtsp: 127.0.0.1:8554\nrecordings: {}\n", "2: recordings", "unknown key"},
        BadConfig{"RtspWithoutPort", "rtsp: 127.0.0.1\n", "1: rtsp", "HOST:PORT"},
        BadConfig{"HttpPortTooLarge", "http: 127.0.0.1:70000\n", "1: http", "HOST:PORT"},
        BadConfig{"PublicRtspWithoutUsers", "rtsp: 0.0.0.0:8554\n", "1: rtsp", "not a loopback address"},
        BadConfig{"PublicHttpWithoutUsers", "rtsp: 127.0.0.1:8554\nhttp: 192.0.2.1:8880\n", "2: http",
                  "not a loopback address"},
        BadConfig{"UsersFileMissing", "users: /nonexistent/users.htdigest\n", "1: users", "cannot read"},
        BadConfig{"SegmentWithoutUnit", "recording:\n  segment: 10\n", "2: recording.segment", "10s, 10m or 1h"},
        BadConfig{"KeepUnknownUnit", "recording:\n  keep: 7w\n", "2: recording.keep", "7d"},
        BadConfig{"KeepSizeWord", "recording:\n  keep_size: lots\n", "2: recording.keep_size", "200G"},
        BadConfig{"RelativeRecordingDir", "recording:\n  dir: rec\n", "2: recording.dir", "absolute"},
        BadConfig{"UnknownRecordingKey", "recording:\n  dir: /r\n  rotate: 1h\n", "3: recording.rotate", "unknown key"},
        BadConfig{"DeviceWithoutAddress", "devices:\n  hall:\n    record: true\n", "3: devices.hall.address",
                  "missing"},
        BadConfig{"DevicePortWord", "devices:\n  hall:\n    address: 127.0.0.1:http\n", "3: devices.hall.address",
                  "HOST:PORT"},
        BadConfig{"DeviceTransportSctp", "devices:\n  hall:\n    address: a\n    transport: sctp\n",
                  "4: devices.hall.transport", "tcp or udp"},
        BadConfig{"DeviceRecordMaybe", "devices:\n  hall:\n    address: a\n    record: maybe\n",
                  "4: devices.hall.record", "true or false"},
        BadConfig{"DevicePushToAFile", "devices:\n  hall:\n    address: a\n    push: /tmp/x.mp4\n",
                  "4: devices.hall.push", "srt://"},
        BadConfig{"DeviceTranscodeVp8", "devices:\n  hall:\n    address: a\n    transcode: vp8\n",
                  "4: devices.hall.transcode", "must be h264, not 'vp8'"},
        BadConfig{"DeviceUnknownKey", "devices:\n  hall:\n    address: a\n    adress: b\n", "4: devices.hall.adress",
                  "unknown key"},
        BadConfig{"DeviceNameWithSlash", "devices:\n  hall/2:\n    address: a\n", "2: devices.hall/2", "letters"},
        BadConfig{"DeviceNamedTwice", "devices:\n  hall:\n    address: a\n  hall:\n    address: b\n", "4: devices.hall",
                  "twice"},
        BadConfig{"DevicesAList", "devices:\n  - hall\n", "2: devices", "map of device names"},
        BadConfig{"NotYaml", "rtsp: [127.0.0.1\n", "2: ", "not valid YAML"}),
    zevrin::test::CaseName());

TEST(GatewayConfig, UnreadableFileIsNamed) {
    std::string error;
    EXPECT_FALSE(ReadGatewayConfig("/nonexistent/gateway.yaml", error));
    EXPECT_EQ(error, "/nonexistent/gateway.yaml: cannot be read");
}

TEST(GatewayConfig, DurationsSizesAndLoopback) {
    EXPECT_EQ(ParseDuration("10s"), std::chrono::seconds(10));
    EXPECT_EQ(ParseDuration("1h"), std::chrono::seconds(3600));
    EXPECT_FALSE(ParseDuration("h"));
    EXPECT_FALSE(ParseDuration("-1m"));
    EXPECT_FALSE(ParseDuration("1.5h"));
    EXPECT_EQ(ParseSize("500M"), 500ull << 20);
    EXPECT_EQ(ParseSize("1T"), 1ull << 40);
    EXPECT_EQ(ParseSize("4096"), 4096u);
    EXPECT_FALSE(ParseSize("G"));
    EXPECT_FALSE(ParseSize("5GB"));
    EXPECT_TRUE(IsLoopback("127.0.0.1"));
    EXPECT_TRUE(IsLoopback("127.3.2.1"));
    EXPECT_TRUE(IsLoopback("::1"));
    EXPECT_TRUE(IsLoopback("localhost"));
    EXPECT_FALSE(IsLoopback("0.0.0.0"));
    EXPECT_FALSE(IsLoopback("128.0.0.1"));
    EXPECT_FALSE(IsLoopback("::"));
}

struct BadHtdigest {
    const char* name;
    std::string text;
    const char* why;
};

void PrintTo(const BadHtdigest& c, std::ostream* os) { *os << c.name; }

class BadHtdigestFile : public ::testing::TestWithParam<BadHtdigest> {};

TEST_P(BadHtdigestFile, IsRefusedWithItsLine) {
    TempDir dir;
    const std::string file = dir.write("users", GetParam().text);
    std::string error;
    EXPECT_FALSE(HtdigestFile::Read(file, error));
    EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadHtdigestFile,
    ::testing::Values(BadHtdigest{"Empty", "\n# nobody\n", "no user"},
                      BadHtdigest{"TwoFields", "alice:0123\n", ":1: not a user:realm:HA1 line"},
                      BadHtdigest{"ShortHash", "alice:zevrin:0123\n", ":1: the HA1 of 'alice'"},
                      BadHtdigest{"EmptyRealm", std::string("alice::") + kHa1 + "\n", ":1: the realm"},
                      BadHtdigest{"TwoRealms", std::string("alice:a:") + kHa1 + "\nbob:b:" + kHa1 + "\n",
                                  ":2: realm 'b'"}),
    zevrin::test::CaseName());

TEST(Htdigest, ReadsUsersOfOneRealm) {
    TempDir dir;
    const std::string file =
        dir.write("users", std::string("# site users\nalice:zevrin:") + kHa1 + "\r\n\nbob:zevrin:" + kHa1 + "\n");
    std::string error;
    const auto users = HtdigestFile::Read(file, error);
    ASSERT_TRUE(users) << error;
    EXPECT_EQ(users->realm, "zevrin");
    EXPECT_EQ(users->ha1ByUser.size(), 2u);
    EXPECT_EQ(users->ha1ByUser.at("alice"), kHa1);
}

TEST(RecordingStore, NamesSegmentsByUtcDayAndTime) {
    TempDir dir;
    const auto when = std::chrono::system_clock::from_time_t(1767225599);  // 2025-12-31 23:59:59 UTC
    const std::string first = NewSegmentPath(dir.path(), "hall", when);
    EXPECT_EQ(first, (dir.path() / "hall/2025-12-31/23-59-59.mp4").string());
    EXPECT_TRUE(fs::is_directory(dir.path() / "hall/2025-12-31"));
    std::ofstream(first) << "x";
    EXPECT_EQ(NewSegmentPath(dir.path(), "hall", when), (dir.path() / "hall/2025-12-31/23-59-59-2.mp4").string());
}

// Segments of two devices, one a minute older than the next, 100 bytes each.
class Retention : public ::testing::Test {
protected:
    void SetUp() override {
        const auto now = fs::file_time_type::clock::now();
        for (int i = 0; i < 6; ++i) {
            const fs::path file =
                dir.path() / (i % 2 == 0 ? "hall" : "lab") / "2026-01-01" / ("00-0" + std::to_string(i) + "-00.mp4");
            fs::create_directories(file.parent_path());
            std::ofstream(file) << std::string(100, 'x');
            fs::last_write_time(file, now - std::chrono::minutes(6 - i));
            files.push_back(file.string());
        }
    }
    TempDir dir;
    std::vector<std::string> files;  // oldest first
};

TEST_F(Retention, DeletesWhatIsOlderThanKeep) {
    const auto result = PruneRecordings(dir.path(), std::chrono::seconds(150), 0, {}, std::chrono::system_clock::now());
    EXPECT_EQ(result.deleted, (std::vector<std::string>{files[0], files[1], files[2], files[3]}));
    EXPECT_EQ(result.keptBytes, 200u);
    EXPECT_TRUE(fs::exists(files[4]));
}

TEST_F(Retention, DeletesOldestFirstOverKeepSizeButNeverAFileInUse) {
    const auto result =
        PruneRecordings(dir.path(), std::chrono::seconds(0), 250, {files[0]}, std::chrono::system_clock::now());
    // The file in use counts towards the size but stays.
    EXPECT_EQ(result.deleted, (std::vector<std::string>{files[1], files[2], files[3], files[4]}));
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_EQ(result.keptBytes, 200u);
}

TEST_F(Retention, EmptyDayFoldersGoToo) {
    const auto result = PruneRecordings(dir.path(), std::chrono::seconds(1), 0, {}, std::chrono::system_clock::now());
    EXPECT_EQ(result.deleted.size(), 6u);
    EXPECT_FALSE(fs::exists(dir.path() / "hall/2026-01-01"));
    EXPECT_TRUE(fs::exists(dir.path() / "hall"));
}

TEST(RedactedUrl, HidesPasswordsAndSecretQueryValues) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"srt://127.0.0.1:9000?streamid=hall", "srt://127.0.0.1:9000?streamid=hall"},
        {"rtmp://user:pw@host/live/key", "rtmp://user:***@host/live/key"},
        {"rtmp://user@host/live", "rtmp://user@host/live"},
        {"srt://h:9000?streamid=a&passphrase=longsecret1&latency=200",
         "srt://h:9000?streamid=a&passphrase=***&latency=200"},
        {"srt://h:9000?passphrase=x", "srt://h:9000?passphrase=***"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(RedactedUrl(url), shown) << url;
    EXPECT_EQ(WithRedactedUrl("lost rtmp://u:p@h/x: refused", "rtmp://u:p@h/x"), "lost rtmp://u:***@h/x: refused");
}

TEST(SiteReport, LabelsAreEscaped) {
    DeviceSnapshot d;
    d.name = "a\"b\\c";
    const std::string text = MetricsText({d});
    EXPECT_NE(text.find("zevrin_device_up{device=\"a\\\"b\\\\c\"} 0\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace zevrin::gateway
