/*
 * Checks a picture size against the fixed list of sizes the TCP receiver passes on, and when the
 * size fails, builds a message that ends in the caller's UDP hint; one overload first reads the
 * size from the device.
 */
#include "tcp_picture_size.h"

#include <array>
#include <utility>

namespace zevrin {
namespace {
constexpr std::array<std::pair<int32_t, int32_t>, 4> kTcpPictureSizes{
    {{1920, 1080}, {1280, 720}, {720, 576}, {352, 288}}};
}  // namespace

// Width and height must match the same entry together: 1280x720 passes, but 720x1280 does not.
bool TcpPassesPictureSize(int32_t width, int32_t height) {
    for (const auto& [w, h] : kTcpPictureSizes) {
        if (w == width && h == height) return true;
    }
    return false;
}

std::string TcpPictureSizeProblem(int32_t width, int32_t height, const std::string& udpHint) {
    if (TcpPassesPictureSize(width, height)) return {};
    return "the device sends " + std::to_string(width) + "x" + std::to_string(height) +
           " pictures, and over TCP only 1920x1080, 1280x720, 720x576 and 352x288 are passed on: " + udpHint;
}

std::string TcpPictureSizeProblem(NetSession* session, const std::string& udpHint) {
    VideoEncoderConfig video{};
    if (HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOENC, &video, 0, kTcpPictureSizeTimeoutMs) != NETSDK_OK) {
        return {};
    }
    return TcpPictureSizeProblem(video.width, video.height, udpHint);
}

}  // namespace zevrin
