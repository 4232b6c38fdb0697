// Over TCP the stream receiver passes on only pictures of the sizes it has a
// start picture for (1920x1080, 1280x720, 720x576, 352x288): a device set to
// any other size streams, yet nothing reaches the program. zevrin-cli and
// zevrin-gateway read the device's size when its stream starts and say so,
// with the way out (UDP passes every size).
#pragma once

#include <cstdint>
#include <string>

#include "zevrin/netsdk.h"

namespace zevrin {

inline constexpr int kTcpPictureSizeTimeoutMs = 1000;

// True when the TCP receiver passes on pictures of width x height.
bool TcpPassesPictureSize(int32_t width, int32_t height);

// The problem for a picture of width x height over TCP, ending in
// `udpHint` (how this program is told to use UDP); empty when the size passes.
std::string TcpPictureSizeProblem(int32_t width, int32_t height, const std::string& udpHint);

// Reads the device's video encoder settings through `session` (waiting at
// most about 3 x kTcpPictureSizeTimeoutMs) and gives TcpPictureSizeProblem's
// verdict; empty when the size passes or the read failed (nothing is known).
std::string TcpPictureSizeProblem(NetSession* session, const std::string& udpHint);

}  // namespace zevrin
