// The viewer's private notification: a posted Qt event carrying one code.
// The stream callbacks (on the stream worker) and the video view post it to
// the main dialog; posting never waits, so StopPlay on the UI thread can wait
// for the worker without a deadlock.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "posted_event_handover.h"
#include "viewer_codes.h"

// The viewer's notification message (WM_USER + 100 in Win32 terms), as a
// private Qt event type.
inline constexpr QEvent::Type WM_VIEWER_NOTIFY = static_cast<QEvent::Type>(QEvent::User + 100);

// WM_VIEWER_NOTIFY carries a ViewerNotifyCode (viewer_codes.h).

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
