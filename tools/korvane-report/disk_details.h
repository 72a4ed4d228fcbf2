// What the JSON document tells about a disk beyond its disk record: why its
// SMART data is absent and the kernel device of each volume. Both are known
// only while the probe runs, so the command runs the probe itself and keeps
// them beside the records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "probe/disk_provider.h"
#include "probe/probe_platform.h"
#include "probe/raw_records.h"

namespace korvane::cli {

struct SmartAbsence {
    enum class Reason {
        notNVMe,                    // no NVMe SMART interface: SATA, USB, virtio, ...
        administratorRightsNeeded,  // the controller refused this process (EACCES, EPERM)
        readFailed,                 // any other failure of the read
        ataAsleep,                  // an ATA disk in standby, not woken, with nothing cached
        ataReadFailed,              // an ATA source answered without SMART data
    };
    Reason reason = Reason::notNVMe;
    // The probe's message, for example "SMARTReadData failed (0x00004002)",
    // and its code; nothing for notNVMe.
    std::optional<std::string> message;
    std::optional<std::uint32_t> code;

    bool operator==(const SmartAbsence&) const = default;
};

// "notNVMe", "administratorRightsNeeded", "readFailed", "ataAsleep", "ataReadFailed".
const char* reasonName(SmartAbsence::Reason reason);

// Why the disk made from raw has no SMART data (call only when it has none of
// either kind).
SmartAbsence smartAbsenceOf(const VellRawDiskSnapshot& raw);

struct DiskDetails {
    std::optional<SmartAbsence> smartAbsence;  // set exactly when the disk has no SMART data
    // Mount point -> kernel name of the mounted device (sda1, dm-0, nvme0n1p2).
    std::map<std::string, std::string, std::less<>> volumeDevices;

    bool operator==(const DiskDetails&) const = default;
};

// By disk id. A disk without an entry gets null details in the document.
using DiskDetailsMap = std::map<std::string, DiskDetails, std::less<>>;

struct ProbedDisks {
    std::vector<PhysicalDisk> disks;  // as the disk provider gives them, sorted
    DiskDetailsMap details;
    // Why the probe failed as a whole; then there are no disks to report.
    std::optional<std::string> failure;
};

// Runs the physical disk probe over the platform once, keeping the details.
// No exception leaves it: a probe that throws is a failure.
ProbedDisks probeWithDetails(const ProbePlatform& platform,
                             const DriveKnowledgeLookup& knowledge = {});

}  // namespace korvane::cli
