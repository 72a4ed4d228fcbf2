#include "app/app_delegate.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <malloc.h>

#include <utility>

#include "app/application_chrome.h"
#include "app/main_menu.h"
#include "app/vell_main_window.h"
#include "model/formatting.h"
#include "settings/json_defaults_store.h"
#include "settings/localization.h"
#include "views/disk_title_row.h"
#include "views/history_page.h"
#include "views/history_view.h"
#include "views/main_window_view.h"
#include "views/menubar_popover_view.h"
#include "views/settings_view.h"

namespace korvane {

namespace {

// Sends an editing command to the widget with the keyboard focus, if it has
// one of that name (QLineEdit, QTextEdit, QPlainTextEdit...).
void sendToFocusWidget(const char* slot, const char* signature) {
    QWidget* target = QApplication::focusWidget();
    if (target != nullptr && target->metaObject()->indexOfMethod(signature) >= 0) {
        QMetaObject::invokeMethod(target, slot);
    }
}

// A day as the report writes dates (2026-05-04), in local time.
std::string localDay(HistoryTime time) {
    return QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// A history file is often smaller than the megabyte the sizes count in.
std::string historySize(std::uintmax_t bytes) {
    return bytes < 500'000 ? "< 1 MB" : formatByteSize(bytes);
}

// The question's text: how many disks, since when, how many bytes.
std::string whatClearingRemoves(const L10n& l10n, const HistorySummary& summary) {
    if (summary.disks == 0 || !summary.since) {
        return localizedText(l10n, "history.clear.nothing");
    }
    return localizedFormat(
        l10n, summary.disks == 1 ? "history.clear.what_one" : "history.clear.what_many",
        {FormatArg(static_cast<std::int64_t>(summary.disks)), FormatArg(localDay(*summary.since)),
         FormatArg(historySize(summary.bytes))});
}

std::string clearedToast(const L10n& l10n, const HistorySummary& removed) {
    if (removed.disks == 0) {
        return localizedText(l10n, "toast.history_cleared");
    }
    return localizedFormat(
        l10n, removed.disks == 1 ? "toast.history_cleared_one" : "toast.history_cleared_many",
        {FormatArg(static_cast<std::int64_t>(removed.disks)),
         FormatArg(historySize(removed.bytes))});
}

}  // namespace

AppDelegate::AppDelegate(AppEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      defaults_(std::make_shared<WatchedDefaultsStore>(environment_.makeDefaults())),
      settings_(std::make_shared<AppSettings>(defaults_, environment_.preferredLanguages,
                                              environment_.loginItem)),
      uiState_(std::make_shared<MainWindowControllerState>()),
      statusItemHost_(environment_.makeStatusItemHost ? environment_.makeStatusItemHost()
                                                      : nullptr) {
    trayWatch_.setInterval(environment_.trayWatchInterval);
    connect(&trayWatch_, &QTimer::timeout, this, &AppDelegate::checkTrayHost);
}

AppDelegate::~AppDelegate() {
    settings_->setOnKeepInMenuBarChanged({});
    settings_->setOnLanguageChanged({});
    defaults_->onSaveProblemChanged = {};
    settings_->setOnNotificationsChanged({});
    if (notificationPort_ != nullptr) {
        notificationPort_->onActivationToken = {};
        notificationPort_->onActionInvoked = {};
        notificationPort_->onClosed = {};
        notificationPort_->onAvailabilityChanged = {};
        notificationPort_->onServiceAppeared = {};
    }
}

void AppDelegate::checkTrayHost() {
    if (!settings_->keepInMenuBar()) {
        trayWatch_.stop();
        return;
    }
    if (statusItem_ == nullptr) {
        installStatusItem();
        return;
    }
    const bool windowHidden = mainWindow_ == nullptr || !mainWindow_->isVisible();
    if (!windowHidden) {
        trayWatch_.stop();
        return;
    }
    if (statusItemHost_->isTrayAvailable()) {
        return;
    }
    // The tray host went away while the window was hidden: with the item
    // gone nothing could bring the window back, so it comes back now. The
    // item returns with the next host.
    closePopover();
    statusItem_.reset();
    showTrayAvailability(false);
    openMainWindow();
    watchForTrayHost();
}

const std::shared_ptr<DiskMonitorStore>& AppDelegate::store() {
    if (store_ == nullptr) {
        auto services = environment_.makeServices();
        auto scheduler = services.scheduler;
        store_ =
            DiskMonitorStore::create(settings_, environment_.makeProvider(), std::move(services));
        // Reading a machine of many disks frees most of what it took, and
        // the C library keeps freed memory for later use: once the list is
        // shown it goes back to the system (half the memory of 10,000 disks).
        memoryReturned_ = store_->observe(DiskMonitorStore::Property::lastUpdated,
                                          [] { QTimer::singleShot(0, [] { ::malloc_trim(0); }); });
        startSelfTests();
        const auto historyFile =
            environment_.historyFile ? environment_.historyFile() : std::nullopt;
        if (historyFile) {
            historyRecorder_ = HistoryRecorder::create(store_, scheduler, *historyFile);
            // Said once when it appears; the settings sheet keeps saying it.
            QPointer<AppDelegate> self(this);
            historyRecorder_->setOnProblem([self](HistoryProblem problem) {
                if (self != nullptr && self->store_ != nullptr) {
                    self->store_->showToast(
                        localizedText(self->settings_->l10n(), historyProblemKey(problem)));
                }
            });
        }
    }
    return store_;
}

void AppDelegate::startSelfTests() {
    if (const auto cache = environment_.logCache) {
        // Logs are read once per refresh interval; with refreshes by hand,
        // at most every five minutes.
        const auto follow = [cache, settings = settings_.get()] {
            const RefreshIntervalOption interval = settings->refreshInterval();
            cache->setMinimumAge(
                interval == RefreshIntervalOption::oneMinute    ? std::chrono::seconds(60)
                : interval == RefreshIntervalOption::tenMinutes ? std::chrono::seconds(600)
                                                                : std::chrono::seconds(300));
        };
        follow();
        logInterval_ = settings_->observe(AppSettings::Property::refreshInterval, follow);
    }
    if (environment_.makeSelfTestPort) {
        selfTests_ = SelfTestController::create(store_, environment_.makeSelfTestPort());
        selfTests_->onDone = [cache = environment_.logCache](const std::string& bsdName) {
            if (cache != nullptr) {
                cache->expire(bsdName);
            }
        };
    }
}

void AppDelegate::applicationDidFinishLaunching() {
    activationPolicy_ = ActivationPolicy::regular;
    if (chrome_ == nullptr) {
        chrome_ = std::make_unique<ApplicationChrome>(settings_);
    }
    QPointer<AppDelegate> self(this);
    settings_->setOnKeepInMenuBarChanged([self](bool value) {
        if (self != nullptr) {
            self->applyKeepInMenuBar(value);
        }
    });
    settings_->setOnLanguageChanged([self](AppLanguage) {
        if (self != nullptr) {
            self->buildMainMenu();
            self->applyHistoryTexts();
        }
    });
    defaults_->onSaveProblemChanged = [self](const std::string& problem) {
        if (self != nullptr) {
            self->showSaveProblem(problem);
        }
    };
    buildMainMenu();
    // Every launch shows the window, whatever keepInMenuBar says, unless it
    // was asked to start hidden (at login).
    if (environment_.startHidden) {
        activationPolicy_ = ActivationPolicy::accessory;
    } else {
        createAndShowMainWindow();
    }
    showTrayAvailability(statusItemHost_ != nullptr && statusItemHost_->isTrayAvailable());
    // Hidden without the tray preference: no item, no window, only notifications.
    if (!environment_.startHidden || settings_->keepInMenuBar()) {
        applyKeepInMenuBar(settings_->keepInMenuBar());
    }
    startNotifications();
    store()->start();
    keepUnusableDefaultsAside();
}

void AppDelegate::startNotifications() {
    if (!environment_.makeNotificationPort) {
        return;
    }
    notificationPort_ = environment_.makeNotificationPort();
    if (notificationPort_ == nullptr) {
        return;
    }
    QPointer<AppDelegate> self(this);
    notificationPort_->setLabels([self] {
        DBusNotificationPort::Labels labels;
        if (self != nullptr) {
            const L10n l10n = self->settings_->l10n();
            labels.open = QString::fromStdString(localizedText(l10n, "menubar.open_main"));
            labels.dismiss = QString::fromStdString(localizedText(l10n, "notify.action.dismiss"));
        }
        return labels;
    });
    DiskNotifier::Options options;
    options.scheduler = store()->scheduler();
    options.wallClock = [weak = std::weak_ptr<DiskMonitorStore>(store())] {
        auto store = weak.lock();
        return store != nullptr ? store->wallTime() : WallClock::now();
    };
    options.stateFile = environment_.notificationStateFile;
    options.session = environment_.loginSession;
    notifier_ = DiskNotifier::create(settings_, notificationPort_, std::move(options));
    // Qt's Wayland shell takes the next window activation's token from
    // XDG_ACTIVATION_TOKEN (as it does for the tray item's), so "Open
    // Korvane" may bring the window forward; the action follows at once.
    notificationPort_->onActivationToken = [](std::uint32_t, const std::string& token) {
        if (!token.empty()) {
            qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
        }
    };
    notificationPort_->onActionInvoked = [self](std::uint32_t id, const std::string& action) {
        if (self != nullptr) {
            self->notificationAction(id, action);
        }
    };
    notificationPort_->onClosed = [self](std::uint32_t id) {
        if (self != nullptr && self->notifier_ != nullptr) {
            self->notifier_->closed(id);
        }
    };
    // The service came after a show it missed (at login, say): shown now.
    notificationPort_->onServiceAppeared = [self] {
        if (self != nullptr && self->notifier_ != nullptr && self->store_ != nullptr) {
            self->notifier_->retryUndelivered(self->store_->disks());
        }
    };
    notificationPort_->onAvailabilityChanged = [self](bool available) {
        if (self == nullptr) {
            return;
        }
        self->notificationServiceAvailable_ = available;
        if (self->mainWindow_ != nullptr) {
            self->mainWindow_->view()->setNotificationServiceAvailable(available);
        }
    };
    // A port without a bus knows at once.
    if (const auto available = notificationPort_->isAvailable()) {
        notificationPort_->onAvailabilityChanged(*available);
    }
    // Every refresh stamps a new time, also when the list stayed the same:
    // the heat rules count readings, not changes.
    refreshed_ = store()->observe(DiskMonitorStore::Property::lastUpdated, [self] {
        if (self != nullptr && self->notifier_ != nullptr) {
            self->notifier_->update(self->store_->disks());
        }
    });
    settings_->setOnNotificationsChanged([self](bool) {
        if (self != nullptr && self->notifier_ != nullptr) {
            self->notifier_->update(self->store_->disks());
        }
    });
}

void AppDelegate::notificationAction(std::uint32_t id, const std::string& action) {
    if (notifier_ == nullptr) {
        return;
    }
    if (const auto diskID = notifier_->actionInvoked(id, action)) {
        store()->setSelectedDiskID(*diskID);
        openMainWindow();
    }
}

void AppDelegate::applicationWillTerminate() {
    // What a failed write left unsaved gets a last try.
    defaults_->saveAgain();
    if (store_ != nullptr) {
        store_->stop();
    }
    if (historyRecorder_ != nullptr) {
        historyRecorder_->finish(std::chrono::seconds(2));
    }
    trayWatch_.stop();
    closePopover();
}

void AppDelegate::reopen() {
    const bool visible = hasVisibleWindows();
    // Starting the program again is the desktop's way of activating it:
    // what the platform would do before asking the delegate.
    if (visible && mainWindow_ != nullptr && mainWindow_->isVisible() &&
        !mainWindow_->isMinimized()) {
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
    applicationShouldHandleReopen(visible);
}

void AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) {
        openMainWindow();
    }
}

bool AppDelegate::hasVisibleWindows() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        // The tray icon of an XEmbed tray is a window of ours too, and
        // always visible.
        if (widget->inherits("QSystemTrayIconSys")) {
            continue;
        }
        if ((type == Qt::Window || type == Qt::Dialog) && widget->isVisible() &&
            !widget->isMinimized()) {
            return true;
        }
    }
    return false;
}

void AppDelegate::openMainWindow() {
    closePopover();
    if (activationPolicy_ != ActivationPolicy::regular) {
        activationPolicy_ = ActivationPolicy::regular;
    }
    if (mainWindow_ == nullptr) {
        createAndShowMainWindow();
        return;
    }
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void AppDelegate::showAboutPanel() {
    openMainWindow();
    mainWindow_->view()->presentAboutSheet(
        aboutFacts(), [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); });
}

void AppDelegate::openSettingsFromMenu() {
    openMainWindow();
    uiState_->setShowSettingsSheet(true);
}

void AppDelegate::openReportFromMenu() {
    if (!store()->selectedDisk()) {
        return;
    }
    openMainWindow();
    uiState_->setShowReportSheet(true);
}

void AppDelegate::openHistory() {
    if (historyRecorder_ == nullptr || !store()->selectedDisk()) {
        return;
    }
    openMainWindow();
    MainWindowView* view = mainWindow_->view();
    if (view->historyPage() == nullptr) {
        auto* page = new HistoryPage(store_, historyRecorder_);
        QPointer<MainWindowView> guarded(view);
        page->onBack = [guarded] {
            if (guarded != nullptr) {
                guarded->showDisks();
            }
        };
        view->setHistoryPage(page);
    }
    view->showHistory();
}

HistoryPage* AppDelegate::historyPage() const {
    return mainWindow_ != nullptr ? mainWindow_->view()->historyPage() : nullptr;
}

void AppDelegate::applyHistoryTexts() {
    if (mainWindow_ == nullptr) {
        return;
    }
    const std::string text =
        historyRecorder_ != nullptr ? localizedText(settings_->l10n(), "history.open") : "";
    mainWindow_->view()->titleRow()->setHistoryText(QString::fromStdString(text));
}

void AppDelegate::wireHistorySettings(SettingsView& sheet) {
    QPointer<SettingsView> guarded(&sheet);
    QPointer<AppDelegate> self(this);
    const auto showProblem = [guarded, self] {
        if (guarded == nullptr || self == nullptr) {
            return;
        }
        const HistoryProblem problem = self->historyRecorder_->problem();
        guarded->setHistoryProblem(problem == HistoryProblem::none
                                       ? QString()
                                       : QString::fromStdString(localizedText(
                                             self->settings_->l10n(), historyProblemKey(problem))));
    };
    showProblem();
    // Ends with the sheet: the subscription lives in a child object.
    auto* keeper = new QObject(&sheet);
    auto subscription = std::make_shared<Subscription>(
        historyRecorder_->observe(HistoryRecorder::Property::problem, showProblem));
    connect(keeper, &QObject::destroyed, [subscription] { subscription->reset(); });
    sheet.onClearHistoryAsked = [self, guarded] {
        if (self == nullptr) {
            return;
        }
        self->historyRecorder_->summarize([self, guarded](HistorySummary summary) {
            if (self != nullptr && guarded != nullptr) {
                guarded->confirmClearHistory(
                    QString::fromStdString(whatClearingRemoves(self->settings_->l10n(), summary)));
            }
        });
    };
    sheet.onClearHistory = [self] {
        if (self == nullptr) {
            return;
        }
        // Asked on the same queue just before the clearing: what it removes.
        auto removed = std::make_shared<HistorySummary>();
        self->historyRecorder_->summarize(
            [removed](HistorySummary summary) { *removed = summary; });
        self->historyRecorder_->clearHistory([self, removed](HistoryProblem problem) {
            if (self != nullptr && problem == HistoryProblem::none && self->store_ != nullptr) {
                self->store_->showToast(clearedToast(self->settings_->l10n(), *removed));
                if (HistoryPage* page = self->historyPage()) {
                    page->reload();
                }
            }
        });
    };
}

void AppDelegate::refreshDisksFromMenu() {
    store()->refresh(true);
}

void AppDelegate::toggleMaskSerialFromMenu() {
    settings_->setMaskSerialNumber(!settings_->maskSerialNumber());
}

void AppDelegate::terminate() {
    // Queued, so a close or a menu action finishes before the loop ends.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (environment_.quit) {
                environment_.quit();
            }
        },
        Qt::QueuedConnection);
}

void AppDelegate::buildMainMenu() {
    QPointer<AppDelegate> self(this);
    auto command = [self](void (AppDelegate::*member)()) {
        return [self, member] {
            if (self != nullptr) {
                (self.data()->*member)();
            }
        };
    };
    auto onWindow = [self](void (*act)(VellMainWindow&)) {
        return [self, act] {
            // One read of the guarded pointer, for GCC's null-dereference check.
            AppDelegate* delegate = self.data();
            if (delegate != nullptr && delegate->mainWindow_ != nullptr) {
                act(*delegate->mainWindow_);
            }
        };
    };
    MainMenuCommands commands;
    commands.showAbout = command(&AppDelegate::showAboutPanel);
    commands.openSettings = command(&AppDelegate::openSettingsFromMenu);
    // Hiding the application is minimising its window here: a hidden window
    // could only come back through the tray or a second start.
    commands.hide = onWindow([](VellMainWindow& window) { window.minimize(); });
    commands.quit = command(&AppDelegate::terminate);
    commands.copy = [] { sendToFocusWidget("copy", "copy()"); };
    commands.selectAll = [] { sendToFocusWidget("selectAll", "selectAll()"); };
    commands.refresh = command(&AppDelegate::refreshDisksFromMenu);
    commands.toggleMaskSerial = command(&AppDelegate::toggleMaskSerialFromMenu);
    commands.exportReport = command(&AppDelegate::openReportFromMenu);
    commands.history = command(&AppDelegate::openHistory);
    commands.minimize = onWindow([](VellMainWindow& window) { window.minimize(); });
    commands.zoom = onWindow([](VellMainWindow& window) { window.toggleMaximized(); });
    commands.close = onWindow([](VellMainWindow& window) { window.close(); });

    auto menu = std::make_unique<MainMenu>(settings_->l10n(), std::move(commands));
    if (mainMenu_ != nullptr) {
        mainMenu_->detach();
        // Not destroyed at once: the old menu may be the one whose item is
        // running right now.
        mainMenu_.release()->deleteLater();
    }
    mainMenu_ = std::move(menu);
    if (mainWindow_ != nullptr) {
        mainMenu_->attachTo(mainWindow_.get());
    }
    updateStatusItemMenu();
}

void AppDelegate::updateStatusItemMenu() {
    if (statusItem_ == nullptr) {
        return;
    }
    const QPointer<AppDelegate> self(this);
    const auto command = [self](void (AppDelegate::*member)()) -> std::function<void()> {
        // Run from the tray's menu, which may outlive the delegate's item.
        return [self, member] {
            if (AppDelegate* delegate = self.data()) {
                (delegate->*member)();
            }
        };
    };
    const L10n l10n = settings_->l10n();
    const auto title = [&l10n](const char* key) {
        return QString::fromStdString(localizedText(l10n, key));
    };
    std::vector<StatusItemMenuEntry> entries;
    entries.push_back({title("menubar.open_main"), command(&AppDelegate::openMainWindow)});
    entries.push_back({title("menu.refresh"), command(&AppDelegate::refreshDisksFromMenu)});
    entries.push_back({title("menu.settings"), command(&AppDelegate::openSettingsFromMenu)});
    entries.push_back({title("menu.quit"), command(&AppDelegate::terminate), true});
    statusItem_->setMenu(std::move(entries));
}

void AppDelegate::applyKeepInMenuBar(bool value) {
    if (value) {
        installStatusItem();
        return;
    }
    closePopover();
    removeStatusItem();
    if (activationPolicy_ == ActivationPolicy::regular &&
        (mainWindow_ == nullptr || mainWindow_->isVisible())) {
        return;
    }
    // Never left with neither a tray item nor a visible window.
    openMainWindow();
}

void AppDelegate::createAndShowMainWindow() {
    auto* view = new MainWindowView(store(), settings_, uiState_);
    view->setSelfTests(selfTests_);
    mainWindow_ = std::make_unique<VellMainWindow>(settings_, view);
    QPointer<AppDelegate> self(this);
    mainWindow_->setShouldClose([self] { return self == nullptr || self->windowShouldClose(); });
    mainWindow_->setHideInsteadOfMinimize([self] { return self != nullptr && self->hideToTray(); });
    connect(mainWindow_.get(), &VellMainWindow::closed, this, &AppDelegate::windowWillClose);
    connect(view, &MainWindowView::appNameClicked, this, &AppDelegate::showMenuPopup);
    view->setSaveProblem(saveProblem_);

    // A window made after launch (started hidden) learns what the sheet's
    // notes need to say.
    if (trayAvailable_) {
        view->setTrayAvailable(*trayAvailable_);
    }
    if (notificationServiceAvailable_) {
        view->setNotificationServiceAvailable(*notificationServiceAvailable_);
    }
    if (historyRecorder_ != nullptr) {
        view->titleRow()->historyButton()->onClicked = [self] {
            if (self != nullptr) {
                self->openHistory();
            }
        };
        view->onSettingsSheetPresented = [self](SettingsView& sheet) {
            if (self != nullptr) {
                self->wireHistorySettings(sheet);
            }
        };
    }
    applyHistoryTexts();

    if (environment_.buttonLayout) {
        buttonLayout_ = std::make_unique<DesktopButtonLayout>(*environment_.buttonLayout);
        buttonLayout_->onChanged = [self](const WindowButtonLayout& layout) {
            if (self != nullptr && self->mainWindow_ != nullptr) {
                self->mainWindow_->setWindowButtonLayout(layout);
            }
        };
        buttonLayout_->start();
    }

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    mainWindow_->placeCentered(screen != nullptr ? screen : QGuiApplication::primaryScreen());
    if (mainMenu_ != nullptr) {
        mainMenu_->attachTo(mainWindow_.get());
    }
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

bool AppDelegate::closingHidesWindow() {
    // Started at login to watch the disks: closing the window it opened for
    // a notification leaves it watching.
    if (environment_.startHidden && notifier_ != nullptr && settings_->notificationsEnabled()) {
        return true;
    }
    if (!settings_->keepInMenuBar()) {
        return false;
    }
    // A tray host may have started since the last look.
    installStatusItem();
    // Without an item in a running tray a hidden window could never come
    // back: closing quits.
    return statusItem_ != nullptr && statusItemHost_->isTrayAvailable();
}

bool AppDelegate::windowShouldClose() {
    return !hideToTray();
}

bool AppDelegate::hideToTray() {
    if (!closingHidesWindow()) {
        return false;
    }
    mainWindow_->hide();
    activationPolicy_ = ActivationPolicy::accessory;
    // While hidden, the tray host is looked after: if it goes, the window
    // comes back.
    watchForTrayHost();
    return true;
}

void AppDelegate::windowWillClose() {
    if (!closingHidesWindow()) {
        terminate();
    }
}

void AppDelegate::showMenuPopup(QPoint globalPos) {
    // With a global menu bar the desktop shows the menus itself.
    if (mainMenu_ != nullptr && !mainMenu_->isGlobal()) {
        mainMenu_->popup(globalPos);
    }
}

void AppDelegate::installStatusItem() {
    if (statusItem_ != nullptr) {
        return;
    }
    const bool available = statusItemHost_ != nullptr && statusItemHost_->isTrayAvailable();
    showTrayAvailability(available);
    if (!available) {
        watchForTrayHost();
        return;
    }
    trayWatch_.stop();
    QPointer<AppDelegate> self(this);
    statusItem_ = statusItemHost_->createItem([self] {
        if (self != nullptr) {
            self->togglePopover();
        }
    });
    updateStatusItemMenu();
    createPopover();
}

void AppDelegate::createPopover() {
    auto* view = new MenubarPopoverView(store());
    QPointer<AppDelegate> self(this);
    view->onSelectDisk = [self](const std::string& id) {
        if (self != nullptr) {
            self->store()->setSelectedDiskID(id);
            self->openMainWindow();
        }
    };
    view->onOpenMainWindow = [self] {
        if (self != nullptr) {
            self->openMainWindow();
        }
    };
    view->onQuit = [self] {
        if (self != nullptr) {
            self->terminate();
        }
    };
    if (popover_ != nullptr) {
        popover_->dismiss();
        // Not destroyed at once, in case one of its callbacks got here.
        popover_.release()->deleteLater();
    }
    popover_ = std::make_unique<PopoverWindow>(view);
}

void AppDelegate::removeStatusItem() {
    trayWatch_.stop();
    statusItem_.reset();
}

void AppDelegate::watchForTrayHost() {
    // Only polled: a tray host that starts later (a panel restarting, an
    // extension being turned on) announces itself in no way every tray
    // shares.
    if (!trayWatch_.isActive()) {
        trayWatch_.start();
    }
}

void AppDelegate::togglePopover() {
    if (popover_ == nullptr || statusItem_ == nullptr) {
        return;
    }
    if (popover_->isVisible()) {
        closePopover();
        return;
    }
    // The press on the item that closed the popover arrives here too.
    if (popover_->justClosedByOutsideClick()) {
        return;
    }
    if (!environment_.popupsNeedAParent) {
        popover_->showFor(statusItem_->geometry(), QCursor::pos());
        return;
    }
    // A Wayland pop-up belongs to a shown window and the tray gives no
    // place on the screen: the popover opens on the main window, and with
    // the window hidden the click brings the window back instead.
    if (mainWindow_ == nullptr || !mainWindow_->isVisible() || mainWindow_->isMinimized()) {
        openMainWindow();
        return;
    }
    popover_->showOn(mainWindow_.get(), mainWindow_->hasHadInput());
}

void AppDelegate::closePopover() {
    if (popover_ != nullptr && popover_->isVisible()) {
        popover_->dismiss();
    }
}

void AppDelegate::showTrayAvailability(bool available) {
    if (trayAvailable_ == available) {
        return;
    }
    trayAvailable_ = available;
    // The settings sheet's note says that closing quits without a tray host.
    if (mainWindow_ != nullptr) {
        mainWindow_->view()->setTrayAvailable(available);
    }
}

void AppDelegate::showSaveProblem(const std::string& problem) {
    const bool started = saveProblem_.empty() && !problem.empty();
    saveProblem_ = problem;
    if (mainWindow_ != nullptr) {
        mainWindow_->view()->setSaveProblem(problem);
    }
    if (started) {
        store()->showToast(localizedText(settings_->l10n(), "toast.settings_not_saved"));
    }
}

void AppDelegate::keepUnusableDefaultsAside() {
    auto* file = dynamic_cast<JsonFileDefaultsStore*>(defaults_->inner().get());
    if (file == nullptr || !file->loadFoundUnusableFile()) {
        return;
    }
    // The file is moved now rather than at the first change, so the user
    // learns at once where the old settings went.
    if (file->keepUnusableFileAside() && file->keptAside()) {
        store()->showToast(localizedFormat(settings_->l10n(), "toast.settings_kept_aside",
                                           {FormatArg(file->keptAside()->string())}));
    }
}

}  // namespace korvane
