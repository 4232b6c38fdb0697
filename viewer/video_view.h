// CVideoView: the window the live picture is drawn into.
//
// A native window of its own (a QWindow, not a widget) so that it keeps its
// X window id when it is taken out of the dialog for full screen: the player
// draws into a child window inside it, and X reparents a window together with
// its children. The view paints black, toggles full screen on a double-click,
// leaves it on Escape, and offers the context menu in full screen. It changes
// nothing itself: menu commands and full-screen changes are posted to its
// owner as WM_VIEWER_NOTIFY, and the owner sets the check marks.
#pragma once

#include "dialog_texts.h"

#include <QRasterWindow>
#include <QRect>
#include <QString>

#include <memory>
#include <span>

class QAction;
class QMenu;
class QPainter;
class QWidget;

// Paints an empty view: black, with notice (when not empty) in its middle.
void PaintEmptyView(QPainter& painter, const QRect& rect, const QString& notice);

class CVideoView : public QRasterWindow {
    Q_OBJECT
public:
    CVideoView();
    ~CVideoView() override;

    // Checks resolution item index (0..3) and unchecks the others; a negative
    // index unchecks all four, an index above 3 changes nothing.
    void CheckResolutionItem(int index);
    // Checks "On" when on is non-zero, "Off" otherwise.
    void CheckAudioItem(int on);
    // Enters (true) or leaves (false) full screen.
    void SetFullScreen(bool on);
    // A line shown in the view while no player draws into it; empty: none.
    void SetNotice(const QString& notice);
    const QString& Notice() const { return m_notice; }

    bool IsFullScreen() const { return m_bFullScreen; }
    // The context menu and its command items (7..12), for the owner and tests.
    QMenu* PopupMenu() const { return m_menuPopup.get(); }
    QAction* CommandAction(int id) const;

    // The dialog that receives WM_VIEWER_NOTIFY and takes the view back after
    // full screen; null until the dialog sets it, and then nothing is posted.
    QWidget* m_pOwner = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;             // OnPaint
    void mouseDoubleClickEvent(QMouseEvent* event) override;  // OnLButtonDblClk
    void mousePressEvent(QMouseEvent* event) override;        // OnRButtonDown
    void keyPressEvent(QKeyEvent* event) override;            // PreTranslateMessage
    bool event(QEvent* event) override;

private:
    void AddItems(QMenu* menu, std::span<const MenuText> items);
    void OnCommand(int id);
    void Notify(int code);

    QRect m_rcNormal;  // window rectangle in screen coordinates, saved for full screen
    bool m_bFullScreen = false;
    QString m_notice;
    std::unique_ptr<QMenu> m_menuPopup;
    QMenu* m_menuResolution = nullptr;  // owned by m_menuPopup
    QMenu* m_menuAudio = nullptr;       // owned by m_menuPopup
    Qt::WindowFlags m_childFlags;
};
