// Starting and aborting a disk's self-test when the user asks for it: the
// one thing Korvane does to a disk that is not a read. The platform does the
// asking (udisks for an ATA disk, korvane-nvme-selftest through pkexec for an
// NVMe controller), off the main thread, since authorisation may wait for
// the user; the answer comes back as one message, and the store refreshes so
// that the test's progress shows. While a self-test runs on any disk the
// store refreshes every kPollInterval.
//
//   auto selfTests = SelfTestController::create(store, port);
//   selfTests->request(disk, SelfTestCommand::startShort);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/disk_records.h"
#include "settings/observable.h"
#include "store/disk_monitor_store.h"
#include "store/main_thread_link.h"
#include "store/scheduler.h"

namespace korvane {

enum class SelfTestCommand { startShort, startExtended, startConveyance, abort };

struct SelfTestRequest {
    std::string bsdName;
    SelfTestStarter starter = SelfTestStarter::none;
    SelfTestCommand command = SelfTestCommand::startShort;
    bool operator==(const SelfTestRequest&) const = default;
};

struct SelfTestResponse {
    enum class Kind { done, notAuthorized, noAgent, notInstalled, failed };
    Kind kind = Kind::failed;
    std::string detail;  // for failed: why, in the platform's words
};

// The platform's side. perform() blocks until the request is answered (it
// may wait for the user's password, up to the platform's own limit) and runs
// on the controller's queue, never on the main thread.
class SelfTestPort {
  public:
    SelfTestPort() = default;
    SelfTestPort(const SelfTestPort&) = delete;
    SelfTestPort& operator=(const SelfTestPort&) = delete;
    virtual ~SelfTestPort() = default;
    virtual SelfTestResponse perform(const SelfTestRequest& request) = 0;
};

class SelfTestController : public std::enable_shared_from_this<SelfTestController> {
  public:
    // A self-test under way is looked at this often.
    static constexpr Duration kPollInterval = std::chrono::seconds(30);

    enum class Property { state };

    // What the window shows beside a disk's buttons.
    struct DiskState {
        bool waiting = false;  // a request is out (perhaps waiting for the password)
        // The last answer in words, and whether it says something failed.
        std::optional<std::string> message;
        bool failed = false;
        bool operator==(const DiskState&) const = default;
    };

    static std::shared_ptr<SelfTestController> create(std::shared_ptr<DiskMonitorStore> store,
                                                      std::shared_ptr<SelfTestPort> port);
    ~SelfTestController();
    SelfTestController(const SelfTestController&) = delete;
    SelfTestController& operator=(const SelfTestController&) = delete;

    // Main thread. Ignored while a request for the disk is out, and for a
    // disk without a way to run the test.
    void request(const PhysicalDisk& disk, SelfTestCommand command);
    DiskState state(const std::string& diskID) const;

    // Called on the main thread after a request was done, before the store
    // refreshes (the application expires the disk's logs so they are read).
    std::function<void(const std::string& bsdName)> onDone;

    [[nodiscard]] Subscription observe(Property property, std::function<void()> onChange) {
        return notifier_.observe(property, std::move(onChange));
    }

  private:
    struct Token {};

  public:
    SelfTestController(Token, std::shared_ptr<DiskMonitorStore> store,
                       std::shared_ptr<SelfTestPort> port);

  private:
    void answered(const std::string& diskID, const std::string& bsdName, const std::string& model,
                  SelfTestCommand command, const SelfTestResponse& response);
    void disksChanged();

    std::shared_ptr<DiskMonitorStore> store_;
    std::shared_ptr<SelfTestPort> port_;
    std::shared_ptr<MainThreadLink> mainThread_;
    std::shared_ptr<SerialQueue> queue_;
    std::map<std::string, DiskState> states_;
    std::unique_ptr<Cancellable> poll_;
    Subscription disks_;
    ChangeNotifier<Property> notifier_;
};

}  // namespace korvane
