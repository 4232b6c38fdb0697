// CZevrinDlg: zevrin.exe's one window, the Win32 face of the viewer core
// (viewer_core.h), which does the work: Start logs in to the device and
// starts its live stream; the first video description opens a player on the
// video view; the device's resolution preset and audio switch are read into
// two drop-down lists and written back by Set or the view's context menu;
// Close and the window's close box stop the stream and log out.
//
// The core's stream callbacks run on the stream worker and reach the dialog
// as posted WM_VIEWER_NOTIFY messages; every control is touched on the
// dialog's thread only.
#pragma once

#include "video_view.h"
#include "viewer_core.h"

#include <windows.h>

#include <atomic>

class CZevrinDlg {
public:
    explicit CZevrinDlg(DeviceAddress device = DefaultDeviceAddress());
    ~CZevrinDlg();
    CZevrinDlg(const CZevrinDlg&) = delete;
    CZevrinDlg& operator=(const CZevrinDlg&) = delete;

    // Creates the dialog from its template and runs it until it is closed;
    // IDCANCEL, or -1 when it could not be created.
    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Escape never closes the dialog; on the full-screen view it leaves full
    // screen. True: the message is taken.
    bool PreTranslateMessage(const MSG& message);

    BOOL OnInitDialog();
    bool OnSysCommand(WPARAM id);
    bool OnPaint();
    void OnBnClickedStart();
    void OnBnClickedClose();
    void OnBnClickedSet();
    void OnClose();
    LRESULT OnViewerNotify(WPARAM wParam, LPARAM lParam);
    void EndModal(INT_PTR result);

    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }
    int Selection(int comboId) const;
    void Select(int comboId, int index) const;
    void Enable(int id, bool on) const;

    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    HWND m_hWnd = nullptr;
    // Read by the stream worker when it posts.
    std::atomic<HWND> m_notifyTarget{nullptr};
    bool m_ended = false;
    INT_PTR m_result = IDCANCEL;
    CVideoView m_view;
    // Last: its destructor stops the stream while the view's window exists.
    ViewerCore m_core;
};
