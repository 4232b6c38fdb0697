/*
 * Names new recording segments and deletes old ones. NewSegmentPath builds the file path from the
 * UTC time, creating the device and day folders and adding a number suffix when the name is
 * already taken. PruneRecordings collects the .mp4 files two levels below dir and sorts them
 * oldest first. It then deletes them in that order until neither the age limit nor the size limit
 * applies, skipping files still being written.
 */
#include "recording_store.h"

#include <algorithm>
#include <ctime>
#include <system_error>

namespace zevrin::gateway {
namespace fs = std::filesystem;

std::string NewSegmentPath(const fs::path& dir, const std::string& device, std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char day[16];
    char time[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
    std::strftime(time, sizeof time, "%H-%M-%S", &utc);
    const fs::path folder = dir / device / day;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    fs::path file = folder / (std::string(time) + ".mp4");
    // If 12-00-05.mp4 exists, the next tries are 12-00-05-2.mp4, then 12-00-05-3.mp4.
    for (int n = 2; fs::exists(file, ignored); ++n)
        file = folder / (std::string(time) + "-" + std::to_string(n) + ".mp4");
    return file.string();
}

PruneResult PruneRecordings(const fs::path& dir, std::chrono::seconds keep, uint64_t keepBytes,
                            const std::set<std::string>& inUse, std::chrono::system_clock::time_point now) {
    struct Segment {
        fs::path path;
        fs::file_time_type written;
        uint64_t bytes;
    };
    std::vector<Segment> segments;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Depth 2 is DEVICE/DAY/file; any other file counts neither toward the total nor for
        // deletion.
        if (it.depth() != 2 || !it->is_regular_file(error) || it->path().extension() != ".mp4") continue;
        std::error_code e;
        const auto written = it->last_write_time(e);
        const auto bytes = it->file_size(e);
        // A file whose time or size cannot be read is left out entirely.
        if (!e) segments.push_back({it->path(), written, bytes});
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment& a, const Segment& b) { return a.written < b.written; });
    uint64_t total = 0;
    for (const Segment& s : segments) total += s.bytes;
    // Moves `now` onto the file clock by its offset from the system clock, so a `now` one hour
    // ahead also moves the age cut-off one hour ahead.
    const auto fileNow = fs::file_time_type::clock::now() + (now - std::chrono::system_clock::now());
    PruneResult result;
    for (const Segment& s : segments) {
        // A file in use is kept but its bytes still count, so newer files may go instead to bring
        // the total under keepBytes.
        if (inUse.count(s.path.string()) != 0) continue;
        const bool tooOld = keep.count() > 0 && s.written < fileNow - keep;
        const bool tooMuch = keepBytes > 0 && total > keepBytes;
        if (!tooOld && !tooMuch) break;  // oldest first: the rest are newer
        std::error_code e;
        // A file that cannot be removed stays counted in the total.
        if (!fs::remove(s.path, e)) continue;
        total -= s.bytes;
        result.deleted.push_back(s.path.string());
        // Only the day folder is removed when it is empty; the device folder stays.
        if (fs::is_empty(s.path.parent_path(), e)) fs::remove(s.path.parent_path(), e);
    }
    result.keptBytes = total;
    return result;
}

}  // namespace zevrin::gateway
