/*
 * Builds one wall tile: a native picture widget that the viewer core's player draws into, with a
 * state line below it. The core's notification callback does one thing: it schedules a repaint of
 * the picture when the stream closes. Everything else reaches the tile through its stream tap,
 * which feeds a StreamStatistics on the stream worker and stores the latest session event
 * atomically. Once a second UpdateState takes a statistics sample, turns it and the previous
 * sample into text with WallStateText, and adds the picture-failure notice, so the line's text is
 * built on the UI thread.
 */
#include "wall_view.h"

#include "display_platform.h"
#include "video_view.h"
#include "viewer_codes.h"
#include "viewer_settings.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>

WallPicture::WallPicture(QWidget* parent) : QWidget(parent)
{
    // The player draws into a child of this X window.
    setAttribute(Qt::WA_NativeWindow);
    // PaintEmptyView covers the whole rect, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WallPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintEmptyView(painter, rect(), m_notice);
}

void WallPicture::SetNotice(const QString& notice)
{
    // UpdateState sets the notice every second, so an unchanged notice must not trigger a repaint.
    if (notice == m_notice)
        return;
    m_notice = notice;
    update();
}

void WallPicture::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Other buttons keep the default handling.
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// The callback is not made on this widget's thread for certain, so the repaint is queued to run on
// the picture's own thread.
WallView::WallView(DeviceAddress device, int32_t transport, QWidget* parent)
    : QWidget(parent),
      m_core(
          std::move(device),
          [this](int code) {
              // The picture's window shows black again at its next paint.
              if (code == VN_STREAM_CLOSED)
                  QMetaObject::invokeMethod(m_picture, qOverload<>(&QWidget::update), Qt::QueuedConnection);
          },
          this)
{
    m_core.SetTransport(transport);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_picture = new WallPicture(this);
    m_line = new QLabel(this);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_line);
    // winId creates the native window now, so the core holds a handle before Start is called.
    m_core.SetViewWindow(static_cast<uintptr_t>(m_picture->winId()));
    connect(m_picture, &WallPicture::doubleClicked, this, &WallView::doubleClicked);
    // The first sample is the baseline, so the first frame rate counts only frames since
    // construction.
    m_before = m_statistics.Take();
    UpdateState();
}

WallView::~WallView()
{
    Stop();
}

void WallView::Start()
{
    m_core.Start();
}

void WallView::Stop()
{
    // The stream's closed callback closes the player before this returns.
    m_core.Shutdown();
}

void WallView::OnStarting(const DeviceAddress& device, int32_t transport)
{
    m_statistics.OnStarting(device, transport);
}

void WallView::OnDescription(const StreamInfo& info)
{
    m_statistics.OnDescription(info);
}

void WallView::OnFrame(const FrameInfo& frame)
{
    m_statistics.OnFrame(frame);
}

void WallView::OnSessionEvent(int32_t event)
{
    m_statistics.OnSessionEvent(event);
    // Packet-loss events still go into the statistics but do not replace the state, so a lossy
    // stream keeps reading as playing.
    if (event != NETSDK_EVENT_STREAM_PACKET_LOSS)
        m_lastEvent.store(event);
}

// Example: with event STARTED, a 1280x720 video description and 50 more video frames over 2.0 s in
// the same run, the text is "playing 1280x720, 25.0 fps"; if the last frame is 3 s old, ", no
// frame for 3 s" follows.
QString WallStateText(int32_t lastEvent, const StreamStatistics::Sample& now, const StreamStatistics::Sample& before)
{
    using Seconds = std::chrono::duration<double>;
    switch (lastEvent) {
        case NETSDK_EVENT_STREAM_CONNECTING:
            return QStringLiteral("connecting");
        case NETSDK_EVENT_STREAM_CONNECT_FAILED:
            return QStringLiteral("no connection, trying again");
        case NETSDK_EVENT_STREAM_STOPPED:
            return QStringLiteral("stream ended, reconnecting");
        case NETSDK_EVENT_STREAM_STARTED:
            // Only a started stream goes on to the details below; any other event, including the
            // initial -1, reads as starting.
            break;
        default:
            return QStringLiteral("starting");
    }
    QString text = QStringLiteral("playing");
    if (now.description && now.description->hasVideo == 1)
        text += QStringLiteral(" %1x%2").arg(now.description->width).arg(now.description->height);
    const double seconds = Seconds(now.at - before.at).count();
    // No rate is shown across a restart (a different run) or over a zero interval, which would
    // divide by zero.
    if (before.run == now.run && seconds > 0)
        text += QStringLiteral(", %1 fps")
                    .arg(static_cast<double>(now.videoFrames - before.videoFrames) / seconds, 0, 'f', 1);
    if (now.lastFrameAt && Seconds(now.at - *now.lastFrameAt).count() >= 2)
        text += QStringLiteral(", no frame for %1 s").arg(Seconds(now.at - *now.lastFrameAt).count(), 0, 'f', 0);
    // Losses are reported only for UDP transport.
    if (now.transport == STREAM_TRANSPORT_UDP && now.lossEvents > 0)
        text += QStringLiteral(", %1 losses").arg(now.lossEvents);
    return text;
}

void WallView::UpdateState()
{
    const StreamStatistics::Sample now = m_statistics.Take();
    QString state = WallStateText(m_lastEvent.load(), now, m_before);
    // This sample becomes the baseline of the next call.
    m_before = now;
    const QString device = DeviceText(m_core.Device());
    const std::string notice = m_pictureReport.Update(
        m_core.PlayerFailed(), QGuiApplication::platformName().toStdString(), device.toStdString());
    m_picture->SetNotice(QString::fromStdString(notice));
    // A non-empty notice means the player could not draw, and the line says so too.
    if (!notice.empty())
        state += QStringLiteral(", no picture");
    m_line->setText(device + QStringLiteral("  ") + state);
}

QString WallView::StateLine() const
{
    return m_line->text();
}

void WallView::SetLineVisible(bool visible)
{
    m_line->setVisible(visible);
}
