// The whole probe over fake Linux machines: the sysfs trees of
// tests/fixtures/sysfs with a mount table, labels and a scripted NVMe
// controller. What the kernel of the test VM showed is what the probe must
// report; nothing is left open afterwards.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <map>
#include <string>

#include "platform/linux/nvme_admin.h"
#include "probe/physical_disk_probe.h"
#include "tests/linux/linux_machine.h"

namespace korvane::testing {
namespace {

using linux_platform::NVMeAdminResult;

// /proc/self/mountinfo of the test VM (sample run of its sysfs survey).
constexpr const char* kQemuMountInfo =
    "1 1 0:2 / / rw - rootfs rootfs rw,size=480716k,nr_inodes=120179,inode64\n"
    "22 1 0:20 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "23 1 0:21 / /sys rw,nosuid,nodev,noexec,relatime - sysfs sysfs rw\n"
    "24 1 0:5 / /dev rw,nosuid,relatime - devtmpfs devtmpfs rw,size=480716k,mode=755\n"
    "27 1 0:24 / /run rw,nosuid,nodev,relatime - tmpfs tmpfs rw,mode=755,inode64\n"
    "30 1 259:1 / /mnt/nvme rw,relatime - ext4 /dev/nvme0n1p1 rw\n"
    "31 1 8:17 / /mnt/usb rw,relatime - vfat /dev/sdb1 rw,fmask=0022,dmask=0022,codepage=437\n";

// Sets only the two payloads. The open error and the command results keep their values, so a test
// can still script a failure after this call.
void scriptQemuController(FakeController& controller) {
    controller.smartLog = fixtureBytes("qemu-7.2-smart-log.bin");
    controller.identifyData = fixtureBytes("qemu-7.2-id-ctrl.bin");
}

TEST(LinuxProbe, QemuVMShowsItsThreeDisksAsTheKernelDoes) {
    LinuxMachine machine;
    machine.tree.load("qemu-vm");
    machine.mountInfo = kQemuMountInfo;
    machine.labels = {{"nvme0n1p1", "NVME_EXT4"}, {"sdb1", "USB_VFAT"}};
    machine.spaces["/mnt/nvme"] = {150000000, 140000000};
    machine.spaces["/mnt/usb"] = {66000000, 65000000};
    scriptQemuController(machine.controller("nvme0"));

    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 3u);

    const VellRawDiskSnapshot* nvme = findDisk(disks, "nvme0n1");
    ASSERT_NE(nvme, nullptr);
    EXPECT_EQ(nvme->productName, "QEMU NVMe Ctrl");
    EXPECT_EQ(nvme->vendorName, "");
    EXPECT_EQ(nvme->serialNumber, "VMNVME0001");
    EXPECT_EQ(nvme->firmwareRevision, "7.2.22");
    EXPECT_EQ(nvme->mediumType, "Solid State");
    EXPECT_EQ(nvme->interconnect, "PCI-Express");
    EXPECT_EQ(nvme->location, "Internal");
    EXPECT_FALSE(nvme->isThunderboltOrUSB4);
    EXPECT_EQ(nvme->sizeBytes, 268435456u);
    EXPECT_TRUE(nvme->nvmeSmartCapable);
    ASSERT_EQ(nvme->mountedVolumes.size(), 1u);
    EXPECT_EQ(nvme->mountedVolumes[0],
              (VellRawVolumeSnapshot{"NVME_EXT4", "/mnt/nvme", "ext4", "nvme0n1p1", 150000000,
                                     140000000, false}));
    // The SMART record from the real log and identify data of QEMU 7.2.
    ASSERT_TRUE(nvme->nvmeSmart.has_value());
    EXPECT_TRUE(nvme->nvmeSmart->ok);
    EXPECT_EQ(nvme->nvmeSmart->temperatureKelvin, 323);
    EXPECT_EQ(nvme->nvmeSmart->dataUnitsReadLo, 7u);
    EXPECT_EQ(nvme->nvmeSmart->dataUnitsWrittenLo, 1u);
    ASSERT_TRUE(nvme->nvmeSmart->identify.has_value());
    EXPECT_EQ(nvme->nvmeSmart->identify->pciVendorID, 0x1B36);
    EXPECT_EQ(nvme->nvmeSmart->identify->modelNumber, "QEMU NVMe Ctrl");
    EXPECT_EQ(nvme->nvmeSmart->identify->serialNumber, "VMNVME0001");
    EXPECT_EQ(nvme->nvmeSmart->identify->numberOfNamespaces, 256u);
    // sysfs has no version: it comes from the identify data's VER field.
    EXPECT_EQ(nvme->nvmeRevision, std::optional<std::string>("1.4"));
    // One identify (for the revision, kept for the SMART record), the SMART
    // log and the error information log (ELPE 0: one entry; OACS 010Ah has
    // no self-test bit) went to the controller's node, checked against
    // the device number sysfs gives.
    const std::string node = (machine.tree.scratch() / "dev/nvme0").string();
    EXPECT_EQ(machine.transport->opened, (std::vector<std::string>{node, node}));
    EXPECT_EQ(machine.transport->expectedDevices,
              (std::vector<std::uint64_t>{makedev(246, 0), makedev(246, 0)}));
    ASSERT_EQ(machine.transport->sent.size(), 3u);
    EXPECT_EQ(machine.transport->sent[0].command,
              (linux_platform::NVMeAdminCommand{0x06, 0, 0x01, 0, 4096}));
    EXPECT_EQ(machine.transport->sent[1].command,
              (linux_platform::NVMeAdminCommand{0x02, 0xFFFFFFFF, 0x007F8002, 0, 512}));
    EXPECT_EQ(machine.transport->sent[2].command,
              (linux_platform::NVMeAdminCommand{0x02, 0xFFFFFFFF, 0x000F8001, 0, 64}));
    ASSERT_TRUE(nvme->nvmeSmart->logs.has_value());
    EXPECT_FALSE(nvme->nvmeSmart->logs->selfTests.has_value());
    ASSERT_TRUE(nvme->nvmeSmart->logs->errors.has_value());
    EXPECT_TRUE(nvme->nvmeSmart->logs->errors->entries.empty());

    const VellRawDiskSnapshot* sata = findDisk(disks, "sda");
    ASSERT_NE(sata, nullptr);
    EXPECT_EQ(sata->productName, "QEMU HARDDISK");
    EXPECT_EQ(sata->vendorName, "");           // libata's "ATA" names no maker
    EXPECT_EQ(sata->serialNumber, "QM00001");  // VPD page 80
    EXPECT_EQ(sata->firmwareRevision, "2.5+");
    EXPECT_EQ(sata->mediumType, "Rotational");
    EXPECT_EQ(sata->interconnect, "SATA");
    EXPECT_EQ(sata->location, "Internal");
    EXPECT_EQ(sata->sizeBytes, 67108864u);
    EXPECT_FALSE(sata->nvmeSmartCapable);
    EXPECT_FALSE(sata->nvmeSmart.has_value());
    EXPECT_TRUE(sata->mountedVolumes.empty());

    const VellRawDiskSnapshot* usb = findDisk(disks, "sdb");
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->productName, "QEMU HARDDISK");
    EXPECT_EQ(usb->vendorName, "QEMU");
    // No VPD page 80 and an unreadable wwid: the USB device's serial.
    EXPECT_EQ(usb->serialNumber, "1-0000:00:14.0-1");
    EXPECT_EQ(usb->interconnect, "USB");
    EXPECT_EQ(usb->location, "External");
    EXPECT_FALSE(usb->isThunderboltOrUSB4);
    ASSERT_EQ(usb->mountedVolumes.size(), 1u);
    EXPECT_EQ(usb->mountedVolumes[0].name, "USB_VFAT");
    EXPECT_EQ(usb->mountedVolumes[0].formatDescription, "vfat");
}

// The wwid of this disk ends in the same serial that its VPD page holds, so the expected value
// does not change. Only the removal of the page makes the probe take the other source.
TEST(LinuxProbe, SataSerialFallsBackToTheWWIDWithoutAVPDPage) {
    LinuxMachine machine;
    machine.tree.load("qemu-vm");
    // Older libata versions give no VPD page 80.
    std::filesystem::remove(
        machine.tree.root() /
        "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/vpd_pg80");
    // No mount table is set here, so the probe reads an empty file. Disks are listed from sysfs
    // alone and do not depend on being mounted.
    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_NE(findDisk(disks, "sda"), nullptr);
    EXPECT_EQ(findDisk(disks, "sda")->serialNumber, "QM00001");
}

TEST(LinuxProbe, SataModelAndFirmwareAreTheDrivesOwnWhereUdevHasThem) {
    // What the test VM's kernel and udev showed for a SATA disk of model
    // "Samsung SSD 870 EVO 1TB", firmware SVT02B6Q: libata cuts both, udev's
    // ID_MODEL_ENC has the 40 bytes of IDENTIFY, padding kept.
    std::string encoded = "Samsung\\x20SSD\\x20870\\x20EVO\\x201TB";
    for (int i = 0; i < 17; ++i) {
        encoded += "\\x20";
    }
    const struct {
        const char* what;
        linux_platform::UdevProperties sda;
        const char* product;
        const char* firmware;
    } cases[] = {
        {"ata_id's record",
         {{"ID_BUS", "ata"},
          {"ID_MODEL", "Samsung_SSD_870_EVO_1TB"},
          {"ID_MODEL_ENC", encoded},
          {"ID_REVISION", "SVT02B6Q"}},
         "Samsung SSD 870 EVO 1TB",
         "SVT02B6Q"},
        {"no udev database", {}, "Samsung SSD 870", "2B6Q"},
        {"a malformed encoding, no revision",
         {{"ID_MODEL_ENC", "Samsung\\x2"}, {"ID_MODEL", "Samsung_SSD_870_EVO_1TB"}},
         "Samsung SSD 870",
         "2B6Q"},
        {"an encoded model of blanks", {{"ID_MODEL_ENC", "\\x20\\x20"}}, "Samsung SSD 870", "2B6Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinuxMachine machine;
        machine.tree.load("qemu-vm");
        const std::filesystem::path scsi =
            machine.tree.root() / "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
        std::ofstream(scsi / "model", std::ios::trunc) << "Samsung SSD 870 \n";
        std::ofstream(scsi / "rev", std::ios::trunc) << "2B6Q\n";
        machine.udev["sda"] = c.sda;
        // The USB disk's vendor is its bridge's: its INQUIRY texts stay.
        machine.udev["sdb"] = {{"ID_MODEL_ENC", "Other\\x20Model"}, {"ID_REVISION", "9.99"}};
        const std::vector<VellRawDiskSnapshot> disks = machine.probe();
        const VellRawDiskSnapshot* sata = findDisk(disks, "sda");
        ASSERT_NE(sata, nullptr);
        EXPECT_EQ(sata->productName, c.product);
        EXPECT_EQ(sata->vendorName, "");
        EXPECT_EQ(sata->firmwareRevision, c.firmware);
        EXPECT_EQ(sata->serialNumber, "QM00001");
        const VellRawDiskSnapshot* usb = findDisk(disks, "sdb");
        ASSERT_NE(usb, nullptr);
        EXPECT_EQ(usb->productName, "QEMU HARDDISK");
        EXPECT_EQ(usb->vendorName, "QEMU");
        EXPECT_EQ(usb->firmwareRevision, "2.5+");
    }
}

TEST(LinuxProbe, SmartFailuresBecomeTheRecordsFailureData) {
    const struct {
        const char* what;
        // The errno that opening the node gives, with 0 for success. When it is not 0 there is no
        // controller to send a command to, so the two results that follow play no part and stay at
        // their defaults.
        int openError;
        NVMeAdminResult smart;
        NVMeAdminResult identify;
        // The text names the step that failed and the code follows as eight hex digits: EACCES is
        // 13, hence 0x0000000D, ENOENT is 2, and an NVMe status such as 0x4109 is printed
        // unchanged. A null pointer means that no message is expected.
        const char* message;
        // Depends on the log page alone. In the last case identify is rejected and the record is
        // still ok; in the one before, identify data is kept beside a failed log page.
        bool ok;
        bool identifyKept;  // and so the revision known
    } cases[] = {
        // An ordinary user cannot open /dev/nvme0 (crw------- root).
        {"no rights to open",
         EACCES,
         {},
         {},
         "IOCreatePlugInInterfaceForService failed (0x0000000D)",
         false,
         false},
        {"no controller node",
         ENOENT,
         {},
         {},
         "IOCreatePlugInInterfaceForService failed (0x00000002)",
         false,
         false},
        // Opened (a group with access), but the admin command needs CAP_SYS_ADMIN.
        {"command refused", 0, NVMeAdminResult::systemError(EACCES),
         NVMeAdminResult::systemError(EACCES), "SMARTReadData failed (0x0000000D)", false, false},
        // The controller rejects the log page but answers identify.
        {"nvme status", 0, NVMeAdminResult::nvmeStatus(0x4109), NVMeAdminResult::success(),
         "SMARTReadData failed (0x00004109)", false, true},
        {"identify fails", 0, NVMeAdminResult::success(), NVMeAdminResult::nvmeStatus(0x4002),
         nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinuxMachine machine;
        machine.tree.load("qemu-vm");
        FakeController& controller = machine.controller("nvme0");
        scriptQemuController(controller);
        // The failures are laid over a fully scripted controller. The payloads are still there, so
        // a probe that ignored a result code would report plausible data and fail the checks
        // below.
        controller.openError = c.openError;
        controller.smart = c.smart;
        controller.identify = c.identify;

        const std::vector<VellRawDiskSnapshot> disks = machine.probe();
        const VellRawDiskSnapshot* nvme = findDisk(disks, "nvme0n1");
        ASSERT_NE(nvme, nullptr);
        ASSERT_TRUE(nvme->nvmeSmart.has_value());
        EXPECT_EQ(nvme->nvmeSmart->ok, c.ok);
        // The null pointer is turned into nullopt by hand, because constructing a std::string from
        // it would be undefined behaviour.
        EXPECT_EQ(nvme->nvmeSmart->errorMessage,
                  c.message ? std::optional<std::string>(c.message) : std::nullopt);
        // The record's identify part and the revision come from the same identify answer, so they
        // are present or absent together.
        EXPECT_EQ(nvme->nvmeSmart->identify.has_value(), c.identifyKept);
        EXPECT_EQ(nvme->nvmeRevision.has_value(), c.identifyKept);
        // A failed record must hold zero, not the 323 K that the scripted log contains.
        if (!c.ok) {
            EXPECT_EQ(nvme->nvmeSmart->temperatureKelvin, 0);
        }
        // The other disks are not touched by the failure.
        EXPECT_EQ(disks.size(), 3u);
    }
}

// With NVMe multipath the visible block device belongs to the subsystem and not to one PCI
// controller. The interconnect, the location and the node for admin commands must therefore be
// found by going from the subsystem to a controller.
TEST(LinuxProbe, MultipathNamespaceReachesItsControllerThroughTheSubsystem) {
    LinuxMachine machine;
    machine.tree.load("nvme-multipath");
    machine.mountInfo = "30 1 259:2 / /mnt/nvme rw,relatime - ext4 /dev/nvme0n1p1 rw\n";
    scriptQemuController(machine.controller("nvme0"));

    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 1u);  // the hidden per-path disk nvme0c0n1 is no disk
    const VellRawDiskSnapshot& nvme = disks[0];
    EXPECT_EQ(nvme.bsdName, "nvme0n1");
    EXPECT_EQ(nvme.interconnect, "PCI-Express");
    EXPECT_EQ(nvme.location, "Internal");
    EXPECT_EQ(nvme.productName, "QEMU NVMe Ctrl");
    EXPECT_EQ(nvme.serialNumber, "VMNVME0001");
    ASSERT_TRUE(nvme.nvmeSmart.has_value());
    EXPECT_TRUE(nvme.nvmeSmart->ok);
    const std::string node = (machine.tree.scratch() / "dev/nvme0").string();
    // The same two opens as for a disk without multipath. The node is the controller nvme0;
    // neither the namespace nor the per-path disk is opened.
    EXPECT_EQ(machine.transport->opened, (std::vector<std::string>{node, node}));
    EXPECT_EQ(nvme.nvmeRevision, std::optional<std::string>("1.4"));
    ASSERT_EQ(nvme.mountedVolumes.size(), 1u);
    EXPECT_EQ(nvme.mountedVolumes[0].name, "nvme");  // no label: the last path component
}

TEST(LinuxProbe, ThunderboltTunnelledNVMeIsExternalAndEmptyReaderIsNoDisk) {
    LinuxMachine machine;
    machine.tree.load("thunderbolt-nvme");
    scriptQemuController(machine.controller("nvme0"));
    // Both controllers answer with the same QEMU identify data, yet the product names expected
    // below differ from it and from each other. They come from the sysfs tree, and the identify
    // data must not replace them.
    scriptQemuController(machine.controller("nvme1"));

    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 2u);  // the card reader without medium is left out
    const VellRawDiskSnapshot* internal = findDisk(disks, "nvme0n1");
    const VellRawDiskSnapshot* external = findDisk(disks, "nvme1n1");
    ASSERT_NE(internal, nullptr);
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(internal->location, "Internal");
    EXPECT_FALSE(internal->isThunderboltOrUSB4);
    EXPECT_EQ(internal->productName, "Samsung SSD 980 PRO 1TB");
    EXPECT_EQ(external->interconnect, "PCI-Express");
    // The tunnelled disk has the same interconnect as the built-in one, since a Thunderbolt tunnel
    // carries PCI Express. Only the location and the Thunderbolt flag tell the two apart.
    EXPECT_EQ(external->location, "External");
    EXPECT_TRUE(external->isThunderboltOrUSB4);
    EXPECT_EQ(external->productName, "WD_BLACK SN850X 2000GB");
    // 3907029168 sectors of 512 bytes are 2000398934016 bytes. The product needs 64 bits, which
    // the ull suffix guarantees.
    EXPECT_EQ(external->sizeBytes, 3907029168ull * 512);
    EXPECT_TRUE(external->nvmeSmartCapable);
    // The count above shows that something was left out; this shows that it was the reader.
    EXPECT_EQ(findDisk(disks, "sdc"), nullptr);
}

TEST(LinuxProbe, VirtioHostListsItsDiskWithTheRootVolumeAndNoVirtualDevices) {
    // This build machine: root on the whole virtio disk, loop and zram devices.
    LinuxMachine machine;
    machine.tree.load("virtio-host");
    machine.mountInfo =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "29 28 0:26 / /mnt/sandbox ro,nosuid - tmpfs tools_unavailable ro,size=4k\n"
        "45 28 7:1 / /snap/core/1 ro,nodev,relatime - squashfs /dev/loop1 ro\n";
    machine.spaces["/"] = {270000000000, 200000000000};
    // The snap mount is given a size just like the root, yet it must add neither a disk nor a
    // volume, because it sits on the loop device 7:1.
    machine.spaces["/snap/core/1"] = {209715200, 0};

    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 1u);
    const VellRawDiskSnapshot& vda = disks[0];
    EXPECT_EQ(vda.bsdName, "vda");
    EXPECT_EQ(vda.interconnect, "Virtio");
    EXPECT_EQ(vda.location, "Internal");
    EXPECT_EQ(vda.vendorName, "");  // sysfs says 0x1af4: an id, not a name
    EXPECT_EQ(vda.serialNumber, "overlayblk");
    EXPECT_EQ(vda.mediumType, "Rotational");
    EXPECT_EQ(vda.sizeBytes, 274877906944u);
    EXPECT_FALSE(vda.nvmeSmartCapable);
    EXPECT_FALSE(vda.nvmeSmart.has_value());
    ASSERT_EQ(vda.mountedVolumes.size(), 1u);
    // The file system lies directly on the disk, so the device name is vda itself and not a
    // partition. The root has neither a label nor a last path component, so its mount point "/"
    // serves as its name.
    EXPECT_EQ(vda.mountedVolumes[0],
              (VellRawVolumeSnapshot{"/", "/", "ext4", "vda", 270000000000, 200000000000, true}));
    EXPECT_TRUE(machine.transport->opened.empty());  // no NVMe, nothing opened
}

TEST(LinuxProbe, AFileSystemMountedMoreThanOnceIsOneVolume) {
    // One file system on vda, seen through bind mounts of folders and files
    // and a second mount of the device; btrfs subvolumes stay volumes of
    // their own, a bind mount of a folder in one does not.
    struct Case {
        const char* what;
        std::string mountInfo;
        std::vector<std::string> mountPoints;
    };
    const Case cases[] = {
        {"bind mounts of a folder and a file, the device mounted again",
         "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
         "40 28 254:0 /srv/data /mnt/data rw - ext4 /dev/vda rw\n"
         "41 28 254:0 / /mnt/again rw - ext4 /dev/vda rw\n"
         "42 28 254:0 /etc/hosts /run/sandbox/hosts rw - ext4 /dev/vda rw\n",
         {"/"}},
        {"the bind mount listed before the file system's own mount",
         "40 1 254:0 /srv/data /mnt/data rw - ext4 /dev/vda rw\n"
         "41 1 254:0 / /data rw - ext4 /dev/vda rw\n",
         {"/data"}},
        {"only a folder of it is mounted (a container's volume)",
         "40 1 254:0 /var/lib/volumes/x /data rw - ext4 /dev/vda rw\n",
         {"/data"}},
        {"only a file of it is mounted",
         "42 1 254:0 /etc/hosts /etc/hosts rw - ext4 /dev/vda rw\n",
         {}},
        {"btrfs subvolumes, and a folder of one bound elsewhere",
         "28 1 0:33 /@ / rw - btrfs /dev/vda rw,ssd,subvolid=256,subvol=/@\n"
         "29 28 0:33 /@home /home rw - btrfs /dev/vda rw,ssd,subvolid=257,subvol=/@home\n"
         "40 28 0:33 /@home/u/Music /srv/music rw - btrfs /dev/vda rw,ssd,subvolid=257,"
         "subvol=/@home\n",
         {"/", "/home"}},
    };
    for (const auto& c : cases) {
        LinuxMachine machine;
        machine.tree.load("virtio-host");
        machine.mountInfo = c.mountInfo;
        for (const char* file : {"/run/sandbox/hosts", "/etc/hosts"}) {
            machine.spaces[file] = {100, 40, false};
        }
        const std::vector<VellRawDiskSnapshot> disks = machine.probe();
        ASSERT_EQ(disks.size(), 1u) << c.what;
        std::vector<std::string> mountPoints;
        for (const VellRawVolumeSnapshot& volume : disks[0].mountedVolumes) {
            mountPoints.push_back(volume.mountPoint);
        }
        EXPECT_EQ(mountPoints, c.mountPoints) << c.what;
    }
}

TEST(LinuxProbe, AMountHiddenUnderAnotherKeepsNoSpaceOfTheOneOnTop) {
    // A sandbox's empty /home over the home volume (ProtectHome=yes), and a
    // private /tmp over a folder of the root: what statvfs reaches there is
    // the mount on top, so the volume below is listed without its space.
    LinuxMachine machine;
    machine.tree.load("laptop-luks-lvm");
    machine.mountInfo =
        "25 1 253:1 / / rw,relatime - ext4 /dev/mapper/vg-root rw\n"
        "26 25 0:45 /@home /home rw,relatime - btrfs /dev/mapper/vg-home rw,subvolid=257\n"
        "27 25 259:1 / /boot/efi rw,relatime - vfat /dev/nvme0n1p1 rw\n"
        "60 26 0:25 /systemd/inaccessible/dir /home ro - tmpfs tmpfs rw,mode=755\n"
        "61 25 253:1 /tmp/systemd-private-1/tmp /tmp rw - ext4 /dev/mapper/vg-root rw\n";
    machine.labels = {{"nvme0n1p1", "EFI"}, {"dm-2", "home"}};
    machine.spaces["/"] = {100, 40};
    machine.spaces["/home"] = {4096, 4096};  // the empty folder's tmpfs
    machine.spaces["/boot/efi"] = {10, 5};
    machine.spaces["/tmp"] = {100, 40};
    scriptQemuController(machine.controller("nvme0"));

    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 1u);
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> spaces;
    for (const VellRawVolumeSnapshot& volume : disks[0].mountedVolumes) {
        spaces[volume.mountPoint] = {volume.totalBytes, volume.availableBytes};
    }
    const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> expected = {
        {"/", {100, 40}}, {"/home", {0, 0}}, {"/boot/efi", {10, 5}}};
    EXPECT_EQ(spaces, expected);
}

TEST(LinuxProbe, EachVirtioDiskKeepsItsOwnSerial) {
    // A virtio disk's serial is its disk's attribute: padded, blank and
    // unreadable ones, with a partition's volume beside them.
    LinuxMachine machine;
    machine.tree.load("virtio-host");
    // apply() adds to the tree that is already loaded, so vda stays and four disks are expected.
    // vdb has a serial with blanks around it, vdc one of blanks only, and vdd a serial file that
    // cannot be read. Each has a size of 2048 sectors, or 1 MiB, since a disk without a size would
    // not be listed.
    machine.tree.apply(
        "device devices/pci0000:00/0000:00:03.0 subsystem=pci DRIVER=virtio-pci class=0x018000\n"
        "device devices/pci0000:00/0000:00:03.0/virtio2 subsystem=virtio DRIVER=virtio_blk\n"
        "block vdb devices/pci0000:00/0000:00:03.0/virtio2/block/vdb device=../../../virtio2 "
        "dev=254:16 size=2048 serial=\"  data-disk  \" queue/rotational=0\n"
        "part vdb1 devices/pci0000:00/0000:00:03.0/virtio2/block/vdb/vdb1 dev=254:17 "
        "partition=1 start=2048 size=1024\n"
        "device devices/pci0000:00/0000:00:04.0 subsystem=pci DRIVER=virtio-pci class=0x018000\n"
        "device devices/pci0000:00/0000:00:04.0/virtio3 subsystem=virtio DRIVER=virtio_blk\n"
        "block vdc devices/pci0000:00/0000:00:04.0/virtio3/block/vdc device=../../../virtio3 "
        "dev=254:32 size=2048 serial=\"   \" queue/rotational=0\n"
        "device devices/pci0000:00/0000:00:05.0 subsystem=pci DRIVER=virtio-pci class=0x018000\n"
        "device devices/pci0000:00/0000:00:05.0/virtio4 subsystem=virtio DRIVER=virtio_blk\n"
        "block vdd devices/pci0000:00/0000:00:05.0/virtio4/block/vdd device=../../../virtio4 "
        "dev=254:48 size=2048 queue/rotational=0\n"
        "unreadable devices/pci0000:00/0000:00:05.0/virtio4/block/vdd/serial\n");
    // 254:17 is the number given to vdb1 above. The volume must appear under vdb, the disk that
    // holds the partition.
    machine.mountInfo =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "30 28 254:17 / /srv rw,relatime - ext4 /dev/vdb1 rw\n";
    machine.spaces["/"] = {100, 40};
    machine.spaces["/srv"] = {50, 10};

    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 4u);
    // Blanks are trimmed at both ends. A blank or unreadable serial becomes an empty string and
    // must not be filled from a neighbouring disk.
    const std::map<std::string, std::string> expected = {
        {"vda", "overlayblk"}, {"vdb", "data-disk"}, {"vdc", ""}, {"vdd", ""}};
    for (const auto& [name, serial] : expected) {
        const VellRawDiskSnapshot* disk = findDisk(disks, name);
        ASSERT_NE(disk, nullptr) << name;
        EXPECT_EQ(disk->serialNumber, serial) << name;
        EXPECT_EQ(disk->interconnect, "Virtio") << name;
    }
    ASSERT_EQ(findDisk(disks, "vdb")->mountedVolumes.size(), 1u);
    EXPECT_EQ(findDisk(disks, "vdb")->mountedVolumes[0].mountPoint, "/srv");
}

// An eMMC's wear estimates are readable by everyone: life_time (types A and
// B) and pre_eol_info, written 0x%02x by current kernels and %02x by older
// ones. An SD card has neither; a malformed file is no estimate.
TEST(LinuxProbe, EmmcWearEstimatesInEitherKernelFormat) {
    LinuxMachine machine;
    const std::string host = "devices/platform/fe320000.mmc/mmc_host/";
    const auto card = [&](int n, const std::string& attributes) {
        const std::string name = "mmc" + std::to_string(n);
        const std::string dir = host + name + "/" + name + ":0001";
        return "device " + host + name + " subsystem=mmc_host\n" + "device " + dir +
               " subsystem=mmc " + attributes + "\n" + "block mmcblk" + std::to_string(n) + " " +
               dir + "/block/mmcblk" + std::to_string(n) + " device=../../../" + name +
               ":0001 dev=179:" + std::to_string(8 * n) + " size=1048576 queue/rotational=0\n";
    };
    machine.tree.apply("device devices/platform/fe320000.mmc\n" +
                       card(0, "type=MMC name=DA4064 life_time=\"0x01 0x02\" pre_eol_info=0x01") +
                       card(1, "type=MMC name=HAG4a2 life_time=\"0a 0b\" pre_eol_info=03") +
                       card(2, "type=SD name=SD64G") +
                       card(3, "type=MMC name=ODD life_time=\"0x01 banana\" pre_eol_info=0x100"));
    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 4u);
    const std::map<std::string, std::optional<EmmcHealth>> expected = {
        {"mmcblk0", EmmcHealth{0x01, 0x02, 0x01}},
        {"mmcblk1", EmmcHealth{0x0A, 0x0B, 0x03}},
        {"mmcblk2", std::nullopt},
        {"mmcblk3", std::nullopt},
    };
    for (const auto& [name, wear] : expected) {
        const VellRawDiskSnapshot* disk = findDisk(disks, name);
        ASSERT_NE(disk, nullptr) << name;
        EXPECT_EQ(disk->emmc, wear) << name;
        EXPECT_EQ(disk->interconnect, "Secure Digital") << name;
    }
}

TEST(LinuxProbe, EncryptedAndLogicalVolumesAreFoundUnderThePhysicalDisk) {
    LinuxMachine machine;
    machine.tree.load("laptop-luks-lvm");
    machine.mountInfo =
        "25 1 253:1 / / rw,relatime - ext4 /dev/mapper/vg-root rw\n"
        "26 25 0:45 /@home /home rw,relatime - btrfs /dev/mapper/vg-home "
        "rw,subvolid=257,subvol=/@home\n"
        "27 25 259:1 / /boot/efi rw,relatime - vfat /dev/nvme0n1p1 rw\n"
        "28 25 0:45 /@data /srv/Data\\04010 rw,relatime - btrfs /dev/mapper/vg-home "
        "rw,subvolid=258,subvol=/@data\n"
        "29 25 0:45 /@data2 /srv/Data\\0402 rw,relatime - btrfs /dev/mapper/vg-home "
        "rw,subvolid=259,subvol=/@data2\n"
        "30 25 7:0 / /snap/core22/1 ro,nodev,relatime - squashfs /dev/loop0 ro\n"
        "31 25 0:50 / /run/user/1000/doc rw - fuse.portal /dev/nvme0n1p1 rw\n"
        "32 25 0:51 / /tmp rw - tmpfs tmpfs rw\n"
        "33 25 253:1 /etc/hosts /run/sandbox/hosts rw - ext4 /dev/mapper/vg-root rw\n";
    machine.labels = {{"nvme0n1p1", "EFI"}, {"dm-2", "home"}};
    machine.spaces["/"] = {100, 40};
    machine.spaces["/home"] = {300, 200};
    machine.spaces["/run/sandbox/hosts"] = {100, 40, false};  // a bind-mounted file
    scriptQemuController(machine.controller("nvme0"));

    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 1u);  // dm, loop and zram are never disks
    const VellRawDiskSnapshot& nvme = disks[0];
    EXPECT_EQ(nvme.bsdName, "nvme0n1");
    std::vector<std::string> names;
    std::vector<std::string> keys;
    for (const VellRawVolumeSnapshot& volume : nvme.mountedVolumes) {
        names.push_back(volume.name);
        keys.push_back(volume.containerKey);
    }
    // Root first, then file-browser order; btrfs subvolumes of one device
    // share its kernel name; the fuse mount naming a partition and the
    // bind-mounted file are no volumes.
    EXPECT_EQ(names, (std::vector<std::string>{"/", "EFI", "home", "home", "home"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"dm-1", "nvme0n1p1", "dm-2", "dm-2", "dm-2"}));
    EXPECT_TRUE(nvme.mountedVolumes[0].isRootVolume);
    EXPECT_EQ(nvme.mountedVolumes[0].formatDescription, "ext4");
    EXPECT_EQ(nvme.mountedVolumes[0].totalBytes, 100u);
    EXPECT_EQ(nvme.mountedVolumes[0].availableBytes, 40u);
}

TEST(LinuxProbe, VolumesWithoutLabelsSortByTheirMountPointNames) {
    LinuxMachine machine;
    machine.tree.load("laptop-luks-lvm");
    machine.mountInfo =
        "28 25 0:45 /a /srv/Data\\04010 rw - btrfs /dev/mapper/vg-home rw,subvolid=256,subvol=/a\n"
        "29 25 0:45 /b /srv/Data\\0402 rw - btrfs /dev/mapper/vg-home rw,subvolid=257,subvol=/b\n"
        "30 25 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n";
    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    ASSERT_EQ(disks.size(), 1u);
    std::vector<std::string> names;
    for (const VellRawVolumeSnapshot& volume : disks[0].mountedVolumes) {
        names.push_back(volume.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Data 2", "Data 10", "efi"}));
    EXPECT_EQ(disks[0].mountedVolumes[1].mountPoint, "/srv/Data 10");
}

// Labels that count how often each device is asked for.
class CountingLabels final : public linux_platform::FileSystemLabels {
  public:
    explicit CountingLabels(std::map<std::string, std::string, std::less<>> labels)
        : fixed_(std::move(labels)) {}
    std::optional<std::string> label(std::string_view kernelName) override {
        // Counted before the lookup, so a device without a label is counted too: dm-1 has none and
        // is still expected once.
        ++asked[std::string(kernelName)];
        return fixed_.label(kernelName);
    }
    std::map<std::string, int> asked;

  private:
    linux_platform::FixedFileSystemLabels fixed_;
};

TEST(LinuxProbe, OneProbeReadsEachFileOnceAndAsksEachLabelOnce) {
    // Stacked volumes (their partitions are reached twice: as the disk's and
    // as what dm sits on), a device mounted twice, three btrfs subvolumes of
    // one mapper device, a snap loop mount.
    LinuxMachine machine;
    machine.tree.load("laptop-luks-lvm");
    machine.mountInfo =
        "25 1 253:1 / / rw,relatime - ext4 /dev/mapper/vg-root rw\n"
        "26 25 0:45 /@home /home rw,relatime - btrfs /dev/mapper/vg-home rw,subvolid=257\n"
        "27 25 259:1 / /boot/efi rw,relatime - vfat /dev/nvme0n1p1 rw\n"
        "28 25 0:45 /@data /srv/data rw,relatime - btrfs /dev/mapper/vg-home rw,subvolid=258\n"
        "29 25 0:45 /@data2 /srv/data2 rw,relatime - btrfs /dev/mapper/vg-home rw,subvolid=259\n"
        "30 25 7:0 / /snap/core22/1 ro,nodev,relatime - squashfs /dev/loop0 ro\n"
        "33 25 253:1 /srv /run/sandbox/srv rw - ext4 /dev/mapper/vg-root rw\n";
    scriptQemuController(machine.controller("nvme0"));
    const LinuxPlatformOptions options = machine.options();

    // The registry and the volume list each keep what they read; each is
    // watched on its own.
    std::map<std::string, int> registryTouched;
    std::map<std::string, int> volumesTouched;
    const auto counter = [&](std::map<std::string, int>& counts) {
        return [&counts, &machine](const std::filesystem::path& path) {
            ++counts[path.lexically_relative(machine.tree.root()).string()];
        };
    };
    const linux_platform::Sysfs registrySysfs(options.sysfsRoot, counter(registryTouched));
    const linux_platform::Sysfs volumesSysfs(options.sysfsRoot, counter(volumesTouched));
    CountingLabels labels({{"nvme0n1p1", "EFI"}, {"dm-2", "home"}, {"loop0", "core22"}});
    linux_platform::NVMeIdentifyCache identify(*machine.transport, options.devRoot);
    linux_platform::LinuxRegistry registry(registrySysfs,
                                           linux_platform::identifyRevisions(identify));
    linux_platform::LinuxNVMeSmartPlugIns plugIns(registry, identify);
    linux_platform::LinuxDiskArbitration arbitration;
    linux_platform::LinuxMountedVolumes volumes(
        volumesSysfs, options.mountInfoPath, labels, [](const std::string&) {
            return std::optional(linux_platform::VolumeSpace{100, 40});
        });
    const std::vector<VellRawDiskSnapshot> disks =
        VellIOKitBridge::probeAllPhysicalDisks(
            ProbePlatform{registry, plugIns, arbitration, volumes})
            .value_or(std::vector<VellRawDiskSnapshot>{});

    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].mountedVolumes.size(), 5u);  // the bind mount is no volume of its own
    for (const std::map<std::string, int>* touched : {&registryTouched, &volumesTouched}) {
        std::vector<std::string> twice;
        for (const auto& [path, count] : *touched) {
            if (count > 1) {
                twice.push_back(path + " x" + std::to_string(count));
            }
        }
        EXPECT_EQ(twice, std::vector<std::string>{});
    }
    const std::map<std::string, int>& touched = registryTouched;
    // The loop and zram disks are decided by their name: nothing of theirs is read.
    std::vector<std::string> virtualRead;
    for (const auto& [path, count] : touched) {
        if (path.find("loop") != std::string::npos || path.find("zram") != std::string::npos) {
            virtualRead.push_back(path);
        }
    }
    EXPECT_EQ(virtualRead, std::vector<std::string>{});
    // Each device once; the snap's loop disk is never shown, so never asked.
    EXPECT_EQ(labels.asked,
              (std::map<std::string, int>{{"dm-1", 1}, {"dm-2", 1}, {"nvme0n1p1", 1}}));
}

TEST(LinuxProbe, UnreadableOrMissingFilesAreMissingPropertiesNotFailures) {
    LinuxMachine machine;
    machine.tree.load("qemu-vm");
    const std::string controller = "devices/pci0000:00/0000:00:1c.0/0000:01:00.0/nvme/nvme0";
    // Both files are removed first, then apply() puts unreadable ones in their place.
    std::filesystem::remove(machine.tree.root() / controller / "model");
    std::filesystem::remove(machine.tree.root() / controller / "serial");
    machine.tree.apply("unreadable " + controller + "/model\nunreadable " + controller +
                       "/serial\nfile " + controller + "/firmware_rev \"\\xff\\xfe\"\n");
    std::filesystem::remove(machine.tree.root() / "block/sda/size");
    // The source /dev/x names no device of this tree, so the volume can be matched to nvme0n1 only
    // by its number 259:1. The first line is malformed and must not cost the second.
    machine.mountInfo = "this is not a mount table\n30 1 259:1 / /mnt/nvme rw - ext4 /dev/x rw\n";

    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    const VellRawDiskSnapshot* nvme = findDisk(disks, "nvme0n1");
    ASSERT_NE(nvme, nullptr);
    // A property that cannot be read becomes an empty text, and the disk stays in the list.
    EXPECT_EQ(nvme->productName, "");
    EXPECT_EQ(nvme->serialNumber, "");
    EXPECT_EQ(nvme->interconnect, "PCI-Express");
    EXPECT_EQ(nvme->mountedVolumes.size(), 1u);  // the good line still counts
    // sda without a size: no medium type, size 0, so no disk at all.
    EXPECT_EQ(findDisk(disks, "sda"), nullptr);
}

TEST(LinuxProbe, AnEmptyTreeGivesNoDisksAndAMissingOneFailsTheProbe) {
    LinuxMachine machine;  // nothing but /sys/block and /sys/devices
    machine.mountInfo = kQemuMountInfo;
    EXPECT_TRUE(machine.probe().empty());

    // Without /sys/block nothing can be listed: a failure, not an empty machine.
    LinuxPlatformOptions options = machine.options();
    options.sysfsRoot = machine.tree.scratch() / "no-such-sysfs";
    options.mountInfoPath = machine.tree.scratch() / "no-such-mountinfo";
    LinuxPlatform platform(options);
    EXPECT_EQ(makeLinuxProbe(options)(), std::nullopt);
}

// The machine the tests run on, whatever it has: the probe comes back, lists
// no virtual device as a disk and leaves nothing open. Its NVMe controllers
// are not touched (a transport that opens nothing).
TEST(LinuxProbe, ThisMachineListsOnlyPhysicalDisks) {
    LinuxPlatformOptions options;
    options.transport = std::make_shared<FakeNVMeTransport>();
    LinuxPlatform platform(options);
    const auto disks = VellIOKitBridge::probeAllPhysicalDisks(platform.probePlatform());
    ASSERT_TRUE(disks);
    for (const VellRawDiskSnapshot& disk : *disks) {
        EXPECT_NE(disk.interconnect, "Virtual Interface") << disk.bsdName;
        EXPECT_NE(disk.location, "File") << disk.bsdName;
        for (const char* prefix : {"loop", "zram", "dm-", "md", "nbd", "ram"}) {
            EXPECT_NE(disk.bsdName.rfind(prefix, 0), 0u) << disk.bsdName;
        }
    }
    EXPECT_EQ(platform.registry().outstandingHandles(), 0u);
    EXPECT_EQ(platform.smartPlugIns().outstandingHandles(), 0u);
}

}  // namespace
}  // namespace korvane::testing
