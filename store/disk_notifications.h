// When a disk is worth a desktop notification, as pure rules over the
// readings of each refresh: a worse verdict, new evidence for the same
// verdict (at most once a day), a disk that runs hot, a disk the user said
// to stop reminding about. The state survives restarts in a small file of
// its own; the platform only shows and closes what these rules ask for.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/disk_records.h"
#include "settings/localization.h"
#include "settings/preferences.h"
#include "store/scheduler.h"

namespace korvane {

using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

// The values a health notification names as its reasons, and whose change
// lifts a "Don't remind me". Made from the disk in diskReading() only.
struct NotificationEvidence {
    // NVMe
    std::uint8_t criticalWarning = 0;
    std::uint64_t mediaErrors = 0;  // the 128-bit count, held at UINT64_MAX above it
    // ATA: the sector counts the verdict reads, 0 where the disk has none.
    std::uint64_t reallocatedSectors = 0;     // attribute 5
    std::uint64_t reallocationEvents = 0;     // 196
    std::uint64_t pendingSectors = 0;         // 197
    std::uint64_t offlineUncorrectable = 0;   // 198
    std::uint64_t reportedUncorrectable = 0;  // 187
    // The newest self-test result that failed: its power-on hours + 1 (1
    // where undated), 0 where the newest result did not fail.
    std::uint64_t failedSelfTest = 0;
    bool operator==(const NotificationEvidence&) const = default;
};

// Whether `now` shows something `before` did not: a warning bit that was not
// set, more media errors, a higher sector count, or a newer failed self-test.
bool hasNewEvidence(const NotificationEvidence& before, const NotificationEvidence& now);

// One disk as one refresh saw it.
struct DiskReading {
    // Who the disk is across boots: its serial number where it has one (ids
    // follow the kernel's naming, which can change), else its id.
    std::string key;
    std::string diskID;
    StatusSeverity severity = StatusSeverity::unknown;
    NotificationEvidence evidence;
    std::optional<int> temperatureCelsius;
    // The warning temperature the disk's level was judged against (the
    // user's, or the disk's own where none was chosen); with a temperature.
    std::optional<std::int64_t> warningTemperatureCelsius;
    // The controller's own critical composite temperature, where known.
    std::optional<int> criticalTemperatureCelsius;
    // A self-test under way, and the newest result (nothing: none known).
    bool selfTestRunning = false;
    std::optional<SelfTestResult> lastSelfTest;
    // A recovery closes the notification only once it has held (a verdict
    // read from values on an edge can flap); an array's, whose state changes
    // by events of its own (a rebuild ends once), closes it at once.
    bool recoveryHolds = true;
};

// A disk's own reading: what its arrays add to its verdict is left to the
// arrays' readings.
DiskReading diskReading(const PhysicalDisk& disk);
// What the rules know an array by: "array:" and its UUID, else its id (an
// md array whose UUID the system does not say).
std::string arrayKey(const DiskArray& array);
// One reading per array of the disks (each once), keyed by arrayKey, with
// the array's severity (bad while it lacks a member, also during the
// rebuild), named after the first listed disk it lies on.
std::vector<DiskReading> arrayReadings(const std::vector<PhysicalDisk>& disks);
// The array an "array:" key names among the disks' arrays, or nullptr.
const DiskArray* arrayOfKey(const std::vector<PhysicalDisk>& disks, std::string_view key);

// health: a worse verdict (a failed self-test among its reasons); heat; and
// selfTest: a self-test that was seen running ended without failing (a
// failed one is told by the health rule, so it is one notification).
enum class NotificationTopic { health, heat, selfTest };

// What the rules remember of one disk.
struct DiskNotificationRecord {
    std::string key;
    std::string diskID;
    WallTime lastSeen{};

    // The verdict last announced (good: nothing announced) and its evidence.
    StatusSeverity announced = StatusSeverity::good;
    NotificationEvidence announcedEvidence;
    WallTime announcedAt{};
    // "Don't remind me" for the announced verdict and evidence.
    bool acknowledged = false;
    // The service's id of the open health notification (0: none), valid in
    // the login it was shown in.
    std::uint32_t healthID = 0;
    std::string session;

    // Heat and self-tests: kept for this run only.
    std::uint32_t heatID = 0;
    std::uint32_t selfTestID = 0;
    bool selfTestRunning = false;
    int hotReadings = 0;
    bool heatArmed = true;
    bool criticalHeatShown = false;
    std::optional<MonotonicTime> coolSince;

    // Also for this run only. A verdict that flaps is damped: readings in a
    // row better than the one announced (a recovery closes the notification
    // only once it held for two), and the notification a recovery closed,
    // which a new worsening within the hour shows again in place.
    int betterReadings = 0;
    std::uint32_t recoveredID = 0;
    WallTime recoveredAt{};
    // A show the service did not take: nothing was announced after all, so
    // it is asked for again with the next reading or when the service comes.
    bool healthUndelivered = false;
    bool heatUndelivered = false;
    bool selfTestUndelivered = false;

    bool operator==(const DiskNotificationRecord&) const = default;
};

struct NotificationState {
    std::vector<DiskNotificationRecord> disks;
    bool operator==(const NotificationState&) const = default;
};

// One thing the platform is asked to do.
struct NotificationRequest {
    enum class Kind { show, close };
    Kind kind = Kind::show;
    std::string key;
    NotificationTopic topic = NotificationTopic::health;
    // show: the open notification to replace in place (0: a new one).
    // close: the notification to close.
    std::uint32_t id = 0;
    // show: critical urgency, never expiring; else normal.
    bool critical = false;
    bool operator==(const NotificationRequest&) const = default;
};

struct NotificationRules {
    static constexpr int kHotReadings = 3;
    // Cooled down means this far below the warning temperature, this long.
    static constexpr int kCoolMarginCelsius = 5;
    static constexpr Duration kCoolTime = std::chrono::minutes(10);
    static constexpr WallClock::duration kEvidenceInterval = std::chrono::hours(24);
    static constexpr WallClock::duration kForgetAfter = std::chrono::hours(24 * 90);
    static constexpr std::size_t kMaxDisks = 256;
    // A better verdict holds this many readings before the notification goes.
    static constexpr int kRecoveryReadings = 2;
    // A worsening this soon after a recovery shows the closed notification again.
    static constexpr WallClock::duration kFlapWindow = std::chrono::hours(1);
};

// The monotonic clock for the heat rules (a run's own), the wall clock for
// what must hold across restarts (once a day, forgetting after 90 days).
struct RuleClock {
    MonotonicTime now;
    WallTime wall;
};

// Applies one refresh's readings, updates `state` and says what to show or
// close. warningCelsius is the heat rules' limit for a reading without one of
// its own. `session` names this login: an unacknowledged Bad disk is announced
// again once in each.
std::vector<NotificationRequest> applyReadings(NotificationState& state,
                                               const std::vector<DiskReading>& readings,
                                               RuleClock clock, std::int64_t warningCelsius,
                                               std::string_view session);

// The record's id of the notification of that topic.
std::uint32_t& notificationID(DiskNotificationRecord& record, NotificationTopic topic);
// The topic of the record's notification with this id (health when none).
NotificationTopic topicOf(const DiskNotificationRecord& record, std::uint32_t id);

// The service answered a show with this id.
void notificationShown(NotificationState& state, std::string_view key, NotificationTopic topic,
                       std::uint32_t id);
// The service did not take a show (absent, or no answer): it is asked for
// again, with the next readings or by retryUndelivered.
void notificationFailed(NotificationState& state, std::string_view key, NotificationTopic topic);
// The shows the service did not take, asked for again (the service is back).
std::vector<NotificationRequest> retryUndelivered(NotificationState& state);
// The notification is gone (closed by the user, expired, or by us). Returns
// the disk's record, if the id was one of ours.
const DiskNotificationRecord* notificationClosed(NotificationState& state, std::uint32_t id);
// "Don't remind me": quiet until a value named in the reasons changes (heat:
// until the disk has cooled down). Returns the id to close, if it was ours.
std::optional<std::uint32_t> acknowledgeNotification(NotificationState& state, std::uint32_t id);
// Every open notification, for when notifications are turned off.
std::vector<NotificationRequest> closeAllNotifications(NotificationState& state);
// The record whose notification has this id.
const DiskNotificationRecord* recordForNotification(const NotificationState& state,
                                                    std::uint32_t id);

// The text of a notification for `disk`, in the language of `l10n`.
struct NotificationText {
    std::string title;
    std::string body;
};
NotificationText notificationText(const L10n& l10n, const PhysicalDisk& disk,
                                  NotificationTopic topic, std::int64_t warningCelsius,
                                  TemperatureUnit unit);
// The health notification of an array: its state, its members and, while it
// lacks one, that no redundancy is left.
NotificationText arrayNotificationText(const L10n& l10n, const DiskArray& array);

// The state file: $XDG_STATE_HOME/korvane/notifications.json, else
// ~/.local/state/korvane/notifications.json.
std::optional<std::filesystem::path> notificationStatePath(
    const std::optional<std::string>& xdgStateHome, const std::optional<std::string>& home);
std::optional<std::filesystem::path> notificationStatePathFromEnvironment();

// What is kept across restarts (never the heat state). A missing, unreadable
// or malformed file is an empty state; a malformed record is left out.
std::string encodeNotificationState(const NotificationState& state);
NotificationState decodeNotificationState(std::string_view text);
NotificationState loadNotificationState(const std::filesystem::path& file);
// The state as `encodeNotificationState` wrote it, atomically, creating the
// folder; false when it could not be written.
bool saveNotificationState(const std::filesystem::path& file, std::string_view encoded);

}  // namespace korvane
