// The codes the viewer core and a face's controls hand to the face's
// user-interface thread (a posted message on Windows, a posted event in Qt),
// and the command ids of the video view's context menu.
#pragma once

enum ViewerNotifyCode : int {
    VN_STREAM_INFO = 0,      // a stream description arrived
    VN_STREAM_CLOSED = 1,    // the stream connection ended, the player is closed
    ID_RES_1920X1080 = 7,    // context menu: resolution preset 0
    ID_RES_1280X720 = 8,     // preset 1
    ID_RES_720X576 = 9,      // preset 2
    ID_RES_320X240 = 10,     // preset 3
    ID_AUDIO_OFF = 11,       // audio encoder off
    ID_AUDIO_ON = 12,        // audio encoder on
    VN_FULLSCREEN_ON = 13,   // the view is going full screen
    VN_FULLSCREEN_OFF = 14,  // the view is leaving full screen
};
