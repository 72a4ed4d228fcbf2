// Hand-made disks for the report tests, each showing one kind of disk, with
// its verdict and temperature worked out as the store publishes it (against
// 60 °C); a test that changes a disk assesses it again.
#pragma once

#include "model/disk_records.h"
#include "model/health.h"

namespace korvane::testing {

// A built-in NVMe disk with SMART data, two volumes and ordinary counters.
inline PhysicalDisk sampleNVMeDisk() {
    PhysicalDisk disk;
    disk.id = "nvme0n1";
    disk.bsdName = "nvme0n1";
    disk.model = "Example SSD 1TB";
    disk.sizeBytes = 1'000'204'886'016;
    disk.firmwareRevision = "3B2QGXA7";
    disk.serialNumber = "  S5H9NS0N123456X  ";
    disk.mediumType = "Solid State";
    disk.interconnect = DiskInterconnect::pcieInternal();
    disk.location = DiskLocation::internal;
    disk.nvmeRevision = "1.4";
    disk.mountedVolumes = {
        MountedVolume{"/", "/", "/", "ext4", "nvme0n1p2", 500'000'000'000, 200'000'000'000, true},
        MountedVolume{"/boot/efi", "efi", "/boot/efi", "vfat", "nvme0n1p1", 536'870'912,
                      500'000'000, false},
    };
    NVMeSmartSnapshot smart;
    smart.temperatureKelvin = 318;
    smart.availableSpare = 100;
    smart.availableSpareThreshold = 10;
    smart.percentageUsed = 3;
    smart.dataUnitsReadLo = 12'345'678;
    smart.dataUnitsWrittenLo = 23'456'789;
    smart.hostReadCommandsLo = 987'654'321;
    smart.hostWriteCommandsLo = 876'543'210;
    smart.controllerBusyTimeLo = 1'234;
    smart.powerCyclesLo = 1'520;
    smart.powerOnHoursLo = 8'760;
    smart.unsafeShutdownsLo = 42;
    smart.errorLogEntriesLo = 7;
    smart.supportsTRIM = true;
    smart.supportsVolatileWriteCache = true;
    smart.supportsFormatNVM = true;
    disk.smart = smart;
    assessDisk(disk, 60);
    return disk;
}

// A USB stick: no SMART data, no NVMe revision, no medium type.
inline PhysicalDisk sampleUSBDisk() {
    PhysicalDisk disk;
    disk.id = "sda";
    disk.bsdName = "sda";
    disk.model = "SanDisk Ultra";
    disk.vendor = "SanDisk";
    disk.sizeBytes = 32'017'047'552;
    disk.firmwareRevision = "1.00";
    disk.serialNumber = "4C530001230101117460";
    disk.interconnect = DiskInterconnect::usb();
    disk.location = DiskLocation::external;
    disk.mountedVolumes = {
        MountedVolume{"/media/stick", "STICK", "/media/stick", "vfat", "sda1", 32'000'000'000,
                      31'000'000'000, false},
    };
    assessDisk(disk, 60);
    return disk;
}

}  // namespace korvane::testing
