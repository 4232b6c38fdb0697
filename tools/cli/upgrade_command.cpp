// upgrade FILE: sends a firmware image and shows the progress the library
// reports, then the device's verdict.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "commands.h"

namespace zevrin::cli {
namespace {

// Shared between the library's callback thread and the waiting loop in RunUpgrade; every field is
// read or written only under mutex, and changed is signalled after each event.
struct UpgradeState {
    std::mutex mutex;
    std::condition_variable changed;
    // Stays -1 until the first progress event arrives; DrawBar shows it as 0 %.
    int percent = -1;
    bool sent = false;
    int verdict = 0;  // NETSDK_EVENT_UPGRADE_OK or _FAIL once known
};

// Runs on the library's thread; it wakes the waiter after any event, and the waiter redraws only
// if something it shows has changed.
void OnUpgradeEvent(NetSession*, int32_t event, void* data, void* userData) {
    auto* state = static_cast<UpgradeState*>(userData);
    std::lock_guard lock(state->mutex);
    if (event == NETSDK_EVENT_UPGRADE_PROGRESS && data != nullptr) {
        state->percent = *static_cast<int32_t*>(data);
    } else if (event == NETSDK_EVENT_UPGRADE_SENT) {
        state->sent = true;
    } else if (event == NETSDK_EVENT_UPGRADE_OK || event == NETSDK_EVENT_UPGRADE_FAIL) {
        state->verdict = event;
    }
    state->changed.notify_all();
}

void DrawBar(int percent, bool sent) {
    constexpr int kWidth = 40;
    // Only whole characters are filled: 55 % fills 55 * 40 / 100 = 22 of the 40 places and leaves
    // 18 dots.
    const int filled = percent < 0 ? 0 : percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    // The leading carriage return redraws the same terminal line each time; the newline comes only
    // after the verdict.
    std::printf("\rupload [%s] %3d%%%s", bar.c_str(), percent < 0 ? 0 : percent,
                sent ? "  waiting for the device" : "");
    std::fflush(stdout);
}

}  // namespace

int RunUpgrade(const CommandContext& c) {
    if (c.args.size() != 1) return UsageError("upgrade needs one FILE", "upgrade");
    const std::string& path = c.args[0];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return DeviceError("upgrade: " + path + " is not a file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return DeviceError("upgrade: cannot read the size of " + path);
    // This is checked before any session is opened, so an over-long path fails without contacting
    // the device.
    if (path.size() > 127) return DeviceError("upgrade: the path is longer than 127 bytes; use a shorter one");

    UpgradeState state;
    int verdict = 0;
    {
        DeviceSession session(c.global, OnUpgradeEvent, &state);
        if (HDMI_NETSDK_Upgrade(session.get(), path.c_str()) != 0) {
            return DeviceError("upgrade: " + path + " could not be sent (larger than 2 GiB - 1?)");
        }
        std::printf("upgrading %s with %s (%llu bytes)\n", DeviceName(c.global).c_str(), path.c_str(),
                    static_cast<unsigned long long>(size));
        // The lock is declared after session, so it is released first when the block ends, and the
        // callback thread can still take the mutex while the session shuts down.
        std::unique_lock lock(state.mutex);
        // -2 matches no percent value, so the first pass always draws, even at the initial -1.
        int shown = -2;
        bool shownSent = false;
        while (state.verdict == 0) {
            if (state.percent != shown || state.sent != shownSent) {
                shown = state.percent;
                shownSent = state.sent;
                DrawBar(shown, shownSent);
            }
            // There is no predicate: a spurious wakeup just repeats the loop, which redraws only
            // on change and exits once a verdict is set.
            state.changed.wait(lock);
        }
        // The event that carries the verdict may follow progress that was never drawn, so the last
        // state is drawn once here.
        if (state.percent != shown || state.sent != shownSent) DrawBar(state.percent, state.sent);
        verdict = state.verdict;
    }  // Logout waits for the upgrade thread.
    std::printf("\n");
    // Any verdict other than UPGRADE_OK, including FAIL, ends in a device error.
    if (verdict != NETSDK_EVENT_UPGRADE_OK) {
        return DeviceError("upgrade failed: the device at " + DeviceName(c.global) +
                           " refused the image or could not be reached");
    }
    std::printf("upgrade accepted by the device\n");
    return kExitOk;
}

}  // namespace zevrin::cli
