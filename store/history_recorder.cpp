/*
 * Turns each published disk list into stored samples and reads the stored history back, with the
 * database touched by one worker on a serial background queue. Public calls on the recorder post a
 * job; the worker opens the file on demand, and the outcome returns through the main-thread link,
 * where the recorder updates its published problem or hands the result to the caller's callback.
 * Jobs run in the order they were posted, so a clear also removes what earlier records stored.
 * Unwritten samples stay in the worker until a write succeeds, a clear drops them or the limit
 * pushes them out.
 */
#include "store/history_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <utility>

#include "settings/state_folder.h"
#include "store/main_thread_link.h"

namespace korvane {
namespace {

// A refresh earlier than the interval (a disk event, a wake, the user's
// button) brings no new sample. The timer's own ticks land a little early or
// late, so a tenth of the interval is allowed for that.
HistoryTime minimumGap(RefreshIntervalOption option) {
    const std::int64_t seconds = rawValue(option);
    // Manual refreshes keep at most one sample a minute, the shortest interval.
    const std::int64_t interval = seconds > 0 ? seconds : 60;
    // With an interval of 300 seconds the gap is 300 - 30 = 270, so a sample 270 seconds after the
    // last is kept and one at 269 is skipped. Manual refreshing gives 60 - 6 = 54.
    return interval - interval / 10;
}

HistoryTime secondsOf(WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

std::optional<std::filesystem::path> historyFilePathFromEnvironment() {
    auto folder = stateFolderFromEnvironment();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / "history.sqlite3";
}

const char* historyProblemKey(HistoryProblem problem) {
    switch (problem) {
        case HistoryProblem::locked:
            return "history.problem.locked";
        case HistoryProblem::readOnly:
            return "history.problem.read_only";
        case HistoryProblem::full:
            return "history.problem.full";
        case HistoryProblem::corrupt:
            return "history.problem.corrupt";
        case HistoryProblem::futureVersion:
            return "history.problem.future_version";
        case HistoryProblem::none:
        case HistoryProblem::unavailable:
            break;
    }
    return "history.problem.unavailable";
}

// Everything that touches the database; used only on the history queue.
class HistoryRecorder::Worker {
  public:
    explicit Worker(std::filesystem::path file) : file_(std::move(file)) {}

    HistoryProblem record(std::vector<HistorySample> samples, HistoryTime gap, HistoryTime now) {
        pending_.insert(pending_.end(), std::make_move_iterator(samples.begin()),
                        std::make_move_iterator(samples.end()));
        // With 5755 samples waiting and 10 arriving, the 5 at the front are erased. New samples
        // are appended at the back, so the front is the oldest.
        if (pending_.size() > kPendingLimit) {
            // Past the limit the oldest go: the newest say most about the disk.
            pending_.erase(
                pending_.begin(),
                pending_.begin() + static_cast<std::ptrdiff_t>(pending_.size() - kPendingLimit));
        }
        HistoryProblem openProblem = ensureOpen();
        // Test the pointer, not the problem: after a damaged file was set aside, opening reports
        // corrupt and still yields a usable database.
        if (!database_) {
            return openProblem;
        }
        // The whole backlog goes in one call. A failed call stores nothing, so the samples can
        // stay in pending_ and be sent again without being half written.
        HistoryProblem problem = database_->record(pending_, gap);
        if (problem == HistoryProblem::corrupt) {
            // Damaged while open: set it aside, start again, keep the samples.
            database_.reset();
            openProblem = ensureOpen();
            problem = database_ ? database_->record(pending_, gap) : openProblem;
        }
        if (problem != HistoryProblem::none) {
            return problem;
        }
        pending_.clear();
        // Folding is due on the first successful write, after an hour, or when the clock was set
        // back; without the last test a backward jump would put it off until the old time came
        // round again. The time is noted only on success, so a failed fold is tried again at the
        // next record.
        if (!lastRollUp_ || now - *lastRollUp_ >= kRollUpEverySeconds || now < *lastRollUp_) {
            problem = database_->rollUp(now);
            if (problem == HistoryProblem::none) {
                lastRollUp_ = now;
                // Packing is housekeeping: a failure is not worth a report.
                database_->compactIfDue(now);
            }
        }
        // A problem met while opening wins even though the samples were stored, so that a file set
        // aside as damaged gets reported. The next record finds the database open and can return
        // none.
        return openProblem != HistoryProblem::none ? openProblem : problem;
    }

    HistoryProblem clear() {
        // Waiting samples go first, whatever happens to the file; otherwise the next record would
        // write them back into a cleared history.
        pending_.clear();
        const HistoryProblem openProblem = ensureOpen();
        if (!database_) {
            return openProblem;
        }
        return database_->clear();
    }

    HistorySummary summary() {
        HistorySummary summary;
        ensureOpen();
        if (database_) {
            const auto disks = database_->disks();
            summary.disks = disks.size();
            // The disks come in the order of their keys, not of time, so the earliest firstSeen
            // has to be searched for.
            for (const HistoryDisk& disk : disks) {
                if (!summary.since || disk.firstSeen < *summary.since) {
                    summary.since = disk.firstSeen;
                }
            }
        }
        // The sizes are read even when the database could not be opened. A missing file, such as a
        // log already folded in, sets the error code and adds nothing.
        for (const auto& part : {file_, std::filesystem::path(file_.string() + "-wal")}) {
            std::error_code error;
            const auto size = std::filesystem::file_size(part, error);
            if (!error) {
                summary.bytes += size;
            }
        }
        return summary;
    }

    DiskHistory load(std::string diskKey) {
        DiskHistory history;
        ensureOpen();
        if (database_) {
            history.rows = database_->rows(diskKey, std::nullopt);
            history.events = database_->events(diskKey);
        }
        // Moved only now, because both reads above still need the key.
        history.diskKey = std::move(diskKey);
        return history;
    }

    void close() { database_.reset(); }

  private:
    // The problem met while opening; a set-aside file still opens a new one.
    HistoryProblem ensureOpen() {
        if (database_) {
            return HistoryProblem::none;
        }
        // Checked before every opening, but not again while the database stays open.
        if (checkStateFolder(file_.parent_path(), FolderUse::write, ::geteuid())) {
            return HistoryProblem::unavailable;
        }
        auto opened = HistoryDatabase::open(file_, HistoryDatabase::Access::readWrite);
        database_ = std::move(opened.database);
        return opened.problem;
    }

    std::filesystem::path file_;
    // Null before the first use, after close() and after a failed opening; every user goes through
    // ensureOpen first.
    std::unique_ptr<HistoryDatabase> database_;
    std::vector<HistorySample> pending_;
    // Held in memory only, so each new worker folds after its first successful write.
    std::optional<HistoryTime> lastRollUp_;
};

std::shared_ptr<HistoryRecorder> HistoryRecorder::create(std::shared_ptr<DiskMonitorStore> store,
                                                         std::shared_ptr<Scheduler> scheduler,
                                                         std::filesystem::path file) {
    auto recorder =
        std::make_shared<HistoryRecorder>(Token{}, store, std::move(scheduler), std::move(file));
    // The observation is set up here because weak pointers to the recorder exist only once
    // make_shared has returned. The callback holds a weak one: the recorder owns the subscription,
    // and a strong pointer would keep it alive for good.
    recorder->lastUpdated_ = store->observe(
        DiskMonitorStore::Property::lastUpdated, [weak = std::weak_ptr<HistoryRecorder>(recorder)] {
            auto self = weak.lock();
            auto observed = self ? self->store_.lock() : nullptr;
            if (observed && observed->lastUpdated()) {
                self->record(observed->disks(), *observed->lastUpdated());
            }
        });
    return recorder;
}

// The scheduler parameter is moved from early on, so the later initialisers use the scheduler_
// member. This relies on scheduler_ and file_ being declared before mainThread_, worker_ and
// queue_.
HistoryRecorder::HistoryRecorder(Token, std::shared_ptr<DiskMonitorStore> store,
                                 std::shared_ptr<Scheduler> scheduler, std::filesystem::path file)
    : store_(store),
      scheduler_(std::move(scheduler)),
      file_(std::move(file)),
      mainThread_(std::make_shared<MainThreadLink>(*scheduler_)),
      worker_(std::make_shared<Worker>(file_)),
      queue_(scheduler_->makeSerialQueue(std::string(KORVANE_APP_ID) + ".history",
                                         QueuePriority::background)) {}

HistoryRecorder::~HistoryRecorder() {
    // Queued jobs share ownership of the worker and the link and may still run after this; their
    // weak pointer to the recorder then no longer locks, and no callback is made.
    mainThread_->close();
}

void HistoryRecorder::record(const std::vector<PhysicalDisk>& disks, WallTime time) {
    auto store = store_.lock();
    if (!store || !store->settings().keepHistory()) {
        return;
    }
    auto samples = historySamples(disks, secondsOf(time));
    if (samples.empty()) {
        return;
    }
    // The settings are read before posting, so the job carries plain values and never touches the
    // store from the history queue.
    const HistoryTime gap = minimumGap(store->settings().refreshInterval());
    const HistoryTime now = secondsOf(time);
    queue_->post([worker = worker_, link = mainThread_, weak = weak_from_this(),
                  samples = std::move(samples), gap, now]() mutable {
        const HistoryProblem problem = worker->record(std::move(samples), gap, now);
        link->post([weak, problem] {
            if (auto self = weak.lock()) {
                self->setProblem(problem);
            }
        });
    });
}

void HistoryRecorder::clearHistory(std::function<void(HistoryProblem)> done) {
    queue_->post([worker = worker_, link = mainThread_, weak = weak_from_this(),
                  done = std::move(done)]() mutable {
        const HistoryProblem problem = worker->clear();
        link->post([weak, problem, done = std::move(done)] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // The problem is published before `done` runs, so the callback already sees the new
            // problem().
            self->setProblem(problem);
            if (done) {
                done(problem);
            }
        });
    });
}

void HistoryRecorder::summarize(std::function<void(HistorySummary)> done) {
    queue_->post([worker = worker_, link = mainThread_, weak = weak_from_this(),
                  done = std::move(done)]() mutable {
        const HistorySummary summary = worker->summary();
        link->post([weak, summary, done = std::move(done)] {
            if (weak.lock() && done) {
                done(summary);
            }
        });
    });
}

void HistoryRecorder::loadHistory(std::string diskKey, std::function<void(DiskHistory)> done) {
    queue_->post([worker = worker_, link = mainThread_, weak = weak_from_this(),
                  diskKey = std::move(diskKey), done = std::move(done)]() mutable {
        auto history = worker->load(std::move(diskKey));
        link->post([weak, history = std::move(history), done = std::move(done)]() mutable {
            if (weak.lock() && done) {
                done(std::move(history));
            }
        });
    });
}

void HistoryRecorder::finish(std::chrono::milliseconds wait) {
    // Shared with the job because the wait may run out first; the job then still has a live
    // promise to fulfil when its turn comes. Calling this from the history queue itself would only
    // use up the whole wait, as the job could not start.
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    queue_->post([worker = worker_, closed] {
        worker->close();
        closed->set_value();
    });
    done.wait_for(wait);
}

void HistoryRecorder::setProblem(HistoryProblem problem) {
    if (problem == problem_) {
        return;
    }
    // Stored before anyone is told, so observers read the new value. For the outcomes locked,
    // locked, none, locked, observers are notified three times and onProblem_ runs twice.
    problem_ = problem;
    notifier_.notify(Property::problem);
    if (problem != HistoryProblem::none && onProblem_) {
        // A copy is called, so the callback may replace itself through setOnProblem while it runs.
        auto callback = onProblem_;
        callback(problem);
    }
}

}  // namespace korvane
