// The "HDMI/1.0" control exchange: request format, response framing, status
// test, value extraction and the common course of one command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device_client/socket_transport.h"

namespace zevrin {

inline constexpr int32_t kRequestBufferSize = 2048;
inline constexpr int32_t kCredentialBufferSize = 256;
inline constexpr size_t kTextFieldSize = 32;  // SystemInfo texts: 31 characters and a NUL
inline constexpr int32_t kCommandConnectTimeoutMs = 3000;
inline constexpr char kStatusOk[] = "HDMI/1.0 200 OK";

// Formats "<command> HDMI/1.0\r\nAUTHORIZATION: BASIC \r\nCONTENT-LENGTH:<n>\r\n\r\n"
// plus the body (may be null) and sends it with one SendWithTimeout.
// Returns the request length, or -1 when the send failed or timed out, or
// when the request would not fit its 2048-byte buffer (nothing is sent).
int32_t SendRequest(Socket socket, const char* command, const char* body, int32_t timeoutMs);

// A response may take at most this many time-outs in all, however the device
// spreads its bytes over the waits.
inline constexpr int32_t kWholeResponseTimeouts = 2;

// Where the reading of one response stands.
struct ResponseProgress {
    int32_t total = 0;      // bytes received so far
    int64_t expected = -1;  // header, CR LF CR LF and body; -1 until the header's end is seen
};

// The framing rule, one received chunk at a time: the chunk of `received`
// bytes lies at buffer + progress.total. Looks for the end of the header in
// this chunk only (the first chunk that lacks it ends the response), then
// for "CONTENT-LENGTH:" from the buffer's start (no key: no body). Adds the
// chunk to the total and returns true while more bytes are wanted.
bool TakeResponseChunk(const char* buffer, int32_t received, ResponseProgress& progress);

// Reads one response into buffer (zero-filled by the caller), at most
// capacity - 1 bytes, so the text stays NUL-terminated, by the rule of
// TakeResponseChunk, until the peer closes, a wait passes timeoutMs, the
// whole response has taken kWholeResponseTimeouts x timeoutMs or the buffer
// is full. Returns the total received.
int32_t ReadResponse(Socket socket, char* buffer, int32_t capacity, int32_t timeoutMs);

// More than 6 bytes and the first 15 equal "HDMI/1.0 200 OK", any letter case.
bool IsStatusOk(const char* buffer, int32_t count);

// position points at the key inside the response. strtol-like base 10,
// saturated to 32 bits; never fails.
void ParseNumberField(const char* key, const char* position, int32_t* destination);

// Copies the value up to the next CR LF into a 32-byte field (cut to 31
// characters). Without a CR LF the field is emptied and false returned.
bool ParseTextField(const char* key, const char* position, char* destination32);

// Connect (3000 ms), send the request, read and test the response; the
// connection is closed before it returns, on every path. timeoutMs bounds the
// send and each receive wait. On true the NUL-terminated response is in
// responseBuffer for parsing. Allocates nothing (the host lookup aside).
bool RunCommand(const char* address, int32_t port, const char* command, const char* body, char* responseBuffer,
                int32_t capacity, int32_t timeoutMs);

}  // namespace zevrin
