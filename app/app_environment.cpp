#include "app/app_environment.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QStringList>

#include <utility>

#include "platform/linux/linux_platform.h"
#include "platform/qt/qt_scheduler.h"
#include "platform/qt/qt_store_services.h"
#include "settings/json_defaults_store.h"
#include "settings/memory_defaults_store.h"

namespace korvane {

std::vector<std::string> platformPreferredLanguages() {
    std::vector<std::string> languages;
    for (const QString& tag : QLocale().uiLanguages()) {
        languages.push_back(tag.toStdString());
    }
    return languages;
}

AppEnvironment liveAppEnvironment() {
    AppEnvironment environment;
    environment.makeDefaults = []() -> std::shared_ptr<DefaultsStore> {
        if (const auto path = defaultsFilePathFromEnvironment()) {
            return std::make_shared<JsonFileDefaultsStore>(*path);
        }
        // Without a home there is nowhere to keep preferences: they last the run.
        return std::make_shared<InMemoryDefaultsStore>();
    };
    environment.preferredLanguages = platformPreferredLanguages();
    // A controller this process may not open is read through
    // korvane-nvme-read (polkit asks the user), so the window can show SMART
    // data without running the whole application as root.
    environment.makeProvider = []() -> std::shared_ptr<const DiskDataProvider> {
        LinuxPlatformOptions options;
        options.nvmeHelper = NVMeHelperOptions{};
        return makeLinuxDiskProvider(std::move(options));
    };
    environment.makeServices = [] { return qtStoreServices(std::make_shared<QtScheduler>()); };
    environment.quit = [] { QCoreApplication::quit(); };
    environment.makeStatusItemHost = [] { return systemTrayHost(); };
    environment.popupsNeedAParent =
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return environment;
}

}  // namespace korvane
