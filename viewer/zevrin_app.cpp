#include "zevrin_app.h"

#include "termination_signals.h"
#include "zevrin_dlg.h"

#include <QApplication>

#include <cstdio>

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    auto fail = [&line](std::string message) {
        line.action = CommandLine::Action::Error;
        line.error = std::move(message);
        return line;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        std::string value;
        if (arg == "--device") {
            if (i + 1 >= args.size())
                return fail("--device needs HOST[:PORT]");
            value = args[++i];
        } else if (arg.rfind("--device=", 0) == 0) {
            value = arg.substr(9);
        } else {
            return fail("unknown option '" + arg + "'");
        }
        const auto device = ParseDeviceAddress(value);
        if (!device)
            return fail("not a device address: '" + value + "' (HOST[:PORT], port 1 to 65535)");
        line.device = *device;
    }
    return line;
}

std::string UsageText()
{
    return "Usage: zevrin [--device HOST[:PORT]]\n"
           "Shows the live picture of a network HDMI encoder and sets its resolution\n"
           "and audio.\n"
           "\n"
           "  --device HOST[:PORT]  the device (default " +
           std::string(kDefaultDeviceHost) + ":" + std::to_string(kDefaultControlPort) +
           ")\n"
           "  --help                show this help and exit\n"
           "  --version             show the version and exit\n";
}

std::string VersionText()
{
    return "zevrin 1.0\n";
}

int CZevrinApp::InitInstance(int argc, char** argv)
{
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
        break;
    }

    // Qt sees only the program name: the options above are the viewer's.
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("zevrin"), nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("zevrin"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setDesktopFileName(QStringLiteral("zevrin"));
    {
        CZevrinDlg dialog(line.device);
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::requested, &dialog, &QWidget::close);
        dialog.show();
        dialog.exec();
    }
    return 0;
}
