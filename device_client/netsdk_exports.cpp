// The exported HDMI_NETSDK_* functions of the device client: C linkage, a
// result code for every outcome, and no exception ever crossing out (each
// goes through zevrin::wrap with the result it gives on failure).
#include "common/c_boundary.h"
#include "device_client/client_session.h"
#include "device_client/config_commands.h"
#include "device_client/upgrade.h"
#include "zevrin/netsdk.h"

extern "C" {

ZEVRIN_NETSDK_API int HDMI_NETSDK_Init(void) { return zevrin::wrap(NETSDK_INIT_FAILED, zevrin::StartNetwork); }

ZEVRIN_NETSDK_API int HDMI_NETSDK_Exit(void) { return zevrin::wrap(NETSDK_ERROR, zevrin::StopNetwork); }

ZEVRIN_NETSDK_API NetSession* HDMI_NETSDK_Login(const NetLoginInfo* info, NetEventCallback callback, void* userData) {
    return zevrin::wrap(nullptr, [&] { return zevrin::CreateSession(info, callback, userData); });
}

ZEVRIN_NETSDK_API void HDMI_NETSDK_Logout(NetSession* session) {
    zevrin::wrap([&] { zevrin::DestroySession(session); });
}

ZEVRIN_NETSDK_API int HDMI_NETSDK_Reset(NetSession* session) {
    return zevrin::wrap(NETSDK_ERROR, [&] { return zevrin::ResetDevice(session); });
}

ZEVRIN_NETSDK_API int HDMI_NETSDK_GetConfig(NetSession* session, int32_t code, void* record, int32_t /*reserved*/,
                                            int32_t timeoutMs) {
    return zevrin::wrap(NETSDK_ERROR, [&] { return zevrin::GetConfig(session, code, record, timeoutMs); });
}

ZEVRIN_NETSDK_API int HDMI_NETSDK_SetConfig(NetSession* session, int32_t code, void* record, int32_t /*reserved*/,
                                            int32_t timeoutMs) {
    return zevrin::wrap(NETSDK_ERROR, [&] { return zevrin::SetConfig(session, code, record, timeoutMs); });
}

ZEVRIN_NETSDK_API int HDMI_NETSDK_Upgrade(NetSession* session, const char* path) {
    return zevrin::wrap(NETSDK_ERROR, [&] { return zevrin::StartUpgrade(session, path); });
}

}  // extern "C"
