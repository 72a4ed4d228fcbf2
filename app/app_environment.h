// What the delegate is built from: where the preferences live, the source of
// the disk list, the store's platform services and how quitting is asked for.
// The application passes the live machine (liveAppEnvironment); tests pass an
// in-memory store, a recorded machine and a recorded quit.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_button_layout.h"
#include "app/status_item.h"
#include "platform/qt/dbus_notification_port.h"
#include "probe/disk_log_cache.h"
#include "probe/disk_provider.h"
#include "probe/recorded/recorded_machine.h"
#include "settings/autostart.h"
#include "settings/defaults_store.h"
#include "store/disk_monitor_store.h"
#include "store/self_test_controller.h"

namespace korvane {

struct AppEnvironment {
    // Called once, when the delegate is created.
    std::function<std::shared_ptr<DefaultsStore>()> makeDefaults;
    // The platform's preferred languages, for the "system" language.
    std::vector<std::string> preferredLanguages;
    // Both called once, when the store is first used.
    std::function<std::shared_ptr<const DiskDataProvider>()> makeProvider;
    std::function<DiskMonitorStore::Services()> makeServices;
    // Ends the application; the delegate calls it after the current event
    // has been handled, never from inside a window's close.
    std::function<void()> quit;
    // The desktop's tray; called once, when the delegate is created. Without
    // one there is no tray host.
    std::function<std::unique_ptr<StatusItemHost>()> makeStatusItemHost;
    // Where the disk history is kept; called once, with the store. Empty, or
    // nothing returned: no history is recorded.
    std::function<std::optional<std::filesystem::path>()> historyFile;
    // How often a missing tray host is looked for while the item is wanted.
    std::chrono::milliseconds trayWatchInterval{3000};
    // The desktop's notification service, made once at launch; without one
    // nothing is notified.
    std::function<std::shared_ptr<DBusNotificationPort>()> makeNotificationPort;
    // Where the notification rules keep their state; nothing: for this run.
    std::optional<std::filesystem::path> notificationStateFile;
    // This login, for the once-per-login reminder of a Bad disk.
    std::string loginSession;
    // What "Start at login" writes; nothing: only the stored preference.
    std::shared_ptr<LoginItem> loginItem;
    // Started with --hidden: no window, only the tray item (or nothing but
    // notifications where there is no tray host).
    bool startHidden = false;
    // Whether a pop-up must belong to a shown window and cannot be put at a
    // screen position (Wayland).
    bool popupsNeedAParent = false;
    // Starts and aborts self-tests when the user asks; called once, with the
    // store. Empty: no way to (a recorded machine).
    std::function<std::shared_ptr<SelfTestPort>()> makeSelfTestPort;
    // When each disk's logs were last read (the live machine's provider
    // keeps it): read at most once per refresh interval, again after a test
    // was started. Null: no such memory.
    std::shared_ptr<DiskLogCache> logCache;
    // Where the desktop's window-button layout is read; nothing: the
    // window's own layout.
    std::optional<DesktopButtonLayout::Sources> buttonLayout;
};

// What the command line asks for.
struct LaunchOptions {
    bool hidden = false;
    // --machine FILE: a recorded machine instead of this one.
    std::optional<std::filesystem::path> machineFile;
    // Where the history and the notification state are kept instead of the
    // user's state folder (--state-dir, or main's folder for a machine file).
    std::optional<std::filesystem::path> stateDirectory;
    // The file as read at the start (to refuse a bad one), for the first
    // refresh.
    std::shared_ptr<const RecordedMachine> machine;
};

// The defaults file of this user, the Linux disk provider with the NVMe
// reader fallback, the Qt scheduler, disk events, logind wake and clipboard,
// quitApplication, the system tray, the session bus's notification
// service and the XDG autostart entry. With a machine file, that machine,
// read again at every refresh, and no disk events. With a state directory,
// the history and notification state there. Needs a QApplication; call on
// its thread.
AppEnvironment liveAppEnvironment(const LaunchOptions& options = {});

// Ends the event loop at once. Not QCoreApplication::quit: in Qt 6 that first
// asks every window to close, and a window that only hides to the tray
// refuses, which drops the quit.
void quitApplication();

// QLocale::uiLanguages() as the settings take them.
std::vector<std::string> platformPreferredLanguages();

}  // namespace korvane
