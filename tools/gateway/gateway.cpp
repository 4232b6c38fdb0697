/*
 * Runs the gateway. start() opens the RTSP server, builds the HTTP API whose callbacks read the
 * running devices, then starts a GatewayDevice for each configured device, each with its own RTSP
 * path and WHEP entry under the device's name. devices_ maps names to running devices under
 * devicesMutex_, which it shares with the HTTP callbacks that take snapshots and look devices up.
 * reload() compares a new configuration against devices_ and stops and starts only what changed.
 * stop() tears down the devices before the HTTP and RTSP servers.
 */
#include "gateway.h"

#include <set>
#include <thread>

#include "event_log.h"
#include "recording_store.h"
#include "site_report.h"
#include "web_routes.h"
#include "webrtc_warmup.h"

namespace zevrin::gateway {

Gateway::Gateway(GatewayConfig config) : config_(std::move(config)) {}

Gateway::~Gateway() { stop(); }

bool Gateway::start(std::string& error) {
    RtspServerOptions rtsp;
    rtsp.host = config_.rtsp.host;
    rtsp.port = config_.rtsp.port;
    rtsp.htdigestFile = config_.users;
    // Connections in and out, and players turned away (503) before a device's stream is described.
    rtsp.onNotice = [](const std::string& text) { LogLine("rtsp: " + text); };
    // Started first because each device later adds its path to this server; a failure here returns
    // before anything else exists.
    rtsp_ = std::make_unique<RtspServer>(rtsp);
    if (!rtsp_->start(error)) {
        error = "rtsp: " + error;
        return false;
    }
    HttpApiOptions http;
    http.host = config_.http.host;
    http.port = config_.http.port;
    http.htdigestFile = config_.users;
    // The HTTP callbacks capture this and read devices_ only through snapshot() or under
    // devicesMutex_.
    http.metrics = [this] { return MetricsText(snapshot()); };
    http.devices = [this] { return DevicesJson(snapshot()); };
    http.other = [this](const HttpRequest& request) { return WebRoute(whep_, request); };
    // The running devices' addresses: a reload may change them meanwhile.
    settings_ = std::make_unique<DeviceSettingsRoutes>([this](const std::string& name) -> std::optional<DeviceConfig> {
        std::lock_guard lock(devicesMutex_);
        auto it = devices_.find(name);
        if (it == devices_.end()) return std::nullopt;
        return it->second->config();
    });
    // settings_ is built just above, so it already exists when any request reaches this route.
    http.deviceRoute = [this](const HttpRequest& request) { return settings_->handle(request); };
    WarmUpWebrtc();
    http_ = std::make_unique<HttpApi>(http);
    if (!http_->start(error)) {
        error = "http: " + error;
        // The RTSP server is already listening, so it is stopped and a failed start leaves no
        // server running.
        rtsp_->stop();
        return false;
    }
    LogLine("rtsp listening on " + config_.rtsp.host + ":" + std::to_string(rtsp_->port()) +
            (config_.users.empty() ? " (no authentication)" : " (digest authentication)"));
    LogLine("http listening on " + config_.http.host + ":" + std::to_string(http_->port()));
    // A device that fails to start yields null and is left out of devices_. The lock is taken per
    // device rather than across startDevice, so HTTP callbacks are not held up while a device logs
    // in.
    for (const auto& [name, device] : config_.devices) {
        auto running = startDevice(device);
        std::lock_guard lock(devicesMutex_);
        if (running) devices_[name] = std::move(running);
    }
    return true;
}

std::unique_ptr<GatewayDevice> Gateway::startDevice(const DeviceConfig& device) {
    std::string error;
    // The path is named after the device, so device cam1 is served at /cam1; if addPath fails, the
    // error is logged and the device left out.
    auto path = rtsp_->addPath(
        "/" + device.name, TimestampUnit::Detect,
        [name = device.name](const std::string& text) { LogLine(name + ": " + text); }, error);
    if (!path) {
        LogLine(device.name + ": error: " + error);
        return nullptr;
    }
    auto running = std::make_unique<GatewayDevice>(device, config_.recording, path);
    auto whep =
        std::make_shared<WhepPath>(device.name, device.transcodeH264,
                                   [name = device.name](const std::string& text) { LogLine(name + ": " + text); });
    running->setWhep(whep);
    // The WHEP entry is shared: the device feeds it frames, and whep_ serves browsers under the
    // same name.
    whep_.add(device.name, whep);
    if (!running->start(error)) {
        LogLine(device.name + ": error: " + error);
        // Undoes both registrations, so a device that failed leaves no path or WHEP entry that
        // would never get a stream.
        rtsp_->removePath("/" + device.name);
        whep_.remove(device.name);
        return nullptr;
    }
    LogLine(device.name + ": serving " + path->url());
    return running;
}

void Gateway::stopDevices(std::vector<std::unique_ptr<GatewayDevice>> devices) {
    std::vector<std::thread> stopping;
    for (auto& device : devices) {
        // Clients first: they must not wait for the device's stream to end.
        rtsp_->removePath("/" + device->config().name);
        whep_.remove(device->config().name);
        // Each thread gets a raw pointer. The unique_ptrs in devices stay alive until the joins
        // below, and the devices are destroyed only when the by-value vector goes out of scope at
        // return.
        stopping.emplace_back([d = device.get()] { d->stop(); });
    }
    for (auto& t : stopping) t.join();
    for (auto& device : devices) LogLine(device->config().name + ": stopped");
}

bool Gateway::SameRun(const DeviceConfig& a, const DeviceConfig& b, const RecordingConfig& ra,
                      const RecordingConfig& rb) {
    // Since a equals b, a.record is the same on both sides. The recording's keep limits are not
    // compared: they matter to pruning, not to a running recorder.
    if (!(a == b)) return false;
    return !a.record || (ra.dir == rb.dir && ra.segment == rb.segment);
}

void Gateway::reload(const GatewayConfig& next) {
    if (!(next.rtsp == config_.rtsp) || !(next.http == config_.http) || next.users != config_.users) {
        LogLine("reload: the listen addresses and users take effect at the next start");
    }
    std::vector<std::unique_ptr<GatewayDevice>> going;
    std::vector<DeviceConfig> coming;
    {
        std::lock_guard lock(devicesMutex_);
        // A device is stopped when its name is gone or its run differs. A changed device is
        // stopped here and, no longer in devices_, restarted below among coming. For example,
        // running A, B, C with next holding A unchanged, B changed and D gives going B, C and
        // coming B, D, logged as 2 started, 2 stopped, 1 unchanged.
        for (auto it = devices_.begin(); it != devices_.end();) {
            auto found = next.devices.find(it->first);
            if (found == next.devices.end() ||
                !SameRun(it->second->config(), found->second, config_.recording, next.recording)) {
                going.push_back(std::move(it->second));
                it = devices_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [name, device] : next.devices) {
            if (devices_.count(name) == 0) coming.push_back(device);
        }
    }
    const size_t removed = going.size();
    // Runs outside devicesMutex_, because stopping takes seconds and HTTP callbacks keep reading
    // devices_ meanwhile.
    stopDevices(std::move(going));
    // The old recording settings are kept for the log line's comparison, and the listen fields are
    // kept because config_ is overwritten whole next.
    const RecordingConfig keptRecording = config_.recording;
    const ListenAddress rtsp = config_.rtsp;
    const ListenAddress http = config_.http;
    const std::string users = config_.users;
    config_ = next;
    // What the servers listen with stays until a restart.
    config_.rtsp = rtsp;
    config_.http = http;
    config_.users = users;
    for (const DeviceConfig& device : coming) {
        auto running = startDevice(device);
        std::lock_guard lock(devicesMutex_);
        if (running) devices_[device.name] = std::move(running);
    }
    LogLine("reloaded " + next.file + ": " + std::to_string(coming.size()) + " device(s) started, " +
            std::to_string(removed) + " stopped, " + std::to_string(next.devices.size() - coming.size()) +
            " unchanged" + (keptRecording == next.recording ? "" : "; recording settings changed"));
}

void Gateway::pruneRecordings() {
    const RecordingConfig& r = config_.recording;
    // Both limits at zero means no retention is configured.
    if (r.keep.count() == 0 && r.keepBytes == 0) return;
    std::set<std::string> inUse;
    bool recording = false;
    for (const DeviceSnapshot& d : snapshot()) {
        recording = recording || d.recording;
        if (!d.recordingFile.empty()) inUse.insert(d.recordingFile);
    }
    // If nothing records, nothing is pruned. Files that devices are recording right now are passed
    // as inUse, so their current segments are spared.
    if (!recording) return;
    const PruneResult result = PruneRecordings(r.dir, r.keep, r.keepBytes, inUse, std::chrono::system_clock::now());
    for (const std::string& file : result.deleted) LogLine("recordings: deleted " + file + " (retention)");
}

void Gateway::stop() {
    std::vector<std::unique_ptr<GatewayDevice>> going;
    {
        std::lock_guard lock(devicesMutex_);
        for (auto& [name, device] : devices_) going.push_back(std::move(device));
        devices_.clear();
    }
    // rtsp_ is set only once start() got that far; without it, no device was ever started. Devices
    // go first, then the HTTP API, then the RTSP server.
    if (rtsp_) stopDevices(std::move(going));
    if (http_) http_->stop();
    if (rtsp_) rtsp_->stop();
}

// Returns 0 until start() has created the server.
int Gateway::rtspPort() const { return rtsp_ ? rtsp_->port() : 0; }
int Gateway::httpPort() const { return http_ ? http_->port() : 0; }

// Copies each device's snapshot under the lock, so callers get a list that cannot change
// underneath them.
std::vector<DeviceSnapshot> Gateway::snapshot() const {
    std::lock_guard lock(devicesMutex_);
    std::vector<DeviceSnapshot> list;
    for (const auto& [name, device] : devices_) list.push_back(device->snapshot());
    return list;
}

}  // namespace zevrin::gateway
