// CAboutDlg: the About box (template IDD_ABOUTBOX), opened from the main
// dialog's window menu; OK, Escape and the close box end it.
#pragma once

#include <windows.h>

class CAboutDlg {
public:
    // Runs the box modally over owner (which is disabled meanwhile).
    static INT_PTR DoModal(HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
