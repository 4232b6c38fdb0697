/*
 * Keeps a frameless tool window at the dialog's lower right while a recording runs. ShowProgress
 * sets the text and marks recording, and Clear unmarks and hides. The filter on the dialog calls
 * Follow whenever the dialog moves, resizes, shows, hides or changes state, so the mark tracks it
 * or hides with it.
 */
#include "recording_indicator.h"

#include "stream_recorder.h"

#include <QEvent>
#include <QWindow>

namespace {

// Gap in pixels between the mark and the dialog's right and bottom edges.
constexpr int kInset = 12;

QString Elapsed(double seconds)
{
    const int whole = static_cast<int>(seconds);
    // Shows minutes and zero-padded seconds, dropping fractions: 67.9 s gives 67, shown as 1:07.
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

RecordingIndicator::RecordingIndicator(QWidget* dialog)
    : QLabel(nullptr,
             Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      m_dialog(dialog)
{
    setObjectName(QStringLiteral("recordingIndicator"));
    setWindowTitle(QStringLiteral("Zevrin recording"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMargin(4);
    setStyleSheet(QStringLiteral("QLabel { background: black; color: #ff3030; font-weight: bold; }"));
    if (m_dialog != nullptr) {
        m_dialog->installEventFilter(this);
        // Kept above the dialog by the window manager, and minimized with it.
        create();
        if (QWindow* own = windowHandle(); own != nullptr && m_dialog->windowHandle() != nullptr)
            own->setTransientParent(m_dialog->windowHandle());
    }
}

RecordingIndicator::~RecordingIndicator()
{
    if (m_dialog != nullptr)
        m_dialog->removeEventFilter(this);
}

void RecordingIndicator::ShowProgress(const RecordingProgress& progress)
{
    // Until the first key frame opens the file there is no time to show.
    setText(progress.writing ? QStringLiteral("\u25cf REC %1").arg(Elapsed(progress.seconds))
                             : QStringLiteral("\u25cf REC"));
    // The label resizes to the new text before Follow, which places it using its own width and
    // height.
    adjustSize();
    m_recording = true;
    Follow();
}

void RecordingIndicator::Clear()
{
    m_recording = false;
    hide();
}

bool RecordingIndicator::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            Follow();
            break;
        default:
            break;
    }
    // The event is never consumed, so the dialog still handles it.
    return QLabel::eventFilter(watched, event);
}

void RecordingIndicator::Follow()
{
    // m_dialog is a QPointer, so a deleted dialog reads as null and the mark hides.
    const bool visible = m_recording && m_dialog != nullptr && m_dialog->isVisible() && !m_dialog->isMinimized();
    if (!visible) {
        hide();
        return;
    }
    // The offsets are in dialog coordinates and are mapped to the screen because the mark is a
    // top-level window.
    move(m_dialog->mapToGlobal(QPoint(m_dialog->width() - width() - kInset, m_dialog->height() - height() - kInset)));
    show();
    raise();
}
