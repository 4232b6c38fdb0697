// The texts the main dialog and its view show at run time, the same in every
// face of the viewer.
#pragma once

#include "dialog_ids.h"
#include "viewer_codes.h"

inline constexpr const char* kMainCaption = "VELTRIX(1.5)";

struct ControlText {
    int id;
    const char* text;
};
// The captions set when the dialog starts, in the order they are set.
inline constexpr ControlText kRunTimeCaptions[] = {
    {IDC_START, "Start"},           {IDC_CLOSE, "Close"}, {IDC_OPTION_GROUP, "Option"},
    {IDC_RES_LABEL, "Resolution:"}, {IDC_SET, "Set"},     {IDC_AUDIO_LABEL, "Audio:"},
};

// The items of the two selections: index = preset, index = audio enable.
inline constexpr const char* kResolutionItems[] = {"1920x1080", "1280x720", "720x576", "352x288"};
inline constexpr const char* kAudioItems[] = {"Off", "On"};

// The view's context menu: two submenus and their command items.
inline constexpr const char* kResolutionMenuTitle = " Resolution";
inline constexpr const char* kAudioMenuTitle = " Audio";
struct MenuText {
    int id;
    const char* text;
};
inline constexpr MenuText kResolutionMenuItems[] = {
    {ID_RES_1920X1080, "1920*1080"},
    {ID_RES_1280X720, "1280*720"},
    {ID_RES_720X576, "720*576"},
    {ID_RES_320X240, "320*240"},
};
// "On" comes first in the Audio submenu.
inline constexpr MenuText kAudioMenuItems[] = {
    {ID_AUDIO_ON, "On"},
    {ID_AUDIO_OFF, "Off"},
};

// Set's answers, in a box with this caption and an OK button.
inline constexpr const char* kTipCaption = "Tip";
inline constexpr const char* kSetSucceeded = "Set successed!";
inline constexpr const char* kSetFailed = "Set failed!";
