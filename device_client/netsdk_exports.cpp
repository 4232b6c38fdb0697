// The exported HDMI_NETSDK_* functions of the device client: C linkage, a
// result code for every outcome, and no exception ever crossing out.
#include "zevrin/netsdk.h"

#include "device_client/client_session.h"
#include "device_client/config_commands.h"
#include "device_client/upgrade.h"

extern "C" {

int HDMI_NETSDK_Init(void) {
    try {
        return zevrin::StartNetwork();
    } catch (...) {
        return 0;
    }
}

int HDMI_NETSDK_Exit(void) {
    try {
        return zevrin::StopNetwork();
    } catch (...) {
        return -1;
    }
}

NetSession* HDMI_NETSDK_Login(const NetLoginInfo* info, NetEventCallback callback, void* userData) {
    try {
        return zevrin::CreateSession(info, callback, userData);
    } catch (...) {
        return nullptr;
    }
}

void HDMI_NETSDK_Logout(NetSession* session) {
    try {
        zevrin::DestroySession(session);
    } catch (...) {
    }
}

int HDMI_NETSDK_Reset(NetSession* session) {
    try {
        return zevrin::ResetDevice(session);
    } catch (...) {
        return -1;
    }
}

int HDMI_NETSDK_GetConfig(NetSession* session, int32_t code, void* record, int32_t /*reserved*/,
                          int32_t timeoutMs) {
    try {
        return zevrin::GetConfig(session, code, record, timeoutMs);
    } catch (...) {
        return -1;
    }
}

int HDMI_NETSDK_SetConfig(NetSession* session, int32_t code, void* record, int32_t /*reserved*/,
                          int32_t timeoutMs) {
    try {
        return zevrin::SetConfig(session, code, record, timeoutMs);
    } catch (...) {
        return -1;
    }
}

int HDMI_NETSDK_Upgrade(NetSession* session, const char* path) {
    try {
        return zevrin::StartUpgrade(session, path);
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
