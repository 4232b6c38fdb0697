# The exported functions of the two libraries, for the export checks of the
# Linux (tests/abi) and the Windows (tests/windows) builds.
set(ZEVRIN_NETSDK_EXPORTS HDMI_NETSDK_Init HDMI_NETSDK_Exit HDMI_NETSDK_Login HDMI_NETSDK_Logout
  HDMI_NETSDK_Reset HDMI_NETSDK_GetConfig HDMI_NETSDK_SetConfig HDMI_NETSDK_Upgrade
  HDMI_NETSDK_StartPlay HDMI_NETSDK_StopPlay)
set(ZEVRIN_PLAYSDK_EXPORTS HDMI_PLAYSDK_OpenPlayer HDMI_PLAYSDK_ClosePlayer HDMI_PLAYSDK_WriteFrame
  HDMI_PLAYSDK_SetVideoStretch)
