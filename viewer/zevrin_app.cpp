/*
 * Starts the program. It parses the arguments after the program name and answers help, version and
 * errors on standard output or standard error. Otherwise it picks the display platform and builds
 * the QApplication. A wall request runs a WallWindow until it closes. Otherwise the device comes
 * from the command line, the remembered setting or the parse result's default, and the main dialog
 * runs modally with ViewerFeatures as its stream tap. Termination signals close whichever window
 * is running.
 */
#include "zevrin_app.h"

#include "display_platform.h"
#include "termination_signals.h"
#include "viewer_features.h"
#include "viewer_settings.h"
#include "wall_window.h"
#include "zevrin_dlg.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int CZevrinApp::InitInstance(int argc, char** argv)
{
    // Skips argv[0]; with argc 0 both ends are argv and the range is empty.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const CommandLine line = ParseCommandLine(args);
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Error:
            std::fprintf(stderr, "zevrin: %s\n%s", line.error.c_str(), UsageText().c_str());
            return 2;
        case CommandLine::Action::Run:
        case CommandLine::Action::Wall:
            break;
    }

    const DisplayPlatformChoice platform = ChooseDisplayPlatform(CurrentDisplayEnvironment());
    ReportDisplayPlatform(platform);
    // Qt sees only the program name and the platform chosen here: the options
    // above are the viewer's. -platform, unlike QT_QPA_PLATFORM, does not
    // reach the programs the viewer opens (a file manager for a folder).
    std::string platformName = platform.setQtPlatform.value_or("");
    // QApplication takes non-const char* arguments, so the option lives in a local array; it and
    // platformName must outlive app.
    char platformOption[] = "-platform";
    std::vector<char*> qtArgv = {argc > 0 ? argv[0] : const_cast<char*>("zevrin")};
    if (!platformName.empty()) {
        qtArgv.push_back(platformOption);
        qtArgv.push_back(platformName.data());
    }
    // The list ends with a null entry that qtArgc does not count: 3 entries with a platform, 1
    // without.
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgv.size()) - 1;
    QApplication app(qtArgc, qtArgv.data());
    QApplication::setApplicationName(QStringLiteral("zevrin"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setDesktopFileName(QStringLiteral("zevrin"));
    TerminationSignals termination;
    if (line.action == CommandLine::Action::Wall) {
        WallWindow wall(line.wall, line.options.udp ? STREAM_TRANSPORT_UDP : STREAM_TRANSPORT_TCP);
        QObject::connect(&termination, &TerminationSignals::requested, &wall, &QWidget::close);
        wall.show();
        QApplication::exec();
        return 0;
    }

    ViewerSettings settings;
    // A device given on the command line wins; otherwise the remembered one, and failing that
    // line.device.
    const DeviceAddress device = line.deviceGiven ? line.device : settings.Device().value_or(line.device);
    // The features see the dialog's stream, so they outlive the dialog.
    ViewerFeatures features(line.options, &settings);
    {
        // The inner scope destroys the dialog before features, which Attach requires.
        CZevrinDlg dialog(device, &features);
        features.Attach(&dialog);
        QObject::connect(&termination, &TerminationSignals::requested, &dialog, &QWidget::close);
        dialog.show();
        dialog.exec();
    }
    return 0;
}
