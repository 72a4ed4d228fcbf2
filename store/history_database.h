// The disk history on disk: one SQLite file (WAL mode) with every sample of
// the last 30 days, one row per disk and hour before that, and the events
// (a disk first seen, a verdict change, a new critical-warning bit).
//
// Not thread-safe: one object is used from one queue at a time. Nothing here
// throws; every failure comes back as a HistoryProblem and leaves what was
// stored as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/history_sample.h"

struct sqlite3;

namespace korvane {

enum class HistoryProblem {
    none,
    locked,         // another program holds the file
    readOnly,       // the file or its folder may not be written
    full,           // the file system is full
    corrupt,        // the file was damaged; it was set aside and a new one started
    futureVersion,  // written by a newer Korvane; left untouched
    unavailable,    // cannot be opened or created at all
};

// "locked", "read_only", "full", "corrupt", "future_version", "unavailable";
// "none" for none.
std::string_view rawValue(HistoryProblem problem);

// One stored row: a sample (minimum = maximum = last) or an hour of them.
struct HistoryRow {
    std::string diskKey;
    HistoryTime time = 0;  // the sample's time, or the hour's start
    bool isHour = false;
    StatusSeverity verdict = StatusSeverity::unknown;  // the last one of an hour
    HistoryValues last;
    HistoryValues minimum;
    HistoryValues maximum;
};

enum class HistoryEventKind { firstSeen, verdictChanged, newWarning };
// "first_seen", "verdict_changed", "new_warning".
std::string_view rawValue(HistoryEventKind kind);

struct HistoryEvent {
    std::string diskKey;
    HistoryTime time = 0;
    HistoryEventKind kind = HistoryEventKind::firstSeen;
    // verdictChanged: the new and the old verdict; newWarning: the bits that
    // came up and the whole byte before. Nothing for firstSeen.
    std::optional<StatusSeverity> verdict;
    std::optional<StatusSeverity> previousVerdict;
    std::optional<std::int64_t> newBits;

    bool operator==(const HistoryEvent&) const = default;
};

// Why a read stopped before its end: the problem and SQLite's words.
struct HistoryReadError {
    HistoryProblem problem = HistoryProblem::unavailable;
    std::string message;
};

struct HistoryDisk {
    std::string key;
    std::string diskId;
    std::string model;
    HistoryTime firstSeen = 0;
    HistoryTime lastSeen = 0;
};

class HistoryDatabase {
  public:
    static constexpr int kSchemaVersion = 2;
    // Every sample of the last 30 days is kept as it came.
    static constexpr HistoryTime kRawKeepSeconds = 30 * 24 * 3600;
    static constexpr HistoryTime kHourSeconds = 3600;
    static constexpr HistoryTime kCompactEverySeconds = 7 * 24 * 3600;

    enum class Access { readWrite, readOnly };

    struct Opened {
        std::unique_ptr<HistoryDatabase> database;  // null when it could not be used
        HistoryProblem problem = HistoryProblem::none;
        // Where a damaged file was moved to before a new one was started.
        std::optional<std::filesystem::path> setAsidePath;
        // Why, in a few words, where there is more to say than the problem:
        // what is in the file's place, or what the damage is.
        std::string detail;
    };

    // readWrite creates the folder (0700) and the file when missing, sets a
    // damaged file aside as "<name>.corrupt-<UTC time>" and starts a new one,
    // and brings an older schema forward. readOnly never writes, creates or
    // moves anything; it copes with a folder it may not write (where the
    // write-ahead log cannot be shared, the main file is read as it stands).
    // A file of a newer schema is opened by neither. Only a regular file is
    // opened, never followed through a symbolic link, and so are its "-wal"
    // and "-shm" companions: anything else in their place is unavailable.
    // A writer keeps the file 0600.
    static Opened open(const std::filesystem::path& file, Access access);

    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Stores the samples in one transaction, with the events they bring. A
    // disk's sample less than `minimumGap` seconds after its last stored one
    // is skipped, and so is one read earlier that is not after it. On
    // failure nothing of the call is stored.
    HistoryProblem record(const std::vector<HistorySample>& samples, HistoryTime minimumGap);
    // Folds the samples of every whole hour older than 30 days before `now`
    // into one row per disk and hour.
    HistoryProblem rollUp(HistoryTime now);
    // Rewrites the file packed once a week (the first call only starts the
    // count).
    HistoryProblem compactIfDue(HistoryTime now);
    // Removes every disk, sample, hour and event, leaving none of them in the
    // file or its log (both rewritten), and the damaged copies set aside
    // beside it. Locked while another connection still reads the old pages.
    HistoryProblem clear();

    // Every recorded disk, in the order of their keys.
    std::optional<HistoryReadError> readDisks(std::vector<HistoryDisk>& disks) const;
    // One disk's hours and samples in time order, from `since` on, each handed
    // to `visit` as it is read (the row is reused from call to call); stops
    // early when `visit` returns false. Nothing when the rows were read to
    // their end (or `visit` stopped), else why the rest could not be: a read
    // error never passes for the end of the rows. A row whose time lies
    // outside 1970 to 9999 is no reading and left out, and so is any value
    // outside its column's range (kHistoryValueColumns).
    std::optional<HistoryReadError> forEachRow(
        const std::string& diskKey, std::optional<HistoryTime> since,
        const std::function<bool(const HistoryRow&)>& visit) const;
    // The same for one disk's events, in time order.
    std::optional<HistoryReadError> forEachEvent(
        const std::string& diskKey, std::optional<HistoryTime> since,
        const std::function<bool(const HistoryEvent&)>& visit) const;

    // The same gathered, for the History view and tests: what could be read.
    std::vector<HistoryDisk> disks() const;
    // Disk by disk; only `diskKey`'s when given, only those at or after
    // `since` when given.
    std::vector<HistoryRow> rows(const std::optional<std::string>& diskKey,
                                 std::optional<HistoryTime> since) const;
    std::vector<HistoryEvent> events(const std::optional<std::string>& diskKey) const;

    int schemaVersion() const { return schemaVersion_; }
    const std::filesystem::path& file() const { return file_; }
    // The last SQLite message, for diagnostics.
    std::string lastError() const;

  private:
    struct DiskState {
        std::int64_t rowId = 0;
        HistoryTime lastSeen = 0;
        StatusSeverity verdict = StatusSeverity::unknown;
        std::int64_t warning = 0;
    };

    HistoryDatabase(sqlite3* db, std::filesystem::path file, Access access);
    HistoryProblem migrate();
    HistoryProblem loadDisks();
    HistoryProblem exec(const char* sql);

    // The prepared reads of forEachRow and forEachEvent, made at first use.
    struct Readers;
    Readers& readers() const;

    sqlite3* db_;
    mutable std::unique_ptr<Readers> readers_;
    std::filesystem::path file_;
    Access access_;
    int schemaVersion_ = 0;
    std::map<std::string, DiskState> diskStates_;
};

}  // namespace korvane
