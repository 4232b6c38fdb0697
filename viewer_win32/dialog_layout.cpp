#include "dialog_layout.h"

#include "dialog_ids.h"

#include <utility>

namespace {

// At 96 DPI: the right column's width, the view's margin.
constexpr int kRightColumn = 264;
constexpr int kMargin = 8;
constexpr int kStartOffset = 60;
constexpr int kCloseGap = 30;
constexpr int kSetOffset = 100;

// GetDpiForWindow exists from Windows 10 (1607) on; before, 96 DPI.
UINT DialogDpi(HWND dialog) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = getDpi != nullptr ? getDpi(dialog) : 0;
    return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The control's window rectangle in the dialog's client coordinates; empty
// for a control that does not exist.
RECT ClientRectOf(HWND dialog, int id) {
    RECT rect{};
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int Width(const RECT& rect) { return rect.right - rect.left; }

// Moves the control to the new left and right edges, keeping its top and
// bottom, and repaints it.
void PlaceHorizontally(HWND dialog, int id, int left, int right) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return;
    const RECT rect = ClientRectOf(dialog, id);
    MoveWindow(control, left, rect.top, right - left, rect.bottom - rect.top, TRUE);
    InvalidateRect(control, nullptr, TRUE);
}

}  // namespace

void LayOutDialog(HWND dialog, HWND view, int cx, int cy) {
    const UINT dpi = DialogDpi(dialog);
    auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); };
    const int margin = scaled(kMargin);

    int p = 0;
    if (view != nullptr && IsWindow(view)) {
        p = cx - scaled(kRightColumn);
        MoveWindow(view, margin, margin, p - margin, cy - 2 * margin, TRUE);
        InvalidateRect(view, nullptr, TRUE);
    }
    // Each edge comes from the rectangles computed before it in this pass.
    const int startLeft = p + scaled(kStartOffset);
    PlaceHorizontally(dialog, IDC_START, startLeft, startLeft + Width(ClientRectOf(dialog, IDC_START)));
    const int closeLeft = ClientRectOf(dialog, IDC_START).right + scaled(kCloseGap);
    PlaceHorizontally(dialog, IDC_CLOSE, closeLeft, closeLeft + Width(ClientRectOf(dialog, IDC_CLOSE)));
    PlaceHorizontally(dialog, IDC_OPTION_GROUP, p + margin, cx - margin);
    const RECT group = ClientRectOf(dialog, IDC_OPTION_GROUP);
    for (const auto [label, combo] :
         {std::pair{IDC_RES_LABEL, IDC_RES_COMBO}, std::pair{IDC_AUDIO_LABEL, IDC_AUDIO_COMBO}}) {
        const int labelLeft = group.left + margin;
        PlaceHorizontally(dialog, label, labelLeft, labelLeft + Width(ClientRectOf(dialog, label)));
        PlaceHorizontally(dialog, combo, ClientRectOf(dialog, label).right + margin, group.right - margin);
    }
    const int setLeft = group.left + scaled(kSetOffset);
    PlaceHorizontally(dialog, IDC_SET, setLeft, setLeft + Width(ClientRectOf(dialog, IDC_SET)));
}
