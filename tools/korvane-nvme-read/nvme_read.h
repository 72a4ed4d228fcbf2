// The whole of korvane-nvme-read except main(): it takes one controller name,
// makes sure /dev/<name> is that NVMe controller's character device, issues
// two read-only admin commands and writes their results in the format of
// platform/linux/nvme_read_format.h. Given a disk name (sdX) instead, it makes
// sure /dev/<name> is a whole disk on an ATA port (never behind USB), asks its
// power mode and, unless it is in standby, sends the four read-only health
// commands (platform/linux/ata_read_format.h). With the option --logs before
// the name it also reads the self-test and error logs (read-only too). The device and sysfs roots
// are parameters so tests can point them at a fake tree; the installed program passes the fixed
// "/dev" and "/sys" and nothing else.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <linux/nvme_ioctl.h>

#include "platform/linux/ata_read_format.h"
#include "platform/linux/nvme_read_format.h"

namespace korvane::nvmeread {

struct Roots {
    std::string dev;  // "/dev"
    std::string sys;  // "/sys"
};

// Why a device number is not the controller `name`: empty when it is the
// character device of the kernel's nvme class named exactly `name`, according
// to <sys>/dev/char/<major>:<minor>.
std::string checkControllerDevice(dev_t device, const std::string& sysRoot, std::string_view name);

struct OpenedController {
    int fd = -1;          // open read-only when >= 0; the caller closes it
    int openError = 0;    // errno of a failed open: reported as data
    std::string refusal;  // why the node is refused: reported on stderr, exit 2
};

// Looks at <dev>/<name> without following links and without opening anything
// that is not the controller (opening another driver's device can have side
// effects), then opens it read-only and checks that the opened file is the
// node that was examined.
OpenedController openController(const Roots& roots, std::string_view name);

// Sends one admin command; the real one is an NVME_IOCTL_ADMIN_CMD ioctl.
using AdminSubmit = std::function<CommandStatus(int fd, nvme_admin_cmd& command)>;
CommandStatus submitAdminIoctl(int fd, nvme_admin_cmd& command);

// Get Log Page 02h and Identify CNS 01h on the open controller, as the
// answer text; with logs also Get Log Page 06h (where OACS bit 4 says the
// controller has it) and 01h (ELPE + 1 entries, capped).
std::string readController(int fd, const AdminSubmit& submit, bool logs = false);

// Why a device number is not the whole disk `name` on an ATA port: empty when
// the link <sys>/dev/block/<major>:<minor> ends in block/<name> and passes an
// ataN port and no usbN bus. The link is read, never followed.
std::string checkAtaDiskDevice(dev_t device, const std::string& sysRoot, std::string_view name);

// As openController, for <dev>/<name> of a whole ATA disk (a block device).
OpenedController openAtaDisk(const Roots& roots, std::string_view name);

// Sends ATA pass-through on an open disk; the real one is SG_IO.
using AtaDeviceFor = std::function<std::unique_ptr<ata::ScsiDevice>(int fd)>;

// CHECK POWER MODE and, unless the disk is in standby, the four read-only
// commands (with logs also the log pages the disk keeps), as the answer text.
std::string readAtaDisk(ata::ScsiDevice& device, bool logs = false);

// Device Self-test (14h) with the code on the open controller, for all
// namespaces, as the answer text of korvane-nvme-selftest.
std::string startSelfTest(int fd, const AdminSubmit& submit, std::uint8_t code);

// korvane-nvme-selftest: exactly "short", "extended" or "abort" and a
// controller name, with the same checks of the node as the reader.
int runSelfTest(int argc, const char* const* argv, const Roots& roots, const AdminSubmit& submit,
                int outFd, int errFd);

// The program: arguments checked, answer or refusal written to outFd / errFd.
// Returns the exit status. ataDevice empty: SG_IO.
int run(int argc, const char* const* argv, const Roots& roots, const AdminSubmit& submit, int outFd,
        int errFd, const AtaDeviceFor& ataDevice = {});

}  // namespace korvane::nvmeread
