#include "site_report.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

namespace zevrin::gateway {
namespace {

// A label value with \, " and newlines escaped.
std::string Label(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

const char* VideoCodecOf(const StreamInfo& info) {
    return info.videoCodec == NETSDK_VIDEO_CODEC_HEVC ? "hevc" : "h264";
}

const char* AudioCodecOf(const StreamInfo& info) {
    if (info.sampleRate == 0) return "none";
    switch (info.audioCodec) {
        case NETSDK_AUDIO_CODEC_G711_ULAW:
            return "pcm_mulaw";
        case NETSDK_AUDIO_CODEC_G711_ALAW:
            return "pcm_alaw";
        case NETSDK_AUDIO_CODEC_AAC:
            return "aac";
        default:
            return "unknown";
    }
}

struct Family {
    const char* name;
    const char* type;
    const char* help;
};

void Header(std::ostringstream& out, const Family& f) {
    out << "# HELP " << f.name << ' ' << f.help << "\n# TYPE " << f.name << ' ' << f.type << '\n';
}

}  // namespace

std::string MetricsText(const std::vector<DeviceSnapshot>& devices) {
    std::ostringstream out;
    auto each = [&](const Family& f, auto value) {
        Header(out, f);
        for (const DeviceSnapshot& d : devices)
            out << f.name << "{device=\"" << Label(d.name) << "\"} " << value(d) << '\n';
    };
    each({"zevrin_device_up", "gauge", "1 while the device's stream flows"},
         [](const DeviceSnapshot& d) { return d.state == DeviceState::Streaming ? 1 : 0; });
    each({"zevrin_device_video_frames_total", "counter", "Video frames received from the device"},
         [](const DeviceSnapshot& d) { return d.videoFrames; });
    each({"zevrin_device_reconnects_total", "counter", "Streams started again after the first"},
         [](const DeviceSnapshot& d) { return d.reconnects; });
    Header(out, {"zevrin_clients", "gauge", "Clients of the device's stream by protocol"});
    for (const DeviceSnapshot& d : devices) {
        out << "zevrin_clients{device=\"" << Label(d.name) << "\",protocol=\"rtsp\"} " << d.rtspClients << '\n';
        out << "zevrin_clients{device=\"" << Label(d.name) << "\",protocol=\"whep\"} " << d.whepSessions << '\n';
    }
    Header(out, {"zevrin_recording_bytes_total", "counter", "Bytes written to the device's recordings"});
    for (const DeviceSnapshot& d : devices) {
        if (d.recording)
            out << "zevrin_recording_bytes_total{device=\"" << Label(d.name) << "\"} " << d.recordingBytes << '\n';
    }
    Header(out,
           {"zevrin_recording_error", "gauge", "1 while the device's recording cannot be written (e.g. a full disk)"});
    for (const DeviceSnapshot& d : devices) {
        if (d.recording)
            out << "zevrin_recording_error{device=\"" << Label(d.name) << "\"} " << (d.recordingError.empty() ? 0 : 1)
                << '\n';
    }
    Header(out, {"zevrin_push_bytes_total", "counter", "Bytes published to the device's push server"});
    for (const DeviceSnapshot& d : devices) {
        if (!d.push.empty())
            out << "zevrin_push_bytes_total{device=\"" << Label(d.name) << "\"} " << d.pushBytes << '\n';
    }
    return out.str();
}

std::string DevicesJson(const std::vector<DeviceSnapshot>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const DeviceSnapshot& d : devices) {
        nlohmann::json j;
        j["name"] = d.name;
        j["address"] = d.address;
        j["transport"] = d.transport;
        j["state"] = DeviceStateName(d.state);
        if (d.state == DeviceState::Down) j["down_reason"] = d.downReason;
        if (d.state == DeviceState::Unsupported) j["problem"] = d.problem;
        if (d.described) {
            j["video"] = {{"codec", VideoCodecOf(d.info)},
                          {"width", d.info.width},
                          {"height", d.info.height},
                          {"frame_rate", std::round(d.frameRate * 100) / 100}};
            j["audio"] = {
                {"codec", AudioCodecOf(d.info)},
                {"sample_rate", d.info.sampleRate},
                {"channels", d.info.sampleRate == 0 ? 0 : (d.info.channelMode == NETSDK_AUDIO_STEREO ? 2 : 1)}};
        } else {
            j["video"] = nullptr;
            j["audio"] = nullptr;
        }
        j["video_frames"] = d.videoFrames;
        j["reconnects"] = d.reconnects;
        j["serving"] = d.serving;
        j["clients"] = {{"rtsp", d.rtspClients}, {"whep", d.whepSessions}};
        if (d.recording) {
            j["recording"] = {
                {"file", d.recordingFile.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.recordingFile)},
                {"bytes", d.recordingBytes},
                {"error", d.recordingError.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.recordingError)}};
        } else {
            j["recording"] = nullptr;
        }
        if (!d.push.empty()) {
            j["push"] = {{"url", d.push},
                         {"connected", d.pushing},
                         {"bytes", d.pushBytes},
                         {"error", d.pushError.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.pushError)}};
        } else {
            j["push"] = nullptr;
        }
        list.push_back(std::move(j));
    }
    return nlohmann::json{{"devices", list}}.dump(2) + "\n";
}

}  // namespace zevrin::gateway
