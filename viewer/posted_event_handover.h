// Qt passes a posted event to the receiving thread under a lock of its own,
// which ThreadSanitizer cannot see when Qt is not built with it. A thread
// that posts an event filled with its data marks it handed over; the
// receiver marks every event it takes. No code in other builds.
#pragma once

#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#define ZEVRIN_VIEWER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEVRIN_VIEWER_TSAN 1
#endif
#endif
#if defined(ZEVRIN_VIEWER_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

inline void MarkEventHandedOver(QEvent* event)
{
#if defined(ZEVRIN_VIEWER_TSAN)
    __tsan_release(event);
#else
    (void)event;
#endif
}

inline void MarkEventTaken(QEvent* event)
{
#if defined(ZEVRIN_VIEWER_TSAN)
    __tsan_acquire(event);
#else
    (void)event;
#endif
}
