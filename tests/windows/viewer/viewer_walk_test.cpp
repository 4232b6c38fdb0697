// zevrin.exe under Wine, driven the way a person uses it and checked the way
// a person sees it: the test starts the viewer against the virtual device
// (a Linux program, ZEVRIN_DEVICE_PORT), finds its dialog by its caption,
// reads its controls, presses its buttons, answers its message boxes,
// double-clicks and right-clicks its view, takes the device away and brings
// it back, and looks at the picture's pixels on the X server Wine draws on.
// One viewer process goes through every step: a start of it costs seconds
// under Wine.
//
// ViewerWalk needs ZEVRIN_VIEWER_EXE (the viewer), ZEVRIN_DEVICE_PORT and
// ZEVRIN_DEVICE_CONTROL (with_device.sh); InstalledViewer needs
// ZEVRIN_INSTALLED_VIEWER, the installed zevrin.exe (check_installer.sh).
#include "dialog_ids.h"
#include "gdi_test_window.h"
#include "view_pictures.h"
#include "viewer_windows.h"

#include <zevrin/netsdk.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace zevrin::test {
namespace {

using namespace std::chrono_literals;

// Deadlines, not expectations: a 32-bit Wine program runs translated by
// qemu on some machines, several times slower than native.
constexpr auto kStartLimit = 60s;    // Wine starts the viewer and shows its dialog
constexpr auto kPictureLimit = 30s;  // connect, PLAY, the next key frame, decode
// The stream worker sleeps 3 s after a failed connect before it tries again.
constexpr auto kReconnectLimit = 40s;
constexpr auto kWindowLimit = 10s;  // a posted command shows its effect
// Closing stops the stream (the worker's longest wait is its 3 s sleep) and
// logs out; the process then ends.
constexpr auto kExitLimit = 15s;

const std::wstring kDialogClass = L"#32770";
const std::wstring kMainCaption = L"VELTRIX(1.5)";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A Linux path as Wine names it (drive Z: is the Linux root).
std::wstring WindowsPath(const std::string& path) {
    std::wstring wide(path.begin(), path.end());
    if (!wide.empty() && wide[0] == L'/') {
        wide = L"Z:" + wide;
        for (wchar_t& c : wide) c = c == L'/' ? L'\\' : c;
    }
    return wide;
}

Snapshot Grab(HWND view) { return GrabFromX(view); }

// Grabs the view until check holds or limit has gone; the last grab.
template <class Check>
Snapshot GrabUntil(HWND view, std::chrono::milliseconds limit, Check check) {
    Snapshot last(0, 0, {});
    WaitFor(
        [&] {
            last = Grab(view);
            return check(last);
        },
        limit);
    return last;
}

struct DeviceSettings {
    int32_t width = 0, height = 0, audio = -2;
};

// The device's encoder settings, read over the protocol as zevrin-cli would.
DeviceSettings ReadDevice(int port) {
    DeviceSettings settings;
    NetLoginInfo login{};
    std::strncpy(login.address, "127.0.0.1", sizeof login.address - 1);
    login.port = port;
    NetSession* session = HDMI_NETSDK_Login(&login, nullptr, nullptr);
    if (session == nullptr) return settings;
    VideoEncoderConfig video{};
    if (HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_VIDEOENC, &video, 0, 3000) == 0) {
        settings.width = video.width;
        settings.height = video.height;
    }
    AudioEncoderConfig audio{};
    if (HDMI_NETSDK_GetConfig(session, NETSDK_CFG_GET_AUDIOENC, &audio, 0, 3000) == 0) settings.audio = audio.enable;
    HDMI_NETSDK_Logout(session);
    return settings;
}

// Asks with_device.sh to stop or start the device and waits for its answer.
bool RequestDevice(const std::string& control, const char* request, const char* answer) {
    const std::filesystem::path folder(WindowsPath(control));
    std::ofstream(folder / request).put('\n');
    return WaitFor([&] { return std::filesystem::exists(folder / answer); }, 30s);
}

// Answers the "Tip" box the viewer shows after Set: its text, and OK.
std::wstring AnswerTip(DWORD processId) {
    HWND box = WaitForTopLevel(processId, kDialogClass, L"Tip", kWindowLimit);
    if (box == nullptr) return L"(no box)";
    std::wstring text = L"(no text)";
    for (const wchar_t* candidate : {L"Set successed!", L"Set failed!"}) {
        if (FindChild(box, L"Static", candidate) != nullptr) text = candidate;
    }
    HWND ok = FindChild(box, L"Button", L"OK");
    if (ok == nullptr) return text + L" (no OK button)";
    PostMessageW(ok, BM_CLICK, 0, 0);
    if (!WaitFor([&] { return !IsWindow(box); }, kWindowLimit)) return text + L" (the box stayed)";
    return text;
}

// Says how long each step of the walk took (the walk's cost under Wine is
// watched in CI's log).
class StepTimer {
public:
    explicit StepTimer(const char* step) : step_(step), start_(std::chrono::steady_clock::now()) {}
    ~StepTimer() {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
        std::cout << "step took " << ms << " ms: " << step_ << "\n";
    }
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;

private:
    const char* step_;
    std::chrono::steady_clock::time_point start_;
};

// A step of the walk: traced in failures and timed.
#define WALK_STEP(text) \
    SCOPED_TRACE(text); \
    const StepTimer stepTimer(text)

bool IsChildOf(HWND window, HWND parent) { return GetAncestor(window, GA_PARENT) == parent; }

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The primary screen's rectangle, from the display's current mode: this
// program built for 32 bits read 0 x 0 from GetSystemMetrics and the desktop
// window under Wine.
RECT PrimaryScreen() {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return RECT{};
    return RECT{0, 0, static_cast<LONG>(mode.dmPelsWidth), static_cast<LONG>(mode.dmPelsHeight)};
}

// Where a view is: in the dialog or top-level, and its window rectangle.
std::string Where(HWND view, HWND dialog) {
    RECT rect{};
    GetWindowRect(view, &rect);
    const HWND parent = GetAncestor(view, GA_PARENT);
    return std::string(parent == dialog               ? "in the dialog"
                       : parent == GetDesktopWindow() ? "top-level"
                                                      : "elsewhere") +
           " at " + Describe(rect);
}

struct ControlExpectation {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    LONG styleMask;  // the bits that say which kind of control it is
    LONG style;
    bool enabled;
};

// In template order, which is also the order of the dialog's children.
const ControlExpectation kControls[] = {
    {IDC_START, L"Button", L"Start", BS_TYPEMASK, BS_DEFPUSHBUTTON, true},
    {IDC_CLOSE, L"Button", L"Close", BS_TYPEMASK, BS_PUSHBUTTON, true},
    {IDC_OPTION_GROUP, L"Button", L"Option", BS_TYPEMASK, BS_GROUPBOX, true},
    {IDC_RES_LABEL, L"Static", L"Resolution:", SS_TYPEMASK, SS_LEFT, true},
    {IDC_RES_COMBO, L"ComboBox", L"", CBS_DROPDOWNLIST, CBS_DROPDOWN, false},
    {IDC_SET, L"Button", L"Set", BS_TYPEMASK, BS_PUSHBUTTON, false},
    {IDC_VIDEO_VIEW, L"Static", L"", SS_TYPEMASK | SS_NOTIFY, SS_LEFT | SS_NOTIFY, true},
    {IDC_AUDIO_LABEL, L"Static", L"Audio:", SS_TYPEMASK, SS_LEFT, true},
    {IDC_AUDIO_COMBO, L"ComboBox", L"", CBS_DROPDOWNLIST, CBS_DROPDOWN, false},
};

class ViewerWalk : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = Environment("ZEVRIN_VIEWER_EXE");
        port_ = std::atoi(Environment("ZEVRIN_DEVICE_PORT").c_str());
        control_ = Environment("ZEVRIN_DEVICE_CONTROL");
        if (exe_.empty() || port_ <= 0 || control_.empty())
            GTEST_SKIP() << "needs ZEVRIN_VIEWER_EXE, ZEVRIN_DEVICE_PORT and ZEVRIN_DEVICE_CONTROL (with_device.sh)";
    }

    std::string exe_;
    int port_ = 0;
    std::string control_;
};

TEST_F(ViewerWalk, AsAPersonUsesIt) {
    const RECT screen = PrimaryScreen();
    ViewerProcess viewer(WindowsPath(exe_), L"--device 127.0.0.1:" + std::to_wstring(port_));
    ASSERT_TRUE(viewer.Started()) << "zevrin.exe did not start: " << exe_;
    HWND dialog = nullptr;
    {
        WALK_STEP("zevrin.exe --device 127.0.0.1:PORT shows its dialog");
        dialog = WaitForTopLevel(viewer.Id(), kDialogClass, kMainCaption, kStartLimit);
    }
    ASSERT_NE(dialog, nullptr) << "no dialog captioned VELTRIX(1.5)";
    HWND view = GetDlgItem(dialog, IDC_VIDEO_VIEW);
    HWND start = GetDlgItem(dialog, IDC_START);
    HWND closeButton = GetDlgItem(dialog, IDC_CLOSE);
    HWND set = GetDlgItem(dialog, IDC_SET);
    HWND resCombo = GetDlgItem(dialog, IDC_RES_COMBO);
    HWND audioCombo = GetDlgItem(dialog, IDC_AUDIO_COMBO);

    {
        WALK_STEP("the controls as the dialog starts");
        EXPECT_TRUE(StyleOf(dialog) & WS_THICKFRAME);
        EXPECT_TRUE(StyleOf(dialog) & WS_MAXIMIZEBOX);
        std::vector<int> order;
        for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
            order.push_back(GetDlgCtrlID(child));
        std::vector<int> expectedOrder;
        for (const ControlExpectation& control : kControls) expectedOrder.push_back(control.id);
        EXPECT_EQ(order, expectedOrder);
        for (const ControlExpectation& control : kControls) {
            SCOPED_TRACE("control " + std::to_string(control.id));
            HWND window = GetDlgItem(dialog, control.id);
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(ClassOf(window), control.className);
            EXPECT_EQ(TextOf(window), control.text);
            EXPECT_EQ(StyleOf(window) & control.styleMask, control.style);
            EXPECT_EQ(IsWindowEnabled(window) != FALSE, control.enabled);
        }
        EXPECT_EQ(ComboItems(resCombo), (std::vector<std::wstring>{L"1920x1080", L"1280x720", L"720x576", L"352x288"}));
        EXPECT_EQ(ComboItems(audioCombo), (std::vector<std::wstring>{L"Off", L"On"}));
        EXPECT_EQ(ComboSelection(resCombo), -1);
        EXPECT_EQ(ComboSelection(audioCombo), -1);
        std::string why;
        EXPECT_TRUE(IsBlack(Grab(view), &why)) << "the idle view: " << why;
    }

    {
        WALK_STEP("resizing lays the controls out: the view takes the room beside a 264-pixel column");
        SetWindowPos(dialog, nullptr, 0, 0, 1100, 760, SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        GetClientRect(dialog, &client);
        const int cx = client.right, cy = client.bottom;
        const RECT wanted{8, 8, cx - 264, cy - 8};
        EXPECT_TRUE(WaitFor([&] { return SameRect(RectInParent(view), wanted); }, kWindowLimit))
            << Describe(RectInParent(view)) << " wanted " << Describe(wanted);
        const RECT group = RectInParent(GetDlgItem(dialog, IDC_OPTION_GROUP));
        EXPECT_EQ(group.left, cx - 256);
        EXPECT_EQ(group.right, cx - 8);
        EXPECT_EQ(RectInParent(start).left, cx - 264 + 60);
        EXPECT_EQ(RectInParent(closeButton).left, RectInParent(start).right + 30);
        EXPECT_EQ(RectInParent(set).left, group.left + 100);
        EXPECT_EQ(RectInParent(resCombo).right, group.right - 8);
    }

    {
        WALK_STEP("Escape does not close the dialog; the window menu's About entry opens the About box");
        PostMessageW(start, WM_KEYDOWN, VK_ESCAPE, 0);
        // Alt+Space opens the window menu; its last entry is About.
        PostMessageW(dialog, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        HWND menu = WaitForTopLevel(viewer.Id(), L"#32768", L"", kWindowLimit);
        ASSERT_NE(menu, nullptr) << "no window menu";
        for (WPARAM key : {VK_UP, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
        HWND about = WaitForTopLevel(viewer.Id(), kDialogClass, L"About Zevrin", kWindowLimit);
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_NE(FindChild(about, L"Static", L"Zevrin, Version 1.0"), nullptr);
        HWND ok = GetDlgItem(about, IDOK);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(TextOf(ok), L"OK");
        PostMessageW(ok, BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(about); }, kWindowLimit));
    }

    std::string report;
    {
        WALK_STEP("Start: the device's picture, its settings in the lists");
        PostMessageW(start, BM_CLICK, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(set) != FALSE; }, kPictureLimit)) << "Set stayed disabled";
        EXPECT_TRUE(IsWindowEnabled(resCombo));
        EXPECT_TRUE(IsWindowEnabled(audioCombo));
        EXPECT_EQ(ComboSelection(resCombo), 3) << "the device sends 352x288";
        EXPECT_EQ(ComboSelection(audioCombo), 1) << "the device's audio is on";
        const Snapshot picture = GrabUntil(view, kPictureLimit, [](const Snapshot& s) { return ShowsBars(s); });
        ShowsBars(picture, &report);
        ASSERT_TRUE(ShowsBars(picture)) << "no colour bars in the view: " << report;
        std::cout << "bars in the window (" << picture.Width() << "x" << picture.Height() << "): " << report << "\n";
        long changed = 0;
        GrabUntil(view, kWindowLimit,
                  [&](const Snapshot& s) { return (changed = CountDifferentPixels(picture, s)) > 50; });
        EXPECT_GT(changed, 50) << "the picture does not move";
        std::cout << "pixels changed between two grabs: " << changed << "\n";
    }

    {
        WALK_STEP("Set with no resolution chosen, or text typed over it, fails and sends nothing");
        for (const bool typed : {false, true}) {
            SendMessageW(resCombo, CB_SETCURSEL, typed ? 2 : static_cast<WPARAM>(-1), 0);
            // The lists are editable: text typed into one names no item.
            if (typed) SetWindowTextW(resCombo, L"800*600");
            PostMessageW(set, BM_CLICK, 0, 0);
            EXPECT_EQ(AnswerTip(viewer.Id()), L"Set failed!") << (typed ? "typed" : "nothing chosen");
            const DeviceSettings device = ReadDevice(port_);
            EXPECT_EQ(device.width, 352);
            EXPECT_EQ(device.height, 288);
        }
    }

    {
        WALK_STEP("Set 720x576, audio off: the device takes both");
        SendMessageW(resCombo, CB_SETCURSEL, 2, 0);
        SendMessageW(audioCombo, CB_SETCURSEL, 0, 0);
        PostMessageW(set, BM_CLICK, 0, 0);
        EXPECT_EQ(AnswerTip(viewer.Id()), L"Set successed!");
        const DeviceSettings device = ReadDevice(port_);
        EXPECT_EQ(device.width, 720);
        EXPECT_EQ(device.height, 576);
        EXPECT_EQ(device.audio, 0);
        const Snapshot picture = GrabUntil(view, kPictureLimit, [](const Snapshot& s) { return ShowsBars(s); });
        EXPECT_TRUE(ShowsBars(picture, &report)) << "no picture after Set: " << report;
    }

    const RECT windowed = RectInParent(view);
    auto isFullScreen = [&] {
        RECT rect{};
        GetWindowRect(view, &rect);
        return IsChildOf(view, GetDesktopWindow()) && SameRect(rect, screen);
    };
    auto isWindowed = [&] { return IsChildOf(view, dialog) && SameRect(RectInParent(view), windowed); };
    {
        WALK_STEP("a double click on the view: full screen, with the picture filling the screen");
        PostMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
        ASSERT_TRUE(WaitFor(isFullScreen, kWindowLimit))
            << "the view did not go full screen: " << Where(view, dialog) << ", the screen " << Describe(screen);
        const Snapshot picture = GrabUntil(view, kPictureLimit, [](const Snapshot& s) { return ShowsBars(s); });
        EXPECT_EQ(picture.Width(), screen.right);
        EXPECT_TRUE(ShowsBars(picture, &report)) << "full screen: " << report;
        std::cout << "bars in full screen (" << picture.Width() << "x" << picture.Height() << "): " << report << "\n";
    }

    {
        WALK_STEP("the context menu in full screen: Resolution, 320*240");
        PostMessageW(view, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100));
        HWND menu = WaitForTopLevel(viewer.Id(), L"#32768", L"", kWindowLimit);
        ASSERT_NE(menu, nullptr) << "no context menu";
        // The keys a person presses: to " Resolution", into it (on its first
        // item), down to its fourth, Enter.
        for (WPARAM key : {VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN})
            PostMessageW(menu, WM_KEYDOWN, key, 0);
        EXPECT_TRUE(WaitFor([&] { return ComboSelection(resCombo) == 3; }, kWindowLimit))
            << "the list shows " << ComboSelection(resCombo);
        const DeviceSettings device = ReadDevice(port_);
        EXPECT_EQ(device.width, 352) << "the menu's 320*240 is the 352x288 preset";
        EXPECT_EQ(device.height, 288);
    }

    {
        WALK_STEP("a double click leaves full screen; so does Escape");
        PostMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
        EXPECT_TRUE(WaitFor(isWindowed, kWindowLimit)) << Where(view, dialog) << ", wanted " << Describe(windowed);
        PostMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
        EXPECT_TRUE(WaitFor(isFullScreen, kWindowLimit)) << Where(view, dialog);
        PostMessageW(view, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(WaitFor(isWindowed, kWindowLimit)) << Where(view, dialog) << ", wanted " << Describe(windowed);
        const Snapshot picture = GrabUntil(view, kPictureLimit, [](const Snapshot& s) { return ShowsBars(s); });
        EXPECT_TRUE(ShowsBars(picture, &report)) << "back in the window: " << report;
    }

    {
        WALK_STEP("the device goes away (the view goes black) and comes back (so does the picture)");
        ASSERT_TRUE(RequestDevice(control_, "stop", "stopped"));
        std::string why;
        const Snapshot black = GrabUntil(view, kPictureLimit, [](const Snapshot& s) { return IsBlack(s); });
        EXPECT_TRUE(IsBlack(black, &why)) << why;
        ASSERT_TRUE(RequestDevice(control_, "start", "started"));
        const Snapshot picture = GrabUntil(view, kReconnectLimit, [](const Snapshot& s) { return ShowsBars(s); });
        EXPECT_TRUE(ShowsBars(picture, &report)) << "after the device came back: " << report;
    }

    {
        WALK_STEP("Close stops the stream; Start starts it again");
        PostMessageW(closeButton, BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(set) && !IsWindowEnabled(resCombo); }, kWindowLimit));
        EXPECT_TRUE(IsWindowEnabled(audioCombo)) << "the audio list keeps its state";
        std::string why;
        const Snapshot black = GrabUntil(view, kWindowLimit, [](const Snapshot& s) { return IsBlack(s); });
        EXPECT_TRUE(IsBlack(black, &why)) << why;
        // The device's description arrives again: the settings are read and
        // Set is enabled (the picture's return was seen after the device's).
        PostMessageW(start, BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(set) != FALSE; }, kPictureLimit)) << "Set stayed disabled";
    }

    {
        WALK_STEP("the close box, while the stream runs, ends the process");
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        DWORD code = 1;
        EXPECT_TRUE(viewer.WaitForExit(kExitLimit, code)) << "zevrin.exe still runs";
        EXPECT_EQ(code, 0u);
    }
}

// A device address that is none is said in a message box, and the viewer
// ends with status 2 when it is answered.
TEST(ViewerCommandLine, AnAddressThatIsNoneIsSaid) {
    const std::string exe = Environment("ZEVRIN_VIEWER_EXE");
    if (exe.empty()) GTEST_SKIP() << "needs ZEVRIN_VIEWER_EXE";
    ViewerProcess viewer(WindowsPath(exe), L"--device 127.0.0.1:99999");
    ASSERT_TRUE(viewer.Started()) << exe;
    HWND box = WaitForTopLevel(viewer.Id(), kDialogClass, L"Zevrin", kStartLimit);
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_NE(FindChild(box, L"Static",
                        L"zevrin: not a device address: '127.0.0.1:99999' (HOST[:PORT], port 1 to 65535)\n\n"
                        L"Usage: zevrin.exe [--device HOST[:PORT]]\n"
                        L"Shows the live picture of a network HDMI encoder and sets its resolution and audio.\n\n"
                        L"  --device HOST[:PORT]   the device (default 127.0.0.1:15380)\n"
                        L"  --help                 show this help"),
              nullptr);
    HWND ok = FindChild(box, L"Button", L"OK");
    ASSERT_NE(ok, nullptr);
    PostMessageW(ok, BM_CLICK, 0, 0);
    DWORD code = 0;
    EXPECT_TRUE(viewer.WaitForExit(kExitLimit, code));
    EXPECT_EQ(code, 2u);
}

// The viewer as the installer put it: it starts, shows its dialog and ends
// when that is closed.
TEST(InstalledViewer, StartsAndShowsItsDialog) {
    const std::string exe = Environment("ZEVRIN_INSTALLED_VIEWER");
    if (exe.empty()) GTEST_SKIP() << "needs ZEVRIN_INSTALLED_VIEWER (check_installer.sh)";
    ViewerProcess viewer(WindowsPath(exe), L"");
    ASSERT_TRUE(viewer.Started()) << exe;
    HWND dialog = WaitForTopLevel(viewer.Id(), kDialogClass, kMainCaption, kStartLimit);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_START)), L"Start");
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(viewer.WaitForExit(kExitLimit, code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace zevrin::test
