// Watches block devices and the mount table on Linux and calls one handler,
// without arguments, per event on the queue it was given: a disk or partition
// added, removed or changed (kernel uevents of the block subsystem, read
// straight from the kernel so no udev daemon is needed), a file system
// mounted or unmounted (/proc/self/mountinfo signals POLLPRI), or an MD RAID
// array that loses or regains a member or starts or ends a resync or rebuild
// (md/degraded and md/sync_action signal POLLPRI: a member that fails is seen
// at once, though no uevent says so; /proc/mdstat signals every other change
// of md's, a member removed or added among them). The arrays are looked for
// again after every block or md event.
//
// A thread of its own waits in poll(); stop() wakes it through an eventfd.
// start(), stop() and destruction belong to the main thread; the handler runs
// on the queue only and touches nothing of the monitor.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/platform_services.h"
#include "store/scheduler.h"

struct udev;
struct udev_monitor;

namespace korvane {

class VellDiskArbitrationMonitor final : public DiskEventMonitor {
  public:
    struct Sources {
        bool kernelEvents = true;
        std::string mountTable = "/proc/self/mountinfo";  // empty: not watched
        std::string sysfs = "/sys";                       // empty: no array watched
        std::string mdstat = "/proc/mdstat";              // empty: not watched
    };

    VellDiskArbitrationMonitor(std::shared_ptr<SerialQueue> queue, std::function<void()> onChange);
    VellDiskArbitrationMonitor(std::shared_ptr<SerialQueue> queue, std::function<void()> onChange,
                               Sources sources);
    ~VellDiskArbitrationMonitor() override;

    // Opens the sources and starts the thread. Started when at least one
    // source could be opened; otherwise idle, and a later start() tries again.
    void start() override;
    // Ends the thread and releases every source. Events already handed to the
    // queue but not yet run are dropped.
    void stop() override;
    bool isStarted() const override { return started_; }
    // The md attributes held open for arrays right now.
    std::size_t watchedArrayAttributes() const { return watchedArrayAttributes_.load(); }

    // The factory the store uses.
    static DiskEventMonitorFactory factory();

  private:
    struct ArrayAttribute {
        std::string path;
        int fd = -1;
    };
    void watch();
    void deliver();
    // Opens the attributes of arrays that appeared, closes those of arrays
    // that went away.
    void findArrays();
    void closeArrays();

    std::shared_ptr<SerialQueue> queue_;
    std::function<void()> onChange_;
    Sources sources_;

    bool started_ = false;
    struct udev* udev_ = nullptr;
    struct udev_monitor* kernelMonitor_ = nullptr;
    int mountFd_ = -1;
    int mdstatFd_ = -1;
    int stopFd_ = -1;
    // Touched by start() and stop() while the thread is not running, and by
    // the thread otherwise.
    std::vector<ArrayAttribute> arrayAttributes_;
    std::atomic<std::size_t> watchedArrayAttributes_ = 0;
    // Shared with the jobs on the queue so that stop() can retire them.
    std::shared_ptr<std::atomic<bool>> live_;
    std::thread thread_;
};

}  // namespace korvane
