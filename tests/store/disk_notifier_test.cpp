/*
 * Feeds hand-built disk lists to DiskNotifier and checks what it asks a fake notification port to
 * show or close. A list goes through published(), which assesses it, and then to update(); the
 * port holds each show until the test answers it, so a test decides when, and with which id, the
 * notifier hears back. Time comes from a manual scheduler and a fixed wall clock. Notifiers made
 * within one test share the port, the settings and the state file, which is how a restart is
 * played out.
 */
#include "store/disk_notifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/health.h"
#include "settings/memory_defaults_store.h"
#include "store/manual_scheduler.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// A notification service that answers when the test says so.
class FakePort final : public NotificationPort {
  public:
    void show(const Message& message, std::function<void(std::uint32_t)> shown) override {
        shownMessages.push_back(message);
        // Kept, not called: update() returns before an id is known, and the tests for late, failed
        // and partial answers rest on that gap.
        pending.push_back(std::move(shown));
    }
    void close(std::uint32_t id) override { closedIDs.push_back(id); }
    // Answers every show still waiting, with ids from 1 up.
    void answer() {
        // Moved out before the calls, since a callback that led to another show() would push into
        // the vector being walked.
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& shown : waiting) {
            shown(++lastID);
        }
    }
    std::vector<Message> shownMessages;
    std::vector<std::uint32_t> closedIDs;
    std::vector<std::function<void(std::uint32_t)>> pending;
    // Carries on across answer() calls, so ids are not reused. The first id is 1, because an
    // answer of 0 stands for a show that was not delivered.
    std::uint32_t lastID = 0;
};

// A disk that is fine apart from the arguments: 313 K is 40 °C and the spare of 100 is far above
// its threshold of 10. A test that needs a second disk changes both id and serialNumber, as these
// are the same on each call.
PhysicalDisk disk(std::uint8_t criticalWarning, std::uint64_t mediaErrors = 0) {
    PhysicalDisk d;
    d.id = "nvme0n1";
    // The markup is deliberate: the expected titles contain it unchanged, so the notifier must
    // pass the model on without escaping or stripping it.
    d.model = "Example <b>SSD</b> 1TB";
    d.serialNumber = "S1";
    MountedVolume root;
    root.name = "Root";
    root.formatDescription = "ext4";
    d.mountedVolumes = {root};
    NVMeSmartSnapshot smart;
    smart.temperatureKelvin = 313;
    smart.availableSpare = 100;
    smart.availableSpareThreshold = 10;
    smart.criticalWarning = criticalWarning;
    smart.mediaErrorsLo = mediaErrors;
    d.smart = smart;
    return d;
}

class NotifierTest : public ::testing::Test {
  protected:
    // The list as the store publishes it: each disk assessed.
    std::vector<PhysicalDisk> published(std::vector<PhysicalDisk> disks) const {
        // Works on the by-value copy, so a test can alter its own disks and publish them again.
        // The result depends on the warning temperature set at the time of the call.
        assessDisks(disks, settings->warningTempCelsius());
        return disks;
    }

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/korvane-notifier-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        defaults->setObject("en", AppSettings::kLanguageKey);
        settings = std::make_shared<AppSettings>(defaults);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::shared_ptr<DiskNotifier> make(std::string session) {
        DiskNotifier::Options options;
        options.scheduler = scheduler;
        options.wallClock = [this] { return wall; };
        // SetUp() creates only `folder`; the two directories below it do not exist until something
        // makes them for the save.
        options.stateFile = folder / "state" / "korvane" / "notifications.json";
        options.session = std::move(session);
        return DiskNotifier::create(settings, port, std::move(options));
    }

    std::filesystem::path folder;
    std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();
    // Null until SetUp() has stored the language; published() and make() both dereference or pass
    // it on.
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    WallTime wall = WallTime{} + std::chrono::hours(24 * 365 * 56);
};

TEST_F(NotifierTest, AnnouncesOnceAndClosesWhenBetter) {
    auto notifier = make("login-1");
    // 0x09 is bits 0 and 3, giving the spare and read-only lines of the body; the 3 media errors
    // give the third. The spare line follows the bit, although the reported spare is still 100.
    notifier->update(published({disk(0x09, 3)}));
    port->answer();
    ASSERT_EQ(port->shownMessages.size(), 1u);
    const auto& message = port->shownMessages[0];
    EXPECT_TRUE(message.critical);
    EXPECT_EQ(message.replacesID, 0u);
    EXPECT_EQ(message.title, "Example <b>SSD</b> 1TB is now Bad");
    EXPECT_EQ(message.body,
              "Critical warning: the spare capacity is below its threshold\n"
              "Critical warning: the media has been made read-only\n"
              "3 media and data integrity errors\n"
              "Volumes: Root (ext4)");

    notifier->update(published({disk(0x09, 3)}));
    EXPECT_EQ(port->shownMessages.size(), 1u);
    // Better for two refreshes in a row: closed.
    notifier->update(published({disk(0x00)}));
    EXPECT_TRUE(port->closedIDs.empty());
    notifier->update(published({disk(0x00)}));
    EXPECT_EQ(port->closedIDs, (std::vector<std::uint32_t>{1}));
}

TEST_F(NotifierTest, AShowNobodyTookIsShownWhenTheServiceComes) {
    auto notifier = make("login-1");
    const auto bad = published({disk(0x01)});
    notifier->update(bad);
    ASSERT_EQ(port->pending.size(), 1u);
    port->pending.front()(0);  // the service was not there yet
    // Dropped by hand, or answer() would call the same callback a second time with a real id.
    port->pending.clear();
    EXPECT_EQ(notifier->state().disks.front().healthID, 0u);
    notifier->retryUndelivered(bad);
    port->answer();
    // The port records requests, not deliveries, so the show that failed counts too and the retry
    // is at index 1.
    ASSERT_EQ(port->shownMessages.size(), 2u);
    EXPECT_TRUE(port->shownMessages[1].critical);
    EXPECT_EQ(notifier->state().disks.front().healthID, 1u);
    // Taken now: neither a retry nor a refresh says it again.
    notifier->retryUndelivered(bad);
    notifier->update(bad);
    EXPECT_EQ(port->shownMessages.size(), 2u);
}

TEST_F(NotifierTest, ADegradedArrayIsShownCriticalAndOpensItsFirstDisk) {
    // Two disks without health data of their own holding md0; vdb has failed.
    DiskArray md0;
    md0.id = md0.name = "md0";
    md0.level = "raid1";
    md0.raidDisks = 2;
    md0.degraded = 1;
    ArrayMember left;
    left.device = left.disk = "vda";
    left.state = {"in_sync"};
    ArrayMember failed = left;
    failed.device = failed.disk = "vdb";
    failed.state = {"faulty"};
    md0.members = {left, failed};
    std::vector<PhysicalDisk> disks(2);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        disks[i].id = disks[i].bsdName = i == 0 ? "vda" : "vdb";
        disks[i].model = "Virtio disk";
        disks[i].serialNumber = i == 0 ? "KVVIRT0001" : "KVVIRT0002";
        disks[i].arrays = {md0};
    }
    auto notifier = make("login-1");
    notifier->update(published(disks));
    port->answer();
    // Both disks carry a copy of md0, yet the array is announced once.
    ASSERT_EQ(port->shownMessages.size(), 1u);
    EXPECT_TRUE(port->shownMessages[0].critical);
    EXPECT_EQ(port->shownMessages[0].title, "md0 (RAID 1): Degraded");
    EXPECT_EQ(notifier->actionInvoked(1, DiskNotifier::kOpenAction), "vda");

    disks[0].arrays[0].degraded = 0;
    disks[0].arrays[0].members[1].state = {"in_sync"};
    // Each disk owns its copy of the array, so the repair has to reach both for the list to agree.
    disks[1].arrays = disks[0].arrays;
    notifier->update(published(disks));
    // One good refresh closes an array's notification, whereas a disk's health needs two.
    EXPECT_EQ(port->closedIDs, (std::vector<std::uint32_t>{1}));
}

TEST_F(NotifierTest, HotDiskTextNamesTheTemperatureAndItsThreshold) {
    auto notifier = make("login-1");
    PhysicalDisk hot = disk(0x00);
    hot.smart->temperatureKelvin = 273 + 62;
    hot.smart->criticalCompositeTempKelvin = 273 + 80;
    // Three refreshes at 62 °C, over the 60 °C warning, yield a single message.
    for (int i = 0; i < 3; ++i) {
        notifier->update(published({hot}));
    }
    hot.smart->temperatureKelvin = 273 + 81;
    // One refresh is enough here: 81 °C has reached the critical 80 °C, so a second, critical
    // message follows even though the first was never answered.
    notifier->update(published({hot}));
    ASSERT_EQ(port->shownMessages.size(), 2u);
    EXPECT_EQ(port->shownMessages[0].title, "Example <b>SSD</b> 1TB is running hot");
    EXPECT_EQ(port->shownMessages[0].body,
              "Temperature 62 °C, warning at 60 °C\nVolumes: Root (ext4)");
    EXPECT_FALSE(port->shownMessages[0].critical);
    EXPECT_EQ(port->shownMessages[1].body,
              "Temperature 81 °C, at or above its critical 80 °C\nVolumes: Root (ext4)");
    EXPECT_TRUE(port->shownMessages[1].critical);
}

TEST_F(NotifierTest, ShownTextFollowsTheLanguage) {
    settings->setLanguage(AppLanguage::zhHans);
    auto notifier = make("login-1");
    notifier->update(published({disk(0x04)}));
    ASSERT_EQ(port->shownMessages.size(), 1u);
    EXPECT_EQ(port->shownMessages[0].title, "Example <b>SSD</b> 1TB 现在为“危险”");
}

TEST_F(NotifierTest, DismissIsRememberedAcrossRestarts) {
    auto notifier = make("login-1");
    notifier->update(published({disk(0x01)}));
    port->answer();
    EXPECT_EQ(notifier->actionInvoked(1, DiskNotifier::kOpenAction), "nvme0n1");
    EXPECT_EQ(notifier->actionInvoked(1, DiskNotifier::kDismissAction), std::nullopt);
    EXPECT_EQ(port->closedIDs, (std::vector<std::uint32_t>{1}));

    // Another login: the acknowledged disk stays quiet, a new Bad one speaks.
    notifier.reset();
    // Same state file under another session name, made after the first notifier is gone.
    auto again = make("login-2");
    PhysicalDisk other = disk(0x02);
    other.id = "nvme1n1";
    other.serialNumber = "S2";
    again->update(published({disk(0x01), other}));
    // One message from before the restart plus one for nvme1n1; the dismissed disk adds none.
    ASSERT_EQ(port->shownMessages.size(), 2u);
    EXPECT_TRUE(port->shownMessages[1].critical);
}

// A refresh's state is saved once the service has answered all its shows,
// not once an answer; a service that does not answer in time still gets its
// state saved, the shows waiting, and the answers saved when they come.
TEST_F(NotifierTest, TheServicesAnswersToARefreshAreSavedTogether) {
    auto notifier = make("login-1");
    PhysicalDisk other = disk(0x02);
    other.id = "nvme1n1";
    other.serialNumber = "S2";
    const auto file = folder / "state" / "korvane" / "notifications.json";
    notifier->update(published({disk(0x01), other}));
    ASSERT_EQ(port->pending.size(), 2u);
    // Answered one at a time, so the file can be looked for while the second show is still
    // waiting.
    port->pending[0](1);
    EXPECT_FALSE(std::filesystem::exists(file));
    port->pending[1](2);
    NotificationState saved = loadNotificationState(file);
    ASSERT_EQ(saved.disks.size(), 2u);
    EXPECT_EQ(saved.disks[0].healthID, 1u);
    EXPECT_EQ(saved.disks[1].healthID, 2u);

    port->pending.clear();
    // Ids 1 and 2 were handed out by hand, so the next answer() has to give 3.
    port->lastID = 2;
    // With the old file gone, its existence proves a new save.
    std::filesystem::remove(file);
    PhysicalDisk third = disk(0x04);
    third.id = "nvme2n1";
    third.serialNumber = "S3";
    notifier->update(published({disk(0x01), other, third}));
    ASSERT_EQ(port->pending.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The delay runs out with the third show unanswered, so the save holds 0 as that disk's id;
    // the late answer then saves again without further time passing.
    scheduler->advance(DiskNotifier::kSaveDelay);
    saved = loadNotificationState(file);
    ASSERT_EQ(saved.disks.size(), 3u);
    EXPECT_EQ(saved.disks[2].healthID, 0u);
    port->answer();
    EXPECT_EQ(loadNotificationState(file).disks[2].healthID, 3u);
}

TEST_F(NotifierTest, AnIdThatComesBackAfterACloseIsClosed) {
    auto notifier = make("login-1");
    notifier->update(published({disk(0x01)}));
    notifier->update(published({}));  // gone before the service answered
    // No id is known yet, so there is nothing to close; the close follows as soon as the answer
    // brings id 1.
    EXPECT_TRUE(port->closedIDs.empty());
    port->answer();
    EXPECT_EQ(port->closedIDs, (std::vector<std::uint32_t>{1}));
}

TEST_F(NotifierTest, TurningNotificationsOffClosesWhatIsOpen) {
    auto notifier = make("login-1");
    notifier->update(published({disk(0x01)}));
    port->answer();
    settings->setNotificationsEnabled(false);
    // The 5 media errors are a new finding, so silence here comes from the setting and not from an
    // unchanged disk.
    notifier->update(published({disk(0x01, 5)}));
    EXPECT_EQ(port->shownMessages.size(), 1u);
    EXPECT_EQ(port->closedIDs, (std::vector<std::uint32_t>{1}));
}

}  // namespace
}  // namespace korvane
