// libFuzzer target for zevrin-device's request handling: the input is what
// a client sends on a control connection. As the device does, the header is
// taken up to its empty line (within the first 8192 bytes) and parsed; PLAY
// and UPGRADE stop there (they go on to stream or to read the image), every
// other command with its whole body is answered. A parse either fails with a
// reason or gives fields in their ranges; every answer is one well-formed
// reply whose CONTENT-LENGTH is its body's length.
//
// The device's log and its encoder look-up are replaced here: the log would
// only slow the run down, and the look-up asks FFmpeg, which is not what is
// tested.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/device/command_handler.h"
#include "tools/device/device_settings.h"
#include "tools/device/media_source.h"
#include "tools/device/request.h"

namespace zevrin::device {

void Log(const char*, ...) {}
bool VideoEncoderAvailable(int codec) { return codec == 0 || codec == 1; }
bool AudioEncoderAvailable(int codec) { return codec >= 0 && codec <= 2; }

}  // namespace zevrin::device

namespace {

using namespace zevrin::device;

constexpr size_t kMaxHeaderBytes = 8192;
constexpr int64_t kMaxBodyBytes = 65536;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckReply(const std::string& reply) {
    Require(reply.rfind("HDMI/1.0 ", 0) == 0);
    const size_t key = reply.find("\r\nCONTENT-LENGTH:");
    const size_t end = reply.find("\r\n\r\n");
    Require(key != std::string::npos && end != std::string::npos && key < end);
    const std::string length = reply.substr(key + 17, end - key - 17);
    Require(!length.empty() && length.find_first_not_of("0123456789") == std::string::npos);
    Require(std::stoul(length) == reply.size() - end - 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SettingsStore store{DeviceSettings{}};
    static const DeviceIdentity identity{15380};
    const std::string received(reinterpret_cast<const char*>(data), size);

    // The body parser takes any text.
    for (const auto& [key, value] : ParseKeyValues(received)) {
        Require(!key.empty());
    }

    const size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd == std::string::npos || headerEnd + 4 > kMaxHeaderBytes) {
        return 0;  // the device waits for more, or refuses a header this long
    }
    std::string error;
    const auto header = ParseRequestHeader(received.substr(0, headerEnd), error);
    if (!header) {
        Require(!error.empty());
        return 0;
    }
    Require(!header->command.empty());
    Require(header->contentLength >= 0 && header->contentLength <= INT32_MAX);
    Require(header->transport == 0 || header->transport == 1);
    Require(header->rport == -1 || (header->rport >= 1 && header->rport <= 65535));
    Require(header->stream >= 0 && header->stream <= 15);
    if (header->command == "PLAY" || header->command == "UPGRADE" || header->contentLength > kMaxBodyBytes) {
        return 0;
    }
    std::string body = received.substr(headerEnd + 4);
    if (body.size() < static_cast<size_t>(header->contentLength)) {
        return 0;  // the device waits for the rest of the body
    }
    body.resize(static_cast<size_t>(header->contentLength));

    // Each input starts from the start-up settings.
    store.reset();
    const std::string reply = HandleCommand(*header, body, store, identity);
    CheckReply(reply);
    const DeviceSettings after = store.get();
    Require(after.video.width >= 16 && after.video.width <= 4096 && after.video.width % 2 == 0);
    Require(after.video.height >= 16 && after.video.height <= 2304 && after.video.height % 2 == 0);
    Require(after.audio.channel >= 1 && after.audio.channel <= 2);
    return 0;
}
