// CZevrinDlg: the viewer's one window, the Qt face of the viewer core
// (viewer_core.h), which does the work: Start logs in to the device and
// starts a TCP live stream; the first video description opens a player on
// the video view; the device's resolution preset and audio switch are read
// into two combo boxes and written back by Set or the view's context menu;
// Close and the window's close box stop the stream and log out.
//
// The core's stream callbacks run on the stream worker and reach the dialog
// as posted WM_VIEWER_NOTIFY events; every control is touched on the
// user-interface thread only.
#pragma once

#include "dialog_ids.h"
#include "display_platform.h"
#include "video_view.h"
#include "viewer_core.h"

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

// Window-menu commands that share the menu with the About entry
// (IDM_ABOUTBOX, dialog_ids.h).
enum : int {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

class CZevrinDlg : public QDialog {
    Q_OBJECT
public:
    // tap, when given, sees the stream too (it must outlive the dialog).
    explicit CZevrinDlg(DeviceAddress device = DefaultDeviceAddress(), StreamTap* tap = nullptr);
    ~CZevrinDlg() override;

    // Command handlers.
    void OnBnClickedStart();
    void OnBnClickedClose();
    void OnBnClickedSet();
    void OnSysCommand(int id);
    // WM_VIEWER_NOTIFY; always 0.
    long OnViewerNotify(int wParam, long lParam);
    // Lays the controls out for a client area of cx x cy pixels.
    void OnSize(int type, int cx, int cy);

    // State, for the application and the tests.
    NetSession* Session() const { return m_core.Session(); }
    StreamSession* Stream() const { return m_core.Stream(); }
    bool HasPlayer() const { return m_core.HasPlayer(); }
    int StretchMode() const { return m_core.StretchMode(); }
    CVideoView* View() const { return m_view.get(); }
    QWidget* GetDlgItem(int id) const;
    QMenu* SystemMenu() const { return m_sysMenu.get(); }
    const DeviceAddress& Device() const { return m_core.Device(); }
    // The device and transport the next Start uses.
    void SetDevice(DeviceAddress device) { m_core.SetDevice(std::move(device)); }
    void SetTransport(int32_t transport) { m_core.SetTransport(transport); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;   // PreTranslateMessage
    void closeEvent(QCloseEvent* event) override;    // OnClose
    void resizeEvent(QResizeEvent* event) override;  // WM_SIZE
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void ShowSystemMenu(const QPoint& globalPos);
    void ShowTip(const QString& text);
    // Says in the view and on standard error when no player could be opened.
    void ShowPictureState();

    QIcon m_hIcon;
    std::unique_ptr<CVideoView> m_view;
    PictureFailureReport m_pictureReport;

    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
    QGroupBox* m_optionGroup = nullptr;
    QLabel* m_resLabel = nullptr;
    QComboBox* m_resCombo = nullptr;
    QPushButton* m_set = nullptr;
    QLabel* m_audioLabel = nullptr;
    QComboBox* m_audioCombo = nullptr;
    std::unique_ptr<QMenu> m_sysMenu;
    // Last: its destructor stops the stream while the view's window exists.
    ViewerCore m_core;
};
