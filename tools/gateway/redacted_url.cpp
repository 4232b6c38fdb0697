#include "redacted_url.h"

#include <array>

namespace zevrin::gateway {

std::string RedactedUrl(const std::string& url) {
    std::string out = url;
    // scheme://user:password@host...
    const size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const size_t authority = scheme + 3;
        const size_t end = out.find_first_of("/?#", authority);
        const size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
        if (at != std::string::npos && at > authority) {
            const size_t colon = out.find(':', authority);
            if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    const size_t query = out.find('?');
    if (query == std::string::npos) return out;
    constexpr std::array<const char*, 3> kSecretKeys = {"passphrase=", "password=", "key="};
    for (size_t at = query; at != std::string::npos && at < out.size(); at = out.find_first_of("&", at + 1)) {
        const size_t start = at + 1;
        for (const char* key : kSecretKeys) {
            const std::string k = key;
            if (out.compare(start, k.size(), k) != 0) continue;
            const size_t valueEnd = out.find_first_of("&#", start + k.size());
            out.replace(start + k.size(), (valueEnd == std::string::npos ? out.size() : valueEnd) - start - k.size(),
                        "***");
        }
    }
    return out;
}

std::string WithRedactedUrl(std::string text, const std::string& url) {
    if (url.empty()) return text;
    const std::string shown = RedactedUrl(url);
    for (size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + shown.size())) {
        text.replace(at, url.size(), shown);
    }
    return text;
}

}  // namespace zevrin::gateway
