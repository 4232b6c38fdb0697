// zevrin.exe: the viewer's Win32 face. Reads --device HOST[:PORT], prepares
// the common controls and runs the main dialog until it is closed.
#include "command_line.h"
#include "wide_text.h"
#include "zevrin_dlg.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <commctrl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const WindowsCommandLine line = ParseWindowsCommandLine(ProcessArguments());
    if (line.action != WindowsCommandLine::Action::Run) {
        const bool help = line.action == WindowsCommandLine::Action::Help;
        const std::string text = help ? WindowsUsageText() : "zevrin: " + line.error + "\n\n" + WindowsUsageText();
        MessageBoxW(nullptr, Widen(text).c_str(), L"Zevrin", MB_OK | (help ? MB_ICONINFORMATION : MB_ICONERROR));
        return help ? 0 : 2;
    }

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = 0xFF;  // the basic common-control classes
    InitCommonControlsEx(&controls);

    CZevrinDlg dialog(line.device);
    dialog.DoModal();
    return 0;
}
