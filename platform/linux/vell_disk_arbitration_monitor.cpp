#include "platform/linux/vell_disk_arbitration_monitor.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace korvane {

VellDiskArbitrationMonitor::VellDiskArbitrationMonitor(std::shared_ptr<SerialQueue> queue,
                                                       std::function<void()> onChange)
    : VellDiskArbitrationMonitor(std::move(queue), std::move(onChange), Sources{}) {}

VellDiskArbitrationMonitor::VellDiskArbitrationMonitor(std::shared_ptr<SerialQueue> queue,
                                                       std::function<void()> onChange,
                                                       Sources sources)
    : queue_(std::move(queue)), onChange_(std::move(onChange)), sources_(std::move(sources)) {}

VellDiskArbitrationMonitor::~VellDiskArbitrationMonitor() {
    stop();
}

DiskEventMonitorFactory VellDiskArbitrationMonitor::factory() {
    return [](std::shared_ptr<SerialQueue> queue,
              std::function<void()> onChange) -> std::unique_ptr<DiskEventMonitor> {
        return std::make_unique<VellDiskArbitrationMonitor>(std::move(queue), std::move(onChange));
    };
}

void VellDiskArbitrationMonitor::start() {
    if (started_) {
        return;
    }
    if (sources_.kernelEvents) {
        udev_ = udev_new();
        if (udev_ != nullptr) {
            // "kernel" reads uevents as the kernel sends them, so this works in
            // containers and rescue systems without systemd-udevd.
            kernelMonitor_ = udev_monitor_new_from_netlink(udev_, "kernel");
            if (kernelMonitor_ != nullptr && (udev_monitor_filter_add_match_subsystem_devtype(
                                                  kernelMonitor_, "block", nullptr) < 0 ||
                                              udev_monitor_enable_receiving(kernelMonitor_) < 0)) {
                udev_monitor_unref(kernelMonitor_);
                kernelMonitor_ = nullptr;
            }
        }
    }
    if (!sources_.mountTable.empty()) {
        mountFd_ = ::open(sources_.mountTable.c_str(), O_RDONLY | O_CLOEXEC);
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    const bool anySource = kernelMonitor_ != nullptr || mountFd_ >= 0;
    if (anySource && stopFd_ >= 0) {
        live_ = std::make_shared<std::atomic<bool>>(true);
        try {
            thread_ = std::thread([this] { watch(); });
            started_ = true;
            return;
        } catch (const std::system_error&) {
            live_.reset();
        }
    }
    // Nothing to watch with: release what was opened and stay idle.
    started_ = true;
    stop();
}

void VellDiskArbitrationMonitor::stop() {
    if (!started_) {
        return;
    }
    if (live_) {
        live_->store(false);
    }
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // An eventfd write of 1 cannot block or fail short here.
        [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    live_.reset();
    if (kernelMonitor_ != nullptr) {
        udev_monitor_unref(kernelMonitor_);
        kernelMonitor_ = nullptr;
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
        udev_ = nullptr;
    }
    if (mountFd_ >= 0) {
        ::close(mountFd_);
        mountFd_ = -1;
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
    started_ = false;
}

void VellDiskArbitrationMonitor::deliver() {
    queue_->post([live = live_, onChange = onChange_] {
        if (live->load() && onChange) {
            onChange();
        }
    });
}

void VellDiskArbitrationMonitor::watch() {
    pollfd fds[3] = {
        {stopFd_, POLLIN, 0},
        {kernelMonitor_ != nullptr ? udev_monitor_get_fd(kernelMonitor_) : -1, POLLIN, 0},
        // The mount table is always readable; a change shows as POLLPRI (and
        // POLLERR), so only that is asked for.
        {mountFd_, POLLPRI, 0},
    };
    for (;;) {
        const int ready = ::poll(fds, 3, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // One message per wake-up; poll() reports the rest straight away.
            errno = 0;
            if (udev_device* device = udev_monitor_receive_device(kernelMonitor_)) {
                udev_device_unref(device);
                deliver();
            } else if (errno == ENOBUFS) {
                // The kernel dropped events for a full socket: which ones is
                // unknown, but the store rereads everything anyway.
                deliver();
            }
        } else if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            fds[1].fd = -1;  // the socket broke; keep watching the mount table
        }
        if ((fds[2].revents & (POLLPRI | POLLERR)) != 0) {
            deliver();
        } else if ((fds[2].revents & POLLNVAL) != 0) {
            fds[2].fd = -1;
        }
        if (fds[1].fd < 0 && fds[2].fd < 0) {
            return;
        }
    }
}

}  // namespace korvane
