/*
 * Decides which Qt platform the viewer asks for, from a snapshot of the environment, and words the
 * warnings for when the live picture, which needs an X11 window, cannot be shown.
 * CurrentDisplayEnvironment reads the variables, ChooseDisplayPlatform turns them into a choice
 * and ReportDisplayPlatform prints its warning. PictureFailureReport prints a failure once per run
 * of failures and returns its text on every call.
 */
#include "display_platform.h"

#include <cstdio>
#include <cstdlib>

namespace {

// An empty value counts as unset, so DISPLAY= behaves like no DISPLAY.
bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool IsWaylandPlatform(const std::string& platform)
{
    // "wayland", "wayland-egl", "wayland-brcm", and Qt's fallback lists
    // ("wayland;xcb") that start with it.
    return platform.starts_with("wayland");
}

}  // namespace

DisplayPlatformChoice ChooseDisplayPlatform(const DisplayEnvironment& environment)
{
    DisplayPlatformChoice choice;
    // A set QT_QPA_PLATFORM is never replaced; only a Wayland value adds a warning, and xcb or any
    // other value passes without one.
    if (!environment.qtPlatform.empty()) {
        // The user's choice holds; say what it costs when it cannot show the picture.
        if (IsWaylandPlatform(environment.qtPlatform))
            choice.warning = "QT_QPA_PLATFORM is \"" + environment.qtPlatform +
                             "\": the live picture needs an X11 window and stays empty; "
                             "unset QT_QPA_PLATFORM or set it to xcb to show it (XWayland)";
        return choice;
    }
    // X11 wins over Wayland: with both DISPLAY and WAYLAND_DISPLAY set, xcb is asked for.
    if (environment.x11Display) {
        choice.setQtPlatform = "xcb";
        return choice;
    }
    if (environment.waylandDisplay)
        choice.warning =
            "no X11 display (DISPLAY is not set): the live picture needs one; "
            "enable XWayland in the Wayland session to show it";
    return choice;
}

DisplayEnvironment CurrentDisplayEnvironment()
{
    DisplayEnvironment environment;
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr)
        environment.qtPlatform = platform;
    environment.x11Display = IsSet("DISPLAY");
    environment.waylandDisplay = IsSet("WAYLAND_DISPLAY");
    return environment;
}

void ReportDisplayPlatform(const DisplayPlatformChoice& choice)
{
    if (!choice.warning.empty())
        std::fprintf(stderr, "zevrin: %s\n", choice.warning.c_str());
}

std::string PictureUnavailableText(const std::string& qtPlatform)
{
    std::string text = "The picture cannot be shown: no player could be opened on this view";
    if (qtPlatform != "xcb")
        text += " (Qt runs on \"" + qtPlatform + "\"; the picture needs an X11 window: run zevrin on X11 or XWayland)";
    return text + ".";
}

std::string PictureFailureReport::Update(bool failed, const std::string& qtPlatform, const std::string& who)
{
    if (!failed) {
        reported_ = false;
        return {};
    }
    std::string text = PictureUnavailableText(qtPlatform);
    // Printed only on the first failure after a start or a success; a success clears reported_, so
    // the next failure prints again.
    if (!reported_)
        std::fprintf(stderr, "zevrin: %s%s%s\n", who.c_str(), who.empty() ? "" : ": ", text.c_str());
    reported_ = true;
    return text;
}
