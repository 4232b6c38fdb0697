/*
 * Lets a test start another program, find its windows and read their state from outside.
 * ViewerProcess owns the child process and terminates it on destruction if it is still running.
 * The lookups run a single EnumWindows or EnumChildWindows pass that fills a search struct through
 * a callback. WaitFor turns any one-shot check into a poll that keeps draining this thread's
 * message queue, and the waiting helpers build on it. The class, text and combo readers query a
 * window directly, with text cut to fixed buffers.
 */
#include "viewer_windows.h"

namespace zevrin::test {

// The condition is tested before the deadline, so a condition that is already true returns true
// even with a zero limit.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        // Polls about every 20 ms, so a wait can overrun its limit by one sleep plus the time the
        // condition takes.
        Sleep(20);
    }
}

ViewerProcess::ViewerProcess(const std::wstring& program, const std::wstring& arguments) {
    // CreateProcessW needs a writable command line, hence a non-const string. The program is
    // quoted so a path with spaces stays the first word, e.g. C:\Program Files\v.exe with -a gives
    // "C:\Program Files\v.exe" -a.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_)) {
        // Clearing the struct on failure makes Started() false and makes the destructor skip the
        // handles.
        process_ = PROCESS_INFORMATION{};
    }
}

ViewerProcess::~ViewerProcess() {
    if (process_.hProcess == nullptr) return;
    // A zero-timeout wait tells a running process apart from one that has already exited. Only a
    // running one is killed, with exit code 1, and then given up to ten seconds to end.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool ViewerProcess::WaitForExit(std::chrono::milliseconds limit, DWORD& code) {
    if (process_.hProcess == nullptr) return false;
    // Polls through WaitFor instead of blocking, so this thread's messages keep flowing while the
    // program shuts down.
    const bool ended = WaitFor([this] { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }, limit);
    // code is written only when the process ended; on false it keeps its previous value.
    if (ended) GetExitCodeProcess(process_.hProcess, &code);
    return ended;
}

namespace {

// Holds references to the caller's strings, so it must not outlive the FindTopLevel call.
struct TopLevelSearch {
    DWORD processId;
    const std::wstring& className;
    const std::wstring& caption;
    HWND found = nullptr;
};

BOOL CALLBACK CheckTopLevel(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<TopLevelSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && ClassOf(window) == search->className &&
        TextOf(window) == search->caption) {
        search->found = window;
        // Returning FALSE stops the enumeration, so the first match in EnumWindows order wins.
        return FALSE;
    }
    return TRUE;
}

struct ChildSearch {
    const std::wstring& className;
    const std::wstring& text;
    HWND found = nullptr;
};

BOOL CALLBACK CheckChild(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<ChildSearch*>(data);
    // Visibility is not tested here, so a hidden child can match.
    if (ClassOf(window) == search->className && TextOf(window) == search->text) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindTopLevel(DWORD processId, const std::wstring& className, const std::wstring& caption) {
    TopLevelSearch search{processId, className, caption};
    EnumWindows(CheckTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForTopLevel(DWORD processId, const std::wstring& className, const std::wstring& caption,
                     std::chrono::milliseconds limit) {
    HWND found = nullptr;
    // The assignment inside the condition keeps the last lookup, which is null on timeout.
    WaitFor([&] { return (found = FindTopLevel(processId, className, caption)) != nullptr; }, limit);
    return found;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    // A failed call returns zero and gives an empty string.
    const int length = GetClassNameW(window, name, 256);
    return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    // Captions longer than 511 characters come back truncated, so they never compare equal.
    const int length = GetWindowTextW(window, text, 512);
    return std::wstring(text, length > 0 ? static_cast<size_t>(length) : 0);
}

LONG_PTR StyleOf(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

RECT RectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    HWND parent = GetAncestor(window, GA_PARENT);
    // For a top-level window GA_PARENT yields the desktop, so the rectangle stays in screen
    // coordinates.
    if (parent != nullptr && parent != GetDesktopWindow())
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

HWND FindChild(HWND parent, const std::wstring& className, const std::wstring& text) {
    ChildSearch search{className, text};
    EnumChildWindows(parent, CheckChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // Stops early on CB_ERR, so the list can be shorter than the count.
        if (length == CB_ERR) break;
        // The extra character holds the terminator that CB_GETLBTEXT writes; the resize drops it.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        items.push_back(text);
    }
    return items;
}

int ComboSelection(HWND combo) {
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // Returns -1 both when nothing is selected and when the message fails.
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

}  // namespace zevrin::test
