/*
 * Parses an htdigest file line by line into one realm and a map from user to HA1. It stops at the
 * first bad line with an error naming the path and line number. A later line for the same user
 * replaces that user's earlier HA1.
 */
#include "relay/htdigest.h"

#include <cctype>
#include <fstream>

namespace zevrin {
namespace {

bool IsHexDigest(const std::string& text) {
    // An MD5 digest in hex is exactly 32 digits, in either case.
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

std::optional<HtdigestFile> HtdigestFile::Read(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    HtdigestFile file;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t first = line.find(':');
        // Only two colons are looked for, so any further colon stays in the HA1 and fails the hex
        // check; "ann:cam:<32 hex>" splits as ann / cam / digest.
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // An empty user (a leading colon) is refused here; an empty realm is caught below.
        if (second == std::string::npos || first == 0) {
            error = where + "not a user:realm:HA1 line";
            return std::nullopt;
        }
        const std::string user = line.substr(0, first);
        const std::string realm = line.substr(first + 1, second - first - 1);
        const std::string ha1 = line.substr(second + 1);
        if (realm.empty()) {
            error = where + "the realm of '" + user + "' is empty";
            return std::nullopt;
        }
        if (!IsHexDigest(ha1)) {
            error = where + "the HA1 of '" + user + "' is not 32 hexadecimal digits";
            return std::nullopt;
        }
        if (!file.realm.empty() && realm != file.realm) {
            error = where + "realm '" + realm + "' differs from '" + file.realm + "' (one realm per file)";
            return std::nullopt;
        }
        file.realm = realm;
        file.ha1ByUser[user] = ha1;
    }
    if (file.ha1ByUser.empty()) {
        error = path + ": no user in the file";
        return std::nullopt;
    }
    return file;
}

}  // namespace zevrin
