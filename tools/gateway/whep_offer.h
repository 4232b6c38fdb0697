// What a browser's WHEP offer allows for the video it receives: the payload
// type and profile of its H.264 (packetization mode 1). The session's
// payloader is set to exactly these, since webrtcbin cannot answer an
// offered m-line that no transceiver matches.
#pragma once

#include <string>

namespace zevrin::gateway {

struct WhepOffer {
    int h264Payload = -1;        // -1: the offer takes no H.264 video
    std::string profileLevelId;  // as offered (hex), may be empty
    std::string error;           // why the offer cannot be answered
};

WhepOffer ParseWhepOffer(const std::string& sdp);

}  // namespace zevrin::gateway
