// What the gateway tells about its devices: Prometheus text for /metrics
// and JSON for /api/devices, from one snapshot of every device.
#pragma once

#include <string>
#include <vector>

#include "gateway_device.h"

namespace zevrin::gateway {

// Prometheus text exposition format 0.0.4.
std::string MetricsText(const std::vector<DeviceSnapshot>& devices);
// {"devices":[{name, address, transport, state, down_reason, video{codec,width,height,frame_rate},
// audio{codec,sample_rate,channels}, video_frames, reconnects, serving, clients{rtsp,whep},
// recording{file,bytes,error}, push{url,connected,bytes,error}}]}
std::string DevicesJson(const std::vector<DeviceSnapshot>& devices);

}  // namespace zevrin::gateway
