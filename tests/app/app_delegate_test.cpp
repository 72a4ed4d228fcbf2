// The delegate on the real widgets: the launch sequence, the commands, the
// main menu and its shortcuts, and what closing the window means.
#include "app/app_delegate.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "app/vell_main_window.h"
#include "probe/recorded/recorded_file_provider.h"
#include "settings/json_defaults_store.h"
#include "tests/app/app_test_support.h"
#include "views/about_sheet_view.h"
#include "views/disk_title_row.h"
#include "views/main_window_view.h"
#include "views/settings_view.h"
#include "views/sheet_overlay.h"
#include "views/text_button.h"
#include "views/text_label.h"

namespace korvane {
namespace {

using testing::launchAndSettle;
using testing::makeShell;
using testing::TestShell;
using Item = MainMenu::Item;

// Names a recorded machine used as fixture. The test that breaks a recording joins it to
// tests/fixtures, a relative path, so that one depends on the working directory. Passing an empty
// name to makeShell instead stands for a machine without disks.
constexpr const char* kLaptop = "laptop-internal-nvme-apfs.machine.json";

// Holds a single key, so the setting is already in the store when the delegate launches. A test
// that flips it later goes through the settings object, which exercises the change observer
// instead.
InMemoryDefaultsStore::Values keptInMenuBar(bool keep) {
    return {{AppSettings::kKeepInMenuBarKey, DefaultsValue{keep}}};
}

// A focusable widget with the editing slots the Edit menu sends to.
class EditTarget : public QWidget {
    Q_OBJECT

  public:
    // A plain QWidget refuses focus by default. StrongFocus takes it by tab and by click, as a
    // text field would.
    explicit EditTarget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    // Counters rather than flags: a shortcut delivered twice shows as 2 where a flag would still
    // read true.
    int copies = 0;
    int selections = 0;

  public slots:
    // Declared as slots under Q_OBJECT so that they can be called through the meta-object on a
    // widget of unknown class. That is why the file includes its own moc output at the end.
    void copy() { ++copies; }
    void selectAll() { ++selections; }
};

// The order of the checks matters: hasStore() has to be asked before the first store(), since that
// call is what creates the store. Creating it does not start it, and before launch there is no
// window either.
TEST(AppDelegateLaunch, CreatesTheStoreOnlyOnFirstUse) {
    auto shell = makeShell(kLaptop);
    EXPECT_FALSE(shell->delegate->hasStore());
    EXPECT_FALSE(shell->delegate->uiState()->showReportSheet());
    EXPECT_FALSE(shell->delegate->uiState()->showSettingsSheet());
    EXPECT_EQ(shell->delegate->mainWindow(), nullptr);
    const auto& first = shell->delegate->store();
    EXPECT_EQ(first.get(), shell->delegate->store().get());
    EXPECT_FALSE(first->isStarted());
}

// The setting decides what closing does, not how a normal launch looks, so both values must give
// the same window, policy and running store.
TEST(AppDelegateLaunch, ShowsTheCentredWindowAndStartsTheStoreWhateverKeepInMenuBarSays) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keepInMenuBar on" : "keepInMenuBar off");
        auto shell = makeShell(kLaptop, keptInMenuBar(keep));
        // An assertion, not an expectation: the window, menu and store used below exist only once
        // the launch has gone through.
        ASSERT_TRUE(launchAndSettle(*shell));
        AppDelegate& delegate = *shell->delegate;

        VellMainWindow* window = delegate.mainWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Korvane"));
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(window->size(), QSize(928, 760));
        // The available area leaves out panels and docks. QRect rounds centres down, the same way
        // for both rectangles: an area of 1920 by 1080 at the origin has its centre at (959, 539),
        // and a 928 by 760 window placed at (496, 160) has the same one.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(window->geometry().center(), screen.center());
        EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);

        EXPECT_TRUE(delegate.store()->isStarted());
        EXPECT_FALSE(delegate.store()->disks().empty());
        // Nobody has picked a disk yet, so this is the launch's own choice: the first in the list.
        EXPECT_EQ(delegate.store()->selectedDiskID(), delegate.store()->disks().front().id);
        ASSERT_NE(delegate.mainMenu(), nullptr);
        EXPECT_EQ(delegate.mainMenu()->menuBar()->parentWidget(), window);
        EXPECT_EQ(shell->quitRequests, 0);
    }
}

// With startHidden the setting decides just one thing, whether there is a tray item. The store
// runs and the application stays alive in both cases, so a later reopen() finds data ready.
TEST(AppDelegateLaunch, HiddenShowsOnlyTheTrayItemOrNothingAndReopenShowsTheWindow) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keepInMenuBar on" : "keepInMenuBar off");
        auto shell = makeShell(kLaptop, keptInMenuBar(keep),
                               [](AppEnvironment& environment) { environment.startHidden = true; });
        AppDelegate& delegate = *shell->delegate;
        delegate.applicationDidFinishLaunching();
        // No window comes up to wait for, so the store's first finished reading marks the end of
        // the launch.
        EXPECT_EVENTUALLY(delegate.store()->lastUpdated().has_value());
        // Null, not merely invisible: the window is not built until something asks for it. A
        // window that was closed, by contrast, stays as a hidden object.
        EXPECT_EQ(delegate.mainWindow(), nullptr);
        // The policy follows the window and not the setting: it is accessory here even with
        // keepInMenuBar off.
        EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::accessory);
        EXPECT_EQ(delegate.statusItem() != nullptr, keep);
        EXPECT_TRUE(delegate.store()->isStarted());
        EXPECT_EQ(shell->quitRequests, 0);

        delegate.reopen();
        ASSERT_NE(delegate.mainWindow(), nullptr);
        EXPECT_TRUE(delegate.mainWindow()->isVisible());
        EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);
    }
}

// Termination stops the store but does not release it; it can still be asked for its state
// afterwards.
TEST(AppDelegateLaunch, TerminatingStopsTheStore) {
    auto shell = makeShell(kLaptop);
    ASSERT_TRUE(launchAndSettle(*shell));
    shell->delegate->applicationWillTerminate();
    EXPECT_FALSE(shell->delegate->store()->isStarted());
}

// The texts the settings sheet shows, once it is open.
std::vector<std::string> settingsSheetTexts(AppDelegate& delegate) {
    std::vector<std::string> texts;
    // Null while the sheet is closed, which gives an empty list. A check that some text is missing
    // therefore means something only after the sheet is known to be open.
    SettingsView* sheet = delegate.mainWindow()->view()->settingsSheet();
    if (sheet != nullptr) {
        for (const TextLabel* label : sheet->findChildren<TextLabel*>()) {
            // Asks whether the label would show if the sheet did, so the answer does not depend on
            // the window being on screen. Labels hidden on purpose, such as a save note with
            // nothing to say, are left out.
            if (label->isVisibleTo(sheet)) {
                texts.push_back(label->text().toStdString());
            }
        }
    }
    return texts;
}

// Matches a part of a text, with case: "cannot be saved" is found in "Settings cannot be saved. "
// but not in "Settings could not be saved". An empty list gives false.
bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.find(part) != std::string::npos;
    });
}

TEST(AppDelegatePreferences, SettingsThatCannotBeSavedAreToldAndTriedAgainAtQuit) {
    namespace fs = std::filesystem;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A file where the preferences' folder should be: nothing can be saved,
    // whoever runs the test.
    const fs::path config = fs::path(folder.path().toStdString()) / "korvane";
    // The temporary stream is closed at the end of this statement, so the obstacle is on disk
    // before the defaults store is made with a path beneath it.
    std::ofstream(config) << "in the way";
    const fs::path file = config / "defaults.json";
    auto shell =
        testing::makeShellWithDefaults(kLaptop, std::make_shared<JsonFileDefaultsStore>(file));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    delegate.openSettingsFromMenu();
    // The sheet pointer serves as the condition: the wait ends when it is no longer null, and what
    // follows can dereference it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.mainWindow()->view()->settingsSheet(); }));
    EXPECT_FALSE(anyContains(settingsSheetTexts(delegate), "cannot be saved"));

    // Taken before the failure, to prove below that the note is added to the sheet without
    // replacing any text already there.
    const std::vector<std::string> before = settingsSheetTexts(delegate);
    delegate.settings()->setTemperatureUnit(TemperatureUnit::fahrenheit);
    // Read straight after the setter, with no event loop in between: the save is tried and its
    // failure told within the call.
    EXPECT_EQ(delegate.store()->toastMessage(), "Settings could not be saved");
    // A note of its own, in words: the tray row keeps its description, and
    // what failed where is the note's tooltip.
    SettingsView* sheet = delegate.mainWindow()->view()->settingsSheet();
    EXPECT_TRUE(sheet->saveNote()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->saveNote()->text().startsWith("Settings cannot be saved. "));
    // The path must stay out of the visible labels and appear in the tooltip alone, which the next
    // check confirms.
    EXPECT_FALSE(anyContains(settingsSheetTexts(delegate), config.string()));
    EXPECT_TRUE(sheet->saveNote()->toolTip().contains(QString::fromStdString(config.string())));
    for (const std::string& text : before) {
        EXPECT_TRUE(anyContains(settingsSheetTexts(delegate), text)) << text;
    }
    // A failed save does not roll the setting back. The new value stays in force in memory, and
    // that is what the attempt at quit has to write.
    EXPECT_EQ(delegate.settings()->temperatureUnit(), TemperatureUnit::fahrenheit);

    // Mended before quitting: the change is saved then, and the note goes.
    fs::remove(config);
    // File and folder share one path, so the file has to be removed before the folder can be made.
    fs::create_directory(config);
    delegate.applicationWillTerminate();
    // Read through a new store on the same file, so the value must come from the disk and not from
    // the memory of the store under test.
    EXPECT_EQ(JsonFileDefaultsStore(file).stringForKey("korvane.tempUnit"), "F");
    EXPECT_FALSE(anyContains(settingsSheetTexts(delegate), "cannot be saved"));
}

TEST(AppDelegatePreferences, ACorruptFileIsKeptAsideAtLaunchAndSaidWhere) {
    namespace fs = std::filesystem;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path file = fs::path(folder.path().toStdString()) / "defaults.json";
    // Written before the store is made, since the store has to meet the broken text when it reads
    // its file.
    std::ofstream(file) << "{ not json";
    auto store = std::make_shared<JsonFileDefaultsStore>(file);
    auto shell = testing::makeShellWithDefaults(kLaptop, store);
    ASSERT_TRUE(launchAndSettle(*shell));
    // Guards the two dereferences of keptAside() below, which is empty when no file was put aside.
    ASSERT_TRUE(store->keptAside());
    const auto toast = shell->delegate->store()->toastMessage();
    ASSERT_TRUE(toast);
    EXPECT_EQ(*toast, "Unusable settings file kept as " + store->keptAside()->string());
    std::ifstream kept(*store->keptAside());
    // Stream buffer iterators do not skip white space, so this compares the contents exactly,
    // blanks included. The user's broken file must survive unaltered for them to mend.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{ not json");
}

TEST(AppDelegateCommands, OpenReportNeedsASelectedDisk) {
    struct Case {
        const char* fixture;
        bool opens;
    };
    // The two cases differ in whether the machine has a disk. Without one the command must have no
    // effect at all: no sheet, no window, and the policy still accessory.
    for (const Case& c : {Case{"", false}, Case{kLaptop, true}}) {
        SCOPED_TRACE(*c.fixture != '\0' ? c.fixture : "no disks");
        // Kept in the tray and closed: the window is hidden, so the
        // command visibly opens it or not.
        auto shell = makeShell(c.fixture, keptInMenuBar(true));
        ASSERT_TRUE(launchAndSettle(*shell));
        AppDelegate& delegate = *shell->delegate;
        // keepInMenuBar is on, so this hides the window and does not ask to quit.
        delegate.mainWindow()->close();
        ASSERT_FALSE(delegate.mainWindow()->isVisible());

        delegate.openReportFromMenu();
        EXPECT_EQ(delegate.mainWindow()->isVisible(), c.opens);
        EXPECT_EQ(delegate.uiState()->showReportSheet(), c.opens);
        EXPECT_EQ(delegate.activationPolicy(),
                  c.opens ? ActivationPolicy::regular : ActivationPolicy::accessory);
    }
}

TEST(AppDelegateCommands, SettingsAndAboutOpenTheWindowFirst) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;

    // Starting from a hidden window shows that the command brings it back itself, not just that it
    // sets the sheet's flag.
    delegate.mainWindow()->close();
    delegate.openSettingsFromMenu();
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    EXPECT_TRUE(delegate.uiState()->showSettingsSheet());

    // About is a sheet of the window, in place of the settings sheet; no
    // window of its own.
    delegate.mainWindow()->close();
    // Qt counts hidden top-level widgets here too, so showing the existing main window again
    // leaves the number alone. A separate About window would raise it by one.
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    delegate.showAboutPanel();
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    MainWindowView* view = delegate.mainWindow()->view();
    ASSERT_NE(view->aboutSheet(), nullptr);
    EXPECT_TRUE(view->aboutSheet()->isVisible());
    EXPECT_FALSE(delegate.uiState()->showSettingsSheet());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_EQ(view->aboutSheet()->versionLabel()->text(),
              QStringLiteral("Version " KORVANE_VERSION));
    // Each library with its version, kept together on a line.
    EXPECT_TRUE(view->aboutSheet()->librariesLabel()->text().contains(
        QStringLiteral("Qt\u00A0") + QString::fromLatin1(qVersion())));
    EXPECT_EQ(view->aboutSheet()->addressButton()->text(), aboutFacts().address);
    // Its texts follow the language; Escape closes it.
    delegate.settings()->setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(view->aboutSheet()->versionLabel()->text(),
              QString::fromUtf8("版本 " KORVANE_VERSION));
    // Sent to the sheet itself, so the test does not depend on which widget holds the focus. The
    // sheet is gone as soon as the key has been handled, without a wait.
    QTest::keyClick(view->aboutSheet(), Qt::Key_Escape);
    EXPECT_EQ(view->aboutSheet(), nullptr);
    EXPECT_FALSE(view->sheetOverlay()->isPresented());
}

TEST(AppDelegateCommands, MaskSerialTogglesAndNotifies) {
    auto shell = makeShell(kLaptop);
    ASSERT_TRUE(launchAndSettle(*shell));
    AppSettings& settings = *shell->delegate->settings();
    int changes = 0;
    // Counts notifications as well as reading the value: two toggles have to give two changes,
    // even though the setting ends where it began.
    Subscription watching =
        settings.observe(AppSettings::Property::maskSerialNumber, [&] { ++changes; });

    QAction* mask = shell->delegate->mainMenu()->action(Item::maskSerial);
    // The action holds no checked state of its own that could drift from the setting; whether
    // masking is on is read from the settings.
    EXPECT_FALSE(mask->isCheckable());
    // Two routes to one toggle: the menu action takes the setting from off to on, and the
    // delegate's method takes it back to off.
    mask->trigger();
    EXPECT_TRUE(settings.maskSerialNumber());
    shell->delegate->toggleMaskSerialFromMenu();
    EXPECT_FALSE(settings.maskSerialNumber());
    EXPECT_EQ(changes, 2);
    // Never persisted.
    EXPECT_FALSE(shell->defaults->objectForKey("korvane.maskSerialNumber"));
}

TEST(AppDelegateCommands, RefreshFromTheMenuEndsWithAToastAndLeavesAHiddenWindowHidden) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    delegate.mainWindow()->close();
    // The refresh made at launch left no toast, so the one awaited below can come only from the
    // menu's command.
    ASSERT_FALSE(delegate.store()->toastMessage());

    delegate.refreshDisksFromMenu();
    // The refresh is already marked as running when the command returns, while its end arrives
    // later through the event loop.
    EXPECT_TRUE(delegate.store()->isRefreshing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.store()->toastMessage().has_value(); }));
    EXPECT_FALSE(delegate.mainWindow()->isVisible());
}

TEST(AppDelegateCommands, ARecordedMachineThatCannotBeReadSaysSoAndKeepsItsTime) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path file =
        std::filesystem::path(folder.path().toStdString()) / "demo.machine.json";
    // A copy, because the test overwrites the file later and the shared fixture must stay as it
    // is.
    std::filesystem::copy_file(std::filesystem::path("tests/fixtures") / kLaptop, file);
    // The window of `korvane --machine FILE`: the file is read at every refresh.
    auto shell = makeShell("", {}, [file](AppEnvironment& environment) {
        // Replaces the provider that the empty fixture name would give. The path is captured by
        // value in both lambdas, so the factory does not depend on this scope's variable.
        environment.makeProvider = [file]() -> std::shared_ptr<const DiskDataProvider> {
            return std::make_shared<const RecordedFileDiskProvider>(file, nullptr);
        };
    });
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    TextLabel* status = delegate.mainWindow()->view()->titleRow()->status();
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.store()->lastUpdated().has_value(); }));
    // Both are copies, taken while the file was still good, to compare with the store after the
    // failed refresh.
    const auto listed = delegate.store()->disks();
    const auto updated = delegate.store()->lastUpdated();
    ASSERT_FALSE(listed.empty());

    // Overwritten in place: the provider keeps the same path, so the next refresh meets the broken
    // text.
    std::ofstream(file, std::ios::trunc) << "{ no longer a machine";
    delegate.refreshDisksFromMenu();
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.store()->toastMessage().has_value(); }));
    // No "Refreshed 1 disk" and no new time: the list is the old one, and says so.
    EXPECT_EQ(delegate.store()->toastMessage(), std::string("Could not read the disks"));
    EXPECT_EQ(delegate.store()->lastUpdated(), updated);
    EXPECT_EQ(delegate.store()->disks(), listed);
    // Only the beginning is compared, as the rest of the line is a time that changes from run to
    // run.
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Could not read the disks at ")))
        << status->text().toStdString();
    EXPECT_TRUE(status->toolTip().contains(QStringLiteral("demo.machine.json: not JSON")))
        << status->toolTip().toStdString();
}

TEST(AppDelegateClose, HidesWhileKeptInTheMenuBarAndQuitsOtherwise) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keepInMenuBar on" : "keepInMenuBar off");
        auto shell = makeShell(kLaptop, keptInMenuBar(keep));
        ASSERT_TRUE(launchAndSettle(*shell));
        AppDelegate& delegate = *shell->delegate;
        VellMainWindow* window = delegate.mainWindow();

        // close() returns whether the close was accepted. Kept in the tray the answer is false
        // although the window disappears: the close is refused and the window hidden instead.
        EXPECT_EQ(window->close(), !keep);
        EXPECT_FALSE(window->isVisible());
        // The quit comes after the close has been handled.
        EXPECT_EQ(shell->quitRequests, 0);
        // Runs the quit that the close has queued. Counting before and after this line shows that
        // it is not called from inside the close handling.
        QCoreApplication::processEvents();
        EXPECT_EQ(shell->quitRequests, keep ? 0 : 1);
        // When quitting, the policy is left at regular; it becomes accessory only where the
        // application goes on without a window.
        EXPECT_EQ(delegate.activationPolicy(),
                  keep ? ActivationPolicy::accessory : ActivationPolicy::regular);
        // The same window object serves for the rest of the run.
        EXPECT_EQ(delegate.mainWindow(), window);
    }
}

// A window of the process that stays when asked to close, as the icon of an
// XEmbed tray does.
class StayingWindow : public QWidget {
  protected:
    // Qt's own quit asks the windows to close first, and one that ignores the event can cancel it.
    // This window provokes just that.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Quit through the application's own quit, with the event loop running: the
// main window hiding to the tray and the tray's own icon window must not
// cancel it.
TEST(AppDelegateClose, QuitEndsTheLoopFromEveryPlaceWhileClosingHidesToTheTray) {
    // Each entry takes the shell as an argument, so every way of quitting runs on a fresh
    // application state.
    const std::vector<std::pair<const char*, std::function<void(TestShell&)>>> quits = {
        {"the menu's Quit (Ctrl+Q)",
         [](TestShell& shell) {
             shell.delegate->mainMenu()->action(MainMenu::Item::quit)->trigger();
         }},
        {"the tray item's menu", [](TestShell& shell) { shell.tray->choose("Quit Korvane"); }},
        {"the tray item's menu with the window hidden",
         [](TestShell& shell) {
             shell.delegate->mainWindow()->close();
             shell.tray->choose("Quit Korvane");
         }},
    };
    for (const auto& [name, quit] : quits) {
        SCOPED_TRACE(name);
        auto shell = makeShell(kLaptop, keptInMenuBar(true), [](AppEnvironment& environment) {
            // Puts the real quit in place of the one that only counts requests, so that exec()
            // below truly has to end.
            environment.quit = quitApplication;
        });
        ASSERT_TRUE(launchAndSettle(*shell));
        // The condition that makes the test worthwhile: a main window that refuses to close is
        // what could stop the quit.
        ASSERT_TRUE(shell->delegate->closingHidesWindow());
        StayingWindow trayIcon;
        trayIcon.show();
        // A zero timer fires once exec() is running; a quit called before that would have no loop
        // to end. The init-capture gives the lambda a reference to the structured binding.
        QTimer::singleShot(0, [&quit = quit, &shell] { quit(*shell); });
        // Ends the loop with another code if the quit was lost.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        // Three seconds without a quit make exec() return 7, so a lost quit fails the comparison
        // with 0 and does not hang the run. The timer is local to the pass and cannot fire into
        // the next one.
        watchdog.start(3000);
        EXPECT_EQ(QApplication::exec(), 0);
    }
}

TEST(AppDelegateClose, ReopenBringsTheWindowBackWhetherHiddenMinimisedOrBehindAnother) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    VellMainWindow* window = delegate.mainWindow();

    // First state: hidden by the close, with the policy gone to accessory, so reopen() has to
    // restore both.
    window->close();
    delegate.reopen();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);

    window->showMinimized();
    // Minimising may reach the window later through the platform, so it is waited for; otherwise
    // reopen() could run on a window not yet minimised.
    EXPECT_EVENTUALLY(window->isMinimized());
    delegate.reopen();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    QWidget other;
    other.show();
    other.activateWindow();
    // The other window must really be in front first, or the main window could still be active and
    // the last check would pass without reopen() doing anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    delegate.reopen();
    EXPECT_EVENTUALLY(window->isActiveWindow());
    // Only activated: no second window, nothing else opened.
    EXPECT_EQ(delegate.mainWindow(), window);
    EXPECT_FALSE(delegate.uiState()->showReportSheet());
}

TEST(AppDelegateKeepInMenuBar, TurningItOffBringsBackAHiddenWindowOnly) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    VellMainWindow* window = delegate.mainWindow();
    AppSettings& settings = *delegate.settings();

    // Visible: turning it off changes nothing about the window.
    settings.setKeepInMenuBar(false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);

    // Hidden: turning it off brings the window back.
    settings.setKeepInMenuBar(true);
    window->close();
    ASSERT_FALSE(window->isVisible());
    settings.setKeepInMenuBar(false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);
    // Gives a queued quit the chance to arrive before the count is read: a hidden window with the
    // setting just turned off must not end the application.
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->quitRequests, 0);
}

// The menu's titles and shortcuts, item by item.
std::map<Item, std::pair<QString, QKeySequence>> menuItems(const MainMenu& menu) {
    std::map<Item, std::pair<QString, QKeySequence>> items;
    // Relies on the items being numbered from 0 without gaps up to kItemCount, since each index is
    // cast straight to an Item.
    for (std::size_t i = 0; i < MainMenu::kItemCount; ++i) {
        const auto item = static_cast<Item>(i);
        items[item] = {menu.action(item)->text(), menu.action(item)->shortcut()};
    }
    return items;
}

QStringList menuTitles(const MainMenu& menu) {
    QStringList titles;
    for (QMenu* m : menu.menus()) {
        titles << m->title();
    }
    return titles;
}

TEST(AppDelegateMenu, HasTheFourMenusWithTheirKeyEquivalents) {
    auto shell = makeShell(kLaptop);
    ASSERT_TRUE(launchAndSettle(*shell));
    const MainMenu& menu = *shell->delegate->mainMenu();
    EXPECT_EQ(menuTitles(menu), QStringList({"Korvane", "Edit", "View", "Window"}));
    // An empty string makes an empty key sequence, which equals that of an action without a
    // shortcut. So About, Mask Serial and Zoom are checked to have none.
    const std::map<Item, const char*> shortcuts = {
        {Item::about, ""},         {Item::settings, "Ctrl+,"}, {Item::hide, "Ctrl+H"},
        {Item::quit, "Ctrl+Q"},    {Item::copy, "Ctrl+C"},     {Item::selectAll, "Ctrl+A"},
        {Item::refresh, "Ctrl+R"}, {Item::maskSerial, ""},     {Item::exportReport, "Ctrl+E"},
        {Item::history, "Ctrl+Y"}, {Item::minimize, "Ctrl+M"}, {Item::zoom, ""},
        {Item::close, "Ctrl+W"},
    };
    for (const auto& [item, keys] : shortcuts) {
        SCOPED_TRACE(menu.action(item)->text().toStdString());
        EXPECT_EQ(menu.action(item)->shortcut(), QKeySequence(QString::fromLatin1(keys)));
        // Window shortcuts work only while their window is active, so keys pressed in another
        // window of the process do not trigger the menu.
        EXPECT_EQ(menu.action(item)->shortcutContext(), Qt::WindowShortcut);
    }
    EXPECT_EQ(menu.action(Item::about)->text(), QStringLiteral("About Korvane"));
    EXPECT_EQ(menu.action(Item::exportReport)->text(), QStringLiteral("Export Report…"));
    // Nothing on Linux hides the other applications or shows them again, so
    // the application menu offers neither.
    QStringList titles;
    for (const QAction* action : menu.menus()[0]->actions()) {
        // Separators are actions too, with an empty text, and would otherwise add blank entries to
        // the list.
        if (!action->isSeparator()) {
            titles << action->text();
        }
    }
    EXPECT_EQ(titles, QStringList({"About Korvane", "Settings…", "Hide Korvane", "Quit Korvane"}));
}

TEST(AppDelegateMenu, ALanguageChangeRebuildsTheTitlesAndKeepsTheShortcuts) {
    auto shell = makeShell(kLaptop);
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    // Holds copies of titles and shortcuts, so the comparison still stands after the menu has been
    // rebuilt.
    const auto before = menuItems(*delegate.mainMenu());

    delegate.settings()->setLanguage(AppLanguage::zhHans);
    // Asked for again after the language change: a reference taken before it could point to a menu
    // that the rebuild has replaced.
    const MainMenu& menu = *delegate.mainMenu();
    EXPECT_EQ(menuTitles(menu), QStringList({"Korvane", "编辑", "显示", "窗口"}));
    const auto after = menuItems(menu);
    for (const auto& [item, entry] : before) {
        SCOPED_TRACE(entry.first.toStdString());
        // Every title has to change, so an item without a translation fails here under its English
        // name.
        EXPECT_NE(after.at(item).first, entry.first);
        EXPECT_EQ(after.at(item).second, entry.second);
    }
    EXPECT_EQ(menu.action(Item::refresh)->text(), QStringLiteral("刷新磁盘"));

    // The window carries the new menu's shortcuts only, and they work.
    EXPECT_EQ(delegate.mainWindow()->actions().size(),
              static_cast<qsizetype>(MainMenu::kItemCount));
    QTest::keyClick(delegate.mainWindow(), Qt::Key_R, Qt::ControlModifier);
    // Only a refresh the user asked for ends with a toast.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.store()->toastMessage().has_value(); }));
}

TEST(AppDelegateMenu, WithoutAGlobalMenuBarTheAppNameOpensTheFourMenus) {
    auto shell = makeShell(kLaptop);
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    const MainMenu& menu = *delegate.mainMenu();
    // Offscreen there is no global menu bar, and the bar is not drawn in the window.
    ASSERT_FALSE(menu.isGlobal());
    EXPECT_FALSE(menu.menuBar()->isVisible());

    // The signal is emitted directly, in place of a click on the name. It carries a screen
    // position, hence the mapping from window coordinates.
    emit delegate.mainWindow()->view()->appNameClicked(
        delegate.mainWindow()->mapToGlobal(QPoint(100, 30)));
    EXPECT_EVENTUALLY(QApplication::activePopupWidget() == menu.popupMenu());
    QStringList titles;
    // The popup's entries are compared in order with the bar's titles, so both ways into the menus
    // must offer the same four.
    for (QAction* action : menu.popupMenu()->actions()) {
        titles << action->text();
    }
    EXPECT_EQ(titles, menuTitles(menu));
    // An open popup takes the keyboard and mouse input, so it is closed before the test ends.
    menu.popupMenu()->close();
}

TEST(AppDelegateMenu, KeyEquivalentsFireAsWindowShortcuts) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    VellMainWindow* window = delegate.mainWindow();
    // Owned by the window as its child, which deletes it; the test must not.
    auto* target = new EditTarget(window);
    target->show();
    target->setFocus();
    // The Edit commands go to the widget with the focus, so the keys below must wait until the
    // target has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == target; }));

    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        // Sent to the window and not to the target, so a count can rise only by way of the menu's
        // shortcut.
        QTest::keyClick(window, key, modifiers);
    };
    press(Qt::Key_C);
    press(Qt::Key_A);
    EXPECT_EQ(target->copies, 1);
    EXPECT_EQ(target->selections, 1);

    press(Qt::Key_Comma);
    EXPECT_TRUE(delegate.uiState()->showSettingsSheet());
    // Pressed while the settings sheet is still up: an open sheet must not block the window's
    // shortcuts.
    press(Qt::Key_E);
    EXPECT_TRUE(delegate.uiState()->showReportSheet());
    press(Qt::Key_R);
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.store()->toastMessage().has_value(); }));
    press(Qt::Key_Q);
    QCoreApplication::processEvents();
    // The quit is only counted in this shell, so the window lives on for the remaining keys.
    EXPECT_EQ(shell->quitRequests, 1);

    press(Qt::Key_M);
    EXPECT_EVENTUALLY(window->isMinimized());
    // The window has to be back before the next key, or the check after Ctrl+H would pass on the
    // minimising done by Ctrl+M.
    delegate.openMainWindow();
    EXPECT_EVENTUALLY(!window->isMinimized());
    press(Qt::Key_H);
    EXPECT_EVENTUALLY(window->isMinimized());
    delegate.openMainWindow();
    window->activateWindow();
    // Restoring a window does not by itself make it active, and Ctrl+W fires only in the active
    // one, so activation is asked for and awaited.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Ctrl+W is the window's close: hidden, as it is kept in the tray.
    press(Qt::Key_W);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::accessory);
}

}  // namespace
}  // namespace korvane

#include "app_delegate_test.moc"
