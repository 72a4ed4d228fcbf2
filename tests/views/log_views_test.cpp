// The self-test and error-log tabs of the attribute card: which tabs a disk
// has, the tables in the attribute table's shape, the empty states, and the
// buttons that ask the controller for a test and show its one answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/manual_scheduler.h"
#include "store/self_test_controller.h"
#include "tests/store/store_fakes.h"
#include "tests/views/detail_views_support.h"
#include "views/log_views.h"
#include "views/raw_format_control.h"
#include "views/smart_attribute_row.h"
#include "views/smart_attributes_view.h"
#include "views/smart_table_header.h"
#include "views/text_label.h"
#include "views/vell_button.h"

namespace korvane {
namespace {

using Tab = SmartAttributesView::Tab;

// Drives the attribute card's tabs with disks from recorded fixtures and compares the texts that
// its rows, header, empty label and self-test bar hold. diskOf() picks the disk by device name; an
// unknown name fails the test and yields an empty disk, so the test runs on. The views are never
// shown, so visibility is asked relative to the card. In the last test a click goes through the
// controller to a recording port, and the work moves on only when the test runs the manual
// scheduler.
PhysicalDisk diskOf(std::string_view fixture, std::string_view name) {
    for (PhysicalDisk& disk : testing::fixtureDisks(fixture)) {
        if (disk.bsdName == name) {
            return disk;
        }
    }
    ADD_FAILURE() << name;
    return {};
}

// Rows of a hidden tab may stay in the object tree, so they are filtered by visibility.
// isVisibleTo() answers for a card that is not on screen, where isVisible() would be false. The
// tests index the result, so they rely on the rows being children in display order.
std::vector<SmartAttributeRowView*> shownRows(SmartAttributesView& view) {
    std::vector<SmartAttributeRowView*> rows;
    for (auto* row : view.findChildren<SmartAttributeRowView*>()) {
        if (row->isVisibleTo(&view)) {
            rows.push_back(row);
        }
    }
    return rows;
}

TEST(LogTabs, ADiskWithLogsHasTheirTabsAndTablesInBothLanguages) {
    auto settings = testing::makeSettings();
    SmartAttributesView view(settings);
    view.resize(890, 400);
    view.setDisk(diskOf("ata-selftest-logs.machine.json", "sda"));
    ASSERT_TRUE(view.tabs()->isVisibleTo(&view));
    ASSERT_EQ(view.tabs()->count(), 3u);
    EXPECT_EQ(view.tabs()->segment(1)->text(), "Self-tests");
    EXPECT_EQ(shownRows(view).size(), 2u);  // the attributes first

    view.tabs()->segment(1)->click();
    EXPECT_EQ(view.tab(), Tab::selfTests);
    const auto rows = shownRows(view);
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[3]->content().name, "The read element failed");
    EXPECT_EQ(rows[3]->content().status, StatusSeverity::bad);
    // A row's content follows the header checked below: name is the result, values are the test
    // and the hours, and rawText is the failing LBA.
    EXPECT_EQ(rows[3]->content().values, (std::vector<std::string>{"Extended", "4970"}));
    EXPECT_EQ(rows[3]->content().rawText, "0x00ABCDEF");
    auto* header = view.findChild<SmartTableHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->titles(),
              (std::vector<std::string>{"#", "Result", "Test", "Hours", "Failing LBA"}));
    // The raw-format switch applies to the LBAs too.
    settings->setRawValueFormat(RawValueFormat::dec);
    // The rows are looked up again, since the view may have replaced them. 0x00ABCDEF is 11259375
    // in decimal.
    EXPECT_EQ(shownRows(view)[3]->content().rawText, "11259375");

    // The open tab is translated in place: neither the disk nor the tab is set again before the
    // texts are read.
    settings->setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(view.tabs()->segment(2)->text(), "错误日志");
    EXPECT_EQ(shownRows(view)[3]->content().name, "读取部件失败");
    view.tabs()->segment(2)->click();
    EXPECT_EQ(view.tab(), Tab::errorLog);
    EXPECT_EQ(shownRows(view).front()->content().name, "READ DMA EXT: UNC");

    // A disk that keeps no logs (none recorded, no self-test support) has
    // the attributes alone.
    view.setDisk(diskOf("laptop-internal-nvme-apfs.machine.json", "disk0"));
    // The error log was the open tab, and this disk has none, so the card has to fall back by
    // itself.
    EXPECT_EQ(view.tab(), Tab::attributes);
    EXPECT_FALSE(view.tabs()->isVisibleTo(&view));
}

TEST(LogTabs, AnEmptyOrCorruptLogSaysSoInPlaceOfTheTable) {
    auto settings = testing::makeSettings();
    SmartAttributesView view(settings);
    view.resize(890, 400);
    view.setDisk(diskOf("ata-selftest-logs.machine.json", "sdc"));
    // The tab is chosen after the disk, here and below, because setDisk() may change the open tab.
    view.setTab(Tab::errorLog);
    EXPECT_TRUE(shownRows(view).empty());
    ASSERT_TRUE(view.emptyLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.emptyLabel()->text(), "No errors logged");
    EXPECT_FALSE(view.findChild<SmartTableHeader*>()->isVisibleTo(&view));

    view.setDisk(diskOf("ata-selftest-logs.machine.json", "sdd"));
    view.setTab(Tab::selfTests);
    // A damaged log is told apart from an empty one, so that nobody reads the lack of rows as a
    // disk without failed tests.
    EXPECT_EQ(view.emptyLabel()->text(), "The log could not be used: its checksum does not hold");
    view.setDisk(diskOf("nvme-selftest-logs.machine.json", "nvme1n1"));
    view.setTab(Tab::selfTests);
    EXPECT_EQ(view.emptyLabel()->text(), "No self-test has run");
    // An NVMe controller with self-test support and no test: both buttons,
    // with the durations the disk gives (EDSTT 0: none for the extended).
    const std::vector<VellButton*>& buttons = view.selfTestBar()->buttons();
    // Stops the test before the indexing below if a button is missing.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), "Short test (about 2 min)");
    EXPECT_EQ(buttons[1]->text(), "Extended test");
}

// Stands in for the part that would start a test: it notes the request and answers that no
// authentication agent is there, so no disk is touched. The mutex covers calls from a worker
// thread.
class RecordingPort final : public SelfTestPort {
  public:
    SelfTestResponse perform(const SelfTestRequest& request) override {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        return {SelfTestResponse::Kind::noAgent, {}};
    }
    std::mutex mutex;
    std::vector<SelfTestRequest> requests;
};

TEST(LogTabs, TheButtonsAskTheControllerAndTheBarShowsItsAnswer) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto settings = testing::makeSettings();
    auto provider = std::make_shared<testing::ScriptedProvider>();
    const PhysicalDisk udisksDisk = diskOf("ata-selftest-logs.machine.json", "sde");
    provider->setDisks({udisksDisk});
    DiskMonitorStore::Services services;
    // The store's work is queued on this scheduler, so the test decides when each stage happens.
    services.scheduler = scheduler;
    auto store = DiskMonitorStore::create(settings, provider, std::move(services));
    store->refresh(false);
    // The background part reads the disks and the second call delivers the result; before both
    // have run, store->disks() has nothing for the view.
    scheduler->runBackground();
    scheduler->run();
    auto port = std::make_shared<RecordingPort>();
    auto controller = SelfTestController::create(store, port);

    SmartAttributesView view(settings);
    view.resize(890, 400);
    view.setSelfTests(controller);
    view.setDisk(store->disks().front());
    view.setTab(Tab::selfTests);
    SelfTestBar* bar = view.selfTestBar();
    ASSERT_TRUE(bar->isVisibleTo(&view));
    EXPECT_EQ(bar->content().status,
              "Last self-test: The read element failed \u00b7 udisks gives only the last "
              "self-test's result; the log itself needs korvane-nvme-read");
    EXPECT_EQ(view.emptyLabel()->text(), "The self-test log was not read");
    ASSERT_EQ(bar->buttons().size(), 2u);  // no conveyance: udisks does not say
    bar->buttons()[0]->click();
    // The answer to the click is immediate: the scheduler has not run since, so this is the
    // waiting state. The disabled button keeps a second click from asking again.
    EXPECT_EQ(bar->content().status, "Waiting for an administrator's approval\u2026");
    EXPECT_FALSE(bar->buttons()[0]->isEnabled());
    scheduler->runBackground();
    scheduler->run();
    // One click makes one request, naming the disk, the way to start it and the short test.
    ASSERT_EQ(port->requests.size(), 1u);
    EXPECT_EQ(port->requests[0],
              (SelfTestRequest{"sde", SelfTestStarter::udisks, SelfTestCommand::startShort}));
    EXPECT_TRUE(bar->content().statusIsError);
    EXPECT_EQ(bar->content().status,
              "No authentication agent answered: starting or aborting a self-test needs one (a "
              "desktop polkit agent)");
    // A refused request must leave the button usable, or the user could not try again.
    EXPECT_TRUE(bar->buttons()[0]->isEnabled());
}

}  // namespace
}  // namespace korvane
