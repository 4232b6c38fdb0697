#include "gdi_test_window.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

constexpr char kClassPrefix[] = "ZevrinGdiTestWindow";

// One window class per background colour: the class paints it.
const char* ClassFor(uint32_t background) {
    static std::map<uint32_t, std::string> registered;  // nodes stay put: the names' pointers too
    const auto found = registered.find(background);
    if (found != registered.end()) return found->second.c_str();
    const std::string& name = registered[background] = kClassPrefix + std::to_string(background);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground =
        CreateSolidBrush(RGB((background >> 16) & 0xff, (background >> 8) & 0xff, background & 0xff));
    windowClass.lpszClassName = name.c_str();
    RegisterClassA(&windowClass);
    return name.c_str();
}

// This process's current folder as the Linux side names it: Wine's drive Z:
// is the Linux root.
std::string UnixCurrentFolder() {
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    std::string path(folder);
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') path.erase(0, 2);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Starts a Linux program under Wine; whether it started.
bool StartLinuxCommand(std::string commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

GdiTestWindow::GdiTestWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t background) {
    // Shown without activation: Wine hands an activated window to the window
    // manager and, as Xvfb has none, waits 2 s for it at every destruction.
    window_ = CreateWindowExA(WS_EX_TOPMOST, ClassFor(background), "zevrin test", WS_POPUP, x, y, width, height,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window_ != nullptr) ShowWindow(window_, SW_SHOWNOACTIVATE);
    if (window_ != nullptr) UpdateWindow(window_);
    PumpMessages(50ms);
}

GdiTestWindow::~GdiTestWindow() { Destroy(); }

void GdiTestWindow::Resize(int32_t width, int32_t height) {
    SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
    PumpMessages(50ms);
}

void GdiTestWindow::Destroy() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    PumpMessages(20ms);
}

void PumpMessages(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
}

// import writes the grab under a temporary name and the shell renames it
// when complete: Wine does not wait for a Linux program it started.
Snapshot GrabFromX(HWND window) {
    static int grabs = 0;
    RECT client{};
    POINT origin{0, 0};
    if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin)) return Snapshot(0, 0, {});
    const int32_t width = client.right, height = client.bottom;
    const std::string path = UnixCurrentFolder() + "/x-grab-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++grabs) + ".rgb";
    const std::string command = "/bin/sh -c \"import -silent -window root -crop " + std::to_string(width) + "x" +
                                std::to_string(height) + "+" + std::to_string(origin.x) + "+" +
                                std::to_string(origin.y) + " -depth 8 rgb:" + path + ".part && mv " + path + ".part " +
                                path + "\"";
    if (!StartLinuxCommand(command)) return Snapshot(0, 0, {});
    // Read through the Windows side's name of the same file.
    const std::string localPath = "Z:" + path;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(localPath) && std::chrono::steady_clock::now() < deadline) PumpMessages(10ms);
    std::vector<uint8_t> rgb;
    {
        std::ifstream in(localPath, std::ios::binary);
        rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    std::filesystem::remove(localPath, ignored);
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (pixelCount == 0 || rgb.size() != pixelCount * 3) return Snapshot(0, 0, {});
    std::vector<uint32_t> pixels(pixelCount);
    for (size_t i = 0; i < pixelCount; ++i) {
        pixels[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    }
    return Snapshot(width, height, std::move(pixels));
}

Snapshot GrabFromXWhen(HWND window, const std::function<bool(const Snapshot&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        PumpMessages(20ms);
        Snapshot snapshot = GrabFromX(window);
        if (ready(snapshot) || std::chrono::steady_clock::now() > deadline) return snapshot;
    }
}

}  // namespace zevrin::test
