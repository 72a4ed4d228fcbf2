/*
 * Decides when a disk or array deserves a desktop notification, words it, and keeps what was
 * already said in a JSON file. A disk list becomes readings through diskReading and arrayReadings;
 * applyReadings runs them against the NotificationState, changes its records in place and returns
 * show and close requests in order. The result of a show comes back through notificationShown or
 * notificationFailed, matched by key and topic, and the id stored there is what later
 * replacements, closings and acknowledgements go by. An id of 0 means that no notification is
 * known for that topic. The encode, decode, load and save functions carry a part of each record
 * from one run to the next.
 */
#include "store/disk_notifications.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/array_status.h"
#include "model/ata_health.h"
#include "model/formatting.h"
#include "model/health.h"
#include "model/labels.h"
#include "model/log_tables.h"
#include "model/text_rules.h"
#include "settings/atomic_file.h"
#include "settings/bounded_file.h"
#include "settings/folders.h"
#include "settings/state_folder.h"

namespace korvane {
namespace {

// Written into the file and compared whole by decodeNotificationState: a file with another text
// here is read as an empty state, so changing it drops all that was remembered.
constexpr const char* kStateFormat = "korvane-notifications/1";
// A record is a few hundred bytes; 256 of them stay far below this.
constexpr std::size_t kMaxStateBytes = 1024 * 1024;

// The ATA counts of the evidence: which attribute, and its name in the state
// file (absent in files written before ATA disks were watched: 0).
struct SectorCount {
    std::uint8_t attribute;
    // Part of the file format: under a new name the counts in existing files would read as absent,
    // that is 0, and a disk's old errors would look like new evidence.
    const char* field;
    std::uint64_t NotificationEvidence::*member;
};
// hasNewEvidence, diskReading and the encoder and decoder all loop over this table, so a new row
// takes part in all four. The array size has to grow with it.
constexpr std::array<SectorCount, 5> kSectorCounts = {{
    {kAtaReallocatedSectors, "reallocatedSectors", &NotificationEvidence::reallocatedSectors},
    {kAtaReallocationEvents, "reallocationEvents", &NotificationEvidence::reallocationEvents},
    {kAtaPendingSectors, "pendingSectors", &NotificationEvidence::pendingSectors},
    {kAtaOfflineUncorrectable, "offlineUncorrectable", &NotificationEvidence::offlineUncorrectable},
    {kAtaReportedUncorrectable, "reportedUncorrectable",
     &NotificationEvidence::reportedUncorrectable},
}};

// Orders the severities so that applyHealth can compare them as numbers. Unknown gets -1, below
// good, and applyHealth leaves before comparing when the reading has it.
int rank(StatusSeverity severity) {
    switch (severity) {
        case StatusSeverity::good:
            return 0;
        case StatusSeverity::caution:
            return 1;
        case StatusSeverity::bad:
            return 2;
        case StatusSeverity::unknown:
            break;
    }
    return -1;
}

// Takes the id by reference: the request gets the value first and the record's slot is cleared
// afterwards. In the other order the request would close id 0.
NotificationRequest closeRequest(const std::string& key, NotificationTopic topic,
                                 std::uint32_t& id) {
    NotificationRequest request{NotificationRequest::Kind::close, key, topic, id, false};
    id = 0;
    return request;
}

// Compares the reading with what was last announced, not with the previous reading. Worse is
// announced at once; better has to hold for some readings and is then taken over with a closing
// and no new notification, even from bad to caution; equal speaks only for an undelivered
// notification, new evidence or a new login.
void applyHealth(DiskNotificationRecord& record, const DiskReading& reading, RuleClock clock,
                 std::string_view session, std::vector<NotificationRequest>& out) {
    const int now = rank(reading.severity);
    // No health data this time says nothing new either way.
    if (now < 0) {
        return;
    }
    const int before = rank(record.announced);
    // Shows the current verdict and makes it the new baseline for later comparisons. Example: Bad
    // is on screen as id 7, a recovery closes it and keeps 7 in recoveredID; Bad again within
    // kFlapWindow asks to replace 7, after that window it asks with 0, a new notification.
    auto announce = [&] {
        std::uint32_t replaces = record.healthID;
        // Worse again soon after a recovery: the notification it closed comes
        // back in place rather than another one on top.
        if (replaces == 0 && record.recoveredID != 0 &&
            clock.wall - record.recoveredAt < NotificationRules::kFlapWindow) {
            replaces = record.recoveredID;
        }
        out.push_back({NotificationRequest::Kind::show, record.key, NotificationTopic::health,
                       replaces, reading.severity == StatusSeverity::bad});
        record.announced = reading.severity;
        record.announcedEvidence = reading.evidence;
        record.announcedAt = clock.wall;
        record.acknowledged = false;
        record.session = std::string(session);
        record.betterReadings = 0;
        record.recoveredID = 0;
        record.healthUndelivered = false;
    };
    // No waiting time applies here: a step from caution to bad is told even when the caution was
    // announced a moment ago.
    if (now > before) {
        announce();
        return;
    }
    if (now < before) {
        // A verdict that flaps closes nothing until the better one holds.
        if (reading.recoveryHolds &&
            ++record.betterReadings < NotificationRules::kRecoveryReadings) {
            return;
        }
        // Reached when the better verdict has held, or at once for readings with recoveryHolds
        // false, which skip the counting. If kRecoveryReadings were 3, two better readings would
        // return above and the third would arrive here.
        record.betterReadings = 0;
        if (record.healthID != 0) {
            // Must come before closeRequest, which sets healthID to 0; announce would otherwise
            // have no id to bring back.
            record.recoveredID = record.healthID;
            record.recoveredAt = clock.wall;
            out.push_back(closeRequest(record.key, NotificationTopic::health, record.healthID));
        }
        record.announced = reading.severity;
        record.announcedEvidence = reading.evidence;
        record.acknowledged = false;
        record.healthUndelivered = false;
        return;
    }
    // The announced verdict was read again, so better readings have to start over: only an
    // unbroken run of them counts as a recovery. Readings without health data neither add to the
    // run nor break it.
    record.betterReadings = 0;
    if (now == 0) {
        return;
    }
    // What the service did not take is said again.
    if (record.healthUndelivered) {
        announce();
        return;
    }
    // Before an acknowledgement only growth counts; after it any difference does. If media errors
    // go from 5 to 3, an acknowledged record has changed and an unacknowledged one has not.
    const bool changed = record.acknowledged
                             ? reading.evidence != record.announcedEvidence
                             : hasNewEvidence(record.announcedEvidence, reading.evidence);
    // Evidence that grows too soon is not lost: announcedEvidence stays as it was, so the first
    // reading after the interval still differs from it and is announced then.
    if (changed && clock.wall - record.announcedAt >= NotificationRules::kEvidenceInterval) {
        announce();
        return;
    }
    // Once in every login for a Bad disk nobody said to stop reminding about.
    if (record.session != session && now == 2 && !record.acknowledged) {
        // announce() stores the current session in the record, so the next reading in this login
        // no longer passes the test above.
        announce();
    }
}

// A warning goes out once per hot spell: showing it clears heatArmed, and only a long enough time
// below the limit less a margin sets it again. Without that gap a disk hovering around its limit
// would notify over and over.
void applyHeat(DiskNotificationRecord& record, const DiskReading& reading, RuleClock clock,
               std::int64_t defaultWarningCelsius, std::vector<NotificationRequest>& out) {
    // A reading without a temperature leaves the hot count and a running cool time as they were.
    if (!reading.temperatureCelsius) {
        return;
    }
    // The disk's own limit goes before the default passed in by the caller.
    const std::int64_t warningCelsius =
        reading.warningTemperatureCelsius.value_or(defaultWarningCelsius);
    const std::int64_t t = *reading.temperatureCelsius;
    auto show = [&](bool critical) {
        out.push_back({NotificationRequest::Kind::show, record.key, NotificationTopic::heat,
                       record.heatID, critical});
        record.heatUndelivered = false;
    };
    // Tested before the warning limit, since a critical temperature is usually above both. One
    // reading is enough here, and it speaks even when the warning was already shown, replacing
    // that notification through heatID.
    if (reading.criticalTemperatureCelsius && t >= *reading.criticalTemperatureCelsius) {
        record.coolSince.reset();
        ++record.hotReadings;
        if (!record.criticalHeatShown || record.heatUndelivered) {
            show(true);
            record.criticalHeatShown = true;
            record.heatArmed = false;
        }
        return;
    }
    if (t >= warningCelsius) {
        record.coolSince.reset();
        ++record.hotReadings;
        // Critical readings add to hotReadings too. The count must be reached without a cooler
        // reading in between, as any temperature below the limit sets it back to 0.
        if ((record.hotReadings >= NotificationRules::kHotReadings && record.heatArmed) ||
            record.heatUndelivered) {
            show(false);
            record.heatArmed = false;
        }
        return;
    }
    // Cooler now: what was not shown has nothing left to say.
    record.heatUndelivered = false;
    record.hotReadings = 0;
    // Between the margin and the limit the disk is neither hot nor cool, and the cool time starts
    // over. With a limit of 70 and a margin of 5, a reading of 66 restarts the wait while 65 lets
    // it run.
    if (t > warningCelsius - NotificationRules::kCoolMarginCelsius) {
        record.coolSince.reset();
        return;
    }
    if (!record.coolSince) {
        // Taken from clock.now rather than the wall time used for announcements; this moment is
        // not written to the state file.
        record.coolSince = clock.now;
    }
    // Skipped when the warning is armed and no critical heat was shown, as there is nothing to
    // reset then. Otherwise the same step arms the next warning and closes the one on screen.
    if ((!record.heatArmed || record.criticalHeatShown) &&
        clock.now - *record.coolSince >= NotificationRules::kCoolTime) {
        record.heatArmed = true;
        record.criticalHeatShown = false;
        if (record.heatID != 0) {
            out.push_back(closeRequest(record.key, NotificationTopic::heat, record.heatID));
        }
    }
}

// Tells the end of a test by comparing two readings, so a test that starts and finishes between
// them goes unnoticed.
void applySelfTest(DiskNotificationRecord& record, const DiskReading& reading,
                   std::vector<NotificationRequest>& out) {
    // Without health data this time nothing is known of the test either.
    if (reading.severity == StatusSeverity::unknown) {
        return;
    }
    // A failed test is left out here because diskReading puts it into the evidence that
    // applyHealth compares.
    const bool ended = record.selfTestRunning && !reading.selfTestRunning && reading.lastSelfTest &&
                       *reading.lastSelfTest != SelfTestResult::failed;
    if (ended || (record.selfTestUndelivered && !reading.selfTestRunning)) {
        out.push_back({NotificationRequest::Kind::show, record.key, NotificationTopic::selfTest,
                       record.selfTestID, false});
    }
    // Cleared even when nothing was shown: once another test is running, the undelivered end of
    // the earlier one is dropped.
    record.selfTestUndelivered = false;
    record.selfTestRunning = reading.selfTestRunning;
}

// topicOf, findByID and closeAllNotifications walk this list; a topic missing from it would not be
// found by its id nor closed with the rest.
constexpr std::array<NotificationTopic, 3> kTopics{
    NotificationTopic::health, NotificationTopic::heat, NotificationTopic::selfTest};

// The id member of a topic's notification, of a record or a const one.
template <typename Record>
auto& idSlot(Record& record, NotificationTopic topic) {
    // Without a default label the compiler can warn when a topic is added and not handled; until
    // then such a topic would share the health slot.
    switch (topic) {
        case NotificationTopic::heat:
            return record.heatID;
        case NotificationTopic::selfTest:
            return record.selfTestID;
        case NotificationTopic::health:
            break;
    }
    return record.healthID;
}

std::uint32_t idOf(const DiskNotificationRecord& record, NotificationTopic topic) {
    return idSlot(record, topic);
}

// Returns a pointer into state.disks, const when the state is, which is good only until that
// vector changes. The topic is written on a match alone, so callers give it a value first.
template <typename State>
auto findByID(State& state, std::uint32_t id, NotificationTopic& topic)
    -> decltype(&state.disks.front()) {
    // Records without a notification hold 0 in their slots, so a search for 0 would hit the first
    // of them.
    if (id == 0) {
        return nullptr;
    }
    for (auto& record : state.disks) {
        for (const NotificationTopic candidate : kTopics) {
            if (idOf(record, candidate) == id) {
                topic = candidate;
                return &record;
            }
        }
    }
    return nullptr;
}

std::int64_t secondsOf(WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

std::uint32_t& notificationID(DiskNotificationRecord& record, NotificationTopic topic) {
    return idSlot(record, topic);
}

// Falls back to health for an id of 0 or one the record does not hold, so the answer does not
// prove that the id belongs to the record.
NotificationTopic topicOf(const DiskNotificationRecord& record, std::uint32_t id) {
    for (const NotificationTopic topic : kTopics) {
        if (id != 0 && idOf(record, topic) == id) {
            return topic;
        }
    }
    return NotificationTopic::health;
}

// Tells growth only; falling counts and cleared warning bits are not new. The warning byte is
// compared bit by bit: from 0x04 to 0x01 the number falls, yet 0x01 & ~0x04 is 0x01, a warning not
// seen before.
bool hasNewEvidence(const NotificationEvidence& before, const NotificationEvidence& now) {
    return (now.criticalWarning & ~before.criticalWarning) != 0 ||
           now.mediaErrors > before.mediaErrors ||
           std::any_of(kSectorCounts.begin(), kSectorCounts.end(),
                       [&](const SectorCount& count) {
                           return now.*count.member > before.*count.member;
                       }) ||
           now.failedSelfTest > before.failedSelfTest;
}

// Reduces a disk to what the rules compare. Evidence comes from the SMART record when there is
// one, else from the ATA attributes, and stays at its defaults with neither.
DiskReading diskReading(const PhysicalDisk& disk) {
    DiskReading reading;
    const std::string serial = trimWhitespace(disk.serialNumber);
    // The serial keeps a disk's record when its id changes; the id serves only when the serial is
    // blank. The prefixes keep a serial from matching another disk's id, or an array's key.
    reading.key = serial.empty() ? "id:" + disk.id : "serial:" + serial;
    reading.diskID = disk.id;
    // Takes the verdict from before the arrays were counted in where there is one, because arrays
    // get readings of their own from arrayReadings and would be announced twice.
    reading.severity = disk.verdict.beforeArrays.value_or(disk.verdict.severity);
    reading.temperatureCelsius = disk.temperature.celsius;
    if (disk.temperature.celsius) {
        reading.warningTemperatureCelsius = disk.temperature.warningCelsius;
    }
    reading.criticalTemperatureCelsius = disk.temperature.criticalCelsius;
    if (disk.smart) {
        reading.evidence.criticalWarning = disk.smart->criticalWarning;
        // The 128-bit count is squeezed into 64 bits: with anything in the high half it becomes
        // the largest value rather than wrapping to a small one.
        reading.evidence.mediaErrors = disk.smart->mediaErrorsHi != 0
                                           ? std::numeric_limits<std::uint64_t>::max()
                                           : disk.smart->mediaErrorsLo;
    } else if (disk.hasAtaHealthData()) {
        for (const SectorCount& count : kSectorCounts) {
            reading.evidence.*count.member =
                ataAttributeCount(*disk.ata, count.attribute).value_or(0);
        }
    }
    if (disk.selfTests) {
        reading.selfTestRunning = disk.selfTests->running.has_value();
        if (const SelfTestEntry* last = disk.selfTests->lastResult()) {
            reading.lastSelfTest = last->result;
            if (last->result == SelfTestResult::failed) {
                // The hour plus one, so that 0 can mean no failed test: a failure at hour 0 gives
                // 1, one at hour 1200 gives 1201. A later failure therefore compares as greater,
                // and the same one read again as equal.
                reading.evidence.failedSelfTest = last->powerOnHours.value_or(0) + 1;
            }
        }
    }
    return reading;
}

std::string arrayKey(const DiskArray& array) {
    // An md name can change between boots; the UUID does not.
    return "array:" + (array.uuid.empty() ? array.id : array.uuid);
}

// Each member disk lists its array, so an array is taken from the first member that names it and
// the others are skipped. Its diskID is that first member's.
std::vector<DiskReading> arrayReadings(const std::vector<PhysicalDisk>& disks) {
    std::vector<DiskReading> readings;
    for (const PhysicalDisk& disk : disks) {
        for (const DiskArray& array : disk.arrays) {
            const std::string key = arrayKey(array);
            if (std::any_of(readings.begin(), readings.end(),
                            [&](const DiskReading& r) { return r.key == key; })) {
                continue;
            }
            DiskReading reading;
            reading.key = key;
            reading.diskID = disk.id;
            reading.severity = arrayStatus(array).severity;
            // Makes applyHealth accept a better array state at the first reading instead of
            // counting several.
            reading.recoveryHolds = false;
            readings.push_back(std::move(reading));
        }
    }
    return readings;
}

// The way back from a record's key to its array. Gives null for a disk's key and for an array no
// longer listed; the pointer reaches into `disks` and lasts no longer than that list.
const DiskArray* arrayOfKey(const std::vector<PhysicalDisk>& disks, std::string_view key) {
    if (!key.starts_with("array:")) {
        return nullptr;
    }
    for (const PhysicalDisk& disk : disks) {
        for (const DiskArray& array : disk.arrays) {
            if (arrayKey(array) == key) {
                return &array;
            }
        }
    }
    return nullptr;
}

// Needs the complete list of disks and arrays at each call: a record without a reading counts as
// gone and its notifications are closed, so an empty list closes everything. The records are
// trimmed only at the end, because the index built here would point to wrong places after an erase
// or a sort.
std::vector<NotificationRequest> applyReadings(NotificationState& state,
                                               const std::vector<DiskReading>& readings,
                                               RuleClock clock, std::int64_t warningCelsius,
                                               std::string_view session) {
    std::vector<NotificationRequest> out;
    // Ids from another login name nothing on today's service.
    for (auto& record : state.disks) {
        if (record.session != session) {
            // Only health ids need this, since the state file does not carry the ids of the other
            // two topics.
            record.healthID = 0;
        }
    }
    // Looked up by key: a refresh of many disks searched the state and the
    // disks read so far for every disk.
    std::unordered_map<std::string, std::size_t> recordOfKey;
    recordOfKey.reserve(state.disks.size() + readings.size());
    for (std::size_t i = 0; i < state.disks.size(); ++i) {
        recordOfKey.emplace(state.disks[i].key, i);
    }
    // Holds views of the keys inside `readings`, which stays unchanged for the whole call.
    std::unordered_set<std::string_view> seen;
    seen.reserve(readings.size());
    for (const DiskReading& reading : readings) {
        if (!seen.insert(reading.key).second) {
            continue;  // one disk behind two paths: read once
        }
        // An existing key keeps its index. A new one gets the present size, which is the place the
        // push_back below fills, so the index is right in both cases.
        const auto [found, added] = recordOfKey.emplace(reading.key, state.disks.size());
        if (added) {
            DiskNotificationRecord fresh;
            fresh.key = reading.key;
            state.disks.push_back(std::move(fresh));
        }
        // Bound after the push_back, which may move the whole vector and would leave an earlier
        // reference dangling.
        DiskNotificationRecord& record = state.disks[found->second];
        record.diskID = reading.diskID;
        record.lastSeen = clock.wall;
        applyHealth(record, reading, clock, session, out);
        applyHeat(record, reading, clock, warningCelsius, out);
        applySelfTest(record, reading, out);
    }
    for (auto& record : state.disks) {
        if (seen.contains(record.key)) {
            continue;
        }
        // Gone: closed quietly, remembered as it was.
        if (record.healthID != 0) {
            out.push_back(closeRequest(record.key, NotificationTopic::health, record.healthID));
        }
        if (record.heatID != 0) {
            out.push_back(closeRequest(record.key, NotificationTopic::heat, record.heatID));
        }
        // What needs unbroken readings starts over if the disk returns. With selfTestRunning
        // cleared, a test that ended while the disk was away is not announced.
        record.hotReadings = 0;
        record.coolSince.reset();
        record.selfTestRunning = false;
    }
    // Records read in this call have lastSeen equal to clock.wall and so an age of 0; only those
    // absent for long go.
    std::erase_if(state.disks, [&](const DiskNotificationRecord& record) {
        return clock.wall - record.lastSeen > NotificationRules::kForgetAfter;
    });
    if (state.disks.size() > NotificationRules::kMaxDisks) {
        // The most recently seen come first, so the resize cuts off the oldest; records seen at
        // the same time keep their order.
        std::stable_sort(state.disks.begin(), state.disks.end(),
                         [](const auto& a, const auto& b) { return a.lastSeen > b.lastSeen; });
        state.disks.resize(NotificationRules::kMaxDisks);
    }
    return out;
}

// Stores the id the service gave, to be used for replacing and closing. The record is looked up by
// key because it may have moved or been dropped since the request was made; without a match
// nothing happens.
void notificationShown(NotificationState& state, std::string_view key, NotificationTopic topic,
                       std::uint32_t id) {
    for (auto& record : state.disks) {
        if (record.key == key) {
            notificationID(record, topic) = id;
            return;
        }
    }
}

// Clears the id and marks the topic as undelivered. The mark is taken up by the next matching
// reading in applyReadings or by retryUndelivered, whichever comes first.
void notificationFailed(NotificationState& state, std::string_view key, NotificationTopic topic) {
    for (auto& record : state.disks) {
        if (record.key == key) {
            notificationID(record, topic) = 0;
            switch (topic) {
                case NotificationTopic::health:
                    record.healthUndelivered = true;
                    break;
                case NotificationTopic::heat:
                    record.heatUndelivered = true;
                    break;
                case NotificationTopic::selfTest:
                    record.selfTestUndelivered = true;
                    break;
            }
            return;
        }
    }
}

// Repeats failed notifications without waiting for new readings. Each mark is cleared as its
// request is made, so a second failure has to be reported through notificationFailed again. The
// announcement times stay, so the evidence interval is not extended.
std::vector<NotificationRequest> retryUndelivered(NotificationState& state) {
    std::vector<NotificationRequest> out;
    for (auto& record : state.disks) {
        if (record.healthUndelivered) {
            record.healthUndelivered = false;
            out.push_back({NotificationRequest::Kind::show, record.key, NotificationTopic::health,
                           0, record.announced == StatusSeverity::bad});
        }
        if (record.heatUndelivered) {
            record.heatUndelivered = false;
            // criticalHeatShown was set when the request was made and survives the failure, so the
            // repeat has the same urgency.
            out.push_back({NotificationRequest::Kind::show, record.key, NotificationTopic::heat, 0,
                           record.criticalHeatShown});
        }
        if (record.selfTestUndelivered) {
            record.selfTestUndelivered = false;
            out.push_back({NotificationRequest::Kind::show, record.key, NotificationTopic::selfTest,
                           0, false});
        }
    }
    return out;
}

// Forgets the id of a notification that is no longer on screen. Unlike acknowledgeNotification it
// leaves `acknowledged` alone, so a bad disk is still brought up at the next login. Gives null for
// an unknown id.
const DiskNotificationRecord* notificationClosed(NotificationState& state, std::uint32_t id) {
    NotificationTopic topic{};
    DiskNotificationRecord* record = findByID(state, id, topic);
    if (record != nullptr) {
        notificationID(*record, topic) = 0;
    }
    return record;
}

// Gives the id back when a record held it and nothing otherwise, so a second call with the same id
// finds nothing.
std::optional<std::uint32_t> acknowledgeNotification(NotificationState& state, std::uint32_t id) {
    NotificationTopic topic{};
    DiskNotificationRecord* record = findByID(state, id, topic);
    if (record == nullptr) {
        return std::nullopt;
    }
    if (topic == NotificationTopic::health) {
        // Ends the reminder at each login and makes applyHealth compare evidence for any
        // difference. It lasts until the next announcement or an accepted recovery.
        record->acknowledged = true;
    }
    // Heat is disarmed until the disk cools down, and a self-test's end is
    // told once: that is the quiet asked for.
    notificationID(*record, topic) = 0;
    return id;
}

std::vector<NotificationRequest> closeAllNotifications(NotificationState& state) {
    std::vector<NotificationRequest> out;
    for (auto& record : state.disks) {
        for (const NotificationTopic topic : kTopics) {
            if (std::uint32_t& id = notificationID(record, topic); id != 0) {
                // `id` refers to the record's slot, which closeRequest clears, so calling this
                // twice asks for no closing twice.
                out.push_back(closeRequest(record.key, topic, id));
            }
        }
    }
    return out;
}

const DiskNotificationRecord* recordForNotification(const NotificationState& state,
                                                    std::uint32_t id) {
    NotificationTopic topic{};
    return findByID(state, id, topic);
}

// Words the notification from the disk as it is when called, not from the reading that caused the
// request; numbers may therefore be newer than the decision.
NotificationText notificationText(const L10n& l10n, const PhysicalDisk& disk,
                                  NotificationTopic topic, std::int64_t warningCelsius,
                                  TemperatureUnit unit) {
    const std::string model = safeDisplayText(disk.model);
    NotificationText text;
    std::vector<std::string> lines;
    const auto& smart = disk.smart;
    if (topic == NotificationTopic::selfTest) {
        text.title = localizedFormat(l10n, "notify.selftest.title", {FormatArg{model}});
        if (const SelfTestEntry* last = disk.selfTests ? disk.selfTests->lastResult() : nullptr) {
            lines.push_back(localizedFormat(l10n, "notify.selftest.body",
                                            {FormatArg{selfTestKindText(last->kind, l10n)},
                                             FormatArg{selfTestResultText(*last, l10n)}}));
        }
    } else if (topic == NotificationTopic::heat) {
        const auto& celsius = disk.temperature.celsius;
        const auto& critical = disk.temperature.criticalCelsius;
        // The same comparison as in applyHeat, so a temperature equal to the critical limit is
        // worded as critical.
        const bool atCritical = celsius && critical && *celsius >= *critical;
        text.title = localizedFormat(l10n, "notify.heat.title", {FormatArg{model}});
        // The second value is the limit that was passed: the critical one, else the disk's warning
        // limit, else the caller's default when the disk has no temperature now.
        lines.push_back(localizedFormat(
            l10n, atCritical ? "notify.reason.temperature_critical" : "notify.reason.temperature",
            {FormatArg{formatTemperature(celsius, unit)},
             FormatArg{formatTemperature(
                 atCritical
                     ? *critical
                     : static_cast<int>(celsius ? disk.temperature.warningCelsius : warningCelsius),
                 unit)}}));
    } else {
        const HealthVerdict& verdict = disk.verdict;
        text.title = localizedFormat(l10n, "notify.health.title",
                                     {FormatArg{model}, FormatArg{l10n.text(verdict.labelKey)}});
        if (smart) {
            // One line for each bit set in the warning byte: 0x05 gives the lines for bits 0 and
            // 2.
            for (int bit = 0; bit < 8; ++bit) {
                if (((unsigned{smart->criticalWarning} >> bit) & 1U) != 0) {
                    lines.push_back(criticalWarningText(bit, l10n));
                }
            }
            if (smart->mediaErrorsLo != 0 || smart->mediaErrorsHi != 0) {
                lines.push_back(localizedFormat(
                    l10n, "notify.reason.media_errors",
                    {FormatArg{formatDecimal128(smart->mediaErrorsLo, smart->mediaErrorsHi)}}));
            }
            // Strictly below: a spare of 10 with a threshold of 10 adds no line, 9 does.
            if (smart->availableSpare < smart->availableSpareThreshold) {
                lines.push_back(
                    localizedFormat(l10n, "notify.reason.spare",
                                    {FormatArg{std::int64_t{smart->availableSpare}},
                                     FormatArg{std::int64_t{smart->availableSpareThreshold}}}));
            }
            if (smart->percentageUsed >= kCautionPercentUsed) {
                lines.push_back(localizedFormat(l10n, "notify.reason.wear",
                                                {FormatArg{std::int64_t{smart->percentageUsed}}}));
            }
            if (smart->warningCompositeTempTime != 0 || smart->criticalCompositeTempTime != 0) {
                lines.push_back(
                    localizedFormat(l10n, "notify.reason.hot_minutes",
                                    {FormatArg{formatCount(smart->warningCompositeTempTime)},
                                     FormatArg{formatCount(smart->criticalCompositeTempTime)}}));
            }
            // The rules of the disk's own logs, in the verdict's words.
            for (const VerdictReason& reason : verdict.reasons) {
                // Only these two groups are taken from the verdict, as the lines above already
                // word the SMART values. A disk without a SMART record gets all its reasons from
                // the verdict below.
                if (reason.rule.starts_with("selftest.") || reason.rule.starts_with("errorlog.")) {
                    lines.push_back(reasonText(reason, l10n));
                }
            }
        } else {
            for (const VerdictReason& reason : verdict.reasons) {
                lines.push_back(reasonText(reason, l10n));
            }
        }
    }
    // The reasons first: a notification shows its first lines only.
    lines.push_back(localizedFormat(l10n, "notify.volumes",
                                    {FormatArg{safeDisplayText(volumeSummary(disk, l10n))}}));
    // Newlines go between the lines only. The volumes line is added for every topic, so there is
    // at least one.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text.body += (i == 0 ? "" : "\n") + lines[i];
    }
    return text;
}

// The counterpart of notificationText for keys that arrayOfKey resolves: title with name, level
// and state, then the members, a line on lost redundancy when members are missing, and the array's
// notes.
NotificationText arrayNotificationText(const L10n& l10n, const DiskArray& array) {
    const ArrayStatus status = arrayStatus(array);
    NotificationText text;
    text.title = l10n.format("notify.array.title",
                             {safeDisplayText(arrayDisplayName(array)),
                              arrayLevelLabel(array.level), arrayStateLabel(status, l10n)});
    text.body = l10n.format("notify.array.members", {safeDisplayText(memberList(array, l10n))});
    if (status.missing > 0) {
        text.body += "\n" + l10n.text("notify.array.no_redundancy");
    }
    for (const std::string& note : arrayNotes(array, l10n)) {
        text.body += "\n" + note;
    }
    return text;
}

std::optional<std::filesystem::path> notificationStatePath(
    const std::optional<std::string>& xdgStateHome, const std::optional<std::string>& home) {
    const auto folder = stateFolder(xdgStateHome, home);
    if (!folder) {
        return std::nullopt;
    }
    return *folder / "notifications.json";
}

std::optional<std::filesystem::path> notificationStatePathFromEnvironment() {
    return notificationStatePath(environmentValue("XDG_STATE_HOME"), homeFolderFromEnvironment());
}

// Writes only what must outlast the process. Heat and self-test state, the recovery count,
// recoveredID and the undelivered marks are left out and start at their defaults after loading.
// Keys keep the order given here, so an equal state gives an equal text.
std::string encodeNotificationState(const NotificationState& state) {
    nlohmann::ordered_json disks = nlohmann::ordered_json::array();
    for (const auto& record : state.disks) {
        nlohmann::ordered_json entry;
        entry["key"] = record.key;
        entry["diskID"] = record.diskID;
        // To the day: enough for forgetting, and the file changes once a day
        // at most while nothing happens.
        entry["lastSeen"] = secondsOf(std::chrono::floor<std::chrono::days>(record.lastSeen));
        entry["announced"] = std::string(rawValue(record.announced));
        entry["criticalWarning"] = record.announcedEvidence.criticalWarning;
        entry["mediaErrors"] = record.announcedEvidence.mediaErrors;
        for (const SectorCount& count : kSectorCounts) {
            entry[count.field] = record.announcedEvidence.*count.member;
        }
        entry["failedSelfTest"] = record.announcedEvidence.failedSelfTest;
        entry["announcedAt"] = secondsOf(record.announcedAt);
        entry["acknowledged"] = record.acknowledged;
        // An id still awaited from the service is none.
        entry["notificationID"] = record.healthID == 0xFFFFFFFFu ? 0 : record.healthID;
        entry["session"] = record.session;
        disks.push_back(std::move(entry));
    }
    nlohmann::ordered_json root;
    root["format"] = kStateFormat;
    root["disks"] = std::move(disks);
    // Device texts may hold anything; invalid UTF-8 is replaced, not thrown.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Does not throw on malformed text: a wrong frame gives an empty state, a wrong entry is skipped
// while the others are kept.
NotificationState decodeNotificationState(std::string_view text) {
    NotificationState state;
    // Checked on the raw text before anything is parsed. The format itself nests three deep: the
    // root, the list and an entry.
    if (jsonNestsDeeperThan(text, 8)) {
        return state;
    }
    const auto root = nlohmann::json::parse(text, nullptr, false);
    // value() would throw on a format that is not a text: looked at by hand.
    const auto format = root.is_object() ? root.find("format") : root.end();
    // The order matters: `format` may be read only once it is known to exist, and [] on a const
    // JSON object needs the key to be present.
    if (root.is_discarded() || !root.is_object() || format == root.end() || !format->is_string() ||
        format->get<std::string>() != kStateFormat || !root.contains("disks") ||
        !root["disks"].is_array()) {
        return state;
    }
    for (const auto& entry : root["disks"]) {
        if (state.disks.size() == NotificationRules::kMaxDisks) {
            break;
        }
        if (!entry.is_object()) {
            continue;
        }
        auto textField = [&](const char* name) -> std::optional<std::string> {
            const auto it = entry.find(name);
            return it != entry.end() && it->is_string() ? std::optional(it->get<std::string>())
                                                        : std::nullopt;
        };
        auto number = [&](const char* name, std::uint64_t max) -> std::optional<std::uint64_t> {
            const auto it = entry.find(name);
            // Refuses negative numbers, fractions, texts and values above `max`, so the narrowing
            // casts further down lose nothing. -1, 3.5 and "3" all give nothing.
            if (it == entry.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > max) {
                return std::nullopt;
            }
            return it->get<std::uint64_t>();
        };
        const auto key = textField("key");
        const auto diskID = textField("diskID");
        const auto announced = textField("announced");
        // A plain value, not an optional: GCC's optimiser sees the optional
        // read before it is set.
        StatusSeverity severity = StatusSeverity::unknown;
        if (announced) {
            severity = statusSeverityFromRaw(*announced).value_or(StatusSeverity::unknown);
        }
        const auto session = textField("session");
        const auto ack = entry.find("acknowledged");
        // The wall clock counts nanoseconds in 64 bits, which end in 2262: a
        // time past 2^33 seconds (2242) is not one it could have written.
        constexpr std::uint64_t kSecondsMax = std::uint64_t{1} << 33;
        // The limit keeps the conversion to WallTime from overflowing: 2^33 seconds are about
        // 8.59e18 ns, and a signed 64-bit count ends near 9.22e18.
        const auto lastSeen = number("lastSeen", kSecondsMax);
        const auto announcedAt = number("announcedAt", kSecondsMax);
        const auto warning = number("criticalWarning", 0xFF);
        const auto media = number("mediaErrors", std::numeric_limits<std::uint64_t>::max());
        const auto id = number("notificationID", std::numeric_limits<std::uint32_t>::max());
        // These fields are required: one missing or of the wrong type drops the whole entry rather
        // than filling in a guess.
        if (!key || key->empty() || !diskID || severity == StatusSeverity::unknown || !session ||
            ack == entry.end() || !ack->is_boolean() || !lastSeen || !announcedAt || !warning ||
            !media || !id) {
            continue;
        }
        NotificationEvidence evidence{static_cast<std::uint8_t>(*warning), *media};
        bool countsRead = true;
        for (const SectorCount& count : kSectorCounts) {
            if (!entry.contains(count.field)) {
                continue;
            }
            const auto value = number(count.field, std::numeric_limits<std::uint64_t>::max());
            // Absent and unreadable differ: an absent count stays 0 and the entry is kept, while
            // one that is present but not a valid number drops the entry.
            countsRead = countsRead && value.has_value();
            evidence.*count.member = value.value_or(0);
        }
        // Absent in files written before self-tests were watched: 0.
        if (entry.contains("failedSelfTest")) {
            const auto failed = number("failedSelfTest", std::numeric_limits<std::uint64_t>::max());
            countsRead = countsRead && failed.has_value();
            evidence.failedSelfTest = failed.value_or(0);
        }
        if (!countsRead) {
            continue;
        }
        // The first entry of a key wins. applyReadings relies on unique keys, as its index finds
        // only one record for each.
        const bool duplicate = std::any_of(state.disks.begin(), state.disks.end(),
                                           [&](const auto& r) { return r.key == *key; });
        if (duplicate) {
            continue;
        }
        DiskNotificationRecord record;
        record.key = *key;
        record.diskID = *diskID;
        record.lastSeen = WallTime(std::chrono::seconds(*lastSeen));
        record.announced = severity;
        record.announcedEvidence = evidence;
        record.announcedAt = WallTime(std::chrono::seconds(*announcedAt));
        record.acknowledged = ack->get<bool>();
        // Holds only for the login named in `session`; applyReadings clears it when the session is
        // another.
        record.healthID = static_cast<std::uint32_t>(*id);
        record.session = *session;
        state.disks.push_back(std::move(record));
    }
    return state;
}

// A file that is missing, too large or unreadable gives the same empty state as a malformed one,
// so the caller cannot tell them apart and begins without any history.
NotificationState loadNotificationState(const std::filesystem::path& file) {
    const BoundedFileRead read = readBoundedFile(file, kMaxStateBytes);
    if (read.outcome != BoundedFileRead::Outcome::read) {
        return {};
    }
    return decodeNotificationState(read.text);
}

bool saveNotificationState(const std::filesystem::path& file, std::string_view encoded) {
    // A value here is the reason why the folder may not be used, so having one means no write.
    // With FolderUse::write the check also makes a missing folder, and so has to come before the
    // file is written.
    if (checkStateFolder(file.parent_path(), FolderUse::write, ::geteuid())) {
        return false;
    }
    AtomicReplaceOptions options;
    options.temporaryName = {"", ".tmp-"};
    // Only the user may read or write the file, which holds disk serials.
    options.mode = 0600;
    // The file is replaced as a whole, so a reader finds the old state or the new one and not half
    // of each. The call gives back something only on failure, hence the negation.
    return !replaceFileAtomically(file, encoded, options);
}

}  // namespace korvane
