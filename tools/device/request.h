// One "HDMI/1.0" request as the device reads it from a control connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device_settings.h"

namespace zevrin::device {

struct RequestHeader {
    std::string command;        // e.g. "GET_VIDEOENC"
    int64_t contentLength = 0;  // body bytes that follow the header
    int transport = 0;          // PLAY: 0 TCP, 1 UDP
    int rport = -1;             // PLAY over UDP: the client's port
    int stream = 0;             // PLAY: stream number
};

// Parses the header text up to (not including) the empty line. Returns the
// header, or nothing with `error` set when it is malformed.
std::optional<RequestHeader> ParseRequestHeader(const std::string& text, std::string& error);

// Parses "KEY=value" lines separated by CR LF (LF alone is accepted). Lines
// without "=" are ignored; keys are kept as sent.
KeyValues ParseKeyValues(const std::string& body);

// Formats a complete reply: status line, CONTENT-LENGTH, empty line, body.
std::string FormatReply(const std::string& status, const std::string& body = {});

inline constexpr const char* kStatusOk = "200 OK";
inline constexpr const char* kStatusBadRequest = "400 Bad Request";
inline constexpr const char* kStatusForbidden = "403 Forbidden";
inline constexpr const char* kStatusNotImplemented = "501 Not Implemented";
inline constexpr const char* kStatusUnavailable = "503 Service Unavailable";

}  // namespace zevrin::device
