/*
 * Parses the control connection's text protocol and formats its replies. A request header is a
 * "<COMMAND> HDMI/1.0" line followed by NAME:value lines, with four numeric fields checked against
 * their ranges. A body is KEY=value lines. All parsing shares ForEachLine, which accepts both LF
 * and CR LF line ends.
 */
#include "request.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace zevrin::device {
namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The whole string must be one decimal number inside [min, max]. For example, "12x" fails, and
// "70000" fails for RPORT. strtoll still lets a leading sign through.
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t& out) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE || v < min || v > max) return false;
    out = v;
    return true;
}

// Splits text into lines at LF, dropping a CR before it.
template <typename F>
void ForEachLine(const std::string& text, F&& f) {
    size_t pos = 0;
    // Using <= lets text ending in a newline yield a final empty line. "A\r\nB\n" gives "A", "B"
    // and "".
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = (nl == std::string::npos) ? text.size() : nl;
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        f(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
}

}  // namespace

std::optional<RequestHeader> ParseRequestHeader(const std::string& text, std::string& error) {
    RequestHeader header;
    bool first = true;
    bool ok = true;
    ForEachLine(text, [&](const std::string& line) {
        if (!ok) return;
        // The command is everything before the first space, and the rest, trimmed, must equal
        // "HDMI/1.0". "GET_VIDEOENC HDMI/1.0" gives "GET_VIDEOENC". A leading space leaves the
        // command empty.
        if (first) {
            first = false;
            size_t blank = line.find(' ');
            if (blank == std::string::npos || Trim(line.substr(blank + 1)) != "HDMI/1.0") {
                error = "request line is not \"<COMMAND> HDMI/1.0\"";
                ok = false;
                return;
            }
            header.command = line.substr(0, blank);
            if (header.command.empty()) {
                error = "empty command";
                ok = false;
            }
            return;
        }
        // Blank lines, including the trailing one from ForEachLine, are skipped.
        if (line.empty()) return;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = "header line without ':'";
            ok = false;
            return;
        }
        // Names match case-insensitively. A repeated name overwrites the earlier value.
        std::string name = Upper(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        int64_t n = 0;
        if (name == "CONTENT-LENGTH") {
            if (!ParseNumber(value, 0, std::numeric_limits<int32_t>::max(), n)) {
                error = "bad CONTENT-LENGTH";
                ok = false;
                return;
            }
            header.contentLength = n;
        } else if (name == "TRANSPORT") {
            if (!ParseNumber(value, 0, 1, n)) {
                error = "bad TRANSPORT";
                ok = false;
                return;
            }
            header.transport = static_cast<int>(n);
        } else if (name == "RPORT") {
            if (!ParseNumber(value, 1, 65535, n)) {
                error = "bad RPORT";
                ok = false;
                return;
            }
            header.rport = static_cast<int>(n);
        } else if (name == "STREAM") {
            if (!ParseNumber(value, 0, 15, n)) {
                error = "bad STREAM";
                ok = false;
                return;
            }
            header.stream = static_cast<int>(n);
        }
        // Other header lines (AUTHORIZATION) carry nothing the device checks.
    });
    if (first && ok) {
        error = "empty request";
        ok = false;
    }
    if (!ok) return std::nullopt;
    return header;
}

KeyValues ParseKeyValues(const std::string& body) {
    KeyValues values;
    ForEachLine(body, [&](const std::string& line) {
        // Splits at the first '=', so a value may itself contain '='. Lines with no key are
        // skipped.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return;
        std::string key = Trim(line.substr(0, eq));
        if (key.empty()) return;
        values.emplace(key, Trim(line.substr(eq + 1)));
    });
    return values;
}

// CONTENT-LENGTH counts the body bytes. FormatReply("200 OK", "A=1") gives "HDMI/1.0 200
// OK\r\nCONTENT-LENGTH:3\r\n\r\nA=1".
std::string FormatReply(const std::string& status, const std::string& body) {
    return "HDMI/1.0 " + status + "\r\nCONTENT-LENGTH:" + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace zevrin::device
