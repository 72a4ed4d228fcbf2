// Korvane, the desktop disk-health viewer.
//
//   korvane                  the window (and the tray item, when kept)
//   korvane --hidden         only the tray item; how it starts at login
//   korvane --machine FILE   a recorded machine instead of this one, read
//                            again at every refresh, with its own state
//                            (--state-dir DIR, else a temporary folder)
//   korvane --help | --version
#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_delegate.h"
#include "app/app_environment.h"
#include "app/launch_arguments.h"
#include "app/single_instance.h"
#include "app/stop_signals.h"
#include "model/text_rules.h"
#include "probe/recorded/recorded_machine.h"
#include "views/app_icon.h"

namespace {

// Gives the application its icon once a first window has been painted:
// converting it for the window manager at every size was a tenth of the time
// to the first picture, and nothing shows the icon before a window is up.
class IconAfterFirstPaint final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this,
                               [] { QApplication::setWindowIcon(korvane::applicationIcon()); });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Read before QApplication exists: it aborts without a display, and
    // --help, --version and a wrong argument need none.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const korvane::LaunchRequest request = korvane::parseLaunchArguments(arguments);
    switch (request.kind) {
        case korvane::LaunchRequest::Kind::help:
            std::fputs(korvane::launchUsageText().c_str(), stdout);
            return 0;
        case korvane::LaunchRequest::Kind::version:
            std::fputs(korvane::launchVersionText().c_str(), stdout);
            return 0;
        case korvane::LaunchRequest::Kind::usageError:
            std::fprintf(stderr, "korvane: %s\nTry 'korvane --help'.\n",
                         korvane::safeDisplayText(request.error).c_str());
            return 2;
        case korvane::LaunchRequest::Kind::run:
            break;
    }
    korvane::LaunchOptions options = request.options;
    // A file refused at the start is a mistake worth stopping for; one
    // refused later keeps the last machine shown.
    if (options.machineFile) {
        auto loaded = korvane::loadRecordedMachine(*options.machineFile);
        if (const auto* error = std::get_if<korvane::MachineLoadError>(&loaded)) {
            std::fprintf(stderr, "korvane: %s\n", error->message.c_str());
            return 2;
        }
        options.machine = std::make_shared<const korvane::RecordedMachine>(
            std::get<korvane::RecordedMachine>(std::move(loaded)));
        // The parsed document is gone, but its many small blocks stay with
        // the process, under all that the window adds (ten thousand disks:
        // 100 MB): they go back to the system now.
        ::malloc_trim(0);
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setOrganizationDomain(QStringLiteral("korvane.io"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));
    // Closing the window hides it or quits, as the delegate decides.
    QApplication::setQuitOnLastWindowClosed(false);
    IconAfterFirstPaint icon;
    application.installEventFilter(&icon);

    // A recorded machine's history and notification state never mix with
    // this user's: they go to --state-dir, or to a folder of this run. It
    // outlives the delegate, which closes the history first.
    QTemporaryDir demoState;
    if (options.machineFile && !options.stateDirectory) {
        if (!demoState.isValid()) {
            std::fprintf(stderr, "korvane: no temporary folder for the machine's state: %s\n",
                         demoState.errorString().toLocal8Bit().constData());
            return 1;
        }
        options.stateDirectory = demoState.path().toStdString();
    }

    korvane::SingleInstance instance;
    if (instance.claim() == korvane::SingleInstance::Claim::handedOver) {
        return 0;
    }

    korvane::AppDelegate delegate(korvane::liveAppEnvironment(options));
    // The first refresh holds it now, and lets it go once read.
    options.machine.reset();
    QObject::connect(&instance, &korvane::SingleInstance::reopenRequested, &delegate,
                     &korvane::AppDelegate::reopen);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &korvane::AppDelegate::applicationWillTerminate);
    // SIGTERM and SIGINT quit as the Quit command does.
    korvane::StopSignals stopSignals([&delegate] { delegate.terminate(); });
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
