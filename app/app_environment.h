// What the delegate is built from: where the preferences live, the source of
// the disk list, the store's platform services and how quitting is asked for.
// The application passes the live machine (liveAppEnvironment); tests pass an
// in-memory store, a recorded machine and a recorded quit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/status_item.h"
#include "probe/disk_provider.h"
#include "settings/defaults_store.h"
#include "store/disk_monitor_store.h"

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
    // How often a missing tray host is looked for while the item is wanted.
    std::chrono::milliseconds trayWatchInterval{3000};
    // Whether a pop-up must belong to a shown window and cannot be put at a
    // screen position (Wayland).
    bool popupsNeedAParent = false;
};

// The defaults file of this user, the Linux disk provider with the NVMe
// reader fallback, the Qt scheduler, disk events, logind wake and clipboard,
// QCoreApplication::quit and the system tray. Needs a QApplication; call on its thread.
AppEnvironment liveAppEnvironment();

// QLocale::uiLanguages() as the settings take them.
std::vector<std::string> platformPreferredLanguages();

}  // namespace korvane
