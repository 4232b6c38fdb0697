// CVideoView: the window the live picture is drawn into, the main dialog's
// static control IDC_VIDEO_VIEW, subclassed.
//
// The player draws into its window from its own thread; the view paints
// black, toggles full screen on a double-click (the control is detached from
// the dialog and made a topmost popup over the primary screen, keeping its
// HWND, so the player goes on drawing into it), leaves it on Escape, and
// offers the context menu in full screen. It changes nothing itself: menu
// commands and full-screen changes are posted to its owner as
// WM_VIEWER_NOTIFY, and the owner sets the check marks.
#pragma once

#include <windows.h>

class CVideoView {
public:
    CVideoView();
    ~CVideoView();
    CVideoView(const CVideoView&) = delete;
    CVideoView& operator=(const CVideoView&) = delete;

    // Takes over the dialog's control; false when it could not.
    bool SubclassDlgItem(HWND dialog, int id);
    HWND Window() const { return m_hWnd; }
    // The dialog that gets WM_VIEWER_NOTIFY and takes the view back after
    // full screen; until it is set nothing is posted.
    void SetOwner(HWND owner) { m_pOwner = owner; }

    // Checks resolution item index (0..3) and unchecks the others; a negative
    // index unchecks all four, an index above 3 changes nothing.
    void CheckResolutionItem(int index);
    // Checks "On" when on is non-zero, "Off" otherwise.
    void CheckAudioItem(int on);
    void SetFullScreen(bool on);
    bool IsFullScreen() const { return m_bFullScreen; }

    // For the message loop: Escape on the full-screen view leaves full
    // screen. Never swallows the message.
    void PreTranslateMessage(const MSG& message);

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void OnPaint();
    void OnRButtonDown();
    void Notify(WPARAM code) const;

    HWND m_hWnd = nullptr;
    RECT m_rcNormal{};  // window rectangle in screen coordinates, saved for full screen
    bool m_bFullScreen = false;
    HWND m_pOwner = nullptr;
    HMENU m_menuPopup = nullptr;
    HMENU m_menuResolution = nullptr;  // owned by m_menuPopup
    HMENU m_menuAudio = nullptr;       // owned by m_menuPopup
};
