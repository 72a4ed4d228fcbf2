// Runs the notification rules after every refresh and hands what they ask
// for to the desktop's notification service; keeps their state in its file.
//
//   auto notifier = DiskNotifier::create(settings, port, options);
//   notifier->update(store->disks());   // after each refresh
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "store/disk_notifications.h"
#include "store/scheduler.h"

namespace korvane {

// The desktop's notification service. Main thread only.
class NotificationPort {
  public:
    struct Message {
        std::string title;
        std::string body;  // plain text; the port escapes it where markup is read
        bool critical = false;
        std::uint32_t replacesID = 0;
    };
    NotificationPort() = default;
    NotificationPort(const NotificationPort&) = delete;
    NotificationPort& operator=(const NotificationPort&) = delete;
    virtual ~NotificationPort() = default;
    // Shows the message, or replaces the open one; `shown` gets the service's
    // id, or 0 when nothing was shown (no service, no answer in time).
    virtual void show(const Message& message, std::function<void(std::uint32_t)> shown) = 0;
    virtual void close(std::uint32_t id) = 0;
};

class DiskNotifier : public std::enable_shared_from_this<DiskNotifier> {
  public:
    // The action names a notification offers.
    static constexpr std::string_view kOpenAction = "default";
    static constexpr std::string_view kDismissAction = "dismiss";
    // The state is saved once the service has answered every show of a
    // refresh, or this long after a change where it has not.
    static constexpr Duration kSaveDelay = std::chrono::seconds(1);

    struct Options {
        std::shared_ptr<Scheduler> scheduler;  // its clock; outlives the notifier
        std::function<WallTime()> wallClock;   // the system clock when empty
        // Where the state is kept; nothing is kept without one.
        std::optional<std::filesystem::path> stateFile;
        // This login (see applyReadings).
        std::string session;
    };

    // Loads the state file.
    static std::shared_ptr<DiskNotifier> create(std::shared_ptr<const AppSettings> settings,
                                                std::shared_ptr<NotificationPort> port,
                                                Options options);

    // The disks of a refresh just finished. With notifications turned off it
    // only closes what is open.
    void update(const std::vector<PhysicalDisk>& disks);
    // The notification service has come (again): what it did not take
    // before is shown now, from the disks of the last refresh.
    void retryUndelivered(const std::vector<PhysicalDisk>& disks);
    // The service's ActionInvoked: "default" gives the id of the disk to show;
    // "dismiss" acknowledges and closes.
    std::optional<std::string> actionInvoked(std::uint32_t id, std::string_view action);
    // The service's NotificationClosed.
    void closed(std::uint32_t id);

    const NotificationState& state() const { return state_; }

    // What is still to be saved is saved now.
    ~DiskNotifier();

  private:
    struct Token {};

  public:
    DiskNotifier(Token, std::shared_ptr<const AppSettings> settings,
                 std::shared_ptr<NotificationPort> port, Options options);

  private:
    // Stands for a show whose id has not come back yet.
    static constexpr std::uint32_t kPending = 0xFFFFFFFFu;
    using Slot = std::pair<std::string, NotificationTopic>;

    using DisksByKey = std::unordered_map<std::string_view, const PhysicalDisk*>;

    // Each disk's reading and each array's after them, and the disks by key
    // (pointing into both).
    static DisksByKey readDisks(const std::vector<PhysicalDisk>& disks,
                                std::vector<DiskReading>& readings);
    // disks by key, all for an array's key (which names no disk).
    void perform(const NotificationRequest& request, const DisksByKey& disks,
                 const std::vector<PhysicalDisk>& all);
    // Each answer of the service changes an id, and writing the whole state
    // for every one of them was most of a refresh of many disks: saved once
    // the last show is answered (at once when none waits), or after
    // kSaveDelay from a service slow to answer.
    void saveWhenAnswered();
    void save();

    std::shared_ptr<const AppSettings> settings_;
    std::shared_ptr<NotificationPort> port_;
    Options options_;
    NotificationState state_;
    std::string saved_;
    bool saveScheduled_ = false;
    std::size_t unanswered_ = 0;  // shows waiting for their id
    bool updating_ = false;       // a port may answer inside show()
    // Bumped by every show and close of a slot: an id that comes back for an
    // older show is closed at once.
    std::map<Slot, std::uint64_t> generation_;
};

}  // namespace korvane
