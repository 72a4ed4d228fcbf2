// Korvane, the desktop disk-health viewer.
#include <QApplication>

#include "app/app_delegate.h"
#include "app/app_environment.h"
#include "app/single_instance.h"
#include "views/app_icon.h"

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

    korvane::SingleInstance instance;
    if (instance.claim() == korvane::SingleInstance::Claim::handedOver) {
        return 0;
    }

    korvane::AppDelegate delegate(korvane::liveAppEnvironment());
    QObject::connect(&instance, &korvane::SingleInstance::reopenRequested, &delegate,
                     &korvane::AppDelegate::reopen);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &korvane::AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
