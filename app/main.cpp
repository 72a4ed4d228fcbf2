// Korvane, the desktop disk-health viewer.
//
//   korvane                  the window (and the tray item, when kept)
//   korvane --hidden         only the tray item; how it starts at login
//   korvane --machine FILE   a recorded machine instead of this one, read
//                            again at every refresh
#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "app/app_delegate.h"
#include "app/app_environment.h"
#include "app/single_instance.h"
#include "app/stop_signals.h"
#include "probe/recorded/recorded_machine.h"
#include "views/app_icon.h"

namespace {

// Nothing, with a message on standard error, when the arguments are wrong.
std::optional<korvane::LaunchOptions> parseArguments(const QStringList& arguments) {
    korvane::LaunchOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--hidden")) {
            options.hidden = true;
        } else if (argument == QStringLiteral("--machine") ||
                   argument.startsWith(QStringLiteral("--machine="))) {
            QString file = argument.mid(10);
            if (argument == QStringLiteral("--machine")) {
                if (++i == arguments.size()) {
                    std::fputs("korvane: option --machine needs a file name\n", stderr);
                    return std::nullopt;
                }
                file = arguments[i];
            }
            options.machineFile = file.toStdString();
        } else {
            std::fprintf(stderr,
                         "korvane: unknown argument '%s'\n"
                         "usage: korvane [--hidden] [--machine FILE]\n",
                         argument.toLocal8Bit().constData());
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setOrganizationDomain(QStringLiteral("korvane.io"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));
    // Closing the window hides it or quits, as the delegate decides.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(korvane::applicationIcon());

    const auto options = parseArguments(QApplication::arguments());
    if (!options) {
        return 2;
    }
    // A file refused at the start is a mistake worth stopping for; one
    // refused later keeps the last machine shown.
    if (options->machineFile) {
        const auto loaded = korvane::loadRecordedMachine(*options->machineFile);
        if (const auto* error = std::get_if<korvane::MachineLoadError>(&loaded)) {
            std::fprintf(stderr, "korvane: %s\n", error->message.c_str());
            return 2;
        }
    }

    korvane::SingleInstance instance;
    if (instance.claim() == korvane::SingleInstance::Claim::handedOver) {
        return 0;
    }

    korvane::AppDelegate delegate(korvane::liveAppEnvironment(*options));
    QObject::connect(&instance, &korvane::SingleInstance::reopenRequested, &delegate,
                     &korvane::AppDelegate::reopen);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &korvane::AppDelegate::applicationWillTerminate);
    // SIGTERM and SIGINT quit as the Quit command does.
    korvane::StopSignals stopSignals([&delegate] { delegate.terminate(); });
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
