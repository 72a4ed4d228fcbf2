// Starting and aborting self-tests from the store's side: the request leaves
// the main thread, one answer comes back as one message, a done request
// refreshes the store, and a test under way is looked at every 30 s.
#include "store/self_test_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/manual_scheduler.h"
#include "tests/store/store_fakes.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Kind = SelfTestResponse::Kind;

// Stands in for the port that carries out requests: it keeps every request in order and gives the
// same scripted answer to each until a test replaces it. The tests read the requests and set the
// answer without taking the lock, so they do that only before or after settle(), not while work is
// being run.
class ScriptedPort final : public SelfTestPort {
  public:
    SelfTestResponse perform(const SelfTestRequest& request) override {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        return answer;
    }
    std::mutex mutex;
    std::vector<SelfTestRequest> requests;
    // A test that scripts nothing gets a success with no detail text.
    SelfTestResponse answer{Kind::done, {}};
};

// Conveyance is left unset on purpose: a test further down asks for it and expects nothing to be
// sent. The model is fixed because the expected messages name it.
PhysicalDisk testableDisk(const std::string& id, SelfTestStarter starter, bool running = false) {
    PhysicalDisk disk = testing::diskNamed(id, "Example HDD");
    DiskSelfTests tests;
    tests.capabilities.shortTest = true;
    tests.capabilities.extended = true;
    tests.starter = starter;
    if (running) {
        tests.running = SelfTestRun{SelfTestKind::shortTest, 40};
    }
    disk.selfTests = tests;
    return disk;
}

class SelfTestControllerTest : public ::testing::Test {
  protected:
    // The language is pinned because the tests compare whole English messages. With the interval
    // at 0 the passing of time alone causes no probe, so the probe counts change only for the
    // reasons under test.
    void SetUp() override {
        defaults->setObject("en", AppSettings::kLanguageKey);
        defaults->setInteger(0, AppSettings::kRefreshIntervalKey);
        settings = std::make_shared<AppSettings>(defaults);
        provider->setDisks({testableDisk("sda", SelfTestStarter::udisks),
                            testableDisk("nvme0n1", SelfTestStarter::reader),
                            testableDisk("sdb", SelfTestStarter::none)});
        DiskMonitorStore::Services services;
        services.scheduler = scheduler;
        store = DiskMonitorStore::create(settings, provider, std::move(services));
        // The first list has to be published before any test runs, because disk() looks its disks
        // up in the store.
        store->refresh(false);
        settle();
        controller = SelfTestController::create(store, port);
        controller->onDone = [this](const std::string& name) { done.push_back(name); };
    }
    void settle() {
        // Added rather than joined with ||, so both queues run in every pass. Background work can
        // post to the main queue and the other way round; the loop ends only when a pass finds
        // nothing in either.
        while (scheduler->runBackground() + scheduler->run() > 0) {
        }
    }
    const PhysicalDisk& disk(const std::string& id) {
        for (const PhysicalDisk& d : store->disks()) {
            if (d.id == id) {
                return d;
            }
        }
        // An unknown id marks the test as failed without stopping it; the first disk is returned
        // only because a reference has to be.
        ADD_FAILURE() << id;
        return store->disks().front();
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<testing::MemoryDefaults> defaults = std::make_shared<testing::MemoryDefaults>();
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<testing::ScriptedProvider> provider =
        std::make_shared<testing::ScriptedProvider>();
    std::shared_ptr<DiskMonitorStore> store;
    std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
    std::shared_ptr<SelfTestController> controller;
    std::vector<std::string> done;
};

TEST_F(SelfTestControllerTest, ARequestIsAnsweredOnceAndADoneOneRefreshes) {
    // SetUp has already probed, so the tests compare against a starting count and not against
    // fixed numbers.
    const int probes = provider->calls();
    controller->request(disk("sda"), SelfTestCommand::startShort);
    // Waiting is set within the call itself, before any queued work has run.
    EXPECT_TRUE(controller->state("sda").waiting);
    // Asking again while the first request is out does nothing.
    controller->request(disk("sda"), SelfTestCommand::startExtended);
    EXPECT_TRUE(port->requests.empty());  // not on the main thread
    settle();
    // Two requests were made and one arrived. This is an ASSERT because the next check reads
    // element 0, which must be the short test asked for first.
    ASSERT_EQ(port->requests.size(), 1u);
    EXPECT_EQ(port->requests[0],
              (SelfTestRequest{"sda", SelfTestStarter::udisks, SelfTestCommand::startShort}));
    const SelfTestController::DiskState state = controller->state("sda");
    EXPECT_FALSE(state.waiting);
    EXPECT_FALSE(state.failed);
    EXPECT_EQ(state.message, "Short self-test started on Example HDD");
    EXPECT_EQ(store->toastMessage(), state.message);
    EXPECT_EQ(done, std::vector<std::string>{"sda"});
    EXPECT_EQ(provider->calls(), probes + 1);

    // The second disk has the other starter, which must reach the port unchanged.
    controller->request(disk("nvme0n1"), SelfTestCommand::abort);
    settle();
    EXPECT_EQ(port->requests.back().starter, SelfTestStarter::reader);
    EXPECT_EQ(controller->state("nvme0n1").message, "Self-test aborted on Example HDD");
}

TEST_F(SelfTestControllerTest, ARefusalOrAMissingAgentIsOneClearMessageAndNoRefresh) {
    const struct {
        Kind kind;
        std::string message;
    } cases[] = {
        {Kind::notAuthorized,
         "Starting or aborting a self-test needs an administrator's approval, which was not "
         "given"},
        {Kind::noAgent,
         "No authentication agent answered: starting or aborting a self-test needs one (a "
         "desktop polkit agent)"},
        {Kind::notInstalled, "korvane-nvme-selftest is not installed"},
        {Kind::failed, "The self-test could not be started or aborted: the disk said no"},
    };
    for (const auto& c : cases) {
        // The same detail goes with every kind, but only the plain failure may show it; the other
        // three have wording of their own.
        port->answer = {c.kind, "the disk said no"};
        const int probes = provider->calls();
        // Each round uses the same disk, so this also shows that a failed request stops waiting:
        // otherwise the second round would be ignored and still show the first message.
        controller->request(disk("nvme0n1"), SelfTestCommand::startExtended);
        settle();
        const SelfTestController::DiskState state = controller->state("nvme0n1");
        EXPECT_TRUE(state.failed);
        EXPECT_EQ(state.message, c.message);
        EXPECT_EQ(provider->calls(), probes);
    }
    EXPECT_TRUE(done.empty());
}

TEST_F(SelfTestControllerTest, NothingIsSentForATestTheDiskDoesNotOfferOrCannotStart) {
    // Each request breaks one condition only: sdb offers the short test but has no starter, while
    // sda has a starter but does not offer conveyance.
    controller->request(disk("sdb"), SelfTestCommand::startShort);       // no way to start
    controller->request(disk("sda"), SelfTestCommand::startConveyance);  // not offered
    settle();
    EXPECT_TRUE(port->requests.empty());
    EXPECT_FALSE(controller->state("sdb").message);
}

TEST_F(SelfTestControllerTest, ATestUnderWayIsLookedAtEveryThirtySecondsUntilItEnds) {
    provider->setDisks({testableDisk("sda", SelfTestStarter::udisks, true)});
    store->refresh(false);
    settle();
    int probes = provider->calls();
    // 29 s and then 1 s pin the look to the 30 s mark: none before it, exactly one at it.
    scheduler->advance(29s);
    settle();
    EXPECT_EQ(provider->calls(), probes);
    scheduler->advance(1s);
    settle();
    EXPECT_EQ(provider->calls(), probes + 1);
    // The same list again (nothing changed): still looked at.
    scheduler->advance(30s);
    settle();
    EXPECT_EQ(provider->calls(), probes + 2);
    // Ended: no more.
    provider->setDisks({testableDisk("sda", SelfTestStarter::udisks, false)});
    // The store still holds the running test when the list changes, so one more look is needed to
    // learn that it ended. The count is taken again after that look, and 120 s, four intervals,
    // must then add nothing.
    scheduler->advance(30s);
    settle();
    probes = provider->calls();
    scheduler->advance(120s);
    settle();
    EXPECT_EQ(provider->calls(), probes);
}

TEST_F(SelfTestControllerTest, AnErrorLogThatGrowsBetweenRefreshesIsCaution) {
    PhysicalDisk nvme = testing::diskNamed("nvme0n1");
    NVMeSmartSnapshot smart;
    // 310 K is about 37 °C and the spare is far above its threshold, so nothing but the error log
    // can lower the verdict.
    smart.temperatureKelvin = 310;
    smart.availableSpare = 100;
    smart.availableSpareThreshold = 10;
    smart.errorLogEntriesLo = 4;
    nvme.smart = smart;
    provider->setDisks({nvme});
    store->refresh(false);
    settle();
    // Four entries on the first sight of the disk are no growth, as there is no earlier count to
    // compare with.
    EXPECT_EQ(store->disks()[0].verdict.severity, StatusSeverity::good);
    // From 4 to 6: the growth is what counts, and the record keeps the 4 as its starting point.
    nvme.smart->errorLogEntriesLo = 6;
    provider->setDisks({nvme});
    store->refresh(false);
    settle();
    EXPECT_EQ(store->disks()[0].verdict.severity, StatusSeverity::caution);
    ASSERT_TRUE(store->disks()[0].errorLogGrowth);
    EXPECT_EQ(store->disks()[0].errorLogGrowth->before, 4u);
    // Unchanged since: it stays (for a day), and a new warning temperature
    // judging the same list keeps it too.
    store->refresh(false);
    settle();
    // 37 °C is also below 55, so the caution can only come from the growth kept from before. No
    // settle() follows, so the new judgement must be in place when the setter returns.
    settings->setWarningTempCelsius(55);
    EXPECT_EQ(store->disks()[0].verdict.severity, StatusSeverity::caution);
}

}  // namespace
}  // namespace korvane
