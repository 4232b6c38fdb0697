// The viewer's private notification: a posted Qt event carrying one code.
// The stream callbacks (on the stream worker) and the video view post it to
// the main dialog; posting never waits, so StopPlay on the UI thread can wait
// for the worker without a deadlock.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "posted_event_handover.h"

// The viewer's notification message (WM_USER + 100 in Win32 terms), as a
// private Qt event type.
inline constexpr QEvent::Type WM_VIEWER_NOTIFY = static_cast<QEvent::Type>(QEvent::User + 100);

// Codes carried by WM_VIEWER_NOTIFY.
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

class ViewerNotifyEvent : public QEvent {
public:
    explicit ViewerNotifyEvent(int code) : QEvent(WM_VIEWER_NOTIFY), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Posts WM_VIEWER_NOTIFY with code to target; safe from any thread.
inline void PostViewerNotify(QObject* target, int code)
{
    if (target == nullptr)
        return;
    auto* event = new ViewerNotifyEvent(code);
    MarkEventHandedOver(event);
    QCoreApplication::postEvent(target, event);
}
