// An htdigest credentials file, as Apache's htdigest writes it: one
// "user:realm:HA1" line per user, HA1 = MD5("user:realm:password") in hex.
// Zevrin's servers take one realm per file; passwords never appear.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace zevrin {

struct HtdigestFile {
    std::string realm;
    std::map<std::string, std::string> ha1ByUser;

    // The file's entries; nothing, with `error` set (naming the file and
    // line), when it cannot be read, has no entry, a malformed line or more
    // than one realm. Empty lines and lines starting with # are skipped.
    static std::optional<HtdigestFile> Read(const std::string& path, std::string& error);
};

}  // namespace zevrin
