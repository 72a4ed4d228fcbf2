#include "store/disk_notifications.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/health.h"
#include "probe/disk_provider.h"
#include "store/manual_scheduler.h"
#include "tests/probe/probe_test_support.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Kind = NotificationRequest::Kind;
using Topic = NotificationTopic;

// In °C. The heat tests sit on its edges: 60 counts as hot, 59 does not, and 55 is the highest
// reading that counts as cooled down.
constexpr std::int64_t kWarning = 60;
const WallTime kEpoch = WallTime{} + std::chrono::hours(24 * 365 * 56);

// Bypasses diskReading, so severity and evidence are whatever the test says and need not agree.
// The defaults keep other rules out of the way: 40 °C is well under the warning, and the fixed key
// makes successive readings belong to one disk.
DiskReading reading(StatusSeverity severity, NotificationEvidence evidence = {},
                    std::optional<int> celsius = 40, std::string id = "nvme0n1",
                    std::string key = "serial:S1") {
    DiskReading r;
    r.key = std::move(key);
    r.diskID = std::move(id);
    r.severity = severity;
    r.evidence = evidence;
    r.temperatureCelsius = celsius;
    return r;
}

// What one step is expected to ask for: kind, topic, critical, and whether
// it replaces (or closes) the notification already open.
struct Expected {
    Kind kind;
    Topic topic;
    bool critical = false;
    // Decides how run checks the request's id: true wants an id handed out before this step, false
    // wants 0.
    bool ofOpen = false;
};

// One line of a scenario. The requests must match expected in number and order, so an empty list
// asserts silence.
struct Step {
    Duration after;  // on both clocks, before the readings
    std::vector<DiskReading> readings;
    std::vector<Expected> expected;
};

// Drives the rules on the manual clock, answering every show with a new id
// as the service would.
class Rules {
  public:
    std::vector<NotificationRequest> apply(const std::vector<DiskReading>& readings,
                                           Duration after = 0s) {
        scheduler.advance(after);
        wall += std::chrono::duration_cast<WallClock::duration>(after);
        auto requests =
            applyReadings(state, readings, RuleClock{scheduler.now(), wall}, kWarning, session);
        answerShows(requests);
        return requests;
    }
    void answerShows(const std::vector<NotificationRequest>& requests) {
        for (const auto& request : requests) {
            if (request.kind == Kind::show && serviceAnswers) {
                notificationShown(state, request.key, request.topic, ++lastID);
            } else if (request.kind == Kind::show) {
                notificationFailed(state, request.key, request.topic);
            }
        }
    }

    // The size check must stay an ASSERT, as the loop below it indexes expected by request. When
    // it fails it leaves run but not the calling test, which carries on with its own checks.
    void run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            // Taken before apply, which raises lastID as it answers. With id 1 open, a replacing
            // step asks for id 1 and then makes lastID 2; a bound read afterwards would also
            // accept the id created in this very step.
            const std::uint32_t openBefore = lastID;
            const auto requests = apply(steps[i].readings, steps[i].after);
            ASSERT_EQ(requests.size(), steps[i].expected.size());
            for (std::size_t j = 0; j < requests.size(); ++j) {
                const Expected& e = steps[i].expected[j];
                EXPECT_EQ(requests[j].kind, e.kind);
                EXPECT_EQ(requests[j].topic, e.topic);
                EXPECT_EQ(requests[j].critical, e.critical);
                if (e.ofOpen) {
                    EXPECT_NE(requests[j].id, 0u);
                    EXPECT_LE(requests[j].id, openBefore);
                } else {
                    EXPECT_EQ(requests[j].id, 0u);
                }
            }
        }
    }

    // The first record, which is the disk under test only while that disk is at the front. At
    // least one reading must have been applied or a record loaded, since front on an empty list is
    // undefined.
    const DiskNotificationRecord& record() const { return state.disks.front(); }

    ManualScheduler scheduler;
    WallTime wall = kEpoch;
    NotificationState state;
    std::string session = "boot-a:2";
    std::uint32_t lastID = 0;
    // Off: the service takes no show (absent for a moment, or paused).
    bool serviceAnswers = true;
};

constexpr auto good = StatusSeverity::good;
constexpr auto caution = StatusSeverity::caution;
constexpr auto bad = StatusSeverity::bad;
constexpr auto unknown = StatusSeverity::unknown;
const Expected showNormal{Kind::show, Topic::health, false, false};
const Expected replaceNormal{Kind::show, Topic::health, false, true};
const Expected showBad{Kind::show, Topic::health, true, false};
const Expected replaceBad{Kind::show, Topic::health, true, true};
// Not critical even when the notification being closed was, as when a Bad disk disappears.
const Expected closeHealth{Kind::close, Topic::health, false, true};
const Expected showHot{Kind::show, Topic::heat, false, false};
const Expected closeHot{Kind::close, Topic::heat, false, true};

TEST(NotificationRules, VerdictWorseBetterAndGone) {
    Rules rules;
    rules.run({
        {0s, {reading(good)}, {}},
        {5min, {reading(caution)}, {showNormal}},
        // Caution to Bad replaces the open notification, critical now.
        {5min, {reading(bad, {0x04, 0})}, {replaceBad}},
        {5min, {reading(bad, {0x04, 0})}, {}},
        // No health data this time: neither better nor worse.
        {5min, {reading(unknown, {}, std::nullopt)}, {}},
        // Better: closed once that has held for two readings.
        {5min, {reading(caution)}, {}},
        {5min, {reading(good)}, {closeHealth}},
        {5min, {reading(good)}, {}},
        {2h, {reading(bad, {0x01, 0})}, {showBad}},
        // Gone: closed quietly; back as it was: nothing new to say.
        {5min, {}, {closeHealth}},
        {5min, {reading(bad, {0x01, 0})}, {}},
    });
    // Straight to Bad from nothing.
    Rules fresh;
    fresh.run({{0s, {reading(bad, {0, 3})}, {showBad}}});
}

TEST(NotificationRules, ASelfTestSeenRunningIsToldOnceWhenItEndsAndAFailureByTheVerdict) {
    const auto test = [](bool running, std::optional<SelfTestResult> last,
                         StatusSeverity severity = good, NotificationEvidence evidence = {}) {
        DiskReading r = reading(severity, evidence);
        r.selfTestRunning = running;
        r.lastSelfTest = last;
        return r;
    };
    const Expected showTest{Kind::show, Topic::selfTest, false, false};
    const Expected replaceTest{Kind::show, Topic::selfTest, false, true};
    NotificationEvidence failed;
    failed.failedSelfTest = 4401;
    Rules rules;
    rules.run({
        // A result from before Korvane looked: nothing to tell.
        {0s, {test(false, SelfTestResult::passed)}, {}},
        {1min, {test(true, SelfTestResult::passed)}, {}},
        {1min, {test(false, SelfTestResult::passed)}, {showTest}},
        {1min, {test(false, SelfTestResult::passed)}, {}},
        {1min, {test(true, SelfTestResult::passed)}, {}},
        // No health data this time (asleep): the test has not ended for us.
        {1min, {reading(unknown, {}, std::nullopt)}, {}},
        {1min, {test(true, SelfTestResult::passed)}, {}},
        // The open one is replaced in place.
        {1min, {test(false, SelfTestResult::aborted)}, {replaceTest}},
        // A failure is told once, by the health rule: the disk is bad.
        {1min, {test(true, SelfTestResult::aborted)}, {}},
        {1min, {test(false, SelfTestResult::failed, bad, failed)}, {showBad}},
    });
    EXPECT_NE(rules.record().selfTestID, 0u);
    // Closed by the user, it is gone; "Don't remind me" on it just closes it.
    const std::uint32_t id = rules.record().selfTestID;
    EXPECT_EQ(acknowledgeNotification(rules.state, id), id);
    EXPECT_EQ(rules.record().selfTestID, 0u);
    EXPECT_FALSE(rules.record().acknowledged);
    // A newer failed test on a disk that was bad already is new evidence.
    NotificationEvidence newer;
    newer.failedSelfTest = 4420;
    EXPECT_TRUE(hasNewEvidence(failed, newer));
    EXPECT_FALSE(hasNewEvidence(newer, failed));

    // An end the service did not take is said again, at the next refresh or
    // when the service comes, and leaves a hot disk's notification alone.
    const auto hot = [&](bool running) {
        DiskReading r = test(running, SelfTestResult::passed);
        r.temperatureCelsius = 61;
        return r;
    };
    Rules absent;
    absent.run({{0s, {hot(true)}, {}}, {1min, {hot(true)}, {}}, {1min, {hot(true)}, {showHot}}});
    absent.serviceAnswers = false;
    absent.run({{1min, {hot(false)}, {showTest}}});
    EXPECT_NE(absent.record().heatID, 0u);
    EXPECT_FALSE(absent.record().heatUndelivered);
    absent.serviceAnswers = true;
    absent.run({{1min, {hot(false)}, {showTest}}, {1min, {hot(false)}, {}}});
    absent.serviceAnswers = false;
    absent.run({{1min, {hot(true)}, {}}, {1min, {hot(false)}, {replaceTest}}});
    absent.serviceAnswers = true;
    const auto retried = retryUndelivered(absent.state);
    ASSERT_EQ(retried.size(), 1u);
    EXPECT_EQ(retried[0].topic, Topic::selfTest);
    absent.answerShows(retried);
    absent.run({{1min, {hot(false)}, {}}});
}

TEST(NotificationRules, AFlappingVerdictRaisesOneNotification) {
    Rules rules;
    rules.run({
        {0s, {reading(good)}, {}},
        {2s, {reading(bad, {0x04, 0})}, {showBad}},
        // Good and Bad on every refresh: the Bad one stays, nothing more.
        {2s, {reading(good)}, {}},
        {2s, {reading(bad, {0x04, 0})}, {}},
        {2s, {reading(good)}, {}},
        {2s, {reading(bad, {0x04, 0})}, {}},
        {2s, {reading(good)}, {}},
        {2s, {reading(good)}, {closeHealth}},
        // Worse again within the hour: the closed one comes back in place.
        {10min, {reading(bad, {0x04, 0})}, {replaceBad}},
        {2s, {reading(caution)}, {}},
        {2s, {reading(caution)}, {closeHealth}},
        // An hour after the recovery: a new notification.
        {2h, {reading(bad, {0x04, 0})}, {showBad}},
    });
}

TEST(NotificationRules, AShowTheServiceDidNotTakeIsAskedForAgain) {
    // Absent for a moment at login: the next refresh says it again.
    Rules rules;
    rules.serviceAnswers = false;
    rules.run({{0s, {reading(bad, {0x01, 0})}, {showBad}}});
    EXPECT_EQ(rules.record().healthID, 0u);
    rules.serviceAnswers = true;
    rules.run({
        {5min, {reading(bad, {0x01, 0})}, {showBad}},
        {5min, {reading(bad, {0x01, 0})}, {}},
    });

    // Or as soon as the service appears, without waiting for a refresh.
    Rules returning;
    returning.serviceAnswers = false;
    auto hot = [](StatusSeverity severity) {
        return std::vector{reading(severity, {0x01, 0}, 61)};
    };
    returning.run(
        {{0s, hot(good), {}}, {1min, hot(good), {}}, {1min, hot(bad), {showBad, showHot}}});
    returning.serviceAnswers = true;
    const auto retried = retryUndelivered(returning.state);
    returning.answerShows(retried);
    ASSERT_EQ(retried.size(), 2u);
    EXPECT_EQ(retried[0].topic, Topic::health);
    EXPECT_TRUE(retried[0].critical);
    EXPECT_EQ(retried[1].topic, Topic::heat);
    EXPECT_TRUE(retryUndelivered(returning.state).empty());
    returning.run({{1min, hot(bad), {}}});

    // What became better meanwhile is not said any more.
    Rules better;
    better.serviceAnswers = false;
    better.run({{0s, {reading(bad, {0x01, 0})}, {showBad}}});
    better.serviceAnswers = true;
    better.run({{5min, {reading(good)}, {}}, {5min, {reading(good)}, {}}});
    EXPECT_TRUE(retryUndelivered(better.state).empty());
}

// Evidence is the critical warning bits, then the media error count. The first show is at 0h; the
// changes at 2h and 22h are held back but not lost, and come out together at 24h, so exactly one
// day is enough. At 50h a lower reading stays silent although the day has long passed, and at 51h
// the rise from 2 to 9 errors is news again.
TEST(NotificationRules, NewEvidenceUpdatesAtMostOnceADay) {
    Rules rules;
    rules.run({
        {0s, {reading(bad, {0x00, 1})}, {showBad}},
        {2h, {reading(bad, {0x00, 2})}, {}},
        {20h, {reading(bad, {0x04, 2})}, {}},
        // A day after the last update: one update in place, naming both.
        {2h, {reading(bad, {0x04, 2})}, {replaceBad}},
        {1h, {reading(bad, {0x04, 2})}, {}},
        // Fewer errors or a cleared bit is no new evidence.
        {25h, {reading(bad, {0x00, 2})}, {}},
        {1h, {reading(bad, {0x04, 9})}, {replaceBad}},
    });
    // The record keeps what was last announced, which is what later readings are compared with.
    EXPECT_EQ(rules.record().announcedEvidence, (NotificationEvidence{0x04, 9}));
}

// In minutes from the start, the readings at 3, 4 and 5 are the first three in a row at 60 or
// more. Cooling starts at 8 but has lasted 9 minutes at 17, and the 60 at 18 ends it, so three
// more hot readings say nothing. Cooling from 21 to 31 lasts the full 10 minutes and closes the
// notification, after which three hot readings bring a fresh one, not a replacement.
TEST(NotificationRules, HotDiskNeedsThreeReadingsAndCoolsDownBeforeRearming) {
    Rules rules;
    // The verdict stays Good, so requests can come from the heat rules alone.
    auto at = [](int celsius) { return std::vector{reading(good, {}, celsius)}; };
    rules.run({
        {0s, at(61), {}},
        {1min, at(60), {}},
        // Not consecutive: the count starts again.
        {1min, at(59), {}},
        {1min, at(60), {}},
        {1min, at(62), {}},
        {1min, at(65), {showHot}},
        {1min, at(66), {}},
        // Only 4 °C below, and 5 °C below for less than 10 minutes: not armed.
        {1min, at(56), {}},
        {1min, at(55), {}},
        {9min, at(54), {}},
        {1min, at(60), {}},
        {1min, at(60), {}},
        {1min, at(60), {}},
        // 5 °C below for 10 minutes: armed again, the old one closed.
        {1min, at(55), {}},
        {5min, at(50), {}},
        {5min, at(55), {closeHot}},
        {1min, at(60), {}},
        {1min, at(60), {}},
        {1min, at(60), {showHot}},
    });
}

// A disk judged against its own warning temperature (WCTEMP, where none was
// chosen) runs hot at that one, not at the preference's.
TEST(NotificationRules, HeatFollowsTheWarningTemperatureTheDiskWasJudgedAgainst) {
    Rules rules;
    PhysicalDisk disk;
    disk.id = "nvme0n1";
    NVMeSmartSnapshot smart;
    smart.availableSpare = 100;
    smart.warningCompositeTempKelvin = 273 + 70;
    disk.smart = smart;
    const auto at = [&disk](int celsius, bool chosen) {
        disk.smart->temperatureKelvin = static_cast<std::uint16_t>(273 + celsius);
        assessDisk(disk, {kWarning, chosen});
        return std::vector{diskReading(disk)};
    };
    rules.run({
        {0s, at(65, false), {}},
        {1min, at(66, false), {}},
        {1min, at(67, false), {}},
        {1min, at(69, false), {}},
        {1min, at(70, false), {}},
        {1min, at(71, false), {}},
        {1min, at(72, false), {showHot}},
    });
    Rules chosen;
    chosen.run({
        {0s, at(65, true), {}},
        {1min, at(66, true), {}},
        {1min, at(67, true), {showHot}},
    });
}

// The first reading, 74, is above the warning but is just one of the three needed. At 75 the
// disk's own limit is reached and a single reading is enough, with the request marked critical.
// The later 76 and 74 add nothing, as the disk has already been announced as hot.
TEST(NotificationRules, CriticalTemperatureNotifiesAtOnce) {
    Rules rules;
    auto at = [](int celsius) {
        DiskReading r = reading(good, {}, celsius);
        r.criticalTemperatureCelsius = 75;
        return std::vector{r};
    };
    rules.run({
        {0s, at(74), {}},
        {1min, at(75), {{Kind::show, Topic::heat, true, false}}},
        {1min, at(76), {}},
        {1min, at(74), {}},
    });
}

TEST(NotificationRules, AcknowledgedStaysQuietUntilANamedValueChanges) {
    Rules rules;
    rules.apply({reading(bad, {0x04, 1})});
    const std::uint32_t id = rules.record().healthID;
    // Returns the id when it belongs to a record and clears it there, so whatever is shown next is
    // a new notification and not a replacement.
    EXPECT_EQ(acknowledgeNotification(rules.state, id), id);
    EXPECT_EQ(rules.record().healthID, 0u);
    // Both waits are longer than a day, so the daily limit cannot explain the silence of the first
    // step. One more media error, from 1 to 2, then ends the quiet.
    rules.run({
        {30h, {reading(bad, {0x04, 1})}, {}},
        {30h, {reading(bad, {0x04, 2})}, {showBad}},
    });
    // A worse verdict speaks at once, acknowledged or not.
    Rules worse;
    worse.apply({reading(caution)});
    acknowledgeNotification(worse.state, worse.record().healthID);
    // Both steps fall within a day of the first notification, so the second shows that a worse
    // verdict does not wait for the daily limit.
    worse.run({
        {1h, {reading(caution)}, {}},
        {1h, {reading(bad, {0x08, 0})}, {showBad}},
    });
    // Ids that are not ours are left alone.
    EXPECT_EQ(acknowledgeNotification(worse.state, 999), std::nullopt);
    EXPECT_EQ(notificationClosed(worse.state, 999), nullptr);
}

// A restart is acted out by encoding the state and decoding it into a second Rules. Bad that was
// not acknowledged is shown again when the session differs, as a new notification with no old id
// to replace. The second step repeats the reading an hour later to prove that the reminder comes
// once.
TEST(NotificationRules, RestartKeepsAcknowledgedQuietAndRemindsOfBadOncePerLogin) {
    struct Case {
        const char* name;
        StatusSeverity severity;
        bool acknowledge;
        std::string nextSession;
        std::vector<Expected> afterRestart;
    };
    const std::vector<Case> cases{
        {"bad, new login", bad, false, "boot-b:2", {showBad}},
        {"bad, same login", bad, false, "boot-a:2", {}},
        {"bad acknowledged, new login", bad, true, "boot-b:2", {}},
        {"caution, new login", caution, false, "boot-b:2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rules before;
        before.apply({reading(c.severity, {0x01, 0})});
        if (c.acknowledge) {
            acknowledgeNotification(before.state, before.record().healthID);
        }
        Rules after;
        after.state = decodeNotificationState(encodeNotificationState(before.state));
        // The wall time carries on from the first run, while the scheduler of the new Rules starts
        // afresh.
        after.wall = before.wall;
        // New ids start at 101, so none can be mistaken for the id 1 saved before the restart.
        after.lastID = 100;
        after.session = c.nextSession;
        after.run({
            {1h, {reading(c.severity, {0x01, 0})}, c.afterRestart},
            {1h, {reading(c.severity, {0x01, 0})}, {}},
        });
    }
}

TEST(NotificationRules, ADiskIsKnownBySerialAcrossIds) {
    Rules rules;
    rules.run({
        {0s, {reading(bad, {0x01, 0}, 40, "nvme0n1")}, {showBad}},
        // After a reboot the kernel named it nvme1n1, and another disk took its id.
        {1h,
         {reading(bad, {0x01, 0}, 40, "nvme1n1"), reading(good, {}, 40, "nvme0n1", "serial:OTHER")},
         {}},
    });
    // The newcomer gets a record of its own although it uses the old id, and the known disk keeps
    // its record with diskID brought up to date. Matching by id would have mixed up the two.
    ASSERT_EQ(rules.state.disks.size(), 2u);
    EXPECT_EQ(rules.record().diskID, "nvme1n1");
}

// The limit is exclusive: S1 is still kept when last seen exactly 90 days ago and dropped an hour
// later. S2 appears in each reading, so its record stays, and it moves to the front once S1 is
// gone.
TEST(NotificationRules, DisksUnseenFor90DaysAreForgotten) {
    Rules rules;
    rules.apply({reading(bad, {0x01, 0}), reading(good, {}, 40, "sda", "serial:S2")});
    rules.apply({reading(good, {}, 40, "sda", "serial:S2")}, std::chrono::hours(24 * 90));
    EXPECT_EQ(rules.state.disks.size(), 2u);
    rules.apply({reading(good, {}, 40, "sda", "serial:S2")}, 1h);
    ASSERT_EQ(rules.state.disks.size(), 1u);
    EXPECT_EQ(rules.record().key, "serial:S2");
}

TEST(NotificationRules, KeyIsTheSerialWhereThereIsOne) {
    PhysicalDisk disk;
    disk.id = "nvme0n1";
    disk.serialNumber = "  S3EVNX0K  ";
    EXPECT_EQ(diskReading(disk).key, "serial:S3EVNX0K");
    disk.serialNumber = " ";
    EXPECT_EQ(diskReading(disk).key, "id:nvme0n1");
    NVMeSmartSnapshot smart;
    smart.criticalWarning = 0x04;
    smart.mediaErrorsLo = 7;
    smart.mediaErrorsHi = 1;
    disk.smart = smart;
    assessDisk(disk, 60);
    const DiskReading r = diskReading(disk);
    EXPECT_EQ(r.severity, bad);
    EXPECT_EQ(r.evidence, (NotificationEvidence{0x04, UINT64_MAX}));
    // The controller's critical temperature where it reports a sane one.
    EXPECT_EQ(r.criticalTemperatureCelsius, std::nullopt);
    disk.smart->criticalCompositeTempKelvin = 358;
    assessDisk(disk, 60);
    EXPECT_EQ(diskReading(disk).criticalTemperatureCelsius, 85);
    disk.smart->criticalCompositeTempKelvin = 0xFFFF;
    assessDisk(disk, 60);
    EXPECT_EQ(diskReading(disk).criticalTemperatureCelsius, std::nullopt);
}

// An ATA hard disk as a direct read gives it: these raw sector counts (the
// others 0), 40 °C, and the disk's own assessment.
PhysicalDisk ataDisk(std::vector<std::pair<std::uint8_t, std::uint64_t>> counts,
                     bool failing = false) {
    PhysicalDisk disk;
    disk.id = "sda";
    disk.model = "ST3000DM008-2DM166";
    disk.serialNumber = "Z504ABCD";
    AtaHealthSnapshot ata;
    ata.dataAvailable = true;
    ata.overallFailing = failing;
    for (const int id : {5, 187, 194, 196, 197, 198}) {
        AtaAttribute attribute;
        attribute.id = static_cast<std::uint8_t>(id);
        attribute.flags = id == 5 ? 0x0033 : 0x0032;
        attribute.current = attribute.worst = 100;
        attribute.threshold = id == 5 ? 10 : 0;
        attribute.raw = id == 194 ? 40 : 0;
        for (const auto& [counted, raw] : counts) {
            if (counted == attribute.id) {
                attribute.raw = raw;
            }
        }
        ata.attributes.push_back(attribute);
    }
    disk.ata = ata;
    assessDisk(disk, 60);
    return disk;
}

// Goes through diskReading, so the severity follows from the counts instead of being set by the
// test.
std::vector<DiskReading> ataReadings(std::vector<std::pair<std::uint8_t, std::uint64_t>> counts,
                                     bool failing = false) {
    return {diskReading(ataDisk(std::move(counts), failing))};
}

// The fixture's disks as the store publishes them.
std::vector<PhysicalDisk> fixtureDisks(std::string_view name) {
    const RecordedMachine machine = testing::loadFixture(name);
    std::vector<PhysicalDisk> disks =
        NVMeIOKitDiskProvider([&] { return std::optional(testing::probeMachine(machine)); })
            .loadDisks()
            .disks;
    assessDisks(disks, 60);
    return disks;
}

// The pending sectors seen at 1h after the show wait until the 24h mark. The failing assessment
// comes just an hour after an update and is still announced, because a worse verdict is not held
// to the daily limit. The rise to 3 reallocated sectors is held to it, and comes out 25 hours
// after that.
TEST(NotificationRules, AtaSectorCountsAreEvidenceUpdatedAtMostOnceADay) {
    Rules rules;
    rules.run({
        {0s, ataReadings({}), {}},
        {5min, ataReadings({{5, 1}}), {showNormal}},
        {1h, ataReadings({{5, 1}, {197, 2}}), {}},
        // A day after the notification: updated in place.
        {23h, ataReadings({{5, 1}, {197, 2}}), {replaceNormal}},
        {1h, ataReadings({{5, 1}, {197, 2}}), {}},
        // Fewer pending sectors are no news; a new kind of count is.
        {25h, ataReadings({{5, 1}, {197, 1}}), {}},
        {1h, ataReadings({{5, 1}, {197, 1}, {187, 1}}), {replaceNormal}},
        // The disk's own assessment fails: Bad, critical, in place.
        {1h, ataReadings({{5, 1}, {197, 1}, {187, 1}}, true), {replaceBad}},
        // Still counted while Bad, though a Bad verdict names only its own rules.
        {1h, ataReadings({{5, 3}, {197, 1}, {187, 1}}, true), {}},
        {24h, ataReadings({{5, 3}, {197, 1}, {187, 1}}, true), {replaceBad}},
    });
    NotificationEvidence expected;
    expected.reallocatedSectors = 3;
    // Pending sectors were announced as 2 and later fell to 1. The fall caused no notification,
    // but the next one recorded the values of its own reading, so the record holds 1 and not the
    // highest count seen.
    expected.pendingSectors = 1;
    expected.reportedUncorrectable = 1;
    EXPECT_EQ(rules.record().announcedEvidence, expected);
}

TEST(NotificationRules, AcknowledgedAtaDiskSpeaksWhenACountChanges) {
    const std::vector<std::pair<std::uint8_t, std::uint64_t>> base{{5, 8}, {197, 2}};
    // The five sector counts; 194 is left out because it is the temperature. For 5 and 197 the
    // appended 9 overrides the base values of 8 and 2, while the others rise from 0.
    for (const std::uint8_t id : std::vector<std::uint8_t>{5, 187, 196, 197, 198}) {
        SCOPED_TRACE(int{id});
        Rules rules;
        rules.apply(ataReadings(base));
        acknowledgeNotification(rules.state, rules.record().healthID);
        auto changed = base;
        changed.emplace_back(id, 9);
        // Acknowledging cleared the id, so the change is expected as a new notification, not as a
        // replacement.
        rules.run({
            {30h, ataReadings(base), {}},
            {1h, ataReadings(changed), {showNormal}},
        });
    }
}

TEST(NotificationRules, RecordedAtaMachines) {
    struct Case {
        const char* fixture;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases{
        {"ata-healthy-ssd-hdd.machine.json", {}},
        // 8 reallocated and 2 pending sectors.
        {"ata-warm.machine.json", {showNormal}},
        // Failing by its own assessment; an SSD at its wear threshold.
        {"ata-failing.machine.json", {showBad, showBad}},
        // Asleep: one without data, one with udisks' last good values.
        {"ata-asleep.machine.json", {}},
        // Two failing by their own assessment though their data cannot be
        // used; the pages that are not data and the 140 °C byte say nothing.
        {"ata-not-data.machine.json", {showBad, showBad}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::vector<DiskReading> readings;
        for (const PhysicalDisk& disk : fixtureDisks(c.fixture)) {
            readings.push_back(diskReading(disk));
        }
        Rules rules;
        rules.run({{0s, readings, c.expected}, {5min, readings, {}}});
    }
    const std::vector<PhysicalDisk> warm = fixtureDisks("ata-warm.machine.json");
    ASSERT_EQ(warm.size(), 1u);
    const DiskReading r = diskReading(warm[0]);
    EXPECT_EQ(r.key, "serial:Z504ABCD");
    EXPECT_EQ(r.temperatureCelsius, 55);
    NotificationEvidence expected;
    expected.reallocatedSectors = 8;
    expected.reallocationEvents = 2;
    expected.pendingSectors = 2;
    EXPECT_EQ(r.evidence, expected);
}

// The disks of the degraded RAID 1 machine with md0 as the step has it:
// healthy, sdc1 failed, sdc1 removed, sdc1 being rebuilt, healthy again.
std::vector<PhysicalDisk> raidStep(int step) {
    std::vector<PhysicalDisk> disks = fixtureDisks("raid1-degraded-luks-lvm.machine.json");
    for (PhysicalDisk& disk : disks) {
        for (DiskArray& array : disk.arrays) {
            ArrayMember& second = array.members[1];
            array.degraded = step == 0 || step == 4 ? 0 : 1;
            array.syncAction = step == 3 ? "recover" : "idle";
            second.state = {step == 1 ? "faulty" : step == 3 ? "spare" : "in_sync"};
            second.slot = step == 1 ? std::nullopt : std::optional<std::uint64_t>(1);
            if (step == 2) {
                array.members.pop_back();  // md forgets a removed member
            }
        }
        if (step == 2 && disk.bsdName == "sdc") {
            disk.arrays.clear();
        }
    }
    assessDisks(disks, 60);
    return disks;
}

std::vector<DiskReading> readingsOf(const std::vector<PhysicalDisk>& disks) {
    std::vector<DiskReading> readings;
    for (const PhysicalDisk& disk : disks) {
        readings.push_back(diskReading(disk));
    }
    for (DiskReading& reading : arrayReadings(disks)) {
        readings.push_back(std::move(reading));
    }
    return readings;
}

TEST(NotificationRules, ADegradedArrayNotifiesAtOnceAndItsRecoveryClosesIt) {
    // The member disks' own data is healthy: they say nothing of their own,
    // though their verdicts follow the array; md0 speaks, critical, from the
    // failure to the end of the rebuild.
    Rules rules;
    rules.run({
        {0s, readingsOf(raidStep(0)), {}},
        {5s, readingsOf(raidStep(1)), {showBad}},
        {5s, readingsOf(raidStep(2)), {}},
        {5s, readingsOf(raidStep(3)), {}},
        // Whole again: closed at once (a rebuild ends once, it does not flap).
        {5min, readingsOf(raidStep(4)), {closeHealth}},
    });
    const std::vector<PhysicalDisk> failed = raidStep(1);
    EXPECT_EQ(failed[2].verdict.severity, bad);
    EXPECT_EQ(failed[2].verdict.beforeArrays, good);
    EXPECT_EQ(diskReading(failed[2]).severity, good);
    const std::vector<DiskReading> arrays = arrayReadings(failed);
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].key, "array:5055acb4-1f32-097d-e4d1-c345183be7d0");
    EXPECT_EQ(arrays[0].diskID, "sdb");  // "Open" shows the first disk it lies on
    EXPECT_EQ(arrayOfKey(failed, arrays[0].key), &failed[1].arrays[0]);
    EXPECT_EQ(arrayOfKey(failed, "array:md0"), nullptr);
    EXPECT_EQ(arrayOfKey(failed, "serial:WD-WX32D81ABCDE"), nullptr);
}

TEST(NotificationRules, AnArrayKeepsItsStateUnderAnotherName) {
    // md0 degraded, its critical notification acknowledged, the state saved;
    // after a restart the same array comes back as the case has it.
    struct Case {
        const char* what;
        std::string uuidBefore;
        std::string nameAfter;
        std::string uuidAfter;
        std::vector<Expected> afterRestart;
    };
    const std::string uuid = "5055acb4-1f32-097d-e4d1-c345183be7d0";
    const std::vector<Case> cases{
        // Assembled without mdadm.conf after a reboot.
        {"md0 as md127, its UUID kept", uuid, "md127", uuid, {}},
        {"md0 as md0", uuid, "md0", uuid, {}},
        // A kernel without md/uuid and no udev: the name is all there is.
        {"no UUID, the same name", "", "md0", "", {}},
        {"no UUID, another name", "", "md127", "", {showBad}},
        // State saved by name: an unknown key, forgotten in its time; the
        // array is known by its UUID from now on.
        {"saved by name, now with its UUID", "", "md0", uuid, {showBad}},
    };
    const auto degraded = [](const std::string& name, const std::string& arrayUUID) {
        std::vector<PhysicalDisk> disks = raidStep(1);
        for (PhysicalDisk& disk : disks) {
            for (DiskArray& array : disk.arrays) {
                array.id = array.name = name;
                array.uuid = arrayUUID;
            }
        }
        return readingsOf(disks);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rules before;
        before.run({{0s, degraded("md0", c.uuidBefore), {showBad}}});
        EXPECT_EQ(acknowledgeNotification(before.state, before.lastID), before.lastID);
        Rules after;
        after.state = decodeNotificationState(encodeNotificationState(before.state));
        after.wall = before.wall;
        after.lastID = 100;
        after.session = "boot-b:2";
        after.run({{1h, degraded(c.nameAfter, c.uuidAfter), c.afterRestart}});
    }
    // A btrfs file system is known by its UUID whatever its label.
    std::vector<PhysicalDisk> disks = fixtureDisks("btrfs-raid1-errors.machine.json");
    Rules rules;
    rules.run({{0s, readingsOf(disks), {showNormal}}});
    for (PhysicalDisk& disk : disks) {
        for (DiskArray& array : disk.arrays) {
            array.name = "relabelled";
        }
    }
    rules.run({{5min, readingsOf(disks), {}}});
    EXPECT_EQ(arrayReadings(disks).front().key, "array:2c37c208-d691-4528-80ba-4604d215e1c7");
}

TEST(NotificationText, AnArrayNamesItsStateAndMembers) {
    const std::vector<PhysicalDisk> failed = raidStep(1);
    const std::vector<PhysicalDisk> rebuilding = raidStep(3);
    const L10n english{AppLanguage::en, {}};
    const L10n chinese{AppLanguage::zhHans, {}};
    NotificationText text = arrayNotificationText(english, failed[1].arrays[0]);
    EXPECT_EQ(text.title, "md0 (RAID 1): Degraded");
    EXPECT_EQ(text.body,
              "Members: sdb1 (In sync), sdc1 (Failed, 43 errors)\n"
              "No redundancy is left: one more failure loses data. Replace or add back the "
              "missing member.");
    text = arrayNotificationText(chinese, rebuilding[1].arrays[0]);
    EXPECT_EQ(text.title, "md0（RAID 1）：正在重建");
    EXPECT_EQ(text.body,
              "成员：sdb1 (已同步), sdc1 (重建中, 43 个错误)\n"
              "已无冗余：再有一处故障就会丢失数据。请更换或重新加入缺失的成员。");
}

TEST(NotificationText, AtaDiskGivesTheVerdictsReasons) {
    const std::vector<PhysicalDisk> warm = fixtureDisks("ata-warm.machine.json");
    const std::vector<PhysicalDisk> failing = fixtureDisks("ata-failing.machine.json");
    ASSERT_EQ(warm.size(), 1u);
    ASSERT_EQ(failing.size(), 2u);
    const PhysicalDisk& failingHdd =
        failing[0].model == "ST2000DM001-1CH164" ? failing[0] : failing[1];
    ASSERT_EQ(failingHdd.model, "ST2000DM001-1CH164");
    const L10n english{AppLanguage::en, {}};
    const L10n chinese{AppLanguage::zhHans, {}};
    struct Case {
        const L10n& l10n;
        const PhysicalDisk& disk;
        Topic topic;
        const char* title;
        const char* body;
    };
    const std::vector<Case> cases{
        {english, warm[0], Topic::health, "ST3000DM008-2DM166 is now Caution",
         "Reallocated Sectors Count (5): raw value 8, above 0\n"
         "Reallocation Event Count (196): raw value 2, above 0\n"
         "Current Pending Sector Count (197): raw value 2, above 0\n"
         "Airflow Temperature (190): value 38 was at or below its threshold of 40\n"
         "Volumes: Not mounted"},
        {chinese, warm[0], Topic::health, "ST3000DM008-2DM166 现在为“注意”",
         "重映射扇区数（5）：原始值 8，大于 0\n"
         "重映射事件数（196）：原始值 2，大于 0\n"
         "待映射扇区数（197）：原始值 2，大于 0\n"
         "气流温度（190）：数值 38 曾不高于阈值 40\n"
         "卷：未挂载"},
        {english, warm[0], Topic::heat, "ST3000DM008-2DM166 is running hot",
         "Temperature 55 °C, warning at 60 °C\nVolumes: Not mounted"},
        {english, failingHdd, Topic::health, "ST2000DM001-1CH164 is now Bad",
         "The disk's own assessment says it is failing\n"
         "Reallocated Sectors Count (5): value 3 is at or below its threshold of 36\n"
         "Volumes: Not mounted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const NotificationText text =
            notificationText(c.l10n, c.disk, c.topic, kWarning, TemperatureUnit::celsius);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.body, c.body);
    }
}

TEST(NotificationState, MalformedRecordsAreLeftOutAndTheRestKept) {
    const std::string text = R"({"format": "korvane-notifications/1", "disks": [
        {"key": "serial:A", "diskID": "nvme0n1", "lastSeen": 86400, "announced": "bad",
         "criticalWarning": 4, "mediaErrors": 2, "announcedAt": 86400, "acknowledged": true,
         "notificationID": 7, "session": "s"},
        {"key": "serial:B", "diskID": "sda", "lastSeen": -1, "announced": "bad",
         "criticalWarning": 4, "mediaErrors": 2, "announcedAt": 0, "acknowledged": true,
         "notificationID": 7, "session": "s"},
        {"key": "serial:E", "diskID": "sdd", "lastSeen": 1099511627776, "announced": "bad",
         "criticalWarning": 4, "mediaErrors": 2, "announcedAt": 0, "acknowledged": true,
         "notificationID": 7, "session": "s"},
        {"key": "serial:F", "diskID": "sde", "lastSeen": 0, "announced": "bad",
         "criticalWarning": 4, "mediaErrors": 2, "announcedAt": 9223372036, "acknowledged": true,
         "notificationID": 7, "session": "s"},
        {"key": "serial:C", "diskID": "sdb", "lastSeen": 0, "announced": "worse",
         "criticalWarning": 4, "mediaErrors": 2, "announcedAt": 0, "acknowledged": true,
         "notificationID": 7, "session": "s"},
        {"key": "serial:D", "diskID": "sdc", "lastSeen": 0, "announced": "good",
         "criticalWarning": 256, "mediaErrors": 2, "announcedAt": 0, "acknowledged": true,
         "notificationID": 7, "session": "s"},
        {"key": "serial:A", "diskID": "again", "lastSeen": 0, "announced": "good",
         "criticalWarning": 0, "mediaErrors": 0, "announcedAt": 0, "acknowledged": false,
         "notificationID": 0, "session": "s"},
        "not an object"]})";
    const NotificationState state = decodeNotificationState(text);
    ASSERT_EQ(state.disks.size(), 1u);
    EXPECT_EQ(state.disks[0].diskID, "nvme0n1");
    EXPECT_TRUE(state.disks[0].acknowledged);
    EXPECT_EQ(state.disks[0].announcedEvidence, (NotificationEvidence{4, 2}));
    EXPECT_EQ(decodeNotificationState(encodeNotificationState(state)), state);

    // Found by the fuzzer: a format that is not a text threw out of the loader.
    for (const char* broken : {"", "{", "[]", R"({"format": "other/1", "disks": []})",
                               R"({"format": ["korvane-notifications/1"], "disks": []})",
                               R"({"format": 1, "disks": []})",
                               R"({"format": "korvane-notifications/1", "disks": {}})"}) {
        EXPECT_TRUE(decodeNotificationState(broken).disks.empty()) << broken;
    }
}

TEST(NotificationState, SectorCountsAreKeptAndOlderFilesWithoutThemLoad) {
    // A record as files were written before ATA disks were watched, and with
    // each kind of count field appended.
    const std::string older =
        R"({"key": "serial:A", "diskID": "sda", "lastSeen": 86400, "announced": "warm",
            "criticalWarning": 0, "mediaErrors": 0, "announcedAt": 86400,
            "acknowledged": true, "notificationID": 0, "session": "s")";
    auto file = [&](const std::string& extra) {
        return R"({"format": "korvane-notifications/1", "disks": [)" + older + extra + "}]}";
    };
    NotificationEvidence pending;
    pending.pendingSectors = 4;
    NotificationEvidence largest;
    largest.reportedUncorrectable = UINT64_MAX;
    struct Case {
        const char* name;
        std::string extra;
        std::optional<NotificationEvidence> expected;  // nothing: the record is left out
    };
    const std::vector<Case> cases{
        {"older file", "", NotificationEvidence{}},
        {"a count", R"(, "pendingSectors": 4)", pending},
        {"largest count", R"(, "reportedUncorrectable": 18446744073709551615)", largest},
        {"negative", R"(, "pendingSectors": -1)", std::nullopt},
        {"text", R"(, "reallocatedSectors": "4")", std::nullopt},
        {"fraction", R"(, "offlineUncorrectable": 1.5)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NotificationState state = decodeNotificationState(file(c.extra));
        if (!c.expected) {
            EXPECT_TRUE(state.disks.empty());
            continue;
        }
        ASSERT_EQ(state.disks.size(), 1u);
        EXPECT_EQ(state.disks[0].announcedEvidence, *c.expected);
        EXPECT_TRUE(state.disks[0].acknowledged);
    }

    NotificationState state;
    DiskNotificationRecord record;
    record.key = "serial:Z504ABCD";
    record.diskID = "sda";
    record.announced = StatusSeverity::caution;
    record.announcedEvidence = {0, 0, 8, 2, 3, 4, 5};
    record.session = "s";
    state.disks.push_back(record);
    EXPECT_EQ(decodeNotificationState(encodeNotificationState(state)), state);
}

// An absolute state directory is used as given. A relative one is ignored in favour of
// .local/state under the home directory, and with neither there is no path, which callers must be
// ready for.
TEST(NotificationState, PathFollowsXdgStateHome) {
    EXPECT_EQ(notificationStatePath("/x/state", "/home/u"),
              std::filesystem::path("/x/state/korvane/notifications.json"));
    EXPECT_EQ(notificationStatePath("relative", "/home/u"),
              std::filesystem::path("/home/u/.local/state/korvane/notifications.json"));
    EXPECT_EQ(notificationStatePath(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace korvane
