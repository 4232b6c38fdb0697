// The viewer's switchable features and output folders: one table each, read
// by the command line, the window menu and the remembered settings alike.
// A new checkable feature is one more row (and its folder one more row).
#pragma once

#include <QStandardPaths>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

// Checkable entries of the window menu.
enum class Switch : std::size_t { Sound, Statistics, Record };

struct SwitchInfo {
    Switch id;
    const char* flag;        // command-line option that turns it on
    const char* settingKey;  // remembered between runs under this key; null: not remembered
    const char* menuText;
    const char* shortcut;  // a key sequence as QKeySequence reads it, or null
    const char* help;      // for --help
};

inline constexpr SwitchInfo kSwitches[] = {
    {Switch::Sound, "--audio", "sound", "Play &sound", nullptr, "play the device's sound"},
    {Switch::Statistics, "--stats", "statistics", "S&tatistics", nullptr, "show the statistics window"},
    // Not remembered: a recording should never start by itself at the next run.
    {Switch::Record, "--record", nullptr, "Rec&ord", "Ctrl+R", "record the stream with sound to MP4"},
};

// Folders the viewer saves into.
enum class Folder : std::size_t { Snapshots, Recordings };

struct FolderInfo {
    Folder id;
    const char* flag;  // command-line option naming the folder
    QStandardPaths::StandardLocation standard;
    const char* help;
};

inline constexpr FolderInfo kFolders[] = {
    {Folder::Snapshots, "--snapshot-dir", QStandardPaths::PicturesLocation,
     "snapshots go to DIR (default: the Pictures folder)"},
    {Folder::Recordings, "--record-dir", QStandardPaths::MoviesLocation,
     "recordings go to DIR (default: the Videos folder)"},
};

inline constexpr std::size_t kSwitchCount = std::size(kSwitches);
inline constexpr std::size_t kFolderCount = std::size(kFolders);

// What the command line asks for; unset switches follow the remembered
// settings, unset folders the standard ones.
struct ViewerOptions {
    std::array<std::optional<bool>, kSwitchCount> switches{};
    std::array<std::string, kFolderCount> folders{};
    bool udp = false;  // receive the stream over UDP instead of TCP

    std::optional<bool>& operator[](Switch s) { return switches[static_cast<std::size_t>(s)]; }
    const std::optional<bool>& operator[](Switch s) const { return switches[static_cast<std::size_t>(s)]; }
    const std::string& FolderOf(Folder f) const { return folders[static_cast<std::size_t>(f)]; }
};

// The tables are indexed by their enums.
constexpr bool TablesFollowTheirEnums()
{
    for (std::size_t i = 0; i < kSwitchCount; ++i)
        if (static_cast<std::size_t>(kSwitches[i].id) != i)
            return false;
    for (std::size_t i = 0; i < kFolderCount; ++i)
        if (static_cast<std::size_t>(kFolders[i].id) != i)
            return false;
    return true;
}
static_assert(TablesFollowTheirEnums());
