# The player library's exported functions (playsdk.map on Linux, the
# dllexport marks on Windows): what the export checks expect, exactly.
set(PLAYSDK_EXPORTS HDMI_PLAYSDK_OpenPlayer HDMI_PLAYSDK_ClosePlayer HDMI_PLAYSDK_WriteFrame
  HDMI_PLAYSDK_SetVideoStretch)
