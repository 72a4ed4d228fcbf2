// The Linux disk-event monitor against the real kernel. The event tests need
// root and the util-linux tools (they create a loop device and mount a file
// system) and skip with the reason otherwise.
#include "platform/linux/vell_disk_arbitration_monitor.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "store/thread_serial_queue.h"
#include "tests/monitor/shell_command.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a disk monitor inside this process and judges it from outside, by the descriptors and
// threads listed under /proc/self and by the handler calls that Calls counts. A change travels
// from the kernel through the monitor to the serial queue, whose thread raises the count the test
// thread waits on. Resource tests take a baseline before start() and compare after stop(). Kernel
// tests go through quiet(), one change and waitForMore(), so that a late call from an earlier step
// cannot pass for the new one. Calls has to be declared before the monitor, as the handler points
// into it.
std::size_t entries(const char* dir) {
    std::size_t count = 0;
    // Listing /proc/self/fd opens a descriptor that appears in the list itself. Each count carries
    // the same extra one, so only differences between two counts mean anything.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

// This process's live threads apart from serial queues labelled "test": a
// queue's thread is not joined, so one of an earlier test may still be ending.
std::size_t threadsBesideQueues() {
    std::size_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::FILE* comm = std::fopen((task.path() / "comm").c_str(), "r");
        // The kernel cuts a thread's name to 15 characters, so this holds it with its line end and
        // the closing zero.
        char name[32] = {};
        // fgets keeps the line end, which is why the comparison below is with "test\n". A task
        // that ended after the listing gives a null comm.
        const bool named = comm != nullptr && std::fgets(name, sizeof name, comm) != nullptr;
        if (comm != nullptr) {
            std::fclose(comm);
        }
        // A task whose name cannot be read any more is ending.
        count += named && std::strcmp(name, "test\n") != 0 ? 1 : 0;
    }
    return count;
}

// A queue whose thread is running and has taken the name "test".
std::shared_ptr<ThreadSerialQueue> namedTestQueue() {
    auto queue = std::make_shared<ThreadSerialQueue>("test", QueuePriority::utility);
    // Shared with the task, because set_value() may still be at work on the queue's thread when
    // the wait ends and this function returns.
    auto ran = std::make_shared<std::promise<void>>();
    queue->post([ran] { ran->set_value(); });
    // A new thread carries its creator's name until it sets its own. Without the wait,
    // threadsBesideQueues() could still count it, and a baseline taken now would be one too high.
    ran->get_future().wait();
    return queue;
}

// Counts handler calls and remembers the thread they ran on.
class Calls {
  public:
    std::function<void()> handler() {
        // Holds a bare pointer to this object, so the object must outlive whatever may still run
        // the handler.
        return [this] {
            // The handler runs on another thread than the test's readers; count and thread id
            // change together under the lock.
            std::lock_guard lock(mutex_);
            ++count_;
            thread_ = std::this_thread::get_id();
            changed_.notify_all();
        };
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::thread::id thread() {
        std::lock_guard lock(mutex_);
        return thread_;
    }
    // Waits until the count exceeds `than`; the limit only keeps a broken
    // build from hanging.
    bool waitForMore(int than) {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so a call that came between quiet() and this
        // wait counts too. The result is false if ten seconds pass without one.
        return changed_.wait_for(lock, 10s, [&] { return count_ > than; });
    }
    // Lets a burst settle so that the next step starts from a quiet count.
    int quiet() {
        // Returns once two samples 300 ms apart agree: a count seen as 3, then 5, then 5 gives 5
        // after two pauses. As long as calls arrive in each pause, it goes on waiting.
        int last = count();
        for (;;) {
            std::this_thread::sleep_for(300ms);
            const int now = count();
            if (now == last) {
                return now;
            }
            last = now;
        }
    }

  private:
    // Guards count_ and thread_, and is the lock that waitForMore() sleeps on.
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    // Until the first call this is the id of no thread, so comparing it says something only after
    // a call has been seen.
    std::thread::id thread_;
};

bool haveTool(const std::string& name) {
    // The shell's own "command -v" fails for an unknown name, which shellOutput() turns into the
    // empty text.
    return !testing::shellOutput("command -v " + name).empty();
}

TEST(DiskArbitrationMonitor, StartTwiceWatchesOnceStopTwiceReleasesOnce) {
    auto queue = namedTestQueue();
    Calls calls;
    VellDiskArbitrationMonitor monitor(queue, calls.handler());
    // Both baselines follow the monitor's construction, so the differences below belong to start()
    // and stop() alone.
    const std::size_t threads = threadsBesideQueues();
    const std::size_t fds = entries("/proc/self/fd");
    monitor.start();
    if (!monitor.isStarted()) {
        GTEST_SKIP() << "neither kernel block events nor /proc/self/mountinfo can be watched here";
    }
    monitor.start();
    EXPECT_EQ(threadsBesideQueues(), threads + 1);
    // Taken after two starts. The single start at the end must reach the same number, which it
    // would not if the second start had opened descriptors of its own.
    const std::size_t watchingFds = entries("/proc/self/fd");
    EXPECT_GT(watchingFds, fds);
    monitor.stop();
    EXPECT_FALSE(monitor.isStarted());
    // Compared without any pause, so the watching thread must be gone by the time stop() returns.
    EXPECT_EQ(threadsBesideQueues(), threads);
    EXPECT_EQ(entries("/proc/self/fd"), fds);
    monitor.stop();
    EXPECT_EQ(entries("/proc/self/fd"), fds);
    // And it can watch again.
    monitor.start();
    EXPECT_EQ(entries("/proc/self/fd"), watchingFds);
    monitor.stop();
}

TEST(DiskArbitrationMonitor, DestroyingAStartedMonitorStopsIt) {
    auto queue = namedTestQueue();
    Calls calls;
    const std::size_t threads = threadsBesideQueues();
    const std::size_t fds = entries("/proc/self/fd");
    {
        // The inner block ends the monitor's life while the queue and calls live on, so the
        // destructor alone has to give back the thread and the descriptors.
        VellDiskArbitrationMonitor monitor(queue, calls.handler());
        monitor.start();
        if (!monitor.isStarted()) {
            GTEST_SKIP() << "nothing can be watched here";
        }
    }
    EXPECT_EQ(threadsBesideQueues(), threads);
    EXPECT_EQ(entries("/proc/self/fd"), fds);
}

TEST(DiskArbitrationMonitor, WithoutAnySourceItStaysIdleAndHoldsNothing) {
    // No wait for the thread's name here, since only descriptors are compared.
    auto queue = std::make_shared<ThreadSerialQueue>("test", QueuePriority::utility);
    Calls calls;
    const std::size_t fds = entries("/proc/self/fd");
    VellDiskArbitrationMonitor monitor(
        queue, calls.handler(),
        {.kernelEvents = false, .mountTable = "/nonexistent/mountinfo", .sysfs = "", .mdstat = ""});
    monitor.start();
    EXPECT_FALSE(monitor.isStarted());
    EXPECT_EQ(entries("/proc/self/fd"), fds);
    monitor.stop();
}

TEST(DiskArbitrationMonitor, HoldsTheAttributesOfEachArrayFromStartToStop) {
    // A sysfs tree with two md arrays, an md folder without md/ (a stopped
    // array) and a disk: degraded and sync_action of each running array are
    // held, also with no other source, and released at stop.
    const fs::path root = fs::temp_directory_path() / ("korvane-md-" + std::to_string(::getpid()));
    for (const char* array : {"md0", "md127"}) {
        fs::create_directories(root / "block" / array / "md");
        for (const char* file : {"degraded", "sync_action", "array_state"}) {
            std::FILE* out = std::fopen((root / "block" / array / "md" / file).c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs("0\n", out);
            std::fclose(out);
        }
    }
    fs::create_directories(root / "block" / "md1");
    // mdx has the folder md but no number in its name and no attribute files, so it adds nothing
    // to the count below.
    fs::create_directories(root / "block" / "mdx" / "md");
    fs::create_directories(root / "block" / "vda");

    auto queue = std::make_shared<ThreadSerialQueue>("test", QueuePriority::utility);
    Calls calls;
    const std::size_t fds = entries("/proc/self/fd");
    VellDiskArbitrationMonitor monitor(
        queue, calls.handler(), {.kernelEvents = false, .mountTable = "", .sysfs = root.string()});
    monitor.start();
    EXPECT_TRUE(monitor.isStarted());
    // Two arrays with degraded and sync_action each make 2 * 2 = 4; array_state exists in both but
    // is not held.
    EXPECT_EQ(monitor.watchedArrayAttributes(), 4u);
    EXPECT_EQ(entries("/proc/self/fd"), fds + 5);  // four attributes and the stop signal
    monitor.stop();
    EXPECT_EQ(monitor.watchedArrayAttributes(), 0u);
    EXPECT_EQ(entries("/proc/self/fd"), fds);
    EXPECT_EQ(calls.count(), 0);  // plain files never signal a change
    fs::remove_all(root);
}

// Gives each test a folder with an empty mount point and a queue, and afterwards undoes what the
// test left attached or mounted, also when an assertion ended it early.
class MonitorOnTheKernel : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            // A skip here leaves out the test body, but TearDown() still runs, then with dir and
            // loop empty.
            GTEST_SKIP() << "needs root: creates a loop device and mounts a file system";
        }
        for (const char* tool : {"losetup", "truncate"}) {
            if (!haveTool(tool)) {
                GTEST_SKIP() << "needs " << tool << " (util-linux / coreutils)";
            }
        }
        dir = fs::temp_directory_path() / ("korvane-monitor-" + std::to_string(::getpid()));
        fs::create_directories(dir / "mnt");
    }
    void TearDown() override {
        // Still set when a test failed before detaching, or left the device to this step. For a
        // device in use the kernel puts the detaching off until its last user is gone, so it may
        // come before the unmount.
        if (!loop.empty()) {
            testing::shellOutput("losetup -d " + loop);
        }
        ::umount2((dir / "mnt").c_str(), MNT_DETACH);
        std::error_code ignored;
        // Must follow the unmount, or it would descend into the mounted file system. The
        // error_code form keeps a failure from throwing out of TearDown().
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
    // The device path as losetup prints it, empty while there is none. A test that detaches the
    // device itself clears it, or TearDown() would detach the same path again, which may by then
    // belong to someone else.
    std::string loop;
    std::shared_ptr<ThreadSerialQueue> queue =
        std::make_shared<ThreadSerialQueue>("test", QueuePriority::utility);
};

TEST_F(MonitorOnTheKernel, LoopDeviceAppearingAndGoingAwayCallsTheHandlerOnTheQueue) {
    Calls calls;
    // Kernel events only, so the mount table cannot stand in for them.
    VellDiskArbitrationMonitor monitor(queue, calls.handler(),
                                       {.kernelEvents = true, .mountTable = ""});
    monitor.start();
    if (!monitor.isStarted()) {
        GTEST_SKIP() << "kernel uevents cannot be received here (netlink refused)";
    }
    const fs::path image = dir / "disk.img";
    // truncate prints nothing, and shellOutput() gives the empty text for a failure too; the added
    // "ok" tells the two apart.
    ASSERT_FALSE(testing::shellOutput("truncate -s 16M " + image.string() + " && echo ok").empty());
    const int before = calls.quiet();
    loop = testing::shellOutput("losetup -f --show " + image.string());
    ASSERT_FALSE(loop.empty()) << "losetup could not attach " << image;
    EXPECT_TRUE(calls.waitForMore(before)) << "no call after attaching " << loop;
    // Looked at only after waitForMore() has waited for a call, so that the id is that of the
    // thread which ran the handler.
    EXPECT_NE(calls.thread(), std::this_thread::get_id());

    const int attached = calls.quiet();
    ASSERT_FALSE(testing::shellOutput("losetup -d " + loop + " && echo ok").empty());
    loop.clear();
    EXPECT_TRUE(calls.waitForMore(attached)) << "no call after detaching";
    monitor.stop();
}

TEST_F(MonitorOnTheKernel, MountingAndUnmountingCallsTheHandler) {
    Calls calls;
    // The mount table only: a tmpfs has no block device, so no kernel event.
    VellDiskArbitrationMonitor monitor(queue, calls.handler(), {.kernelEvents = false});
    monitor.start();
    ASSERT_TRUE(monitor.isStarted());
    const std::string target = (dir / "mnt").string();
    int before = calls.quiet();
    ASSERT_EQ(::mount("korvane-test", target.c_str(), "tmpfs", 0, "size=1m"), 0)
        << "mount failed: " << std::strerror(errno);
    EXPECT_TRUE(calls.waitForMore(before)) << "no call after mounting";
    // Counted afresh, because one mount may lead to several calls and a late one must not pass for
    // the unmount's.
    before = calls.quiet();
    ASSERT_EQ(::umount(target.c_str()), 0);
    EXPECT_TRUE(calls.waitForMore(before)) << "no call after unmounting";
    monitor.stop();
}

TEST_F(MonitorOnTheKernel, MountingAFileSystemOnALoopDeviceCallsTheHandler) {
    if (!haveTool("mkfs.ext4")) {
        GTEST_SKIP() << "needs mkfs.ext4 (e2fsprogs)";
    }
    const fs::path image = dir / "fs.img";
    ASSERT_FALSE(testing::shellOutput("truncate -s 16M " + image.string() + " && mkfs.ext4 -q -F " +
                                      image.string() + " && echo ok")
                     .empty());
    loop = testing::shellOutput("losetup -f --show " + image.string());
    ASSERT_FALSE(loop.empty());
    // The device is formatted and attached before the monitor exists, so the mount and the unmount
    // are the changes left to report.
    Calls calls;
    // Default options here, where the two tests above narrow the sources to one kind.
    VellDiskArbitrationMonitor monitor(queue, calls.handler());
    monitor.start();
    ASSERT_TRUE(monitor.isStarted());
    const std::string target = (dir / "mnt").string();
    int before = calls.quiet();
    ASSERT_EQ(::mount(loop.c_str(), target.c_str(), "ext4", 0, nullptr), 0)
        << "mount failed: " << std::strerror(errno);
    EXPECT_TRUE(calls.waitForMore(before)) << "no call after mounting " << loop;
    before = calls.quiet();
    ASSERT_EQ(::umount(target.c_str()), 0);
    EXPECT_TRUE(calls.waitForMore(before)) << "no call after unmounting";
    monitor.stop();
}

TEST_F(MonitorOnTheKernel, NoCallsReachTheQueueAfterStop) {
    Calls calls;
    VellDiskArbitrationMonitor monitor(queue, calls.handler(), {.kernelEvents = false});
    monitor.start();
    ASSERT_TRUE(monitor.isStarted());
    monitor.stop();
    // Work posted to the queue before stop() may still run after it; quiet() lets it finish before
    // the count is taken.
    const int before = calls.quiet();
    const std::string target = (dir / "mnt").string();
    ASSERT_EQ(::mount("korvane-test", target.c_str(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_EQ(::umount(target.c_str()), 0);
    // quiet() gives a stray call at least 300 ms to show itself. waitForMore() would spend its
    // full ten seconds each time the test passes.
    EXPECT_EQ(calls.quiet(), before);
}

}  // namespace
}  // namespace korvane
