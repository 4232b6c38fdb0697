/*
 * Creates the main dialog modelessly and runs its own message loop, so Escape is filtered before
 * the dialog manager sees it. It ties the dialog to ViewerCore: button clicks and the view's menu
 * codes call the core, and the core's worker callback posts WM_VIEWER_NOTIFY to m_notifyTarget.
 * OnInitDialog sets up the view, the lists and the system menu before it publishes the dialog as
 * that target. On the way out, the core is shut down and the target cleared before any window is
 * destroyed.
 */
#include "zevrin_dlg.h"

#include "about_dlg.h"
#include "dialog_layout.h"
#include "dialog_texts.h"
#include "resource.h"
#include "viewer_notify_message.h"
#include "wide_text.h"

#include <windowsx.h>

#include <cwchar>
#include <iterator>

namespace {

HICON LoadMainIcon(int width, int height) {
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, width, height, 0));
}

}  // namespace

CZevrinDlg::CZevrinDlg(DeviceAddress device)
    : m_core(std::move(device), [this](int code) {
          // From the stream worker: post, never send (Close waits for the worker).
          HWND target = m_notifyTarget.load();
          // A null target means the dialog is not yet initialized or is closing; the code is then
          // dropped.
          if (target != nullptr) PostMessageW(target, WM_VIEWER_NOTIFY, static_cast<WPARAM>(code), 0);
      }) {
    m_hIcon = LoadMainIcon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    // The big icon is also drawn when minimized and returned for WM_QUERYDRAGICON; the small one
    // goes to the caption.
    m_hSmallIcon = LoadMainIcon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
}

CZevrinDlg::~CZevrinDlg() {
    // The worker must be gone (and the player closed) before the view's
    // window goes.
    m_core.Shutdown();
    m_notifyTarget = nullptr;
    if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
    if (m_hIcon != nullptr) DestroyIcon(m_hIcon);
    if (m_hSmallIcon != nullptr) DestroyIcon(m_hSmallIcon);
}

INT_PTR CZevrinDlg::DoModal() {
    // this travels as the init parameter and is stored by DialogProc at WM_INITDIALOG.
    m_hWnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ZEVRIN_DIALOG), nullptr, DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (m_hWnd == nullptr) return -1;
    // The dialog's own loop, so that Escape can be kept from the dialog
    // manager (which would turn it into IDCANCEL) and handed to the view.
    MSG message;
    // Ends when EndModal sets m_ended, or when GetMessageW returns 0 for WM_QUIT or -1 for an
    // error.
    while (!m_ended && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (PreTranslateMessage(message)) continue;
        if (IsDialogMessageW(m_hWnd, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The player draws into the view: the stream (and with it the player)
    // ends before the window goes.
    m_core.Shutdown();
    m_notifyTarget = nullptr;
    // A full-screen view is no child of the dialog: it would outlive it.
    if (m_view.IsFullScreen()) DestroyWindow(m_view.Window());
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return m_result;
}

void CZevrinDlg::EndModal(INT_PTR result) {
    m_result = result;
    m_ended = true;
    // Wakes the loop should no other message come.
    PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

bool CZevrinDlg::PreTranslateMessage(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE) return false;
    // An open drop-down list closes on Escape, as anywhere.
    for (int combo : {IDC_RES_COMBO, IDC_AUDIO_COMBO}) {
        // Example: with the resolution list dropped down, Escape returns false here, goes on
        // through IsDialogMessageW and closes the list.
        if (SendDlgItemMessageW(m_hWnd, combo, CB_GETDROPPEDSTATE, 0, 0) != FALSE) return false;
    }
    m_view.PreTranslateMessage(message);
    return true;
}

INT_PTR CALLBACK CZevrinDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The this pointer from CreateDialogParamW arrives as WM_INITDIALOG's lParam and is kept in
    // DWLP_USER; messages before it, such as WM_SETFONT, find no dialog and return FALSE.
    if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* dialog = reinterpret_cast<CZevrinDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    if (dialog == nullptr) return FALSE;
    // No exception may unwind into Windows' frames (i686 unwinds with DWARF).
    try {
        // Set here too, because OnInitDialog runs before CreateDialogParamW returns the handle to
        // DoModal.
        if (message == WM_INITDIALOG) dialog->m_hWnd = window;
        return dialog->OnMessage(message, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}

INT_PTR CZevrinDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_SYSCOMMAND:
            return OnSysCommand(wParam) ? TRUE : FALSE;
        case WM_PAINT:
            return OnPaint() ? TRUE : FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_hIcon);
        case WM_SIZE:
            LayOutDialog(m_hWnd, m_view.Window(), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return TRUE;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            switch (LOWORD(wParam)) {
                case IDCANCEL:
                    EndModal(IDCANCEL);
                    return TRUE;
                case IDC_START:
                    OnBnClickedStart();
                    return TRUE;
                case IDC_CLOSE:
                    OnBnClickedClose();
                    return TRUE;
                case IDC_SET:
                    OnBnClickedSet();
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_VIEWER_NOTIFY:
            OnViewerNotify(wParam, lParam);
            // A dialog procedure's return value only says the message was handled; its result goes
            // in DWLP_MSGRESULT.
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_CLOSE:
            OnClose();
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CZevrinDlg::OnInitDialog() {
    // The core gets the view's handle as an integer; if subclassing fails, that handle is null.
    m_view.SubclassDlgItem(m_hWnd, IDC_VIDEO_VIEW);
    m_core.SetViewWindow(reinterpret_cast<uintptr_t>(m_view.Window()));

    if (HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE); systemMenu != nullptr) {
        wchar_t about[128] = {};
        if (LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, static_cast<int>(std::size(about))) > 0) {
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            // OnSysCommand masks the low four bits with 0xFFF0, so IDM_ABOUTBOX must keep them
            // zero to match.
            AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));

    SetWindowTextW(m_hWnd, Widen(kMainCaption).c_str());
    for (const ControlText& caption : kRunTimeCaptions)
        SetDlgItemTextW(m_hWnd, caption.id, Widen(caption.text).c_str());
    for (const char* item : kResolutionItems)
        SendDlgItemMessageW(m_hWnd, IDC_RES_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    for (const char* item : kAudioItems)
        SendDlgItemMessageW(m_hWnd, IDC_AUDIO_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    Enable(IDC_RES_COMBO, false);
    Enable(IDC_AUDIO_COMBO, false);
    // The lists and Set stay disabled until the first VN_STREAM_INFO fills them from the device.
    Enable(IDC_SET, false);

    m_view.SetOwner(m_hWnd);
    // Published last, so the worker's first post finds every control ready.
    m_notifyTarget = m_hWnd;
    // The dialog manager gives the focus to the first tab stop.
    return TRUE;
}

bool CZevrinDlg::OnSysCommand(WPARAM id) {
    if ((id & 0xFFF0) != IDM_ABOUTBOX) return false;
    CAboutDlg::DoModal(m_hWnd);
    return true;
}

bool CZevrinDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // Centres the icon: a 32-pixel icon in a 36-pixel client lands at (36 - 32 + 1) / 2 = 2.
    DrawIcon(dc, (client.right - iconWidth + 1) / 2, (client.bottom - iconHeight + 1) / 2, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

// The selected item, or -1 when nothing is selected or the text was edited
// away from the selected item (the lists are editable).
int CZevrinDlg::Selection(int comboId) const {
    const LRESULT index = SendDlgItemMessageW(m_hWnd, comboId, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return -1;
    wchar_t shown[64] = {};
    wchar_t item[64] = {};
    GetDlgItemTextW(m_hWnd, comboId, shown, 64);
    const LRESULT length = SendDlgItemMessageW(m_hWnd, comboId, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // Item texts of 64 or more characters do not fit the buffers, so they count as no selection.
    if (length == CB_ERR || length >= 64) return -1;
    SendDlgItemMessageW(m_hWnd, comboId, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item));
    return std::wcscmp(shown, item) == 0 ? static_cast<int>(index) : -1;
}

void CZevrinDlg::Select(int comboId, int index) const {
    SendDlgItemMessageW(m_hWnd, comboId, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void CZevrinDlg::Enable(int id, bool on) const { EnableWindow(Item(id), on ? TRUE : FALSE); }

void CZevrinDlg::OnBnClickedStart() { m_core.Start(); }

void CZevrinDlg::OnBnClickedClose() {
    InvalidateRect(m_view.Window(), nullptr, TRUE);
    // The view is repainted black even when Close fails; the resolution list and Set are disabled
    // only when it succeeds.
    if (!m_core.Close()) return;
    Enable(IDC_RES_COMBO, false);
    Enable(IDC_SET, false);
}

void CZevrinDlg::OnBnClickedSet() {
    // Either index may be -1 for no selection or an edited one; the core's answer decides which
    // message is shown.
    const bool accepted = m_core.Set(Selection(IDC_RES_COMBO), Selection(IDC_AUDIO_COMBO));
    MessageBoxW(m_hWnd, Widen(accepted ? kSetSucceeded : kSetFailed).c_str(), Widen(kTipCaption).c_str(), MB_OK);
}

void CZevrinDlg::OnClose() {
    // The stream stops before the loop ends; DoModal's own Shutdown runs again after it.
    m_core.Shutdown();
    EndModal(IDCANCEL);
}

LRESULT CZevrinDlg::OnViewerNotify(WPARAM wParam, LPARAM) {
    switch (wParam) {
        case VN_STREAM_INFO: {
            const ViewerCore::Selections selections = m_core.ReadSelections();
            if (selections.resolution) {
                Select(IDC_RES_COMBO, *selections.resolution);
                // -1 clears the list's selection but leaves the menu's check marks as they were.
                if (*selections.resolution != -1) m_view.CheckResolutionItem(*selections.resolution);
            }
            if (selections.audio) {
                // A value that is no item index clears the selection.
                const int32_t enable = *selections.audio;
                // Example: 1 selects item 1 and checks On; 5 clears the list yet checks On, as any
                // non-zero value does.
                Select(IDC_AUDIO_COMBO, enable == 0 || enable == 1 ? enable : -1);
                m_view.CheckAudioItem(enable);
            }
            Enable(IDC_RES_COMBO, true);
            Enable(IDC_AUDIO_COMBO, true);
            Enable(IDC_SET, true);
            break;
        }
        case VN_STREAM_CLOSED:
            InvalidateRect(m_view.Window(), nullptr, TRUE);
            break;
        case ID_RES_1920X1080:
        case ID_RES_1280X720:
        case ID_RES_720X576:
        case ID_RES_320X240: {
            // The offset from ID_RES_1920X1080 is used as the item index in both the menu and the
            // list.
            const int index = static_cast<int>(wParam) - ID_RES_1920X1080;
            // A non-zero result from the core leaves the menu and the list unchanged.
            if (m_core.ApplyResolution(index) != 0) break;
            m_view.CheckResolutionItem(index);
            Select(IDC_RES_COMBO, index);
            break;
        }
        case ID_AUDIO_OFF:
        case ID_AUDIO_ON: {
            const int enable = wParam == ID_AUDIO_ON ? 1 : 0;
            if (m_core.ApplyAudio(enable) != 0) break;
            m_view.CheckAudioItem(enable);
            Select(IDC_AUDIO_COMBO, enable);
            break;
        }
        case VN_FULLSCREEN_ON:
        case VN_FULLSCREEN_OFF:
            m_core.FullScreenChanged(wParam == VN_FULLSCREEN_ON);
            break;
        default:
            break;
    }
    return 0;
}
