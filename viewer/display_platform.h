// Which Qt platform the viewer runs on, and what it says when the live
// picture cannot be shown.
//
// The player draws into an X11 window (a child of the view's native window).
// Under a Wayland session Qt would pick its wayland platform, whose native
// window ids are not X11 windows, and every view would stay black. So when
// the session also offers an X11 display (XWayland) and the user has not
// chosen a platform, the viewer runs Qt on it (xcb), as programs that embed
// an X11 drawing surface do. Toolkit-free: a table test covers the decision.
#pragma once

#include <optional>
#include <string>

struct DisplayEnvironment {
    std::string qtPlatform;       // QT_QPA_PLATFORM as the user set it; empty: not set
    bool x11Display = false;      // DISPLAY is set
    bool waylandDisplay = false;  // WAYLAND_DISPLAY is set
};

struct DisplayPlatformChoice {
    std::optional<std::string> setQtPlatform;  // for Qt's -platform option: this process only
    std::string warning;                       // for standard error; empty when all is well
};

DisplayPlatformChoice ChooseDisplayPlatform(const DisplayEnvironment& environment);

// The environment of this process.
DisplayEnvironment CurrentDisplayEnvironment();

// Prints the choice's warning, if any, on standard error.
void ReportDisplayPlatform(const DisplayPlatformChoice& choice);

// What a view says when no player could be opened on its window; qtPlatform
// is Qt's platform name, which tells when the window cannot be an X11 one.
std::string PictureUnavailableText(const std::string& qtPlatform);

// One view's missing picture: its notice, said on standard error once per
// failure (again only after a picture showed in between).
class PictureFailureReport {
public:
    // The view's notice: PictureUnavailableText while failed, else empty.
    // who, when not empty, goes before the text on standard error.
    std::string Update(bool failed, const std::string& qtPlatform, const std::string& who = {});

private:
    bool reported_ = false;
};
