/*
 * Serves /api/devices/NAME/config (GET reads, PUT changes) and /api/devices/NAME/reset (POST) for
 * the devices find_ knows. handle checks path, method and body before contacting the device, then
 * takes a per-device timed lock so one request at a time talks to a device, opens a ControlSession
 * that logs in for that request only, and performs the read, change or reset. A change rewrites
 * whole encoder records and ends with a fresh read, so the reply shows what the device now
 * reports. Device failures become 503 or 502 depending on whether the device can be reached at
 * all.
 */
#include "device_settings_routes.h"

#include <chrono>
#include <cstdio>

#include "device_settings_json.h"
#include "event_log.h"
#include "tools/common/device_reachability.h"

namespace zevrin::gateway {
namespace {

constexpr const char* kPrefix = "/api/devices/";

HttpReply Json(unsigned status, const nlohmann::ordered_json& body) {
    HttpReply r;
    r.status = status;
    r.contentType = "application/json";
    // Invalid UTF-8, for example in strings read from the device, is replaced instead of making
    // dump throw.
    r.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return r;
}

HttpReply Error(unsigned status, const std::string& error, const std::string& field = {}) {
    nlohmann::ordered_json body = {{"error", error}};
    // The field key appears only when the refusal names a field.
    if (!field.empty()) body["field"] = field;
    return Json(status, body);
}

// The library started and one session on the device, for one request.
class ControlSession {
public:
    explicit ControlSession(const DeviceConfig& device) : device_(device) {
        // started_ records whether this Init call started the library, so only this session calls
        // Exit.
        started_ = HDMI_NETSDK_Init() == NETSDK_INIT_STARTED;
        NetLoginInfo login{};
        // snprintf cuts the host to the fixed buffer and always terminates it.
        std::snprintf(login.address, sizeof login.address, "%s", device.host.c_str());
        login.port = device.port;
        session_ = HDMI_NETSDK_Login(&login, nullptr, nullptr);
    }
    ~ControlSession() {
        HDMI_NETSDK_Logout(session_);
        if (started_) HDMI_NETSDK_Exit();
    }
    ControlSession(const ControlSession&) = delete;
    ControlSession& operator=(const ControlSession&) = delete;
    NetSession* get() const { return session_; }

    // The reply to a failed exchange: 503 when the device cannot be reached
    // at all, else 502 with the command it refused or did not answer.
    HttpReply failure(const char* command) const {
        const std::string unreachable = DeviceUnreachableReason(device_.host, device_.port, 1000);
        if (!unreachable.empty()) return Error(503, "the device cannot be reached: " + unreachable);
        return Error(502, "the device at " + device_.host + ":" + std::to_string(device_.port) + " refused " + command +
                              " or did not answer in time");
    }

private:
    DeviceConfig device_;
    bool started_ = false;
    NetSession* session_ = nullptr;
};

// Reads every record; the failed command's name when one fails.
const char* ReadAll(ControlSession& session, int timeoutMs, DeviceSettings& s) {
    // The reads run in table order; the first failure stops the loop and its command name is
    // returned, leaving later records zeroed.
    const struct {
        int32_t code;
        const char* command;
        void* record;
    } reads[] = {
        {NETSDK_CFG_GET_VIDEOENC, "GET_VIDEOENC", &s.video},
        {NETSDK_CFG_GET_AUDIOENC, "GET_AUDIOENC", &s.audio},
        {NETSDK_CFG_GET_VIDEOSRC, "GET_VIDEOSRC", &s.videoInput},
        {NETSDK_CFG_GET_AUDIOSRC, "GET_AUDIOSRC", &s.audioInput},
        {NETSDK_CFG_GET_SYSINFO, "GET_SYSINFO", &s.system},
    };
    for (const auto& r : reads) {
        if (HDMI_NETSDK_GetConfig(session.get(), r.code, r.record, 0, timeoutMs) != NETSDK_OK) return r.command;
    }
    return nullptr;
}

HttpReply Settings(ControlSession& session, int timeoutMs) {
    DeviceSettings settings;
    if (const char* failed = ReadAll(session, timeoutMs, settings)) return session.failure(failed);
    return Json(200, SettingsJson(settings));
}

HttpReply Change(ControlSession& session, int timeoutMs, const SettingsChange& change) {
    // The device takes whole records: read, change, write back.
    DeviceSettings before;
    // All five records are read even though only the encoder records are written, so a session
    // that cannot read fails before any write.
    if (const char* failed = ReadAll(session, timeoutMs, before)) return session.failure(failed);
    ApplySettingsChange(change, before.video, before.audio);
    // Only sections with changes are written, video first; if the audio write fails, the video
    // write has already been sent.
    if (!change.video.empty() &&
        HDMI_NETSDK_SetConfig(session.get(), NETSDK_CFG_SET_VIDEOENC, &before.video, 0, timeoutMs) != NETSDK_OK) {
        return session.failure("SET_VIDEOENC");
    }
    if (!change.audio.empty() &&
        HDMI_NETSDK_SetConfig(session.get(), NETSDK_CFG_SET_AUDIOENC, &before.audio, 0, timeoutMs) != NETSDK_OK) {
        return session.failure("SET_AUDIOENC");
    }
    // The reply comes from a fresh read, not from the values just sent.
    return Settings(session, timeoutMs);
}

}  // namespace

DeviceSettingsRoutes::DeviceSettingsRoutes(FindDevice find, int timeoutMs)
    : find_(std::move(find)), timeoutMs_(timeoutMs) {}

// rfind with position 0 only matches at the start, so this is a starts-with test.
bool DeviceSettingsRoutes::Handles(const std::string& path) { return path.rfind(kPrefix, 0) == 0; }

std::shared_ptr<std::timed_mutex> DeviceSettingsRoutes::lockOf(const std::string& name) {
    std::lock_guard lock(mutex_);
    // A device's mutex is created on first use under mutex_; the shared_ptr keeps it alive while a
    // request holds it.
    auto& m = deviceLocks_[name];
    if (!m) m = std::make_shared<std::timed_mutex>();
    return m;
}

HttpReply DeviceSettingsRoutes::handle(const HttpRequest& request) {
    // NAME/config or NAME/reset after the prefix.
    const std::string rest = Handles(request.path) ? request.path.substr(std::string(kPrefix).size()) : "";
    const size_t slash = rest.find('/');
    // A slash at position 0 means an empty device name.
    if (slash == std::string::npos || slash == 0) return Error(404, "not found");
    const std::string name = rest.substr(0, slash);
    const std::string what = rest.substr(slash + 1);
    // what must be exactly config or reset, so a path like NAME/config/x is also 404.
    if (what != "config" && what != "reset") return Error(404, "not found: use /api/devices/NAME/config or /reset");
    const auto device = find_(name);
    if (!device) return Error(404, "no device named " + name);

    // change is only set for a valid PUT; a GET leaves it empty, which later selects a plain read.
    std::optional<SettingsChange> change;
    if (what == "config") {
        if (request.method == "PUT") {
            SettingsRefusal refusal;
            change = ParseSettingsChange(request.body, refusal);
            if (!change) return Error(400, refusal.error, refusal.field);
        } else if (request.method != "GET") {
            return Error(405, "GET reads the settings, PUT changes them");
        }
    } else if (request.method != "POST") {
        return Error(405, "POST resets the device");
    }

    // A request normally takes milliseconds; behind one that waits for a silent
    // device, later ones give up instead of filling every worker.
    const auto deviceLock = lockOf(name);
    // Waits up to five seconds for the device's lock.
    std::unique_lock lock(*deviceLock, std::chrono::seconds(5));
    if (!lock.owns_lock()) return Error(503, "the device is still busy with another settings request");
    // The session is opened only after the lock is held, so a device sees one login at a time from
    // these routes.
    ControlSession session(*device);
    if (what == "reset") {
        if (HDMI_NETSDK_Reset(session.get()) != NETSDK_OK) return session.failure("SYSTEM_RESET");
        LogLine(name + ": device reset (settings API)");
        return Json(200, {{"reset", true}});
    }
    if (!change) return Settings(session, timeoutMs_);
    std::string fields;
    // Builds the log text, for example "video.bitrate=2000, audio.enable=0", before the change
    // runs, so it is logged whether or not the change succeeds.
    for (const auto* list : {&change->video, &change->audio}) {
        for (const FieldChange& c : *list) {
            fields += std::string(fields.empty() ? "" : ", ") + (list == &change->video ? "video." : "audio.") + c.key +
                      "=" + std::to_string(c.value);
        }
    }
    HttpReply reply = Change(session, timeoutMs_, *change);
    LogLine(name + (reply.status == 200 ? ": settings changed (settings API): " : ": settings not changed: ") + fields);
    return reply;
}

}  // namespace zevrin::gateway
