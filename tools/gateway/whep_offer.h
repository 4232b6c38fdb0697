// What a browser's WHEP offer allows: the payload type and profile of its
// H.264 (packetization mode 1), and its Opus and G.711 sound formats. The session's
// payloader is set to exactly these, since webrtcbin cannot answer an
// offered m-line that no transceiver matches.
#pragma once

#include <string>

namespace zevrin::gateway {

struct WhepOffer {
    int h264Payload = -1;        // -1: the offer takes no H.264 video
    std::string profileLevelId;  // as offered (hex), may be empty
    bool audio = false;          // the offer has an audio m-line
    int opusPayload = -1;        // its formats, -1 when not offered
    int pcmuPayload = -1;
    int pcmaPayload = -1;
    std::string error;  // why the offer cannot be answered
};

WhepOffer ParseWhepOffer(const std::string& sdp);

}  // namespace zevrin::gateway
