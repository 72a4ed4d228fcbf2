// The root object of the running application: it owns the preferences, the
// monitor store (created on first use), the main window's sheet flags, the
// main window, the main menu and the tray item; it runs the launch sequence, answers the
// menu commands and decides what closing the window means.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <memory>
#include <optional>

#include "app/app_environment.h"
#include "app/status_item.h"
#include "settings/app_settings.h"
#include "settings/observable.h"
#include "settings/watched_defaults_store.h"
#include "store/disk_monitor_store.h"
#include "store/disk_notifier.h"
#include "store/history_recorder.h"
#include "store/main_window_controller_state.h"

namespace korvane {

class ApplicationChrome;
class HistoryPage;
class MainMenu;
class SettingsView;
class VellMainWindow;

// Regular: the main window is shown and listed in the task bar. Accessory:
// the window is hidden and only the tray item is left.
enum class ActivationPolicy { regular, accessory };

class AppDelegate : public QObject {
    Q_OBJECT

  public:
    // Creates the preferences from the environment's defaults store and the
    // sheet flags; the store waits for its first use.
    explicit AppDelegate(AppEnvironment environment, QObject* parent = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Once, when the event loop is about to run: preference callbacks, main
    // menu, main window, tray, and the store's start.
    void applicationDidFinishLaunching();
    // When the application ends (QCoreApplication::aboutToQuit).
    void applicationWillTerminate();
    // Korvane was started again: activate a visible window, open the main
    // window when none is visible.
    void reopen();
    void applicationShouldHandleReopen(bool hasVisibleWindows);

    // The menu commands; About is a sheet of the main window.
    void openMainWindow();
    void showAboutPanel();
    void openSettingsFromMenu();
    void openReportFromMenu();
    void refreshDisksFromMenu();
    void toggleMaskSerialFromMenu();
    // The History page of the selected disk (title row, main menu).
    void openHistory();
    // Ends the application once the current event has been handled.
    void terminate();

    // Rebuilds the main menu in the current language.
    void buildMainMenu();
    void applyKeepInMenuBar(bool value);
    // The tray item's action: opens the popover below the item, or closes it.
    void togglePopover();

    const std::shared_ptr<AppSettings>& settings() const { return settings_; }
    // Creates the store on the first call.
    const std::shared_ptr<DiskMonitorStore>& store();
    bool hasStore() const { return store_ != nullptr; }
    // Made with the store when the environment names a history file.
    const std::shared_ptr<HistoryRecorder>& historyRecorder() const { return historyRecorder_; }
    // Null without a way to start self-tests (a recorded machine).
    const std::shared_ptr<SelfTestController>& selfTests() const { return selfTests_; }
    // Made with the first openHistory, as a page of the main window.
    HistoryPage* historyPage() const;
    const std::shared_ptr<MainWindowControllerState>& uiState() const { return uiState_; }
    VellMainWindow* mainWindow() const { return mainWindow_.get(); }
    MainMenu* mainMenu() const { return mainMenu_.get(); }
    ApplicationChrome* chrome() const { return chrome_.get(); }
    ActivationPolicy activationPolicy() const { return activationPolicy_; }
    StatusItem* statusItem() const { return statusItem_.get(); }
    // Null without a notification service.
    DiskNotifier* notifier() const { return notifier_.get(); }
    PopoverWindow* popover() const { return popover_.get(); }
    bool isPopoverShown() const { return popover_ != nullptr && popover_->isVisible(); }
    // Whether closing the window only hides it: kept in the tray, with a
    // tray item to come back through.
    bool closingHidesWindow();

  private:
    void createAndShowMainWindow();
    // The window's close: false when it is only hidden.
    bool windowShouldClose();
    // Hides the window to the tray item, where there is one to bring it
    // back; false (and nothing done) otherwise.
    bool hideToTray();
    void windowWillClose();
    void showMenuPopup(QPoint globalPos);
    bool hasVisibleWindows() const;

    // The tray item and its popover (installed while keepInMenuBar is on and
    // the desktop has a tray host; without one the item comes as soon as a
    // host starts).
    void installStatusItem();
    void removeStatusItem();
    void closePopover();
    void createPopover();
    void watchForTrayHost();
    // The watch's tick: installs the item once a host runs; while the window
    // is hidden, brings it back if the host goes away.
    void checkTrayHost();
    void showTrayAvailability(bool available);
    // Tells the user when the preferences stop (or start again) being saved:
    // a toast when it starts, the settings sheet's note while it lasts.
    void showSaveProblem(const std::string& problem);
    // Moves a corrupt preferences file aside at launch and says once where.
    void keepUnusableDefaultsAside();
    // The self-test requests and the memory of when logs were read.
    void startSelfTests();
    // The notification service and the rules after every refresh.
    void startNotifications();
    void notificationAction(std::uint32_t id, const std::string& action);
    // The history's entry in the title row and its rows in the settings sheet.
    void applyHistoryTexts();
    void wireHistorySettings(SettingsView& sheet);
    // Open Korvane, Refresh, Settings, Quit, in the current language.
    void updateStatusItemMenu();

    AppEnvironment environment_;
    // What the preferences are kept in, watched for failed writes.
    std::shared_ptr<WatchedDefaultsStore> defaults_;
    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<DiskMonitorStore> store_;
    std::shared_ptr<HistoryRecorder> historyRecorder_;
    std::shared_ptr<SelfTestController> selfTests_;
    Subscription logInterval_;
    Subscription memoryReturned_;
    std::shared_ptr<MainWindowControllerState> uiState_;
    // Tooltips, menus and Qt's own texts; made before the first window.
    std::unique_ptr<ApplicationChrome> chrome_;
    std::unique_ptr<VellMainWindow> mainWindow_;
    // Declared after the window, so it goes first and takes its shortcuts
    // and menu bar off the window.
    std::unique_ptr<MainMenu> mainMenu_;
    // Where the desktop puts the window buttons; made with the window.
    std::unique_ptr<DesktopButtonLayout> buttonLayout_;
    std::unique_ptr<StatusItemHost> statusItemHost_;
    std::unique_ptr<StatusItem> statusItem_;
    // Created with the item, kept when the item goes.
    std::unique_ptr<PopoverWindow> popover_;
    QTimer trayWatch_;
    std::optional<bool> trayAvailable_;
    std::string saveProblem_;
    ActivationPolicy activationPolicy_ = ActivationPolicy::regular;
    std::shared_ptr<DBusNotificationPort> notificationPort_;
    std::shared_ptr<DiskNotifier> notifier_;
    Subscription refreshed_;
    std::optional<bool> notificationServiceAvailable_;
};

}  // namespace korvane
