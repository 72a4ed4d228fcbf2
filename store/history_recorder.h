// Keeps the disk history: after every refresh that brings a list it records
// one sample per disk with health data, off the main thread on a queue of its
// own, and reads a disk's history back for the History view.
//
// The window never waits for the database: every write and read runs on the
// history queue and its outcome comes back by a post. A database that is
// locked, read-only, full or damaged stops nothing; the problem is published
// once when it appears (problem(), onProblem), and the samples that could not
// be written are kept in memory and written with the next refresh that
// succeeds.
//
//   auto recorder = HistoryRecorder::create(store, scheduler, *historyFilePath());
//   recorder->setOnProblem([](HistoryProblem p) { /* toast */ });
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/observable.h"
#include "store/disk_monitor_store.h"
#include "store/history_database.h"

namespace korvane {

// $XDG_STATE_HOME/korvane/history.sqlite3 (see settings/state_folder.h).
std::optional<std::filesystem::path> historyFilePathFromEnvironment();

// The localisation key that says what went wrong: "history.problem." and the
// problem's raw value.
const char* historyProblemKey(HistoryProblem problem);

// What the History view shows of one disk.
struct DiskHistory {
    std::string diskKey;
    std::vector<HistoryRow> rows;  // in time order
    std::vector<HistoryEvent> events;
};

// How much is recorded: the disks, since when, and the bytes the file and
// its write-ahead log take.
struct HistorySummary {
    std::size_t disks = 0;
    std::optional<HistoryTime> since;
    std::uintmax_t bytes = 0;
    bool operator==(const HistorySummary&) const = default;
};

class HistoryRecorder : public std::enable_shared_from_this<HistoryRecorder> {
  public:
    enum class Property { problem };

    // Samples kept in memory while the database cannot take them: two days
    // of five-minute refreshes of ten disks.
    static constexpr std::size_t kPendingLimit = 5760;
    // How often the samples older than 30 days are folded into hours.
    static constexpr HistoryTime kRollUpEverySeconds = 3600;

    // Observes the store's lastUpdated; the scheduler outlives the recorder.
    static std::shared_ptr<HistoryRecorder> create(std::shared_ptr<DiskMonitorStore> store,
                                                   std::shared_ptr<Scheduler> scheduler,
                                                   std::filesystem::path file);
    ~HistoryRecorder();
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // The samples of this list, if "Keep history" is on. Called by the store
    // observation; public for tests and tools.
    void record(const std::vector<PhysicalDisk>& disks, WallTime time);
    // Removes everything recorded; `done` runs on the main thread afterwards
    // with the outcome.
    void clearHistory(std::function<void(HistoryProblem)> done = {});
    // How much is recorded now, after what is queued before it; `done` runs
    // on the main thread. Asked right before clearHistory, it is what the
    // clearing removes.
    void summarize(std::function<void(HistorySummary)> done);
    // Reads one disk's history; `done` runs on the main thread.
    void loadHistory(std::string diskKey, std::function<void(DiskHistory)> done);
    // At the application's end: closes the file once what is queued has run,
    // waiting at most `wait`, so that SQLite folds its log back into the file
    // and removes it as at any clean end. A later sample opens it again.
    void finish(std::chrono::milliseconds wait);

    // The last outcome of a write: none once the database takes samples again.
    HistoryProblem problem() const { return problem_; }
    // Called on the main thread when a new problem appears (not again while
    // it lasts).
    void setOnProblem(std::function<void(HistoryProblem)> callback) {
        onProblem_ = std::move(callback);
    }
    [[nodiscard]] Subscription observe(Property property, std::function<void()> onChange) {
        return notifier_.observe(property, std::move(onChange));
    }
    const std::filesystem::path& file() const { return file_; }

  private:
    struct Token {};

  public:
    HistoryRecorder(Token, std::shared_ptr<DiskMonitorStore> store,
                    std::shared_ptr<Scheduler> scheduler, std::filesystem::path file);

  private:
    class Worker;

    void setProblem(HistoryProblem problem);

    std::weak_ptr<DiskMonitorStore> store_;
    std::shared_ptr<Scheduler> scheduler_;
    std::filesystem::path file_;
    std::shared_ptr<MainThreadLink> mainThread_;
    std::shared_ptr<Worker> worker_;
    std::shared_ptr<SerialQueue> queue_;
    Subscription lastUpdated_;
    HistoryProblem problem_ = HistoryProblem::none;
    std::function<void(HistoryProblem)> onProblem_;
    ChangeNotifier<Property> notifier_;
};

}  // namespace korvane
