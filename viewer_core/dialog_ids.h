// The main dialog's control ids and the window-menu entry of the About box,
// shared by the viewer's faces and the Windows resource script (which is why
// they are macros: the resource compiler reads only the preprocessor's).
#pragma once

#define IDC_RES_COMBO 1002
#define IDC_AUDIO_COMBO 1003
#define IDC_SET 1004
#define IDC_START 1007
#define IDC_CLOSE 1008
#define IDC_OPTION_GROUP 1023
#define IDC_RES_LABEL 1025
#define IDC_VIDEO_VIEW 1026
#define IDC_AUDIO_LABEL 1027

// The About entry's command in the window (system) menu; any id from 16 to
// 31 opens the box.
#define IDM_ABOUTBOX 0x0010
