/*
 * Runs one configuration command against the session's device. GetConfig maps the code to its
 * command and response size, exchanges, and parses the response into the caller's record.
 * SetConfig formats the record into a key-value body and sends it, judging success only by the
 * response status.
 */
#include "device_client/config_commands.h"

#include "device_client/client_session.h"
#include "device_client/config_records.h"
#include "device_client/control_exchange.h"

namespace zevrin {
namespace {

constexpr int32_t kLargestResponse = 4096;
constexpr int32_t kWriteResponseCapacity = 2048;
// At most nine lines of "KEY=-2147483648\r\n": far below the request's limit.
constexpr size_t kBodyCapacity = 512;

bool Exchange(const NetSession& session, const char* command, const char* body, char* response, int32_t capacity,
              int32_t timeoutMs) {
    const DeviceAddress address(session);
    return RunCommand(address.text, session.login.port, command, body, response, capacity, timeoutMs);
}

}  // namespace

int32_t GetConfig(const NetSession* session, int32_t code, void* record, int32_t timeoutMs) {
    if (session == nullptr) return NETSDK_NO_SESSION;
    const char* command = ReadingCommand(code);
    if (record == nullptr || command == nullptr) return NETSDK_ERROR;
    char response[kLargestResponse];
    // Only ResponseCapacity(code) bytes of the 4096-byte buffer are used, 2048 or 4096 depending
    // on the code; a non-reading code never gets here, since its null command already returned.
    if (!Exchange(*session, command, nullptr, response, ResponseCapacity(code), timeoutMs)) return NETSDK_ERROR;
    return ReadRecordValues(code, response, record);
}

int32_t SetConfig(const NetSession* session, int32_t code, const void* record, int32_t timeoutMs) {
    if (session == nullptr) return NETSDK_NO_SESSION;
    const char* command = WritingCommand(code);
    if (record == nullptr || command == nullptr) return NETSDK_ERROR;
    char body[kBodyCapacity];
    if (FormatRecordBody(code, record, body, sizeof body) < 0) return NETSDK_ERROR;
    char response[kWriteResponseCapacity];
    // The response to a write is not parsed; only its status line decides the result.
    return Exchange(*session, command, body, response, sizeof response, timeoutMs) ? NETSDK_OK : NETSDK_ERROR;
}

}  // namespace zevrin
