#include "wall_view.h"

#include "display_platform.h"
#include "video_view.h"
#include "viewer_settings.h"
#include "zevrin_dlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

WallPicture::WallPicture(QWidget* parent) : QWidget(parent)
{
    // The player draws into a child of this X window.
    setAttribute(Qt::WA_NativeWindow);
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
    if (notice == m_notice)
        return;
    m_notice = notice;
    update();
}

void WallPicture::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

WallView::WallView(DeviceAddress device, int32_t transport, QWidget* parent)
    : QWidget(parent), m_device(std::move(device)), m_transport(transport)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_picture = new WallPicture(this);
    m_line = new QLabel(this);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_line);
    m_window = static_cast<uintptr_t>(m_picture->winId());
    connect(m_picture, &WallPicture::doubleClicked, this, &WallView::doubleClicked);
    m_before = m_statistics.Take();
    UpdateState();
}

WallView::~WallView()
{
    Stop();
}

void WallView::Start()
{
    if (m_session != nullptr)
        return;
    m_statistics.OnStarting(m_device, m_transport);
    const NetLoginInfo login = LoginInfoFor(m_device);
    m_session = HDMI_NETSDK_Login(&login, EventProc, this);
    PlayRequest request{};
    request.transport = m_transport;
    request.onStreamInfo = InfoProc;
    request.onFrame = FrameProc;
    request.onClosed = ClosedProc;
    request.userData = this;
    m_stream = HDMI_NETSDK_StartPlay(m_session, &request);
}

void WallView::Stop()
{
    // The stream's closed callback closes the player before StopPlay returns.
    HDMI_NETSDK_StopPlay(m_session, m_stream);
    m_stream = nullptr;
    HDMI_NETSDK_Logout(m_session);
    m_session = nullptr;
}

int WallView::InfoProc(NetSession*, StreamSession*, const StreamInfo* info, void* userData)
{
    auto* view = static_cast<WallView*>(userData);
    if (view == nullptr || info == nullptr)
        return -1;
    view->m_statistics.OnDescription(*info);
    if (view->m_player == nullptr && info->hasVideo == 1) {
        const VideoParams video{info->width, info->height, info->videoCodec};
        view->m_player = HDMI_PLAYSDK_OpenPlayer(reinterpret_cast<void*>(view->m_window), &video, nullptr);
        if (view->m_player != nullptr)
            (void)HDMI_PLAYSDK_SetVideoStretch(view->m_player, StretchModeForAspect(info->width, info->height));
        view->m_hasPlayer.store(view->m_player != nullptr);
        view->m_playerFailed.store(view->m_player == nullptr);
    }
    return 0;
}

int WallView::FrameProc(NetSession*, StreamSession*, const FrameInfo* frame, void* userData)
{
    auto* view = static_cast<WallView*>(userData);
    if (view == nullptr || frame == nullptr)
        return -1;
    view->m_statistics.OnFrame(*frame);
    if (view->m_player != nullptr && frame->type != FRAME_TYPE_AUDIO)
        (void)HDMI_PLAYSDK_WriteFrame(view->m_player, frame);
    return 0;
}

void WallView::ClosedProc(NetSession*, StreamSession*, void* userData)
{
    auto* view = static_cast<WallView*>(userData);
    if (view == nullptr)
        return;
    HDMI_PLAYSDK_ClosePlayer(view->m_player);
    view->m_player = nullptr;
    view->m_hasPlayer.store(false);
    // The picture's window shows black again at its next paint.
    QMetaObject::invokeMethod(view->m_picture, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void WallView::EventProc(NetSession*, int32_t event, void*, void* userData)
{
    auto* view = static_cast<WallView*>(userData);
    if (view == nullptr)
        return;
    view->m_statistics.OnSessionEvent(event);
    if (event != NETSDK_EVENT_STREAM_PACKET_LOSS)
        view->m_lastEvent.store(event);
}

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
            break;
        default:
            return QStringLiteral("starting");
    }
    QString text = QStringLiteral("playing");
    if (now.description && now.description->hasVideo == 1)
        text += QStringLiteral(" %1x%2").arg(now.description->width).arg(now.description->height);
    const double seconds = Seconds(now.at - before.at).count();
    if (before.run == now.run && seconds > 0)
        text += QStringLiteral(", %1 fps")
                    .arg(static_cast<double>(now.videoFrames - before.videoFrames) / seconds, 0, 'f', 1);
    if (now.lastFrameAt && Seconds(now.at - *now.lastFrameAt).count() >= 2)
        text += QStringLiteral(", no frame for %1 s").arg(Seconds(now.at - *now.lastFrameAt).count(), 0, 'f', 0);
    if (now.transport == STREAM_TRANSPORT_UDP && now.lossEvents > 0)
        text += QStringLiteral(", %1 losses").arg(now.lossEvents);
    return text;
}

void WallView::UpdateState()
{
    const StreamStatistics::Sample now = m_statistics.Take();
    QString state = WallStateText(m_lastEvent.load(), now, m_before);
    m_before = now;
    if (m_playerFailed.load()) {
        const std::string text = PictureUnavailableText(QGuiApplication::platformName().toStdString());
        m_picture->SetNotice(QString::fromStdString(text));
        state += QStringLiteral(", no picture");
        if (!m_playerFailureReported)
            std::fprintf(stderr, "zevrin: %s: %s\n", DeviceText(m_device).toUtf8().constData(), text.c_str());
        m_playerFailureReported = true;
    } else if (m_hasPlayer.load()) {
        m_picture->SetNotice({});
        m_playerFailureReported = false;
    }
    m_line->setText(DeviceText(m_device) + QStringLiteral("  ") + state);
}

QString WallView::StateLine() const
{
    return m_line->text();
}

void WallView::SetLineVisible(bool visible)
{
    m_line->setVisible(visible);
}
