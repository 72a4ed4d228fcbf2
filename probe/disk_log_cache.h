// When each disk's self-test and error logs were last read, and what they
// said. Logs are read at most once per refresh interval: a probe sooner than
// that (after a disk event, by hand) shows the logs of the last read with
// their time. A disk running a self-test, or one the user just started a
// test on, is read again at the next probe, so that its progress and its new
// log row show up.
//
//   auto cache = std::make_shared<DiskLogCache>();
//   cache->setMinimumAge(std::chrono::seconds(300));   // the refresh interval
//   DiskLogRound round = cache->beginRound();          // one per probe
//   if (round.due("sda")) { ...read...; round.keep("sda", serial, logs); }
//
// Any thread: the cache is locked inside; a round belongs to one probe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "probe/raw_records.h"

namespace korvane {

class DiskLogRound;

class DiskLogCache : public std::enable_shared_from_this<DiskLogCache> {
  public:
    // clock: Unix seconds; the system clock when empty.
    explicit DiskLogCache(std::function<std::int64_t()> clock = {});

    // Logs younger than this are not read again (the refresh interval).
    void setMinimumAge(std::chrono::seconds age);
    std::chrono::seconds minimumAge() const;
    // The disk's logs are read at the next probe.
    void expire(std::string_view bsdName);

    // One probe's view: its time and its decisions.
    DiskLogRound beginRound();

  private:
    friend class DiskLogRound;
    struct Kept {
        std::string serial;
        std::int64_t readAt = 0;
        VellRawDiskLogs logs;
        bool running = false;  // a self-test was under way at the last probe
        bool expired = false;
    };

    std::function<std::int64_t()> clock_;
    mutable std::mutex mutex_;
    std::chrono::seconds minimumAge_{300};
    std::map<std::string, Kept, std::less<>> kept_;
};

class DiskLogRound {
  public:
    // A round without a cache: every disk's logs are due (korvane-report,
    // recorded machines), read now or at the given time.
    DiskLogRound();
    explicit DiskLogRound(std::int64_t now) : now_(now) {}
    // A round in which no disk's logs are read (a recorded machine without
    // logs).
    static DiskLogRound never();

    std::int64_t now() const { return now_; }
    // Whether the disk's logs are read in this probe; the first answer holds
    // for the rest of the round.
    bool due(std::string_view bsdName);
    // Keeps what was read now (each log without a time stamped with now()).
    void keep(std::string_view bsdName, std::string_view serial, VellRawDiskLogs& logs);
    // The logs of an earlier read of this disk (its serial the same).
    std::optional<VellRawDiskLogs> kept(std::string_view bsdName, std::string_view serial) const;
    // Whether a self-test runs on the disk: it is read again next time.
    void noteRunning(std::string_view bsdName, bool running);

  private:
    friend class DiskLogCache;
    DiskLogRound(std::shared_ptr<DiskLogCache> cache, std::int64_t now);

    std::shared_ptr<DiskLogCache> cache_;
    std::int64_t now_ = 0;
    bool never_ = false;
    std::map<std::string, bool, std::less<>> decided_;
};

}  // namespace korvane
