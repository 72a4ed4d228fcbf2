#include "platform/linux/vell_disk_arbitration_monitor.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

namespace korvane {

namespace {

// md tells the change of these by POLLPRI (sysfs_notify); a member's own
// state file does too, but a failure always changes degraded.
constexpr const char* kArrayAttributes[] = {"degraded", "sync_action"};
// Far more arrays than a machine has; the bound keeps poll's set small.
constexpr std::size_t kMaxArrays = 256;

bool isArrayName(std::string_view name) {
    return name.size() > 2 && name.starts_with("md") &&
           std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A sysfs attribute signals again only after it has been read since its last
// change: reads it from the start. False when it can no longer be read (the
// array went away).
bool rearm(int fd) {
    char buffer[64];
    return ::lseek(fd, 0, SEEK_SET) == 0 && ::read(fd, buffer, sizeof buffer) >= 0;
}

// /proc/mdstat signals again once it has been read through since the change.
void readThrough(int fd) {
    char buffer[4096];
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return;
    }
    for (int reads = 0; reads < 1024 && ::read(fd, buffer, sizeof buffer) > 0; ++reads) {
    }
}

}  // namespace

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
    if (!sources_.mdstat.empty()) {
        // Missing while the md driver is not loaded.
        mdstatFd_ = ::open(sources_.mdstat.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (mdstatFd_ >= 0) {
            readThrough(mdstatFd_);
        }
    }
    findArrays();
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    const bool anySource =
        kernelMonitor_ != nullptr || mountFd_ >= 0 || mdstatFd_ >= 0 || !arrayAttributes_.empty();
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
    if (mdstatFd_ >= 0) {
        ::close(mdstatFd_);
        mdstatFd_ = -1;
    }
    closeArrays();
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

void VellDiskArbitrationMonitor::findArrays() {
    if (sources_.sysfs.empty()) {
        return;
    }
    const std::filesystem::path block = std::filesystem::path(sources_.sysfs) / "block";
    std::vector<std::string> wanted;
    std::error_code error;
    for (std::filesystem::directory_iterator it(block, error), end;
         !error && it != end && wanted.size() < kMaxArrays * std::size(kArrayAttributes);
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isArrayName(name)) {
            for (const char* attribute : kArrayAttributes) {
                wanted.push_back((block / name / "md" / attribute).string());
            }
        }
    }
    std::vector<ArrayAttribute> kept;
    for (ArrayAttribute& open : arrayAttributes_) {
        if (std::find(wanted.begin(), wanted.end(), open.path) != wanted.end()) {
            kept.push_back(std::move(open));
        } else {
            ::close(open.fd);
        }
    }
    for (const std::string& path : wanted) {
        const bool held = std::any_of(kept.begin(), kept.end(), [&](const ArrayAttribute& open) {
            return open.path == path;
        });
        if (held) {
            continue;
        }
        // A stopped array keeps its folder for a moment without md/.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 && rearm(fd)) {
            kept.push_back({path, fd});
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    arrayAttributes_ = std::move(kept);
    watchedArrayAttributes_.store(arrayAttributes_.size());
}

void VellDiskArbitrationMonitor::closeArrays() {
    for (const ArrayAttribute& open : arrayAttributes_) {
        ::close(open.fd);
    }
    arrayAttributes_.clear();
    watchedArrayAttributes_.store(0);
}

void VellDiskArbitrationMonitor::watch() {
    // stop, block events, mount table, mdstat, then the arrays' attributes.
    constexpr std::size_t kFirstArray = 4;
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign({
            {stopFd_, POLLIN, 0},
            {kernelMonitor_ != nullptr ? udev_monitor_get_fd(kernelMonitor_) : -1, POLLIN, 0},
            // The mount table is always readable; a change shows as POLLPRI
            // (and POLLERR), so only that is asked for; so with mdstat and the
            // arrays' attributes.
            {mountFd_, POLLPRI, 0},
            {mdstatFd_, POLLPRI, 0},
        });
        for (const ArrayAttribute& open : arrayAttributes_) {
            fds.push_back({open.fd, POLLPRI, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        bool blockEvent = false;
        if ((fds[1].revents & POLLIN) != 0) {
            // One message per wake-up; poll() reports the rest straight away.
            errno = 0;
            if (udev_device* device = udev_monitor_receive_device(kernelMonitor_)) {
                udev_device_unref(device);
                deliver();
                blockEvent = true;
            } else if (errno == ENOBUFS) {
                // The kernel dropped events for a full socket: which ones is
                // unknown, but the store rereads everything anyway.
                deliver();
                blockEvent = true;
            }
        } else if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // The socket broke; keep watching the rest.
            udev_monitor_unref(kernelMonitor_);
            kernelMonitor_ = nullptr;
        }
        if ((fds[2].revents & (POLLPRI | POLLERR)) != 0) {
            deliver();
        } else if ((fds[2].revents & POLLNVAL) != 0) {
            ::close(mountFd_);
            mountFd_ = -1;
        }
        bool mdEvent = false;
        if ((fds[3].revents & (POLLPRI | POLLERR)) != 0) {
            readThrough(mdstatFd_);
            mdEvent = true;
        } else if ((fds[3].revents & POLLNVAL) != 0) {
            ::close(mdstatFd_);
            mdstatFd_ = -1;
        }
        bool arrayGone = false;
        for (std::size_t i = kFirstArray; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLPRI | POLLERR | POLLNVAL)) == 0) {
                continue;
            }
            mdEvent = true;
            if (!rearm(fds[i].fd)) {
                arrayGone = true;  // signals for ever until closed
            }
        }
        // One call for what md said at once (mdstat and an attribute often
        // tell the same change).
        if (mdEvent) {
            deliver();
        }
        // An array that appears or goes away comes with block and md events.
        if (blockEvent || mdEvent) {
            if (arrayGone) {
                closeArrays();
            }
            findArrays();
        }
        if (kernelMonitor_ == nullptr && mountFd_ < 0 && mdstatFd_ < 0 &&
            arrayAttributes_.empty()) {
            return;
        }
    }
}

}  // namespace korvane
