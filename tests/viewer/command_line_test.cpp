// The viewer's command line and its device address setting.
#include "viewer/zevrin_app.h"
#include "viewer_core/device_address.h"

#include <gtest/gtest.h>

namespace {

// One row of the parse table: the text given to ParseDeviceAddress, whether it should parse, and
// the host and port expected when it does; host and port are ignored for rows that should fail.
struct AddressCase {
    const char* text;
    bool valid;
    const char* host;
    int port;
};

// The test's name shows the text parsed (not the record's bytes, which hold pointers).
void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << (*c.text != '\0' ? c.text : "(empty)");
}

// Each AddressCase listed under Table below runs through Parses once, named by the text PrintTo
// writes.
class DeviceAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DeviceAddressTest, Parses)
{
    const AddressCase& c = GetParam();
    const auto address = ParseDeviceAddress(c.text);
    // ASSERT rather than EXPECT: on a mismatch the case stops here, so the dereferences below
    // never touch an empty result.
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

// Worked rules: with no port the default 15380 is filled in; a port must be digits only and lie in
// 1..65535, so 0, 65536, -5 and 12ab fail; an empty host, a second colon, a space and a form such
// as ::1 are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceAddressTest,
    ::testing::Values(AddressCase{"127.0.0.1", true, "127.0.0.1", 15380},
                      AddressCase{"127.0.0.2:4000", true, "127.0.0.2", 4000},
                      AddressCase{"localhost:1", true, "localhost", 1},
                      AddressCase{"device-1.example:65535", true, "device-1.example", 65535},
                      AddressCase{"", false, "", 0}, AddressCase{":15380", false, "", 0},
                      AddressCase{"127.0.0.1:", false, "", 0}, AddressCase{"127.0.0.1:0", false, "", 0},
                      AddressCase{"127.0.0.1:65536", false, "", 0}, AddressCase{"127.0.0.1:12ab", false, "", 0},
                      AddressCase{"127.0.0.1:-5", false, "", 0}, AddressCase{"127.0.0.1:1:2", false, "", 0},
                      AddressCase{"a b", false, "", 0}, AddressCase{"::1", false, "", 0}));

// Boundary on host length: 63 characters parse, one more does not.
TEST(DeviceAddress, HostOfSixtyThreeCharactersFitsAndSixtyFourDoesNot)
{
    EXPECT_TRUE(ParseDeviceAddress(std::string(63, 'a')).has_value());
    EXPECT_FALSE(ParseDeviceAddress(std::string(64, 'a')).has_value());
}

// The same host and port that a portless address and an empty command line fall back to.
TEST(DeviceAddress, DefaultIsTheLocalVirtualDevice)
{
    const DeviceAddress address = DefaultDeviceAddress();
    EXPECT_EQ(address.host, "127.0.0.1");
    EXPECT_EQ(address.port, 15380);
}

TEST(CommandLine, WithoutOptionsRunsAgainstTheDefault)
{
    const CommandLine line = ParseCommandLine({});
    EXPECT_EQ(line.action, CommandLine::Action::Run);
    EXPECT_EQ(line.device.host, "127.0.0.1");
    EXPECT_EQ(line.device.port, 15380);
}

// The value may follow as its own argument or after an equals sign; both must give the same
// device.
TEST(CommandLine, DeviceOptionInBothForms)
{
    for (const auto& args : {std::vector<std::string>{"--device", "127.0.0.3:2000"},
                             std::vector<std::string>{"--device=127.0.0.3:2000"}}) {
        const CommandLine line = ParseCommandLine(args);
        EXPECT_EQ(line.action, CommandLine::Action::Run);
        EXPECT_EQ(line.device.host, "127.0.0.3");
        EXPECT_EQ(line.device.port, 2000);
    }
}

// A --device without a value, one whose address fails ParseDeviceAddress, or any unknown option
// gives Error rather than Run; the usage text must show the option syntax and the default address.
TEST(CommandLine, HelpVersionAndErrors)
{
    EXPECT_EQ(ParseCommandLine({"--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine({"-h"}).action, CommandLine::Action::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).action, CommandLine::Action::Version);
    EXPECT_EQ(ParseCommandLine({"--device"}).action, CommandLine::Action::Error);
    EXPECT_EQ(ParseCommandLine({"--device", "127.0.0.1:99999"}).action, CommandLine::Action::Error);
    EXPECT_EQ(ParseCommandLine({"--frobnicate"}).action, CommandLine::Action::Error);
    EXPECT_NE(UsageText().find("--device HOST[:PORT]"), std::string::npos);
    EXPECT_NE(UsageText().find("127.0.0.1:15380"), std::string::npos);
}

}  // namespace
