#include "app/app_environment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_self_test.h"
#include "platform/qt/qt_scheduler.h"
#include "platform/qt/qt_store_services.h"
#include "probe/drive_database_loader.h"
#include "probe/recorded/recorded_file_provider.h"
#include "settings/json_defaults_store.h"
#include "settings/memory_defaults_store.h"
#include "store/history_recorder.h"

namespace korvane {

namespace {

// The system's drive database, read at the first ATA disk and at most once
// while Korvane runs; faulty entries are said on standard error.
DriveKnowledgeLookup systemDriveKnowledge() {
    auto loader = std::make_shared<DriveDatabaseLoader>(DriveDatabasePlaces{}, std::nullopt,
                                                        driveDatabaseCacheFile());
    return driveKnowledgeLookup(std::move(loader), [](const std::string& warning) {
        std::fprintf(stderr, "korvane: %s\n", warning.c_str());
    });
}

}  // namespace

std::vector<std::string> platformPreferredLanguages() {
    std::vector<std::string> languages;
    for (const QString& tag : QLocale().uiLanguages()) {
        languages.push_back(tag.toStdString());
    }
    return languages;
}

void quitApplication() {
    QCoreApplication::exit(0);
}

// The boot and the logind session: a reminder once per login, also when
// Korvane itself is restarted in between.
std::string loginSession() {
    QFile bootFile(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    QString boot;
    if (bootFile.open(QIODevice::ReadOnly)) {
        boot = QString::fromLatin1(bootFile.read(64)).trimmed();
    }
    const char* session = std::getenv("XDG_SESSION_ID");
    return boot.toStdString() + ":" + (session != nullptr ? session : "");
}

AppEnvironment liveAppEnvironment(const LaunchOptions& launch) {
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
    environment.logCache = std::make_shared<DiskLogCache>();
    environment.makeProvider =
        [cache = environment.logCache]() -> std::shared_ptr<const DiskDataProvider> {
        LinuxPlatformOptions options;
        options.nvmeHelper = NVMeHelperOptions{};
        options.logCache = cache;
        return makeLinuxDiskProvider(std::move(options), systemDriveKnowledge());
    };
    environment.makeSelfTestPort = [] { return std::make_shared<LinuxSelfTestPort>(); };
    environment.makeServices = [] { return qtStoreServices(std::make_shared<QtScheduler>()); };
    if (launch.machineFile) {
        // Never the NVMe reader, and no disk events: they would be this
        // machine's, not the recorded one's.
        environment.makeProvider = [file = *launch.machineFile,
                                    machine = launch.machine]() mutable {
            return std::make_shared<const RecordedFileDiskProvider>(
                file,
                [](const std::string& message) {
                    std::fprintf(stderr, "korvane: %s\n", message.c_str());
                },
                std::exchange(machine, nullptr), systemDriveKnowledge());
        };
        environment.makeServices = [] {
            auto services = qtStoreServices(std::make_shared<QtScheduler>());
            services.makeMonitor = {};
            return services;
        };
        // Nothing is started on this machine's disks for a recorded one.
        environment.makeSelfTestPort = {};
        environment.logCache = nullptr;
    }
    environment.quit = quitApplication;
    environment.historyFile = [] { return historyFilePathFromEnvironment(); };
    environment.makeStatusItemHost = [] { return systemTrayHost(); };
    environment.makeNotificationPort = [] {
        return std::make_shared<DBusNotificationPort>(QDBusConnection::sessionBus(), nullptr);
    };
    environment.notificationStateFile = notificationStatePathFromEnvironment();
    if (launch.stateDirectory) {
        environment.historyFile = [file = *launch.stateDirectory / "history.sqlite3"] {
            return std::optional<std::filesystem::path>(file);
        };
        environment.notificationStateFile = *launch.stateDirectory / "notifications.json";
    }
    environment.loginSession = loginSession();
    if (const auto entry = autostartEntryPathFromEnvironment()) {
        environment.loginItem = std::make_shared<XdgAutostartEntry>(
            *entry, QCoreApplication::applicationFilePath().toStdString());
    }
    environment.startHidden = launch.hidden;
    environment.popupsNeedAParent =
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    environment.buttonLayout = DesktopButtonLayout::sourcesFromEnvironment();
    return environment;
}

}  // namespace korvane
