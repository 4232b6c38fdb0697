// The gateway's settings API without a device: what a PUT body may hold.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "device_settings_json.h"

namespace zevrin::gateway {
namespace {

// One row of the table: a PUT body and what ParseSettingsChange must answer for it.
struct BodyCase {
    const char* name;
    std::string body;
    // An empty string means a refusal about the body as a whole rather than one field.
    const char* field;  // the field the refusal names; null: accepted
    const char* says;   // a part of the refusal's sentence
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

// The fixture only supplies GetParam; the rows come from the Table instantiation.
class SettingsBodyTest : public ::testing::TestWithParam<BodyCase> {};

// An accepted body is only checked for parsing. A refused one must name exactly the expected
// field, while its sentence need only contain `says`, so the wording around that part can change.
TEST_P(SettingsBodyTest, IsCheckedBeforeTheDevice) {
    const BodyCase& c = GetParam();
    SettingsRefusal refusal;
    const auto change = ParseSettingsChange(c.body, refusal);
    if (c.field == nullptr) {
        ASSERT_TRUE(change) << refusal.error;
        return;
    }
    ASSERT_FALSE(change) << c.body;
    EXPECT_EQ(refusal.field, c.field);
    EXPECT_NE(refusal.error.find(c.says), std::string::npos) << refusal.error;
}

// Each row runs through IsCheckedBeforeTheDevice, and the last lambda names each test after its
// row, so names must be unique and usable as test names. Accepted rows sit on range limits
// (framerate 120, keygop 1, height 2304). A text, fraction, boolean, null, or integer beyond
// 32-bit range is refused as not a whole number. Valid JSON padded with 20000 spaces is refused
// for its size. 8000 nested brackets must still end in an ordinary refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsBodyTest,
    ::testing::Values(
        BodyCase{"video_and_audio", R"({"video": {"bitrate": 2000, "width": 1280}, "audio": {"enable": 0}})", nullptr,
                 nullptr},
        BodyCase{"edges_of_ranges", R"({"video": {"framerate": 120, "keygop": 1, "height": 2304}})", nullptr, nullptr},
        BodyCase{"not_json", "{\"video\": {", "", "not JSON"}, BodyCase{"empty_body", "", "", "not JSON"},
        BodyCase{"an_array", "[1, 2]", "", "must be a JSON object"},
        BodyCase{"nothing_to_change", "{}", "", "nothing to change"},
        BodyCase{"empty_section", R"({"video": {}})", "", "nothing to change"},
        BodyCase{"unknown_section", R"({"network": {"ip": 1}})", "network", "unknown field network"},
        BodyCase{"read_only_section", R"({"system": {"model": "x"}})", "system", "cannot be set"},
        BodyCase{"section_not_object", R"({"video": 5})", "video", "must be an object"},
        BodyCase{"unknown_field", R"({"video": {"bitrat": 2000}})", "video.bitrat", "keygop"},
        BodyCase{"above_range", R"({"video": {"bitrate": 999999}})", "video.bitrate", "from 16 to 200000"},
        BodyCase{"below_range", R"({"audio": {"bitwidth": 4}})", "audio.bitwidth", "from 8 to 32"},
        BodyCase{"odd_size", R"({"video": {"width": 1281}})", "video.width", "an even number from 16 to 4096"},
        BodyCase{"not_a_choice", R"({"audio": {"samples": 11025}})", "audio.samples", "one of: 8000 Hz"},
        BodyCase{"text_value", R"({"video": {"quality": "5"}})", "video.quality", "whole number"},
        BodyCase{"fraction", R"({"video": {"framerate": 25.5}})", "video.framerate", "whole number"},
        BodyCase{"boolean", R"({"audio": {"enable": true}})", "audio.enable", "whole number"},
        BodyCase{"null_value", R"({"audio": {"enable": null}})", "audio.enable", "whole number"},
        BodyCase{"huge_unsigned", R"({"video": {"bitrate": 18446744073709551615}})", "video.bitrate", "whole number"},
        BodyCase{"beyond_int32", R"({"video": {"bitrate": -4294967296}})", "video.bitrate", "whole number"},
        BodyCase{"too_large", "{\"video\": {\"bitrate\": 2000}" + std::string(20000, ' ') + "}", "", "larger than"},
        BodyCase{"deep_nesting", std::string(8000, '[') + std::string(8000, ']'), "", "must be a JSON object"}),
    [](const ::testing::TestParamInfo<BodyCase>& param) { return std::string(param.param.name); });

// Only the fields named in the body may change: bitrate and channel take the body's values, while
// width, keygop and samples keep their starting values.
TEST(SettingsChange, WritesOnlyTheGivenFields) {
    SettingsRefusal refusal;
    const auto change = ParseSettingsChange(R"({"video": {"bitrate": 2000}, "audio": {"channel": 1}})", refusal);
    ASSERT_TRUE(change) << refusal.error;
    VideoEncoderConfig video{0, 1920, 1080, 25, 4096, 0, 50, 4, 1};
    AudioEncoderConfig audio{1, 2, 48000, 2, 16, 128};
    ApplySettingsChange(*change, video, audio);
    EXPECT_EQ(video.bitrate, 2000);
    EXPECT_EQ(video.width, 1920);
    EXPECT_EQ(video.keygop, 50);
    EXPECT_EQ(audio.channel, 1);
    EXPECT_EQ(audio.samples, 48000);
}

}  // namespace
}  // namespace zevrin::gateway
