/*
 * Subclasses the dialog's video control through a comctl32 window subclass whose reference data is
 * the CVideoView, so SubclassProc hands each message to WindowProc. The constructor builds the
 * context menu once. Full screen moves the same HWND out of the dialog as a topmost popup and back
 * again, using the screen rectangle saved in m_rcNormal. Menu picks and full-screen changes go to
 * the owner as posted notices, and the owner then sets check marks through CheckResolutionItem and
 * CheckAudioItem.
 */
#include "video_view.h"

#include "dialog_texts.h"
#include "viewer_notify_message.h"
#include "wide_text.h"

#include <commctrl.h>

#include <iterator>

namespace {

// The same ID must be passed when the subclass is installed and when it is removed, both in the
// destructor and at WM_NCDESTROY.
constexpr UINT_PTR kSubclassId = 1;

void AppendItems(HMENU menu, const MenuText* items, size_t count) {
    for (size_t i = 0; i < count; ++i)
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(items[i].id), Widen(items[i].text).c_str());
}

void SetCheck(HMENU menu, int id, bool checked) {
    CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

CVideoView::CVideoView()
    : m_menuPopup(CreatePopupMenu()), m_menuResolution(CreatePopupMenu()), m_menuAudio(CreatePopupMenu()) {
    AppendItems(m_menuResolution, kResolutionMenuItems, std::size(kResolutionMenuItems));
    AppendItems(m_menuAudio, kAudioMenuItems, std::size(kAudioMenuItems));
    AppendMenuW(m_menuPopup, MF_POPUP, reinterpret_cast<UINT_PTR>(m_menuResolution),
                Widen(kResolutionMenuTitle).c_str());
    AppendMenuW(m_menuPopup, MF_POPUP, reinterpret_cast<UINT_PTR>(m_menuAudio), Widen(kAudioMenuTitle).c_str());
    // Starts with the first resolution item and Off checked, until the owner passes the device's
    // values.
    CheckResolutionItem(0);
    CheckAudioItem(0);
}

CVideoView::~CVideoView() {
    m_bFullScreen = false;
    m_pOwner = nullptr;
    // Runs only if the window still exists; WM_NCDESTROY clears m_hWnd when the window goes first.
    if (m_hWnd != nullptr) RemoveWindowSubclass(m_hWnd, SubclassProc, kSubclassId);
    // The submenus go with the popup that holds them.
    DestroyMenu(m_menuPopup);
}

bool CVideoView::SubclassDlgItem(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    // this becomes the subclass's reference data, read back in SubclassProc; m_hWnd is set only
    // once the subclass is in place.
    if (control == nullptr || !SetWindowSubclass(control, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    m_hWnd = control;
    return true;
}

void CVideoView::CheckResolutionItem(int index) {
    // Example: index 1 checks ID_RES_1920X1080 + 1 and unchecks the other items; a negative index
    // equals no j, so every item is unchecked.
    if (index > 3) return;
    const int count = GetMenuItemCount(m_menuResolution);
    for (int j = 0; j < count; ++j) SetCheck(m_menuResolution, ID_RES_1920X1080 + j, j == index);
}

void CVideoView::CheckAudioItem(int on) {
    SetCheck(m_menuAudio, ID_AUDIO_ON, on != 0);
    SetCheck(m_menuAudio, ID_AUDIO_OFF, on == 0);
}

void CVideoView::Notify(WPARAM code) const {
    if (m_pOwner != nullptr) PostMessageW(m_pOwner, WM_VIEWER_NOTIFY, code, 0);
}

LRESULT CALLBACK CVideoView::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR self) {
    // No exception may unwind into Windows' frames (i686 unwinds with DWARF).
    try {
        return reinterpret_cast<CVideoView*>(self)->WindowProc(message, wParam, lParam);
    } catch (...) {
        return DefSubclassProc(window, message, wParam, lParam);
    }
}

LRESULT CVideoView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            // WM_PAINT paints the whole view.
            return 1;
        case WM_LBUTTONDBLCLK:
            SetFullScreen(!m_bFullScreen);
            return 0;
        case WM_RBUTTONDOWN:
            // The context menu exists only in full screen; in the window the
            // click is consumed.
            if (!m_bFullScreen) return 0;
            OnRButtonDown();
            break;
        case WM_COMMAND:
            // Commands from the context menu arrive here; wParam holds the item ID in its low word
            // and zero above it, and it is posted unchanged as the owner's notify code.
            Notify(wParam);
            break;
        case WM_CLOSE:
            // Alt+F4 on the full-screen view would destroy it, and the
            // player's picture with it: it goes back into the dialog instead.
            if (m_bFullScreen) SetFullScreen(false);
            return 0;
        case WM_NCDESTROY: {
            // Kept locally because m_hWnd is cleared before the default procedure gets the
            // window's last message.
            HWND window = m_hWnd;
            RemoveWindowSubclass(window, SubclassProc, kSubclassId);
            m_hWnd = nullptr;
            return DefSubclassProc(window, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefSubclassProc(m_hWnd, message, wParam, lParam);
}

void CVideoView::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // The whole client area is filled, not only the invalid part.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(m_hWnd, &paint);
}

void CVideoView::OnRButtonDown() {
    POINT cursor{0, 0};
    // Falls back to the screen's top-left corner when the cursor position cannot be read.
    if (!GetCursorPos(&cursor)) cursor = POINT{0, 0};
    // The view owns the menu, so the chosen command comes back to WindowProc as WM_COMMAND.
    TrackPopupMenu(m_menuPopup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_hWnd, nullptr);
}

void CVideoView::PreTranslateMessage(const MSG& message) {
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && m_bFullScreen && message.hwnd == m_hWnd)
        SetFullScreen(false);
}

void CVideoView::SetFullScreen(bool on) {
    if (m_hWnd == nullptr) return;
    if (on) {
        Notify(VN_FULLSCREEN_ON);
        // Saved in screen coordinates while the view is still the dialog's child.
        GetWindowRect(m_hWnd, &m_rcNormal);
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        // The view is detached and restyled from WS_CHILD to WS_POPUP first, so that 0,0 and the
        // primary screen's size are screen coordinates.
        SetParent(m_hWnd, nullptr);
        LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
        SetWindowLongPtrW(m_hWnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_CHILD)) | WS_POPUP);
        SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, width, height, SWP_SHOWWINDOW);
        // Escape must reach the view: it takes the keyboard.
        SetForegroundWindow(m_hWnd);
        SetFocus(m_hWnd);
        m_bFullScreen = true;
        return;
    }

    Notify(VN_FULLSCREEN_OFF);
    // A child cannot stay topmost.
    SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetParent(m_hWnd, m_pOwner);
    LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD);
    // The saved screen rectangle in the owner's client coordinates as the
    // owner lies now.
    RECT rect = m_rcNormal;
    if (m_pOwner != nullptr) MapWindowPoints(nullptr, m_pOwner, reinterpret_cast<POINT*>(&rect), 2);
    MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    InvalidateRect(m_hWnd, nullptr, TRUE);
    m_bFullScreen = false;
    // The keyboard was the full-screen window's: the dialog's keys (Enter,
    // Alt+Space) work again.
    if (m_pOwner != nullptr) SetForegroundWindow(m_pOwner);
}
