// zevrin-cli's records as JSON: whatever bytes a device puts in its texts,
// the output is valid JSON with the fields in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/common/record_fields.h"

namespace zevrin::cli {
namespace {

TEST(RecordJson, DeviceTextIsEscapedAndAlwaysValid) {
    struct Case {
        std::string model;  // bytes as the device sent them (up to 32)
        std::string json;   // what the model field becomes
    } cases[] = {
        {"zevrin-device", R"("zevrin-device")"},
        {"say \"hi\" \\", R"("say \"hi\" \\")"},
        {"tab\tline\n\x01\x1f", R"("tab\tline\n\u0001\u001f")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                          // UTF-8 stays as it is
        {"bad\xff\xc3", "\"bad\xef\xbf\xbd\xef\xbf\xbd\""},          // not UTF-8: U+FFFD each
        {std::string(32, 'x'), "\"" + std::string(32, 'x') + "\""},  // no terminator: 32 bytes
    };
    for (const Case& c : cases) {
        SystemInfo sys{};
        std::memcpy(sys.model, c.model.data(), std::min(c.model.size(), sizeof sys.model));
        std::strcpy(sys.serial, "ZVD-1");
        EXPECT_EQ(DumpJson(ToJson(FieldsOf(sys))),
                  R"({"softver":"","hardver":"","serial":"ZVD-1","model":)" + c.json + "}")
            << c.model;
    }
}

TEST(RecordJson, NumbersKeepTheirOrderAndSign) {
    VideoEncoderConfig video{};
    video.codec = 1, video.width = -1, video.profile = INT32_MIN;
    EXPECT_EQ(DumpJson(ToJson(FieldsOf(video))),
              R"({"codec":1,"width":-1,"height":0,"framerate":0,"bitrate":0,"rc":0,"keygop":0,"quality":0,)"
              R"("profile":-2147483648})");
}

}  // namespace
}  // namespace zevrin::cli
