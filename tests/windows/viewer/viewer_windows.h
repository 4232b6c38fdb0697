// zevrin.exe as a person meets it, seen from another Windows program: its
// process, its top-level windows found by class and caption, its controls'
// class, id, style and text, the items of its drop-down lists.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zevrin::test {

// Polls condition, pumping this thread's messages, until it holds or limit
// has gone; whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

class ViewerProcess {
public:
    // Starts program with the arguments given (one command line).
    ViewerProcess(const std::wstring& program, const std::wstring& arguments);
    // Ends the process should it still run.
    ~ViewerProcess();
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;

    bool Started() const { return process_.hProcess != nullptr; }
    DWORD Id() const { return process_.dwProcessId; }
    // Whether the process ended within limit; its exit code in code.
    bool WaitForExit(std::chrono::milliseconds limit, DWORD& code);

private:
    PROCESS_INFORMATION process_{};
};

// A visible top-level window of process `processId` with this class and
// caption, or null.
HWND FindTopLevel(DWORD processId, const std::wstring& className, const std::wstring& caption);
// Waits up to limit for it.
HWND WaitForTopLevel(DWORD processId, const std::wstring& className, const std::wstring& caption,
                     std::chrono::milliseconds limit);

std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
LONG_PTR StyleOf(HWND window);
// The window's rectangle in its parent's client coordinates (the screen's
// for a top-level window).
RECT RectInParent(HWND window);
// The first child (any depth) of this class and text, or null.
HWND FindChild(HWND parent, const std::wstring& className, const std::wstring& text);

std::vector<std::wstring> ComboItems(HWND combo);
int ComboSelection(HWND combo);

}  // namespace zevrin::test
