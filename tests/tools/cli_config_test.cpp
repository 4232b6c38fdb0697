// zevrin-cli against zevrin-device: settings, reset, upgrade and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "tool_process.h"

namespace zevrin::test {
namespace {

// Each test gets its own device, started with 352x288 video.
class CliConfig : public ::testing::Test {
protected:
    // The device is started when the fixture is built; the assertion ends the test if it failed,
    // and shows its first output line.
    void SetUp() override { ASSERT_TRUE(device_.ok()) << "first line: " << device_.firstLine(); }
    RunResult cli(const std::vector<std::string>& args) { return RunCli(device_.port(), args); }
    Device device_{{"--video", "352x288"}};
};

TEST_F(CliConfig, InfoShowsIdentityInputsAndEncoders) {
    RunResult r = cli({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("model      zevrin-device"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("video      H.264 352x288 at 25 fps, 4096 kbit/s"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("audio      on, AAC, 48000 Hz"), std::string::npos) << r.out;

    r = cli({"info", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The JSON starts with the device's loopback address.
    EXPECT_EQ(r.out.rfind("{\"device\":\"127.0.0.1:", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"sysinfo\":{\"softver\":\"1.0.0\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"video\":{\"codec\":0,\"width\":352,\"height\":288"), std::string::npos) << r.out;
}

// The serial contains the device's port, so the expected text is built per run.
TEST_F(CliConfig, GetPrintsEveryRecord) {
    struct Case {
        const char* record;
        std::string expected;
    } cases[] = {
        {"video",
         "codec=0\nwidth=352\nheight=288\nframerate=25\nbitrate=4096\nrc=0\nkeygop=50\nquality=4\nprofile=1\n"},
        {"audio", "enable=1\ncodec=2\nsamples=48000\nchannel=2\nbitwidth=16\nbitrate=128\n"},
        {"videosrc", "width=1920\nheight=1080\nfreq=60\nscan=0\n"},
        {"audiosrc", "samples=48000\nchannel=2\n"},
        {"sysinfo", "softver=1.0.0\nhardver=zevrin-virtual-1\nserial=ZVD-" + std::to_string(device_.port()) +
                        "\nmodel=zevrin-device\n"},
    };
    // Uses EXPECT, so one record that fails does not hide the others.
    for (const Case& c : cases) {
        RunResult r = cli({"get", c.record});
        EXPECT_EQ(r.exitCode, 0) << c.record << ": " << r.err;
        EXPECT_EQ(r.out, c.expected) << c.record;
    }
    RunResult json = cli({"get", "audiosrc", "--json"});
    EXPECT_EQ(json.out, "{\"samples\":48000,\"channel\":2}\n");
}

// "BITRATE" in capitals is accepted here.
TEST_F(CliConfig, SetChangesOnlyTheNamedFieldsAndResetRestoresDefaults) {
    RunResult r = cli({"set", "video", "width=1280", "height=720", "BITRATE=2048", "codec=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = cli({"get", "video"});
    // Fields that were not named keep their values, such as framerate 25 and keygop 50.
    EXPECT_EQ(r.out,
              "codec=1\nwidth=1280\nheight=720\nframerate=25\nbitrate=2048\nrc=0\nkeygop=50\nquality=4\nprofile=1\n");
    r = cli({"set", "audio", "enable=0", "codec=1", "samples=8000", "channel=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = cli({"get", "audio"});
    EXPECT_EQ(r.out, "enable=0\ncodec=1\nsamples=8000\nchannel=1\nbitwidth=16\nbitrate=128\n");

    // Reset brings back the start values, among them the 352x288 from the device's command line.
    r = cli({"reset"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(cli({"get", "video"}).out,
              "codec=0\nwidth=352\nheight=288\nframerate=25\nbitrate=4096\nrc=0\nkeygop=50\nquality=4\nprofile=1\n");
    EXPECT_EQ(cli({"get", "audio"}).out, "enable=1\ncodec=2\nsamples=48000\nchannel=2\nbitwidth=16\nbitrate=128\n");
}

// Exit code 1 is a refusal or a failed operation; 2 is a command line that the tool itself
// rejects.
TEST_F(CliConfig, ExitCodesTellUsageErrorsFromRefusals) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* errorText;
    } cases[] = {
        {{"set", "video", "width=721"}, 1, "refused SET_VIDEOENC"},      // odd width
        {{"set", "video", "framerate=0"}, 1, "refused SET_VIDEOENC"},    // out of range
        {{"set", "audio", "samples=12345"}, 1, "refused SET_AUDIOENC"},  // not an AAC rate
        {{"set", "video", "colour=1"}, 2, "unknown key 'colour'"},
        {{"set", "video", "width=wide"}, 2, "not a whole number"},
        {{"set", "video", "width"}, 2, "is not KEY=VALUE"},
        {{"set", "screen", "width=1"}, 2, "not video or audio"},
        {{"get", "everything"}, 2, "unknown record"},
        {{"actuator", "1", "2"}, 2, "needs ID ORIENT ANGLE"},
        {{"fly"}, 2, "unknown command"},
        {{}, 2, "usage:"},
        {{"watch", "--seconds", "soon"}, 2, "--seconds needs"},
        {{"record"}, 2, "needs an output file"},
        {{"upgrade", "/nonexistent/firmware.bin"}, 1, "is not a file"},
    };
    for (const Case& c : cases) {
        RunResult r = cli(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << line << r.err;
        EXPECT_NE(r.err.find(c.errorText), std::string::npos) << line << r.err;
    }
    // A refused setting leaves the device as it was.
    EXPECT_NE(cli({"get", "video"}).out.find("\nwidth=352\n"), std::string::npos);
}

TEST_F(CliConfig, ActuatorMoveIsAccepted) {
    RunResult r = cli({"actuator", "1", "2", "-30"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "actuator 1 moved: orientation 2, angle -30\n");
    EXPECT_TRUE(device_.waitForLog("ACTUATOR_MOVE: actuator 1, orientation 2, angle -30", 2));
}

TEST_F(CliConfig, HelpForEveryCommand) {
    for (const char* command : {"info", "get", "set", "actuator", "reset", "upgrade", "watch", "record"}) {
        RunResult r = cli({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        // rfind(..., 0) == 0 tests only the prefix.
        EXPECT_EQ(r.out.rfind(std::string("usage: zevrin-cli [--device HOST[:PORT]] ") + command, 0), 0u) << r.out;
    }
}

TEST(CliWithoutDevice, UnreachableDeviceExitsWithOneAndAReason) {
    // A port nobody listens on: take a free port from a device, then stop it.
    int port = 0;
    {
        // The device stops at the end of this scope, so its port is known but nothing listens on
        // it.
        Device device;
        ASSERT_TRUE(device.ok());
        port = device.port();
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info"}, {"get", "video"}, {"set", "video", "width=640"}, {"reset"}}) {
        RunResult r = RunCli(port, args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.err.find("could not be reached"), std::string::npos) << r.err;
        // Exactly one newline: the error is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Runs sha256sum and keeps the hex digest before the first space.
std::string Sha256Of(const std::string& path) {
    RunResult r = Run("sha256sum", {path});
    return r.out.substr(0, r.out.find(' '));
}

TEST(CliUpgrade, FiftyMebibytesArriveWithTheSameDigest) {
    Device device;
    ASSERT_TRUE(device.ok());
    TempPath image(".bin");
    {
        std::ofstream out(image.str(), std::ios::binary);
        // A fixed seed gives the same image on every run.
        std::mt19937_64 random(20261216);
        std::vector<uint64_t> block(8192);
        // 50 MiB in blocks of 65536 bytes (8192 uint64 words): 800 blocks.
        for (int i = 0; i < 50 * 1024 * 1024 / 65536; ++i) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), 65536);
        }
    }
    const std::string digest = Sha256Of(image.str());
    ASSERT_EQ(digest.size(), 64u);

    RunResult r = RunCli(device.port(), {"upgrade", image.str()}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("] 100%"), std::string::npos);
    // The progress bar is redrawn in place with '\r'.
    EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\r'), 10) << "the bar moves with the progress events";
    EXPECT_NE(r.out.find("upgrade accepted by the device"), std::string::npos) << r.out;
    // 52428800 bytes is 50 * 1024 * 1024.
    EXPECT_TRUE(device.waitForLog("received 52428800 bytes, sha256 " + digest, 5)) << device.log();
}

TEST(CliUpgrade, EmptyImageIsAccepted) {
    Device device;
    ASSERT_TRUE(device.ok());
    TempPath empty(".bin");
    { std::ofstream out(empty.str(), std::ios::binary); }
    RunResult r = RunCli(device.port(), {"upgrade", empty.str()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The SHA-256 digest of zero bytes.
    EXPECT_TRUE(device.waitForLog(
        "received 0 bytes, sha256 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 5));
}

}  // namespace
}  // namespace zevrin::test
