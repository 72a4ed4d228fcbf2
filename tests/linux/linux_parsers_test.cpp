// The small parsers and command builders of the Linux platform: mount table
// lines, octal escapes, udev's \xHH, serial numbers in VPD pages and wwids, the NVMe admin
// commands and the three outcomes of the passthrough.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/mountinfo.h"
#include "platform/linux/nvme_admin.h"
#include "platform/linux/udev_database.h"
#include "tests/linux/fake_sysfs.h"

namespace korvane::linux_platform {
namespace {

TEST(MountInfo, ParsesTheFieldsOfRealLines) {
    // Lines from the test VM and from this build machine.
    const MountInfo info = parseMountInfo(
        "30 1 259:1 / /mnt/nvme rw,relatime - ext4 /dev/nvme0n1p1 rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard,no_prefetch_block_bitmaps\n"
        "41 32 0:38 / /sys/fs/cgroup/systemd rw,relatime shared:12 master:3 - cgroup cgroup "
        "rw,name=systemd\n"
        "31 1 8:17 / /mnt/usb rw,relatime - vfat /dev/sdb1 rw,fmask=0022,dmask=0022\n");
    EXPECT_EQ(info.malformedLines, 0u);
    ASSERT_EQ(info.entries.size(), 4u);
    EXPECT_EQ(info.entries[0],
              (MountInfoEntry{30, 1, 259, 1, "/", "/mnt/nvme", "ext4", "/dev/nvme0n1p1", "rw"}));
    EXPECT_EQ(info.entries[1].mountPoint, "/");
    EXPECT_EQ(info.entries[1].source, "/dev/vda");
    // Optional fields before the separator are skipped.
    EXPECT_EQ(info.entries[2].fsType, "cgroup");
    EXPECT_EQ(info.entries[2].source, "cgroup");
    EXPECT_EQ(info.entries[3].major, 8u);
    EXPECT_EQ(info.entries[3].minor, 17u);
    EXPECT_EQ(info.entries[3].superOptions, "rw,fmask=0022,dmask=0022");
}

TEST(MountInfo, SkipsAndCountsMalformedLines) {
    const struct {
        const char* line;
        bool valid;
    } cases[] = {
        {"30 1 259:1 / /mnt rw - ext4 /dev/nvme0n1p1 rw", true},
        {"30 1 259:1 / /mnt rw ext4 /dev/nvme0n1p1 rw", false},    // no separator
        {"30 1 259:1 / /mnt rw - ext4 /dev/nvme0n1p1", false},     // no super options
        {"30 1 2591 / /mnt rw - ext4 /dev/x rw", false},           // no colon
        {"30 1 259:x / /mnt rw - ext4 /dev/x rw", false},          // minor not a number
        {"x 1 259:1 / /mnt rw - ext4 /dev/x rw", false},           // id not a number
        {"30 1 259:1 / /mnt  rw - ext4 /dev/x rw", false},         // empty field
        {"30 1 99999999999:1 / /mnt rw - ext4 /dev/x rw", false},  // major out of range
        {"30 1 259:1 / /m\\000nt rw - ext4 /dev/x rw", false},     // NUL in a path
        {"- - - - - - - - - -", false},
        {"30", false},
    };
    for (const auto& c : cases) {
        const MountInfo info = parseMountInfo(c.line);
        EXPECT_EQ(info.entries.size(), c.valid ? 1u : 0u) << c.line;
        EXPECT_EQ(info.malformedLines, c.valid ? 0u : 1u) << c.line;
    }
    // Good lines around a bad one survive; empty lines are not counted.
    const MountInfo mixed = parseMountInfo(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n\ngarbage\n2 1 8:2 / /home rw - ext4 /dev/sda2 rw");
    EXPECT_EQ(mixed.entries.size(), 2u);
    EXPECT_EQ(mixed.malformedLines, 1u);
}

TEST(MountInfo, DecodesOctalEscapes) {
    const struct {
        const char* field;
        const char* decoded;
    } cases[] = {
        {"/media/user/My\\040Disk", "/media/user/My Disk"},
        {"/a\\011b", "/a\tb"},
        {"/a\\012b", "/a\nb"},
        {"/back\\134slash", "/back\\slash"},
        {"/caf\\303\\251", "/caf\xC3\xA9"},
        {"/end\\", "/end\\"},    // too short to be an escape
        {"/x\\04", "/x\\04"},    // only two digits
        {"/x\\400", "/x\\400"},  // above \377
        {"/x\\08a", "/x\\08a"},  // 8 is no octal digit
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeMountField(c.field), std::optional<std::string>(c.decoded)) << c.field;
    }
    EXPECT_EQ(decodeMountField("/a\\000b"), std::nullopt);
    const MountInfo info =
        parseMountInfo("50 1 8:17 / /media/u/USB\\040STICK\\134x rw - vfat /dev/sdb1 rw");
    ASSERT_EQ(info.entries.size(), 1u);
    EXPECT_EQ(info.entries[0].mountPoint, "/media/u/USB STICK\\x");
}

TEST(HexBytes, EitherKernelFormatAndNothingElse) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(parseHexBytes("0x01 0x02\n"), (Bytes{0x01, 0x02}));
    EXPECT_EQ(parseHexBytes("0a 0B\n"), (Bytes{0x0A, 0x0B}));
    EXPECT_EQ(parseHexBytes("0x3"), (Bytes{0x03}));
    EXPECT_EQ(parseHexBytes("  0xff\t01  "), (Bytes{0xFF, 0x01}));
    for (const char* bad : {"", "  \n", "0x", "0x100", "012", "0x1g", "-1", "0x01,0x02", "1 2 x"}) {
        EXPECT_EQ(parseHexBytes(bad), std::nullopt) << bad;
    }
}

TEST(UdevEncoding, DecodesItsEscapesAndRefusesAnyOtherBackslash) {
    EXPECT_EQ(decodeUdevEncoded("WD_BLACK\\x20SN770\\x20\\x20"), "WD_BLACK SN770  ");
    EXPECT_EQ(decodeUdevEncoded("a\\x5cb\\x2Fc"), "a\\b/c");
    EXPECT_EQ(decodeUdevEncoded(""), "");
    for (const char* bad : {"Samsung\\x2", "a\\", "a\\b", "\\x4g", "a\\x00b"}) {
        EXPECT_EQ(decodeUdevEncoded(bad), std::nullopt) << bad;
    }
}

TEST(SerialNumbers, FromATAWWIDAndVPDPage80) {
    // The test VM's SATA disk.
    EXPECT_EQ(serialFromATAWWID(
                  "t10.ATA     QEMU HARDDISK                           QM00001             "),
              "QM00001");
    EXPECT_EQ(serialFromATAWWID("t10.ATA     QEMU HARDDISK                           "),
              std::nullopt);
    EXPECT_EQ(serialFromATAWWID("naa.5000c500a1b2c3d4"), std::nullopt);
    EXPECT_EQ(serialFromATAWWID(""), std::nullopt);

    std::vector<std::uint8_t> page = {0x00, 0x80, 0x00, 0x14, 'Q', 'M', '0', '0', '0', '0', '1'};
    page.resize(4 + 20, ' ');
    EXPECT_EQ(serialFromVPDPage80(page), "QM00001");
    // A length beyond the data read, a NUL end, a wrong page code, all blanks.
    EXPECT_EQ(serialFromVPDPage80({0x00, 0x80, 0xFF, 0xFF, 'A', 'B'}), "AB");
    EXPECT_EQ(serialFromVPDPage80({0x00, 0x80, 0x00, 0x04, ' ', 'C', 0, 'D'}), "C");
    EXPECT_EQ(serialFromVPDPage80({0x00, 0x83, 0x00, 0x02, 'A', 'B'}), std::nullopt);
    EXPECT_EQ(serialFromVPDPage80({0x00, 0x80, 0x00, 0x02, ' ', ' '}), std::nullopt);
    EXPECT_EQ(serialFromVPDPage80({0x00, 0x80}), std::nullopt);
}

TEST(NVMeAdmin, CommandsCarryTheFieldsTheControllerExpects) {
    // SMART / health log: 512 bytes = 128 dwords, NUMD 127 in CDW10 31:16,
    // Retain Asynchronous Event (bit 15), log identifier 02h, all namespaces.
    EXPECT_EQ(getLogPageCommand(0x02, 0xFFFFFFFF, 512),
              (NVMeAdminCommand{0x02, 0xFFFFFFFF, 0x007F8002, 0, 512}));
    // The self-test log (564 bytes) and four error entries, the same way.
    EXPECT_EQ(getLogPageCommand(0x06, 0xFFFFFFFF, 564).cdw10, 0x008C8006u);
    EXPECT_EQ(getLogPageCommand(0x01, 0xFFFFFFFF, 256).cdw10, 0x003F8001u);
    // Beyond 64 Ki dwords NUMD continues in CDW11.
    EXPECT_EQ(getLogPageCommand(0x02, 0, 0x40000 + 4).cdw11, 1u);
    EXPECT_EQ(getLogPageCommand(0x02, 0, 0x40000 + 4).cdw10, 0x00008002u);
    // Identify controller: CNS 01h, 4096 bytes.
    EXPECT_EQ(identifyCommand(0x01, 0), (NVMeAdminCommand{0x06, 0, 0x01, 0, 4096}));
}

TEST(NVMeAdmin, VersionFieldBecomesTheRevisionText) {
    const struct {
        std::uint32_t ver;
        std::optional<std::string> text;
    } cases[] = {
        {0x00010400, "1.4"},  // QEMU 7.2
        {0x00020000, "2.0"}, {0x00010201, "1.2.1"},
        {0x00010000, "1.0"}, {0, std::nullopt},  // NVMe 1.0 controllers may report none
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> identify(4096, 0);
        for (int i = 0; i < 4; ++i) {
            identify[static_cast<std::size_t>(80 + i)] =
                static_cast<std::uint8_t>(c.ver >> (8 * i));
        }
        EXPECT_EQ(nvmeVersionText(identify), c.text) << std::hex << c.ver;
    }
    EXPECT_EQ(nvmeVersionText(std::vector<std::uint8_t>(83, 1)), std::nullopt);
}

TEST(NVMeAdmin, PassthroughResultsKeepTheirThreeKinds) {
    const struct {
        int ioctlResult;
        int savedErrno;
        NVMeAdminResult expected;
    } cases[] = {
        {0, 0, NVMeAdminResult::success()},
        {0, EACCES, NVMeAdminResult::success()},  // errno is stale after success
        {-1, EACCES, {NVMeAdminResult::Kind::systemError, 13}},
        {-1, ENOTTY, {NVMeAdminResult::Kind::systemError, 25}},
        {-1, 0, {NVMeAdminResult::Kind::systemError, EIO}},  // never a failure that reads as 0
        {0x4002, 0, {NVMeAdminResult::Kind::nvmeStatus, 0x4002}},  // invalid field, DNR
        {0x0109, 0, {NVMeAdminResult::Kind::nvmeStatus, 0x0109}},  // invalid log page
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyPassthroughResult(c.ioctlResult, c.savedErrno), c.expected)
            << c.ioctlResult << " " << c.savedErrno;
    }
}

TEST(NVMeAdmin, KernelTransportOpensOnlyACharacterDevice) {
    testing::FakeSysfs tree;  // only for its scratch directory
    const std::filesystem::path dir = tree.scratch();
    std::ofstream(dir / "regular") << "not a device";
    std::filesystem::create_symlink("/dev/null", dir / "link");
    KernelNVMeTransport transport;

    const struct {
        std::string path;
        std::uint64_t expected;
        int error;
    } cases[] = {
        {(dir / "missing").string(), 0, ENOENT},
        {(dir / "regular").string(), 0, ENODEV},
        {(dir / "link").string(), 0, ELOOP},     // never follows a symlink
        {"/dev/null", makedev(246, 0), ENODEV},  // a character device, but not the controller
    };
    for (const auto& c : cases) {
        const NVMeTransport::Opened opened = transport.open(c.path, c.expected);
        EXPECT_EQ(opened.controller, nullptr) << c.path;
        EXPECT_EQ(opened.error, c.error) << c.path;
    }
    // A character device of the expected number opens; an admin command on a
    // node that is no NVMe controller fails as a system error, never a status.
    struct stat null;
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    NVMeTransport::Opened opened = transport.open("/dev/null", null.st_rdev);
    ASSERT_NE(opened.controller, nullptr);
    std::vector<std::uint8_t> buffer(512);
    const NVMeAdminResult result =
        opened.controller->run(getLogPageCommand(0x02, 0xFFFFFFFF, 512), buffer);
    EXPECT_EQ(result.kind, NVMeAdminResult::Kind::systemError);
    EXPECT_NE(result.code, 0u);
    // A buffer shorter than the command's length is refused before the kernel sees it.
    EXPECT_EQ(opened.controller->run(getLogPageCommand(0x02, 0, 4096), buffer),
              NVMeAdminResult::systemError(EINVAL));
}

TEST(VolumeSpace, BlocksTimesFragmentSizeSaturating) {
    const VolumeSpace space = volumeSpaceFrom(1000, 250, 4096);
    EXPECT_EQ(space.totalBytes, 4096000u);
    EXPECT_EQ(space.availableBytes, 1024000u);
    const VolumeSpace huge = volumeSpaceFrom(UINT64_MAX / 2, 3, 4096);
    EXPECT_EQ(huge.totalBytes, UINT64_MAX);
    EXPECT_EQ(huge.availableBytes, 12288u);
    // statvfs itself, on a directory that exists and one that does not.
    const std::optional<VolumeSpace> root = statvfsSpace("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_GT(root->totalBytes, 0u);
    EXPECT_LE(root->availableBytes, root->totalBytes);
    EXPECT_TRUE(root->isDirectory);
    EXPECT_EQ(statvfsSpace("/nonexistent/korvane"), std::nullopt);
    const std::optional<VolumeSpace> file = statvfsSpace("/proc/self/mountinfo");
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(file->isDirectory);
}

}  // namespace
}  // namespace korvane::linux_platform
