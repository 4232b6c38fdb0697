// A server URL as the gateway shows it (log, /api/devices): a password in
// its user part and the values of secret query keys (passphrase, password,
// key) are replaced by "***".
#pragma once

#include <string>

namespace zevrin::gateway {

std::string RedactedUrl(const std::string& url);
// `text` with every occurrence of `url` replaced by RedactedUrl(url).
std::string WithRedactedUrl(std::string text, const std::string& url);

}  // namespace zevrin::gateway
