// Resource numbers of zevrin.exe, for the resource script and the code.
#pragma once

#include "dialog_ids.h"

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_ZEVRIN_DIALOG 102
#define IDR_MAINFRAME 128
// A menu with the context menu's items, kept with the resources; the view
// builds its own menu at run time.
#define IDR_VIEW_MENU 129
#define ID_MENU_RES_1920X1080 32773
#define ID_MENU_RES_1280X720 32774
#define ID_MENU_RES_720X576 32775
#define ID_MENU_RES_320X240 32776
#define ID_MENU_AUDIO_ON 32777
#define ID_MENU_AUDIO_OFF 32778
