// Runs the live Linux probe once and prints the SMART record of every
// SMART-capable disk as "key=value" lines, for scripts/vm-check-nvme-helper
// to compare: read directly as root, through the reader as an ordinary user,
// and what nvme-cli reports.
//
//   nvme_helper_vm_probe probe                  the probe as the application runs it
//   nvme_helper_vm_probe probe READER [ARG...]  the same with another launcher
//                                               (a setuid copy of the reader)
//   nvme_helper_vm_probe raw NAME [READER...]   the reader's answer for one controller
//                                               (through pkexec when READER is left out)
//   nvme_helper_vm_probe as UID PROGRAM ARG...  PROGRAM as that ordinary user (the VM's
//                                               busybox cannot switch users by number)
#include <grp.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/linux/nvme_helper_client.h"

namespace {

using korvane::NVMeHelperOptions;

void printCounter(const char* name, std::uint64_t lo, std::uint64_t hi) {
    std::printf("%s=%" PRIu64 ":%" PRIu64 "\n", name, hi, lo);
}

void printSmart(const korvane::VellRawDiskSnapshot& disk) {
    const auto& s = *disk.nvmeSmart;
    std::printf("disk=%s\n", disk.bsdName.c_str());
    std::printf("ok=%d\n", s.ok ? 1 : 0);
    std::printf("errorMessage=%s\n", s.errorMessage.value_or("").c_str());
    std::printf("criticalWarning=%u\n", s.criticalWarning);
    std::printf("temperatureKelvin=%u\n", s.temperatureKelvin);
    std::printf("availableSpare=%u\n", s.availableSpare);
    std::printf("availableSpareThreshold=%u\n", s.availableSpareThreshold);
    std::printf("percentageUsed=%u\n", s.percentageUsed);
    printCounter("dataUnitsRead", s.dataUnitsReadLo, s.dataUnitsReadHi);
    printCounter("dataUnitsWritten", s.dataUnitsWrittenLo, s.dataUnitsWrittenHi);
    printCounter("hostReadCommands", s.hostReadCommandsLo, s.hostReadCommandsHi);
    printCounter("hostWriteCommands", s.hostWriteCommandsLo, s.hostWriteCommandsHi);
    printCounter("controllerBusyTime", s.controllerBusyTimeLo, s.controllerBusyTimeHi);
    printCounter("powerCycles", s.powerCyclesLo, s.powerCyclesHi);
    printCounter("powerOnHours", s.powerOnHoursLo, s.powerOnHoursHi);
    printCounter("unsafeShutdowns", s.unsafeShutdownsLo, s.unsafeShutdownsHi);
    printCounter("mediaErrors", s.mediaErrorsLo, s.mediaErrorsHi);
    printCounter("errorLogEntries", s.errorLogEntriesLo, s.errorLogEntriesHi);
    std::printf("warningCompositeTempTime=%u\n", s.warningCompositeTempTime);
    std::printf("criticalCompositeTempTime=%u\n", s.criticalCompositeTempTime);
    if (s.identify) {
        const auto& id = *s.identify;
        std::printf("identify.pciVendorID=%u\n", id.pciVendorID);
        std::printf("identify.modelNumber=%s\n", id.modelNumber.c_str());
        std::printf("identify.serialNumber=%s\n", id.serialNumber.c_str());
        std::printf("identify.firmwareRevision=%s\n", id.firmwareRevision.c_str());
        std::printf("identify.supportsTRIM=%d\n", id.supportsTRIM ? 1 : 0);
        std::printf("identify.supportsVolatileWriteCache=%d\n",
                    id.supportsVolatileWriteCache ? 1 : 0);
        std::printf("identify.supportsFormatNVM=%d\n", id.supportsFormatNVM ? 1 : 0);
        std::printf("identify.numberOfNamespaces=%u\n", id.numberOfNamespaces);
    } else {
        std::printf("identify=none\n");
    }
}

NVMeHelperOptions launcherFrom(int argc, char** argv, int first) {
    NVMeHelperOptions options;
    if (first < argc) {
        options.launcher.assign(argv + first, argv + argc);
    }
    return options;
}

int probe(int argc, char** argv) {
    // The application's own options; only the launcher may differ.
    korvane::LinuxPlatformOptions options;
    if (argc > 2) {
        options.nvmeHelper = launcherFrom(argc, argv, 2);
    }
    int disks = 0;
    for (const auto& disk :
         korvane::makeLinuxProbe(options)().value_or(std::vector<korvane::VellRawDiskSnapshot>{})) {
        if (disk.nvmeSmart) {
            printSmart(disk);
            ++disks;
        }
    }
    return disks > 0 ? 0 : 1;
}

int raw(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const auto result = korvane::readViaHelper(argv[2], launcherFrom(argc, argv, 3));
    if (!result.ok()) {
        std::printf("failure=%d %s\n", static_cast<int>(result.failure), result.detail.c_str());
        return 1;
    }
    std::string hex;
    korvane::nvmeread::appendHex(hex, result.answer->smartLog);
    std::printf("openStatus=%u\nsmartStatus=%u\nsmartLog=%s\n",
                korvane::platformStatusCode(result.answer->open),
                korvane::platformStatusCode(result.answer->smartStatus), hex.c_str());
    return 0;
}

int runAs(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    const auto uid = static_cast<uid_t>(std::stoul(argv[2]));
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 ||
        ::geteuid() != uid || ::getegid() != uid) {
        std::perror("as");
        return 2;
    }
    ::execv(argv[3], argv + 3);
    std::perror(argv[3]);
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "probe") {
        return probe(argc, argv);
    }
    if (mode == "raw") {
        return raw(argc, argv);
    }
    if (mode == "as") {
        return runAs(argc, argv);
    }
    std::fprintf(stderr,
                 "usage: nvme_helper_vm_probe probe [READER...] | raw NAME [READER...] | as UID "
                 "PROGRAM...\n");
    return 2;
}
