// How a device's sound reaches a browser: G.711 at 8 kHz mono as PCMU/PCMA
// when the browser offers it, anything else decoded and sent as Opus.
#pragma once

#include <string>

#include "mux/stream_format.h"
#include "whep_offer.h"

namespace zevrin::gateway {

struct WhepAudio {
    // A pipeline branch from an appsrc named "audio" to webrtcbin "webrtc";
    // empty: no sound (none from the device, or none the offer takes).
    std::string branch;
    std::string summary;  // e.g. "AAC as Opus"; "none" without sound
};

WhepAudio ChooseWhepAudio(const StreamFormat& device, const WhepOffer& offer);

}  // namespace zevrin::gateway
