/*
 * Decides disk by disk whether a probe reads the logs again, and hands back the last ones when it
 * does not. A round fixes one time at its start; due weighs it against the disk's entry, keep
 * overwrites that entry after a read, and kept returns a copy of its logs. Rounds share the
 * entries under the cache's mutex, while each holds its own decisions.
 */
#include "probe/disk_log_cache.h"

#include <utility>

namespace korvane {

namespace {

std::int64_t systemUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A timer refresh comes a little before or after a whole interval; logs read
// one interval ago count as due so that they are read at every interval, not
// every other one.
constexpr std::int64_t kIntervalSlackPercent = 5;

// A source that knows the time of its read (a recorded machine) has set it.
void stamp(VellRawDiskLogs& logs, std::int64_t now) {
    if (logs.selfTests && logs.selfTests->readAt == 0) {
        logs.selfTests->readAt = now;
    }
    if (logs.errors && logs.errors->readAt == 0) {
        logs.errors->readAt = now;
    }
}

}  // namespace

DiskLogCache::DiskLogCache(std::function<std::int64_t()> clock)
    : clock_(clock ? std::move(clock) : std::function<std::int64_t()>(systemUnixSeconds)) {}

void DiskLogCache::setMinimumAge(std::chrono::seconds age) {
    const std::lock_guard lock(mutex_);
    minimumAge_ = age;
}

std::chrono::seconds DiskLogCache::minimumAge() const {
    const std::lock_guard lock(mutex_);
    return minimumAge_;
}

void DiskLogCache::expire(std::string_view bsdName) {
    const std::lock_guard lock(mutex_);
    if (const auto found = kept_.find(bsdName); found != kept_.end()) {
        found->second.expired = true;
    }
}

// The cache must be owned by a shared_ptr, or shared_from_this throws; the round then keeps it
// alive.
DiskLogRound DiskLogCache::beginRound() {
    return DiskLogRound(shared_from_this(), clock_());
}

DiskLogRound::DiskLogRound() : now_(systemUnixSeconds()) {}

DiskLogRound::DiskLogRound(std::shared_ptr<DiskLogCache> cache, std::int64_t now)
    : cache_(std::move(cache)), now_(now) {}

DiskLogRound DiskLogRound::never() {
    DiskLogRound round(0);
    round.never_ = true;
    return round;
}

bool DiskLogRound::due(std::string_view bsdName) {
    if (never_) {
        return false;
    }
    // Asked again after keep has renewed the entry, the disk would no longer look due, so the
    // first answer stands.
    if (const auto decided = decided_.find(bsdName); decided != decided_.end()) {
        return decided->second;
    }
    bool due = true;
    if (cache_) {
        const std::lock_guard lock(cache_->mutex_);
        const auto found = cache_->kept_.find(bsdName);
        if (found != cache_->kept_.end()) {
            const DiskLogCache::Kept& kept = found->second;
            const std::int64_t age = now_ - kept.readAt;
            const std::int64_t minimum = cache_->minimumAge_.count();
            // With a minimum of 300 s, an age of 285 s is due (28500 >= 300 * 95) and 284 s is
            // not. A negative age means the clock was set back; without that test the logs would
            // stay unread until it caught up.
            due = kept.running || kept.expired || age < 0 ||
                  age * 100 >= minimum * (100 - kIntervalSlackPercent);
        }
    }
    decided_.emplace(std::string(bsdName), due);
    return due;
}

void DiskLogRound::keep(std::string_view bsdName, std::string_view serial, VellRawDiskLogs& logs) {
    // Comes before the cache check so that the caller's logs get their time even in a round
    // without a cache.
    stamp(logs, now_);
    if (!cache_) {
        return;
    }
    const std::lock_guard lock(cache_->mutex_);
    DiskLogCache::Kept& kept = cache_->kept_[std::string(bsdName)];
    kept.serial = serial;
    kept.readAt = now_;
    kept.logs = logs;
    kept.expired = false;
}

std::optional<VellRawDiskLogs> DiskLogRound::kept(std::string_view bsdName,
                                                  std::string_view serial) const {
    if (!cache_) {
        return std::nullopt;
    }
    const std::lock_guard lock(cache_->mutex_);
    const auto found = cache_->kept_.find(bsdName);
    // A different serial means another disk now has this name, and it must not show its
    // predecessor's logs.
    if (found == cache_->kept_.end() || found->second.serial != serial) {
        return std::nullopt;
    }
    return found->second.logs;
}

void DiskLogRound::noteRunning(std::string_view bsdName, bool running) {
    if (!cache_) {
        return;
    }
    const std::lock_guard lock(cache_->mutex_);
    // A disk without an entry is due anyway, so nothing is noted for it.
    if (const auto found = cache_->kept_.find(bsdName); found != cache_->kept_.end()) {
        found->second.running = running;
    }
}

}  // namespace korvane
