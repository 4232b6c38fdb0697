// Readies WebRTC before the first browser comes: the DTLS certificate that
// every session shares takes seconds to generate, so it is made at start.
#pragma once

namespace zevrin::gateway {

// Logs how long it took, or which GStreamer elements are missing (then
// WHEP offers fail with that reason).
void WarmUpWebrtc();

}  // namespace zevrin::gateway
