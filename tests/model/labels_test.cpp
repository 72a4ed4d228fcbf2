#include "model/labels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

const L10n kEnglish{AppLanguage::en, {}};
const std::string kDash = "\u2014";

PhysicalDisk diskWith(DiskInterconnect interconnect) {
    PhysicalDisk disk;
    disk.id = "disk0";
    disk.model = "Example";
    disk.interconnect = std::move(interconnect);
    return disk;
}

MountedVolume volume(std::string name, std::string format, std::string key, std::uint64_t total,
                     std::uint64_t available) {
    MountedVolume v;
    v.id = "/Volumes/" + name;
    v.name = std::move(name);
    v.mountPoint = v.id;
    v.formatDescription = std::move(format);
    v.containerKey = std::move(key);
    v.totalBytes = total;
    v.availableBytes = available;
    return v;
}

TEST(Labels, Location) {
    EXPECT_EQ(locationLabel(DiskLocation::internal, kEnglish),
              localizedText(kEnglish, "location.internal"));
    EXPECT_EQ(locationLabel(DiskLocation::external, kEnglish),
              localizedText(kEnglish, "location.external"));
    EXPECT_EQ(locationLabel(DiskLocation::unknown, kEnglish),
              localizedText(kEnglish, "location.unknown"));
}

TEST(Labels, Interface) {
    const std::vector<std::pair<DiskInterconnect, std::string>> cases = {
        {DiskInterconnect::appleFabricNVMe(), "Apple Fabric (NVMe)"},
        {DiskInterconnect::pcieThunderbolt(),
         localizedText(kEnglish, "interconnect.pcie_thunderbolt")},
        {DiskInterconnect::pcieExternal(), localizedText(kEnglish, "interconnect.pcie_external")},
        {DiskInterconnect::pcieInternal(), "PCI-Express"},
        {DiskInterconnect::usb(), "USB"},
        {DiskInterconnect::other("SATA"), "SATA"},
        {DiskInterconnect::other(" Virtio "), " Virtio "},  // unchanged
        {DiskInterconnect::other(""), kDash},
    };
    for (const auto& [interconnect, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(interfaceLabel(interconnect, kEnglish), expected);
    }
}

TEST(Labels, Standard) {
    const std::string usbMassStorage = localizedText(kEnglish, "standard.usb_mass_storage");
    struct Case {
        const char* name;
        DiskInterconnect interconnect;
        std::optional<std::string> revision;
        bool smart;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"revision", DiskInterconnect::pcieInternal(), "1.4", true, "NVM Express 1.4"},
        {"revision wins over usb", DiskInterconnect::usb(), "2.0", false, "NVM Express 2.0"},
        {"empty revision with smart", DiskInterconnect::pcieInternal(), "", true, "NVM Express"},
        {"smart only", DiskInterconnect::appleFabricNVMe(), std::nullopt, true, "NVM Express"},
        {"smart on usb", DiskInterconnect::usb(), std::nullopt, true, "NVM Express"},
        {"empty revision on usb", DiskInterconnect::usb(), "", false, usbMassStorage},
        {"usb", DiskInterconnect::usb(), std::nullopt, false, usbMassStorage},
        {"empty revision on pcie", DiskInterconnect::pcieInternal(), "", false, kDash},
        {"other", DiskInterconnect::other("SATA"), std::nullopt, false, kDash},
        {"other called USB", DiskInterconnect::other("USB"), std::nullopt, false, kDash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicalDisk disk = diskWith(c.interconnect);
        disk.nvmeRevision = c.revision;
        if (c.smart) {
            disk.smart = NVMeSmartSnapshot{};
        }
        EXPECT_EQ(standardLabel(disk, kEnglish), c.expected);
    }
}

TEST(Labels, Medium) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Solid State", "SSD"},
        {"SOLID STATE", "SSD"},
        {"Apple Solid State Media", "SSD"},
        {"SSD", "SSD"},
        {"ssd", "SSD"},
        {"Rotational", "HDD"},
        {"Rotational Media", "HDD"},
        {"HDD", "HDD"},
        {"Hybrid", "Hybrid"},
        {"SSD ", "SSD "},  // neither equal to "ssd" nor naming a solid state
        {"", kDash},
    };
    for (const auto& [medium, expected] : cases) {
        SCOPED_TRACE(medium);
        EXPECT_EQ(mediumLabel(medium), expected);
    }
}

TEST(Labels, Features) {
    PhysicalDisk usb = diskWith(DiskInterconnect::usb());
    EXPECT_EQ(featureList(usb, kEnglish),
              std::vector<std::string>{localizedText(kEnglish, "feature.usb_external_storage")});
    PhysicalDisk sata = diskWith(DiskInterconnect::other("SATA"));
    EXPECT_EQ(featureList(sata, kEnglish),
              std::vector<std::string>{localizedText(kEnglish, "feature.basic_storage")});

    PhysicalDisk nvme = diskWith(DiskInterconnect::pcieInternal());
    nvme.smart = NVMeSmartSnapshot{};
    EXPECT_EQ(featureList(nvme, kEnglish), std::vector<std::string>{"S.M.A.R.T."});
    nvme.smart->supportsFormatNVM = true;
    EXPECT_EQ(featureList(nvme, kEnglish), (std::vector<std::string>{"S.M.A.R.T.", "FormatNVM"}));
    nvme.smart->supportsTRIM = true;
    nvme.smart->supportsVolatileWriteCache = true;
    EXPECT_EQ(featureList(nvme, kEnglish),
              (std::vector<std::string>{"S.M.A.R.T.", "TRIM", "VolatileWriteCache", "FormatNVM"}));
    // A USB enclosure that passes SMART through is described by its SMART data.
    usb.smart = NVMeSmartSnapshot{};
    EXPECT_EQ(featureList(usb, kEnglish), std::vector<std::string>{"S.M.A.R.T."});
}

TEST(Labels, VolumeSummary) {
    PhysicalDisk disk = diskWith(DiskInterconnect::pcieInternal());
    EXPECT_EQ(volumeSummary(disk, kEnglish), localizedText(kEnglish, "volume.not_mounted"));

    disk.mountedVolumes = {volume("Backup", "", "a", 10, 5)};
    EXPECT_EQ(volumeSummary(disk, kEnglish), "Backup");

    disk.mountedVolumes = {volume("Data", "APFS", "a", 10, 5), volume("VM", "APFS", "a", 10, 5)};
    EXPECT_EQ(volumeSummary(disk, kEnglish),
              "Data (APFS) " + localizedFormat(kEnglish, "volume.more_suffix", {FormatArg{1}}));

    disk.mountedVolumes.push_back(volume("Preboot", "APFS", "a", 10, 5));
    EXPECT_EQ(volumeSummary(disk, kEnglish),
              "Data (APFS) " + localizedFormat(kEnglish, "volume.more_suffix", {FormatArg{2}}));
}

TEST(Labels, VolumeUsageCountsEachContainerOnce) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::vector<MountedVolume> volumes;
        std::optional<VolumeUsage> expected;
    };
    const std::vector<Case> cases = {
        {"no volumes", {}, std::nullopt},
        {"total of 0", {volume("A", "", "a", 0, 0), volume("B", "", "b", 0, 10)}, std::nullopt},
        {"one container twice",
         {volume("A", "APFS", "c1", 1000, 400), volume("B", "APFS", "c1", 1000, 400)},
         VolumeUsage{1000, 400, 60}},
        {"the first volume of a container counts",
         {volume("A", "", "c1", 1000, 400), volume("B", "", "c1", 5000, 0)},
         VolumeUsage{1000, 400, 60}},
        {"two containers, 87.5 % rounds up",
         {volume("A", "", "c1", 1000, 400), volume("B", "", "c2", 3000, 100),
          volume("C", "", "c1", 1000, 1000)},
         VolumeUsage{4000, 500, 88}},
        {"empty keys share one container",
         {volume("A", "", "", 300, 200), volume("B", "", "", 700, 0)},
         VolumeUsage{300, 200, 33}},
        {"two thirds", {volume("A", "", "k", 3, 1)}, VolumeUsage{3, 1, 67}},
        {"99.5 % rounds to 100", {volume("A", "", "k", 200, 1)}, VolumeUsage{200, 1, 100}},
        {"more available than total counts as free",
         {volume("A", "", "k", 1000, 5000), volume("B", "", "m", 1000, 0)},
         VolumeUsage{2000, 1000, 50}},
        {"entirely free", {volume("A", "", "k", 1000, 5000)}, VolumeUsage{1000, 1000, 0}},
        {"a zero-sized container counts but adds nothing",
         {volume("A", "", "k", 0, 0), volume("B", "", "m", 100, 25)},
         VolumeUsage{100, 25, 75}},
        {"sums beyond 64 bits stay at the largest value",
         {volume("A", "", "k", kMax, 0), volume("B", "", "m", kMax, 0)},
         VolumeUsage{kMax, 0, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(volumeUsage(c.volumes), c.expected);
    }
}

// Every phrase the probe says about a source comes out of the string
// tables; names of commands and errors stay, and words from elsewhere pass.
TEST(Labels, HealthMessagesInEitherLanguage) {
    const L10n chinese{AppLanguage::zhHans, {}};
    struct Case {
        const char* message;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {"SMART data checksum mismatch", "SMART data checksum mismatch", "SMART 数据校验和不符"},
        {"udisks: not running; direct: needs administrator rights (root or CAP_SYS_RAWIO)",
         "udisks: not running; Direct ATA pass-through: needs administrator rights (root or "
         "CAP_SYS_RAWIO)",
         "udisks：未在运行；ATA 直通读取：需要管理员权限（root 或 CAP_SYS_RAWIO）"},
        {"SMART READ DATA: ATA error 04h, status 51h", "SMART READ DATA: ATA error 04h, status 51h",
         "SMART READ DATA：ATA 错误 04h，状态 51h"},
        {"reader: open: EACCES", "The privileged reader: open: EACCES",
         "特权读取程序：open：系统错误 EACCES"},
        {"reader: korvane-nvme-read failed: exit status 3: cannot open /dev/sda",
         "The privileged reader: korvane-nvme-read failed: exit status 3: cannot open /dev/sda",
         "特权读取程序：korvane-nvme-read 失败：退出状态 3: cannot open /dev/sda"},
        {"reader: korvane-nvme-read failed: no answer within 5000 ms",
         "The privileged reader: korvane-nvme-read failed: no answer within 5000 ms",
         "特权读取程序：korvane-nvme-read 失败：5000 毫秒内没有应答"},
        // udisks' own words, as it gave them.
        {"udisks: Error reading SMART data: timeout", "udisks: Error reading SMART data: timeout",
         "udisks：Error reading SMART data: timeout"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(localizedHealthMessage(c.message, kEnglish), c.english);
        EXPECT_EQ(localizedHealthMessage(c.message, chinese), c.chinese);
    }
}

}  // namespace
}  // namespace korvane
