// The tray popover, the report and settings sheets and the layer that hosts
// the sheets, driven as a user would: keys, clicks, pointer moves, and the
// files and clipboard they leave behind.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "settings/autostart.h"
#include "settings/localization.h"
#include "store/disk_monitor_store.h"
#include "store/manual_scheduler.h"
#include "tests/report/sample_disks.h"
#include "tests/store/store_fakes.h"
#include "tests/views/pixels.h"
#include "views/choice_menu_button.h"
#include "views/menubar_popover_view.h"
#include "views/report_sheet_view.h"
#include "views/settings_view.h"
#include "views/sheet_overlay.h"
#include "views/text_button.h"
#include "views/text_label.h"
#include "views/toggle_switch.h"
#include "views/vell_button.h"

namespace korvane {
namespace {

// Compares red, green and blue one by one and leaves alpha out. Tolerance 0 asks for the exact
// colour. When a test expects false with tolerance 40, it demands that at least one channel
// differs by more than 40, not that all three do.
bool closeTo(const QColor& seen, const QColor& expected, int tolerance = 3) {
    return std::abs(seen.red() - expected.red()) <= tolerance &&
           std::abs(seen.green() - expected.green()) <= tolerance &&
           std::abs(seen.blue() - expected.blue()) <= tolerance;
}

// A file that cannot be opened gives a marker text instead of an empty string, so a comparison
// tells a missing file from an empty one and prints the reason when it fails.
std::string readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<unreadable>";
    }
    return file.readAll().toStdString();
}

// True only when every byte was taken and flushed. QFile buffers its writes, so a full file system
// may show itself no earlier than the flush. An existing file is truncated first; a missing folder
// is not created.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Hidden entries are listed too, so a temporary file with a leading dot left by a save would be
// seen. Sorting by name makes two listings of one folder comparable as lists.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// Shared ground for the sheets: settings over defaults kept in memory, a clipboard that records
// its operations, and a log of toasts and dismissals. GoogleTest builds a new fixture for each
// test, so nothing carries over between tests; within one test the logs keep growing.
class SheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both values are stored before AppSettings is built over the same defaults, so that each
        // test begins in English, which the expected texts rely on, and at interval 0, manual,
        // which leaves a started store without a timer.
        defaults->setObject("en", AppSettings::kLanguageKey);
        defaults->setInteger(0, AppSettings::kRefreshIntervalKey);
        settings = std::make_shared<AppSettings>(defaults);
    }

    // The callbacks write into the fixture's logs through `this`, so the sheet must not outlive
    // the fixture; the caller holds it in a local and it goes at the end of the test body. It is
    // shown here because several tests check visibility and focus.
    std::unique_ptr<ReportSheetView> makeReportSheet(const PhysicalDisk& disk) {
        auto sheet = std::make_unique<ReportSheetView>(settings, clipboard);
        sheet->onToast = [this](const std::string& text) { toasts.push_back(text); };
        sheet->onDismiss = [this] { ++dismissals; };
        sheet->setDisk(disk);
        sheet->show();
        return sheet;
    }

    std::shared_ptr<testing::MemoryDefaults> defaults = std::make_shared<testing::MemoryDefaults>();
    // Null until SetUp() has stored the starting values. A test that needs other constructor
    // arguments builds its own AppSettings over `defaults`.
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<testing::RecordingClipboard> clipboard =
        std::make_shared<testing::RecordingClipboard>();
    std::vector<std::string> toasts;
    int dismissals = 0;
};

// Report sheet

TEST_F(SheetTest, ReportReturnCopiesAndEscapeDismissesFromTheTextArea) {
    auto sheet = makeReportSheet(testing::sampleNVMeDisk());
    auto* text = sheet->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    text->setFocus();

    // The key goes to the text area itself, not to the sheet, so this passes only if the text area
    // lets Return through to the copy action.
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(clipboard->text.has_value());
    EXPECT_EQ(*clipboard->text, sheet->reportText());
    EXPECT_EQ(dismissals, 0);

    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_EQ(dismissals, 1);
    // One toast after both keys: Return copied once, and Escape closed the sheet without copying
    // again.
    EXPECT_EQ(toasts, std::vector<std::string>{"Report copied to clipboard"});
}

TEST_F(SheetTest, ReportShownCopiedAndSavedTextIsOneText) {
    auto sheet = makeReportSheet(testing::sampleNVMeDisk());
    // Read from the widget rather than from reportText(), so the copy and the file are compared
    // with what the user sees. The count checked next is 16 + 1 + 1 + 1 + 17 = 35 line breaks for
    // 35 lines, so the last row ends with a line break as well.
    const std::string shown = sheet->findChild<QPlainTextEdit*>()->toPlainText().toStdString();
    // 16 header lines, an empty line, the section title, the header, 17 rows.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 35);
    EXPECT_NE(shown.find("Example SSD 1TB"), std::string::npos);

    sheet->copyReport();
    // The order counts: the clipboard is cleared before the new text is set, and each happens
    // once.
    EXPECT_EQ(clipboard->operations, (std::vector<std::string>{"clear", "set"}));
    EXPECT_EQ(clipboard->text, shown);

    QTemporaryDir folder;
    const QString path = folder.filePath("report.txt");
    // The target exists already, so the save has to replace a file and not merely create one. Any
    // part of the old text that survived would break the comparison with the shown text.
    ASSERT_TRUE(writeFile(path, "an older, longer report that must go as a whole\n"));
    EXPECT_TRUE(sheet->saveReport(path));
    EXPECT_EQ(readAll(path), shown);
    // The folder holds the report alone: whatever the save may write on its way must be gone by
    // the time it returns.
    EXPECT_EQ(entries(folder.path()), QStringList{"report.txt"});
    EXPECT_EQ(toasts, (std::vector<std::string>{"Report copied to clipboard", "Report saved"}));
    EXPECT_EQ(dismissals, 0);
}

TEST_F(SheetTest, ReportFollowsTheLanguageAndUnitWhileShown) {
    auto sheet = makeReportSheet(testing::sampleNVMeDisk());
    EXPECT_NE(sheet->reportText().find("45 \u00B0C"), std::string::npos);
    // The sheet is not given its disk again; the change of settings alone must rebuild the text.
    // 45 × 9 / 5 + 32 = 113.
    settings->setTemperatureUnit(TemperatureUnit::fahrenheit);
    EXPECT_NE(sheet->reportText().find("113 \u00B0F"), std::string::npos);
    settings->setLanguage(AppLanguage::zhHans);
    EXPECT_NE(sheet->reportText().find("磁盘健康报告"), std::string::npos);
    sheet->copyReport();
    EXPECT_EQ(clipboard->text, sheet->reportText());
    // The toast is worded in the language in force at the moment of copying, not the one the sheet
    // was opened in.
    EXPECT_EQ(toasts.back(), localizedText(LanguageCode::zhHans, "toast.report_copied"));
}

TEST_F(SheetTest, ReportWideLineScrollsInsideAFixedWidth) {
    PhysicalDisk disk = testing::sampleNVMeDisk();
    // 300 wide letters cannot fit in the sheet's width, so the model line must overflow. The
    // excess has to become scroll range inside the text area; neither the sheet's width nor its
    // size hint may grow with it.
    disk.model = std::string(300, 'W');
    auto sheet = makeReportSheet(disk);
    // Lets pending layout work finish before the scroll ranges are read.
    QApplication::processEvents();
    auto* text = sheet->findChild<QPlainTextEdit*>();
    EXPECT_EQ(sheet->width(), ReportSheetView::kWidth);
    EXPECT_EQ(sheet->sizeHint().width(), ReportSheetView::kWidth);
    EXPECT_GT(text->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
}

TEST_F(SheetTest, ReportSaveButtonOpensADialogWithoutBlockingAndItsAnswerSaves) {
    auto sheet = makeReportSheet(testing::sampleNVMeDisk());
    // The button is found by its English label, ellipsis character included, so this depends on
    // the language set in SetUp().
    auto buttons = sheet->findChildren<VellButton*>();
    auto save = std::find_if(buttons.begin(), buttons.end(),
                             [](VellButton* b) { return b->text() == QStringLiteral("Save…"); });
    ASSERT_NE(save, buttons.end());
    (*save)->click();  // returns at once: the dialog does not run its own loop
    EXPECT_EQ(sheet->findChildren<QFileDialog*>().size(), 1);

    // In the sheet, in place of the report: no window of its own.
    QFileDialog* dialog = sheet->saveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_FALSE((*save)->isVisible());
    EXPECT_FALSE(sheet->findChild<QPlainTextEdit*>()->isVisible());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Plain text, by its own glob only.
    EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("Plain text (*.txt)")}));
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    const QString proposed = QFileInfo(dialog->selectedFiles().front()).fileName();
    // Spaces in the model \"Example SSD 1TB\" become underscores. Only the beginning and the
    // extension are checked; what stands between them is left open.
    EXPECT_TRUE(proposed.startsWith("Korvane-Example_SSD_1TB-")) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(".txt")) << proposed.toStdString();

    QTemporaryDir folder;
    const QString path = folder.filePath(proposed);
    // Emitting the signal stands in for the user's choice of a file and runs the save at once. It
    // does not close the dialog, which is why reject() follows; after that the test no longer
    // touches the `dialog` pointer.
    emit dialog->fileSelected(path);
    EXPECT_EQ(readAll(path), sheet->reportText());
    EXPECT_EQ(toasts, std::vector<std::string>{"Report saved"});
    dialog->reject();
    // Either answer brings the report back.
    EXPECT_EQ(sheet->saveDialog(), nullptr);
    // isVisibleTo() asks whether the widget would show whenever the sheet does, so the answer
    // speaks of the widget's own hidden state and not of the window's.
    EXPECT_TRUE(sheet->findChild<QPlainTextEdit*>()->isVisibleTo(sheet.get()));
    EXPECT_TRUE((*save)->isVisibleTo(sheet.get()));
}

// A failed save keeps the sheet, announces the failure, leaves the file that
// was there and no partial file beside it.
struct FailedSaveCase {
    const char* name;
    // Prepares a folder where saving `file` fails; false: cannot be set up here.
    std::function<bool(const QString& folder, QString& target, std::string& skip)> prepare;
};

TEST_F(SheetTest, ReportFailedSavesKeepEverythingAsItWas) {
    const QByteArray existing = "the report saved yesterday\n";
    const std::vector<FailedSaveCase> cases = {
        {"folder is a file",
         [&](const QString& folder, QString& target, std::string&) {
             // Fails for root as well: a path through a regular file.
             target = folder + "/not-a-folder/report.txt";
             // A regular file stands where the path needs a folder, so nothing can be created at
             // the target. The target never exists in this case, and the content check further
             // down is passed over.
             return writeFile(folder + "/not-a-folder", existing);
         }},
        {"read-only folder",
         [&](const QString& folder, QString& target, std::string& skip) {
             // Permission bits do not stop root, so the save would succeed and the case would
             // prove nothing.
             if (geteuid() == 0) {
                 skip = "root writes into read-only folders";
                 return false;
             }
             target = folder + "/report.txt";
             // The file is written first, while the folder still allows it. Then only the folder
             // loses its write permission; the file stays writable. A save that overwrote it in
             // place would succeed and break the expectation, whereas one that must create
             // something beside it fails. Read and execute stay, so the folder can still be listed
             // and the file read.
             return writeFile(target, existing) &&
                    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
         }},
        {"full file system",
         [&](const QString& folder, QString& target, std::string& skip) {
             const QByteArray path = QFile::encodeName(folder);
             // Mounted over the target folder, so the report meets a tiny file system of its own.
             // Mounting needs privileges that ordinary users lack, hence a skip and not a failure.
             if (::mount("tmpfs", path.constData(), "tmpfs", 0, "size=16k") != 0) {
                 skip = "cannot mount a tmpfs here";
                 return false;
             }
             target = folder + "/report.txt";
             // Returning false with `skip` left empty counts as a broken set-up and fails the
             // test, unlike the refused mount above.
             if (!writeFile(target, existing)) {
                 return false;
             }
             // Fill what is left, so the new text has no room.
             QFile filler(folder + "/filler");
             if (!filler.open(QIODevice::WriteOnly)) {
                 return false;
             }
             const QByteArray block(512, 'x');
             // Each block is flushed, so the lack of room appears in this loop instead of staying
             // in QFile's buffer. At most 32 blocks of 512 bytes go into 16 KiB, so the loop is
             // short; it ends at the first write or flush that fails.
             while (filler.write(block) == block.size() && filler.flush()) {
             }
             return true;
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir scratch;
        // A folder inside the temporary one, so that changed permissions or a mount affect only it
        // and the outer folder can still be cleaned up.
        const QString folder = scratch.filePath("target");
        ASSERT_TRUE(QDir().mkpath(folder));
        QString target;
        std::string skip;
        if (!testCase.prepare(folder, target, skip)) {
            // A case may be left out only with a stated reason; an empty one means that the
            // preparation itself went wrong.
            ASSERT_FALSE(skip.empty()) << "set-up failed";
            // Not GTEST_SKIP: the other cases still count.
            std::printf("case not run here: %s (%s)\n", testCase.name, skip.c_str());
            continue;
        }
        // Taken after the preparation, so it already holds the old report and the filler. Anything
        // more in the later listing was left behind by the failed save.
        const QStringList before = entries(folder);
        // The fixture's log runs on through the loop, so it is emptied to leave one toast per
        // case. `dismissals` is not reset, because no case may dismiss its sheet.
        toasts.clear();
        auto sheet = makeReportSheet(testing::sampleNVMeDisk());

        EXPECT_FALSE(sheet->saveReport(target));
        EXPECT_EQ(toasts, std::vector<std::string>{"Could not save the report"});
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(dismissals, 0);
        EXPECT_EQ(entries(folder), before);
        // Where the target's folder is really a file there is no old report to compare; in the
        // other cases it must be unchanged byte for byte.
        if (QFileInfo(target).dir().exists()) {
            EXPECT_EQ(readAll(target), existing.toStdString());
        }

        // Write permission comes back before QTemporaryDir goes out of scope, or it could not
        // delete the file inside. The unmount that follows matters only for the tmpfs case;
        // elsewhere it returns an error that is ignored.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::umount(QFile::encodeName(folder).constData());
    }
}

// Settings sheet

TEST_F(SheetTest, SettingsReturnIsDoneAndEscapeIsClose) {
    // A new sheet for each key, so a count of 1 means that this key, and not the one before,
    // caused the dismissal.
    for (auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        SettingsView sheet(settings);
        int dismissed = 0;
        sheet.onDismiss = [&] { ++dismissed; };
        sheet.show();
        // From a focused menu button too: it leaves both keys to the sheet.
        sheet.choiceMenu(SettingsView::Choice::interval)->setFocus();
        QTest::keyClick(sheet.choiceMenu(SettingsView::Choice::interval), key);
        EXPECT_EQ(dismissed, 1) << key;
    }
}

// A choice's list grows inwards from its button, however wide its lines:
// never past the sheet.
TEST_F(SheetTest, SettingsChoiceListsStayInsideTheSheet) {
    SettingsView sheet(settings);
    sheet.resize(sheet.sizeHint());
    sheet.show();
    QApplication::processEvents();
    // A popup menu is a window of its own and reports its geometry in screen coordinates, so the
    // sheet's rectangle is mapped to the screen before the two are compared.
    const QRect inside(sheet.mapToGlobal(QPoint(0, 0)), sheet.size());
    for (const auto choice :
         {SettingsView::Choice::interval, SettingsView::Choice::warningTemperature,
          SettingsView::Choice::temperatureUnit, SettingsView::Choice::language}) {
        ChoiceMenuButton* button = sheet.choiceMenu(choice);
        button->setFocus();
        // Opened by the keyboard, as a user would. The key click returns with the list still open,
        // so its geometry can be read; events are then processed to let it settle in place.
        QTest::keyClick(button, Qt::Key_Space);
        QApplication::processEvents();
        auto* menu = button->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_LE(menu->geometry().right(), inside.right());
        EXPECT_GE(menu->geometry().left(), inside.left());
        // The open list is removed before the next button gets its key, so no earlier popup is
        // left in front of the sheet.
        delete menu;
    }
}

TEST_F(SheetTest, SettingsIntervalChoiceReschedulesTheStoreTimer) {
    // With a manual scheduler the test can look at the timer without waiting for real time to
    // pass.
    auto scheduler = std::make_shared<ManualScheduler>();
    DiskMonitorStore::Services services;
    services.scheduler = scheduler;
    auto store = DiskMonitorStore::create(settings, std::make_shared<testing::ScriptedProvider>(),
                                          std::move(services));
    store->start();
    ASSERT_FALSE(store->hasTimer());  // manual

    SettingsView sheet(settings);
    sheet.show();
    // The list is built without being popped up, and the test deletes it after use. It has four
    // entries: index 0 is every minute and index 3 is manual, checked now because the stored
    // interval is 0.
    QMenu* menu = sheet.choiceMenu(SettingsView::Choice::interval)->buildMenu();
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(menu->actions()[3]->isChecked());
    menu->actions()[0]->trigger();  // every minute
    delete menu;

    // The sheet writes only to the settings it shares with the store, yet the store must have
    // gained a timer by itself. The stored number is in seconds: one minute is kept as 60.
    EXPECT_EQ(settings->refreshInterval(), RefreshIntervalOption::oneMinute);
    EXPECT_TRUE(store->hasTimer());
    EXPECT_EQ(sheet.choiceMenu(SettingsView::Choice::interval)->text(), "Every Minute");
    EXPECT_EQ(defaults->integerForKey(AppSettings::kRefreshIntervalKey), 60);
    store->stop();
}

// Until one is chosen, the sheet says that each disk's own applies (not the
// 60 °C that stands in for a disk without one), and it can be chosen again.
TEST_F(SheetTest, SettingsWarningTemperatureOffersEachDisksOwn) {
    SettingsView sheet(settings);
    sheet.show();
    ChoiceMenuButton* warning = sheet.choiceMenu(SettingsView::Choice::warningTemperature);
    ASSERT_FALSE(settings->warningTempChosen());
    EXPECT_EQ(warning->currentIndex(), 0);
    EXPECT_EQ(warning->text(), "Each Disk's Own");
    EXPECT_TRUE(warning->toolTip().endsWith("else 60 \u00B0C"));
    // Index 0 is the disk's own limit and the fixed ones follow: 55, 60 and 65 °C, so index 2 is
    // 60. That equals the fallback named in the tooltip, so the value alone cannot tell a choice
    // from none; warningTempChosen() does.
    warning->choose(2);
    EXPECT_TRUE(settings->warningTempChosen());
    EXPECT_EQ(settings->warningTempCelsius(), 60);
    EXPECT_EQ(warning->text(), "60 \u00B0C");
    warning->choose(0);
    EXPECT_FALSE(settings->warningTempChosen());
    EXPECT_EQ(warning->currentIndex(), 0);
    // A second AppSettings over the same defaults shows that the return to each disk's own limit
    // was stored, not just held in memory.
    EXPECT_FALSE(AppSettings(defaults).warningTempChosen());
}

TEST_F(SheetTest, SettingsLanguageAndUnitRedrawTheOpenSheet) {
    SettingsView sheet(settings);
    int dismissed = 0;
    sheet.onDismiss = [&] { ++dismissed; };
    sheet.resize(sheet.sizeHint());
    sheet.show();
    // Collects the texts anew at every call, so the same question can be asked before and after
    // the language changes.
    auto labels = [&sheet] {
        QStringList texts;
        for (auto* label : sheet.findChildren<TextLabel*>()) {
            texts << label->text();
        }
        return texts;
    };
    EXPECT_TRUE(labels().contains("Settings"));

    auto* unit = sheet.choiceMenu(SettingsView::Choice::temperatureUnit);
    // Index 1 is Fahrenheit. The limits are converted for display: 55, 60 and 65 °C give 131, 140
    // and 149 °F.
    unit->choose(1);
    EXPECT_EQ(sheet.choiceMenu(SettingsView::Choice::warningTemperature)->items(),
              (QStringList{"Each Disk's Own", "131 \u00B0F", "140 \u00B0F", "149 \u00B0F"}));

    // Taken after the unit has changed, so that the later difference between the images comes from
    // the language.
    const QImage english = sheet.grab().toImage();
    sheet.choiceMenu(SettingsView::Choice::language)->choose(1);  // 简体中文
    EXPECT_EQ(settings->language(), AppLanguage::zhHans);
    EXPECT_TRUE(labels().contains("设置"));
    EXPECT_TRUE(labels().contains("警告温度"));
    // The same button pointer is used across the language change, so the sheet has to reword its
    // controls in place and not replace them.
    EXPECT_EQ(unit->text(), "华氏度（°F）");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(dismissed, 0);
    EXPECT_NE(sheet.grab().toImage(), english);
    EXPECT_EQ(sheet.width(), SettingsView::kWidth);
}

TEST_F(SheetTest, SettingsSwitchWritesTheTrayPreferenceAndTheNoteTellsWithoutATray) {
    SettingsView sheet(settings);
    std::vector<bool> seen;
    // Records each change the settings report, so a single press of the switch that reported twice
    // would show up as two entries.
    settings->setOnKeepInMenuBarChanged([&](bool on) { seen.push_back(on); });
    sheet.show();
    auto* toggle = sheet.menuBarSwitch();
    EXPECT_FALSE(toggle->isChecked());
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(settings->keepInMenuBar());
    EXPECT_EQ(seen, std::vector<bool>{true});
    // The other direction: the switch has to follow a change it did not make itself.
    settings->setKeepInMenuBar(false);  // from elsewhere (the menu)
    EXPECT_FALSE(toggle->isChecked());

    auto noteShown = [&sheet](const char* key) {
        const QString text = QString::fromStdString(localizedText(LanguageCode::en, key));
        for (auto* label : sheet.findChildren<TextLabel*>()) {
            if (label->text() == text) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(noteShown("settings.menubar.note"));
    // The note is replaced, not joined by a second one: the new text must be there and the old one
    // gone.
    sheet.setTrayAvailable(false);
    EXPECT_TRUE(noteShown("settings.menubar.note_no_tray"));
    EXPECT_FALSE(noteShown("settings.menubar.note"));
    // The long note wraps; the sheet keeps its width.
    EXPECT_EQ(sheet.sizeHint().width(), SettingsView::kWidth);
}

TEST_F(SheetTest, SettingsNotificationAndLoginSwitchesWriteTheirPreferences) {
    SettingsView sheet(settings);
    sheet.show();
    auto* notifications = sheet.notificationsSwitch();
    auto* login = sheet.startAtLoginSwitch();
    EXPECT_TRUE(notifications->isChecked());
    EXPECT_FALSE(login->isChecked());
    notifications->setFocus();
    QTest::keyClick(notifications, Qt::Key_Space);
    EXPECT_FALSE(settings->notificationsEnabled());
    // Turning notifications off or on never touches start at login.
    QTest::keyClick(notifications, Qt::Key_Space);
    EXPECT_TRUE(settings->notificationsEnabled());
    EXPECT_FALSE(settings->startAtLogin());
    login->setFocus();
    QTest::keyClick(login, Qt::Key_Space);
    EXPECT_TRUE(settings->startAtLogin());
    // Changed through the settings and not by the switch, which must follow without being pressed.
    settings->setStartAtLogin(false);
    EXPECT_FALSE(login->isChecked());

    auto shownTexts = [&sheet] {
        QStringList texts;
        for (auto* label : sheet.findChildren<TextLabel*>()) {
            texts << label->text();
        }
        return texts;
    };
    const auto note = [](const char* key) {
        return QString::fromStdString(localizedText(LanguageCode::en, key));
    };
    EXPECT_TRUE(shownTexts().contains(note("settings.notifications.note")));
    sheet.setNotificationServiceAvailable(false);
    EXPECT_TRUE(shownTexts().contains(note("settings.notifications.note_no_service")));
    EXPECT_FALSE(shownTexts().contains(note("settings.notifications.note")));
    EXPECT_EQ(sheet.sizeHint().width(), SettingsView::kWidth);
}

TEST_F(SheetTest, StartAtLoginThatCannotBeWrittenSaysWhyAndStaysOff) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // A folder where the entry goes: it can be neither written nor removed.
    const std::filesystem::path entry =
        std::filesystem::path(scratch.path().toStdString()) / "io.korvane.Korvane.desktop";
    // The inner folder keeps the entry from being empty, since an empty directory could simply be
    // removed. Unlike missing permissions, this obstacle holds for root too.
    std::filesystem::create_directories(entry / "inside");
    // Separate settings that carry a real autostart entry. They share the fixture's defaults, so
    // the language is English here as well.
    auto withEntry = std::make_shared<AppSettings>(
        defaults, std::vector<std::string>{},
        std::make_shared<XdgAutostartEntry>(entry, "/usr/bin/korvane"));
    SettingsView sheet(withEntry);
    sheet.show();
    auto* login = sheet.startAtLoginSwitch();
    login->setFocus();
    QTest::keyClick(login, Qt::Key_Space);
    // The press is taken back: when the entry cannot be written, neither the switch nor the
    // setting may claim that it is on.
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(withEntry->startAtLogin());
    QStringList texts;
    for (auto* label : sheet.findChildren<TextLabel*>()) {
        texts << label->text();
    }
    const QString said = QStringLiteral("Start at Login could not be changed (%1 is a directory).")
                             .arg(QString::fromStdString(entry.string()));
    EXPECT_TRUE(texts.contains(said)) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(sheet.sizeHint().width(), SettingsView::kWidth);
}

// Sheet layer

TEST_F(SheetTest, OverlayCoversDimsCentresAndKeepsTabInsideTheSheet) {
    QWidget window;
    window.resize(900, 700);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    // A plain white background makes the dimmed colour predictable: 255 × 0.75 = 191.25, read as
    // 191 near the corner, away from the sheet.
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto* outside = new VellButton(VellButton::Style::secondary, "Outside", &window);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus needs an active window; without one, focusWidget() would not report the
    // button or the sheet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    outside->setFocus();

    // Declared after the window that is its parent, so it is destroyed first and takes itself off
    // the window's list of children. In the other order the window would try to delete an object
    // on the stack.
    SheetOverlay overlay(&window);
    auto* sheet = new SettingsView(settings);
    int dismissed = 0;
    sheet->onDismiss = [&] {
        ++dismissed;
        overlay.dismiss();
    };
    overlay.present(sheet);
    EXPECT_TRUE(overlay.isPresented());
    EXPECT_EQ(overlay.geometry(), window.rect());
    EXPECT_EQ(sheet->geometry().center().x(), window.rect().center().x());

    window.resize(1000, 800);
    EXPECT_EQ(overlay.geometry(), window.rect());
    // The centre of a rectangle 1000 wide is 499 in whole points, because QRect counts from 0 to
    // 999. The tolerance of 1 covers that rounding.
    EXPECT_NEAR(sheet->geometry().center().x(), 500, 1);

    const QImage image = window.grab().toImage();
    // White under black at 0.25.
    EXPECT_TRUE(closeTo(testing::pixelAt(image, 5, 5), QColor(191, 191, 191), 4))
        << testing::pixelAt(image, 5, 5).name().toStdString();

    // The focus moved into the sheet, so Return and Escape reach it.
    QWidget* first = QApplication::focusWidget();
    EXPECT_TRUE(first == sheet || sheet->isAncestorOf(first));
    // Tab, Tab, Backtab, four times over: eight steps forward and four back. The focus is checked
    // after every step, as a single escape to the button outside would be enough to break the
    // rule.
    for (int i = 0; i < 12; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(overlay.isVisible());
    // The button had the focus before the sheet was presented, so closing the sheet must give it
    // back.
    EXPECT_EQ(QApplication::focusWidget(), outside);
}

// Popover

class PopoverTest : public SheetTest {
  protected:
    // Returns a store that has already read its disks. The provider gets them before the refresh;
    // the scheduler then runs the background part, and after it the work queued for the main side.
    // Without these two runs, in this order, the popover would open on a store that has no result
    // yet.
    std::shared_ptr<DiskMonitorStore> storeWith(std::vector<PhysicalDisk> disks) {
        provider->setDisks(std::move(disks));
        DiskMonitorStore::Services services;
        services.scheduler = scheduler;
        auto store = DiskMonitorStore::create(settings, provider, std::move(services));
        store->refresh(false);
        scheduler->runBackground();
        scheduler->run();
        return store;
    }
    static std::vector<PhysicalDisk> disks(int count) {
        std::vector<PhysicalDisk> list;
        for (int i = 0; i < count; ++i) {
            PhysicalDisk disk = i % 2 == 0 ? testing::sampleNVMeDisk() : testing::sampleUSBDisk();
            // The samples repeat, so each copy needs an id of its own. Even places hold the NVMe
            // disk and odd ones the USB disk: of three, disk0 and disk2 are NVMe and disk1 is USB.
            disk.id = "disk" + std::to_string(i);
            list.push_back(disk);
        }
        return list;
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<testing::ScriptedProvider> provider =
        std::make_shared<testing::ScriptedProvider>();
};

TEST_F(PopoverTest, RowsForZeroOneFiveAndSixDisks) {
    struct Case {
        int disks;
        const char* count;
        bool scrolls;
    };
    // Five is the largest count shown without scrolling and six the first that scrolls. One disk
    // checks the singular wording, and zero the empty list.
    for (const Case& c : {Case{0, "0 disks", false}, Case{1, "1 disk", false},
                          Case{5, "5 disks", false}, Case{6, "6 disks", true}}) {
        SCOPED_TRACE(c.disks);
        MenubarPopoverView popover(storeWith(disks(c.disks)));
        popover.show();
        auto* list = popover.diskList();
        EXPECT_EQ(list->rows().size(), static_cast<std::size_t>(c.disks));
        QStringList texts;
        for (auto* label : popover.findChildren<TextLabel*>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains(c.count)) << texts.join("|").toStdString();
        popover.adjustSize();
        EXPECT_EQ(popover.width(), 292);
        EXPECT_EQ(popover.sizeHint().width(), 292);
        EXPECT_EQ(popover.isScrolling(), c.scrolls);
        auto* bar = popover.scrollArea()->verticalScrollBar();
        if (c.scrolls) {
            EXPECT_EQ(popover.scrollArea()->height(), MenubarPopoverView::kScrollHeight);
            EXPECT_TRUE(bar->isVisible());
            EXPECT_GT(bar->maximum(), 0);
        } else {
            EXPECT_FALSE(bar->isVisible());
            // Every row, the last too, with its line below.
            EXPECT_EQ(popover.scrollArea()->height(), list->sizeHint().height());
        }
        if (c.disks > 0) {
            // Each row is followed by a one-point border line.
            const QImage image = list->grab().toImage();
            // QRect::bottom() is the last line inside the row, so one more is the border below it.
            // Tolerance 0 then accepts any visible difference from the surface, however faint the
            // line.
            const int lineY = list->rowRect(c.disks - 1).bottom() + 1;
            const QColor surface = popover.theme().surface();
            EXPECT_FALSE(closeTo(testing::pixelAt(image, 150, lineY), surface, 0));
        }
    }
}

TEST_F(PopoverTest, RowTextsForADiskWithAndWithoutSmartData) {
    PhysicalDisk usb = testing::sampleUSBDisk();
    // Without volumes the row must say that the disk is not mounted, in the place where the other
    // row shows its mount point.
    usb.mountedVolumes.clear();
    MenubarPopoverView popover(storeWith({testing::sampleNVMeDisk(), usb}));
    popover.show();
    const auto& rows = popover.diskList()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].model, "Example SSD 1TB");
    // What tells the disk apart, then where it is.
    EXPECT_EQ(rows[0].volumeLine, "nvme0n1 \u00B7 1.00 TB \u00B7 / \u00B7 Internal");
    EXPECT_EQ(rows[0].health, "97%");
    EXPECT_EQ(rows[0].temperature, "45 \u00B0C");
    EXPECT_EQ(rows[1].health, "Unsupported");
    EXPECT_EQ(rows[1].temperature, "\u2014");
    EXPECT_EQ(rows[1].severity, StatusSeverity::unknown);
    EXPECT_EQ(rows[1].volumeLine, "sda \u00B7 32.0 GB \u00B7 Not mounted \u00B7 External");

    // The dots in their severity colours.
    const QImage image = popover.diskList()->grab().toImage();
    const VellTheme& theme = popover.theme();
    // A point inside the dot, 16 from the left at the row's middle. It is given in widget points;
    // at a pixel ratio of 2, pixelAt() reads column 32.
    const QPoint dot0(12 + 4, popover.diskList()->rowRect(0).center().y());
    const QPoint dot1(12 + 4, popover.diskList()->rowRect(1).center().y());
    EXPECT_TRUE(closeTo(testing::pixelAt(image, dot0), theme.statusColor(StatusSeverity::good)));
    EXPECT_TRUE(closeTo(testing::pixelAt(image, dot1), theme.statusColor(StatusSeverity::unknown)));

    // A new unit redraws the open popover.
    settings->setTemperatureUnit(TemperatureUnit::fahrenheit);
    // The rows are fetched again, and no refresh of the store comes in between: 45 °C must turn
    // into 113 °F from the settings change alone.
    EXPECT_EQ(popover.diskList()->rows()[0].temperature, "113 \u00B0F");
}

// An ATA disk is judged from its attributes: its verdict colours the dot and
// fills the health column in words, as the strip's card does.
TEST_F(PopoverTest, RowOfAnAtaDiskTakesItsVerdictAndTemperatureFromTheAttributes) {
    PhysicalDisk sata = testing::sampleUSBDisk();
    sata.interconnect = DiskInterconnect::other("SATA");
    AtaHealthSnapshot ata;
    ata.dataAvailable = true;
    AtaAttribute reallocated;
    reallocated.id = 5;
    reallocated.flags = 0x0001;
    // The current value 3 has fallen below the threshold 36 set two lines on, and that makes the
    // verdict bad.
    reallocated.current = 3;
    reallocated.worst = 3;
    reallocated.threshold = 36;
    reallocated.raw = 3912;
    AtaAttribute temperature;
    temperature.id = 194;
    temperature.current = 39;
    temperature.worst = 45;
    temperature.raw = 39;
    ata.attributes = {reallocated, temperature};
    sata.ata = ata;
    MenubarPopoverView popover(storeWith({sata}));
    popover.show();
    const auto& rows = popover.diskList()->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].severity, StatusSeverity::bad);
    EXPECT_EQ(rows[0].health, "Bad");
    EXPECT_EQ(rows[0].temperature, "39 \u00B0C");
}

TEST_F(PopoverTest, HoverFollowsThePointerAcrossFastMovesAndClearsOnLeaveAndHide) {
    MenubarPopoverView popover(storeWith(disks(3)));
    std::vector<std::string> selected;
    popover.onSelectDisk = [&](const std::string& id) { selected.push_back(id); };
    popover.show();
    auto* list = popover.diskList();
    // Sends the move straight to the list, with no button pressed and without the real pointer.
    // sendEvent() delivers at once, so the hover can be checked on the next line.
    auto move = [list](const QPoint& pos) {
        QMouseEvent event(QEvent::MouseMove, pos, list->mapToGlobal(pos), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list, &event);
    };
    const QPoint inRow0 = list->rowRect(0).center();
    const QPoint inRow2 = list->rowRect(2).center();

    move(inRow0);
    EXPECT_EQ(list->hoveredID(), "disk0");
    // A jump straight from the first row to the third, no event in between.
    move(inRow2);
    EXPECT_EQ(list->hoveredID(), "disk2");
    const QImage image = list->grab().toImage();
    // The image must agree with the id: the third row has the hover colour and the first has gone
    // back to the plain surface.
    EXPECT_TRUE(closeTo(testing::pixelAt(image, 200, inRow2.y()), popover.theme().rowHover(), 1));
    EXPECT_TRUE(
        closeTo(testing::pixelAt(image, 200, inRow0.y() - 8), popover.theme().surface(), 1));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list, &leave);
    EXPECT_EQ(list->hoveredID(), std::nullopt);

    move(inRow0);
    // Hiding must clear the hover by itself, or the popover could open again with a row lit that
    // the pointer is not on.
    popover.hide();
    EXPECT_EQ(list->hoveredID(), std::nullopt);
    popover.show();

    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->rowRect(1).center());
    EXPECT_EQ(selected, std::vector<std::string>{"disk1"});

    // The rows are buttons for the keyboard and for assistive tools too.
    PopoverDiskRow* row = list->rowWidget(2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->accessibleName(), "Example SSD 1TB");
    EXPECT_TRUE(row->focusPolicy() & Qt::TabFocus);
    // Space on a row goes through the same callback as the click, so the second id is added to the
    // same list.
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(selected, (std::vector<std::string>{"disk1", "disk2"}));
}

TEST_F(PopoverTest, FooterActionsAndIntervalLabelAndDarkPalette) {
    MenubarPopoverView popover(storeWith({}));
    int opened = 0;
    int quit = 0;
    popover.onOpenMainWindow = [&] { ++opened; };
    popover.onQuit = [&] { ++quit; };
    popover.show();
    // Every text button is clicked once, in whatever order they are found. Both counts staying at
    // 1 shows that each action belongs to just one button.
    for (auto* button : popover.findChildren<TextButton*>()) {
        button->click();
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quit, 1);

    auto hasLabel = [&popover](const QString& text) {
        for (auto* label : popover.findChildren<TextLabel*>()) {
            if (label->text() == text) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(hasLabel("Manual refresh only"));
    settings->setRefreshInterval(RefreshIntervalOption::tenMinutes);
    EXPECT_TRUE(hasLabel("Refreshes every 10 min"));

    QPalette dark = popover.palette();
    // The popover derives its appearance from the palette's window colour, so a dark colour there
    // is enough to switch the theme.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    popover.setPalette(dark);
    EXPECT_TRUE(popover.theme().isDark());
    const QImage image = popover.grab().toImage();
    EXPECT_TRUE(closeTo(testing::pixelAt(image, 2, 2), VellTheme(ColorScheme::dark).surface(), 1));
}

// The footer says how often the list refreshes: read whole for every interval
// in both languages at the popover's width.
TEST_F(PopoverTest, TheFooterIntervalIsReadWholeInBothLanguages) {
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        settings->setLanguage(language);
        for (RefreshIntervalOption interval :
             {RefreshIntervalOption::oneMinute, RefreshIntervalOption::fiveMinutes,
              RefreshIntervalOption::tenMinutes, RefreshIntervalOption::manual}) {
            // Language and interval are set before the popover is built, so its size hint is
            // worked out for the text being measured.
            settings->setRefreshInterval(interval);
            MenubarPopoverView popover(storeWith(disks(2)));
            popover.resize(popover.sizeHint());
            popover.show();
            QApplication::processEvents();
            const TextLabel* label = popover.intervalLabel();
            SCOPED_TRACE(label->text().toStdString());
            ASSERT_GT(label->width(), 0);
            const QFontMetricsF metrics(label->textFont());
            // On one line it must fit; wrapped, every line must.
            EXPECT_TRUE(label->hasHeightForWidth() ||
                        metrics.horizontalAdvance(label->text()) <= label->width());
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            // Wrapped text breaks at spaces, so the widest word decides whether every line fits. A
            // text without spaces counts as a single word and must fit whole.
            for (const QString& word : label->text().split(' ')) {
                EXPECT_LE(metrics.horizontalAdvance(word), label->width()) << word.toStdString();
            }
            // The label's rectangle in the popover's coordinates: a text that fits its label could
            // still be cut off by the popover's edge.
            const QRect inPopover(label->mapTo(&popover, QPoint(0, 0)), label->size());
            EXPECT_TRUE(popover.rect().contains(inPopover));
            EXPECT_EQ(popover.width(), 292);
        }
    }
}

// The popover floats over other windows, often a light one behind a light
// popover: its edge must differ from its own surface and from a window's
// background, in both appearances, without relying on a shadow.
TEST_F(PopoverTest, TheEdgeStandsOutInBothAppearances) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        MenubarPopoverView popover(storeWith(disks(2)));
        QPalette palette = popover.palette();
        palette.setColor(QPalette::Window,
                         scheme == ColorScheme::dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        popover.setPalette(palette);
        popover.resize(popover.sizeHint());
        // grab() renders the popover without its being shown, so neither a window frame nor a
        // shadow can supply the contrast.
        const QImage image = popover.grab().toImage();
        const VellTheme theme(scheme);
        const int w = popover.width();
        const int h = popover.height();
        // The middle of each side, on the outermost points: coordinates run from 0 to w - 1 and h
        // - 1, so w or h itself would lie outside the image.
        for (QPoint at :
             {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1)}) {
            const QColor edge = testing::pixelAt(image, at);
            const std::string seen = edge.name().toStdString();
            EXPECT_FALSE(closeTo(edge, theme.surface(), 40)) << seen;
            EXPECT_FALSE(closeTo(edge, theme.surfaceMuted(), 30)) << seen;
            EXPECT_FALSE(closeTo(edge, theme.background(), 30)) << seen;
        }
    }
}

}  // namespace
}  // namespace korvane
