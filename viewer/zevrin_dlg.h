// CZevrinDlg: the viewer's one window. Start logs in to the device and
// starts a TCP live stream; the first video description opens a player on
// the video view; the device's resolution preset and audio switch are read
// into two combo boxes and written back by Set or the view's context menu;
// Close and the window's close box stop the stream and log out.
//
// The stream callbacks run on the stream worker. They touch only m_player
// and m_stretchMode (under m_playerLock) and post WM_VIEWER_NOTIFY; every
// control is touched on the user-interface thread only.
#pragma once

#include "device_address.h"
#include "stream_tap.h"
#include "video_view.h"

#include <zevrin/netsdk.h>
#include <zevrin/playsdk.h>

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <memory>
#include <mutex>

class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

// Control ids of the main dialog.
enum : int {
    IDC_RES_COMBO = 1002,
    IDC_AUDIO_COMBO = 1003,
    IDC_SET = 1004,
    IDC_START = 1007,
    IDC_CLOSE = 1008,
    IDC_OPTION_GROUP = 1023,
    IDC_RES_LABEL = 1025,
    IDC_VIDEO_VIEW = 1026,
    IDC_AUDIO_LABEL = 1027,
};

// Window-menu commands: the About entry and the window commands it shares
// the menu with.
enum : int {
    IDM_ABOUTBOX = 0x0010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

inline constexpr int kConfigTimeoutMs = 3000;

// The four resolution presets; the index is the combo item, the context-menu
// item (command 7 + index) and the row matched when the device is read.
inline constexpr VideoEncoderConfig kResolutionPresets[4] = {
    // codec, width, height, framerate, bitrate, rc, keygop, quality, profile
    {0, 1920, 1080, 25, 4096, 0, 50, 4, 1},
    {0, 1280, 720, 25, 2048, 0, 50, 4, 1},
    {0, 720, 576, 25, 1500, 0, 50, 3, 1},
    {0, 352, 288, 25, 1024, 0, 50, 3, 1},
};

// The stretch mode for a picture of w x h: 3 (16:9) or 2 (4:3) when the
// single-precision ratio is within 0.00001 of 1.77777779 or 1.33333333,
// else 1 (fill).
int StretchModeForAspect(int32_t width, int32_t height);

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

    // 0 when the device accepted preset index (0..3), -1 otherwise.
    int ApplyResolution(int index);
    // 0 when the device accepted the new enable value, -1 otherwise.
    int ApplyAudio(int enable);

    // Stream callbacks' work, on the stream worker.
    void OnStreamInfo(const StreamInfo* info);
    void OnStreamClosed();

    // State, for the application and the tests.
    NetSession* Session() const { return m_session; }
    StreamSession* Stream() const { return m_stream; }
    bool HasPlayer() const;
    int StretchMode() const;
    CVideoView* View() const { return m_view.get(); }
    QWidget* GetDlgItem(int id) const;
    QMenu* SystemMenu() const { return m_sysMenu.get(); }
    const DeviceAddress& Device() const { return m_device; }
    // The device and transport the next Start uses.
    void SetDevice(DeviceAddress device) { m_device = std::move(device); }
    void SetTransport(int32_t transport) { m_transport = transport; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;   // PreTranslateMessage
    void closeEvent(QCloseEvent* event) override;    // OnClose
    void resizeEvent(QResizeEvent* event) override;  // WM_SIZE
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The stream's callbacks; user data is the dialog.
    static int StreamInfoProc(NetSession* session, StreamSession* stream, const StreamInfo* info, void* userData);
    static int StreamFrameProc(NetSession* session, StreamSession* stream, const FrameInfo* frame, void* userData);
    static void StreamClosedProc(NetSession* session, StreamSession* stream, void* userData);
    // The session's events reach the tap only: the dialog shows no
    // connection states.
    static void SessionEventProc(NetSession* session, int32_t event, void* data, void* userData);

    void CreateControls();
    void OnInitDialog();
    void ShowSystemMenu(const QPoint& globalPos);
    void ShowTip(const QString& text);
    // Says in the view and on standard error when no player could be opened.
    void ShowPictureState();

    QIcon m_hIcon;
    NetSession* m_session = nullptr;
    StreamSession* m_stream = nullptr;
    // Opened and closed by the stream worker, used for the stretch mode by
    // the user-interface thread: both under m_playerLock.
    PlayerHandle m_player = nullptr;
    std::unique_ptr<CVideoView> m_view;
    int m_stretchMode = 1;
    bool m_playerFailed = false;  // the stream has video but no player could be opened
    mutable std::mutex m_playerLock;
    bool m_playerFailureReported = false;  // on standard error, since the last picture

    DeviceAddress m_device;
    int32_t m_transport = STREAM_TRANSPORT_TCP;
    StreamTap* const m_tap;
    uintptr_t m_viewWindow = 0;  // the view's X window id, fixed for its life

    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
    QGroupBox* m_optionGroup = nullptr;
    QLabel* m_resLabel = nullptr;
    QComboBox* m_resCombo = nullptr;
    QPushButton* m_set = nullptr;
    QLabel* m_audioLabel = nullptr;
    QComboBox* m_audioCombo = nullptr;
    std::unique_ptr<QMenu> m_sysMenu;
};
