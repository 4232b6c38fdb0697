// Where the gateway's recordings live and how long they stay:
// DIR/DEVICE/YYYY-MM-DD/HH-MM-SS.mp4 (UTC, the time the file opened), and
// the oldest files deleted first once they are older than `keep` or the
// whole folder holds more than `keepBytes`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zevrin::gateway {

// The name of a segment of `device` opened at `when`; makes its folders.
// A second file in the same second gets "-2", "-3", ...
std::string NewSegmentPath(const std::filesystem::path& dir, const std::string& device,
                           std::chrono::system_clock::time_point when);

struct PruneResult {
    std::vector<std::string> deleted;
    uint64_t keptBytes = 0;
};

// Deletes the oldest segments (by modification time) of every device under
// `dir` while they are older than `keep` (0: no limit) or the segments add
// up to more than `keepBytes` (0: no limit). Files in `inUse` stay. Empty
// day folders go too.
PruneResult PruneRecordings(const std::filesystem::path& dir, std::chrono::seconds keep, uint64_t keepBytes,
                            const std::set<std::string>& inUse, std::chrono::system_clock::time_point now);

}  // namespace zevrin::gateway
