#include "video_view.h"

#include "dialog_texts.h"
#include "viewer_notify.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>

#include <span>

namespace {

QAction* FindCommand(QMenu* menu, int id)
{
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == id && !action->menu())
            return action;
    }
    return nullptr;
}

}  // namespace

CVideoView::CVideoView() : m_menuPopup(std::make_unique<QMenu>())
{
    m_menuResolution = m_menuPopup->addMenu(QString::fromLatin1(kResolutionMenuTitle));
    m_menuAudio = m_menuPopup->addMenu(QString::fromLatin1(kAudioMenuTitle));
    AddItems(m_menuResolution, kResolutionMenuItems);
    AddItems(m_menuAudio, kAudioMenuItems);
    CheckResolutionItem(0);
    CheckAudioItem(0);

    setSurfaceType(QSurface::RasterSurface);
    m_childFlags = flags();
}

void CVideoView::AddItems(QMenu* menu, std::span<const MenuText> items)
{
    for (const MenuText& item : items) {
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.id);
        action->setCheckable(true);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        // A checkable item toggles itself when chosen; the marks must follow
        // only what the owner reports, so the toggle is undone at once.
        connect(action, &QAction::toggled, this, [action](bool) {
            const bool wanted = action->property("zevrinChecked").toBool();
            if (action->isChecked() != wanted) {
                const QSignalBlocker block(action);
                action->setChecked(wanted);
            }
        });
    }
}

CVideoView::~CVideoView()
{
    m_bFullScreen = false;
    m_pOwner = nullptr;
}

QAction* CVideoView::CommandAction(int id) const
{
    if (QAction* action = FindCommand(m_menuResolution, id))
        return action;
    return FindCommand(m_menuAudio, id);
}

static void SetCheck(QAction* action, bool checked)
{
    if (action == nullptr)
        return;
    action->setProperty("zevrinChecked", checked);
    const QSignalBlocker block(action);
    action->setChecked(checked);
}

void CVideoView::CheckResolutionItem(int index)
{
    if (index > 3)
        return;
    const QList<QAction*> items = m_menuResolution->actions();
    for (int j = 0; j < items.size(); ++j)
        SetCheck(FindCommand(m_menuResolution, ID_RES_1920X1080 + j), j == index);
}

void CVideoView::CheckAudioItem(int on)
{
    SetCheck(FindCommand(m_menuAudio, ID_AUDIO_ON), on != 0);
    SetCheck(FindCommand(m_menuAudio, ID_AUDIO_OFF), on == 0);
}

void CVideoView::Notify(int code)
{
    if (m_pOwner != nullptr)
        PostViewerNotify(m_pOwner, code);
}

void CVideoView::OnCommand(int id)
{
    Notify(id);
}

void PaintEmptyView(QPainter& painter, const QRect& rect, const QString& notice)
{
    painter.fillRect(rect, Qt::black);
    if (notice.isEmpty())
        return;
    painter.setPen(Qt::white);
    const int margin = rect.width() / 16;
    painter.drawText(rect.adjusted(margin, 0, -margin, 0), Qt::AlignCenter | Qt::TextWordWrap, notice);
}

void CVideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintEmptyView(painter, QRect(QPoint(0, 0), size()), m_notice);
}

void CVideoView::SetNotice(const QString& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    update();
}

void CVideoView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QRasterWindow::mouseDoubleClickEvent(event);
        return;
    }
    SetFullScreen(!m_bFullScreen);
    event->accept();
}

void CVideoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QRasterWindow::mousePressEvent(event);
        return;
    }
    // The context menu exists only in full screen; in the window the click
    // is consumed.
    if (m_bFullScreen)
        m_menuPopup->popup(event->globalPosition().toPoint());
    event->accept();
}

void CVideoView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_bFullScreen)
        SetFullScreen(false);
    QRasterWindow::keyPressEvent(event);
}

bool CVideoView::event(QEvent* event)
{
    // A close request (e.g. from a window manager in full screen) would
    // destroy the native window and the player's picture with it: leave full
    // screen instead.
    if (event->type() == QEvent::Close) {
        if (m_bFullScreen)
            SetFullScreen(false);
        event->ignore();
        return true;
    }
    return QRasterWindow::event(event);
}

void CVideoView::SetFullScreen(bool on)
{
    if (on) {
        Notify(VN_FULLSCREEN_ON);
        m_rcNormal = QRect(mapToGlobal(QPoint(0, 0)), size());
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect full = screen != nullptr ? screen->geometry() : QRect(0, 0, width(), height());
        // QWindow::setParent keeps the X window (it is reparented to the
        // root), so the player's child window and picture stay.
        setParent(nullptr);
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // No window manager may be running: place it explicitly.
        setGeometry(full);
        show();
        raise();
        requestActivate();
        m_bFullScreen = true;
        return;
    }

    Notify(VN_FULLSCREEN_OFF);
    QWindow* parentWindow = m_pOwner != nullptr ? m_pOwner->windowHandle() : nullptr;
    setParent(parentWindow);
    setFlags(m_childFlags);
    // The saved screen rectangle in the owner's client coordinates as the
    // owner lies now.
    QRect rect = m_rcNormal;
    if (m_pOwner != nullptr)
        rect.moveTopLeft(m_pOwner->mapFromGlobal(m_rcNormal.topLeft()));
    setGeometry(rect);
    show();
    update();
    m_bFullScreen = false;
    // The keyboard focus was on the full-screen window; hand it back to the
    // dialog so that its keys (Enter, Escape, Alt+Space) work again.
    if (m_pOwner != nullptr)
        m_pOwner->activateWindow();
}
