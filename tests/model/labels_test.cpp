/*
 * Tests the short texts shown for disks and volumes. Small helpers build a disk or a volume with
 * just the fields a label reads, and tables pair those inputs with the exact words expected. Where
 * a phrase comes from the string tables, several tests look it up by key and do not spell it out,
 * so they check which phrase is chosen and not its wording. Others fix the full text in English
 * and in Chinese, including separators, rounding and singular forms. The later tests combine
 * several labels for one disk, such as its status when asleep or its most important reason.
 */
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
// The em dash that labels show when there is nothing to say.
const std::string kDash = "\u2014";

// SMART data, revision and volumes are left unset, so a test sees the bare disk until it adds
// them.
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
    // Has to come before the next line, which moves the name away; afterwards the name could no
    // longer be used to build the path.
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
    // The free-form kind passes its text through untouched, even the spaces around "Virtio". An
    // empty text becomes the dash.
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
        // Whether the disk gets SMART data at all; the contents do not matter to this label.
        bool smart;
        std::string expected;
    };
    // The rows fix an order of precedence: a revision that is not empty, then the presence of
    // SMART data, then USB, then the dash. An empty revision counts as none, so it yields "NVM
    // Express" with SMART data and the mass storage phrase on USB. The last row shows that the
    // kind of connection decides, not its text: a free-form "USB" gets the dash.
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
    // Case is ignored. Text that contains "solid state" becomes SSD, and so does text equal to
    // "ssd"; the equality is strict, which is why "SSD " with its trailing space comes back
    // unchanged. Unknown words such as "Hybrid" are also passed on as they are.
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
    // A default snapshot has no support flags set, so its presence alone yields the one entry
    // expected next.
    nvme.smart = NVMeSmartSnapshot{};
    EXPECT_EQ(featureList(nvme, kEnglish), std::vector<std::string>{"S.M.A.R.T."});
    nvme.smart->supportsFormatNVM = true;
    EXPECT_EQ(featureList(nvme, kEnglish), (std::vector<std::string>{"S.M.A.R.T.", "FormatNVM"}));
    // The flags are switched on one after another on the same disk. FormatNVM was set first but is
    // listed last: the order of the list is fixed and does not follow the flags.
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

    // With no format description the name stands alone, without empty brackets.
    disk.mountedVolumes = {volume("Backup", "", "a", 10, 5)};
    EXPECT_EQ(volumeSummary(disk, kEnglish), "Backup");

    // The suffix counts the volumes beyond the first, so two volumes give 1 and the third one
    // added below gives 2.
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
        // Empty when the total comes to 0, since no percentage can be formed. Otherwise it holds
        // total, available and the percentage used.
        std::optional<VolumeUsage> expected;
    };
    // Volumes with the same container key share one space, and the first in the list speaks for
    // it. In the row with three volumes, C is skipped because c1 was already counted: 1000 + 3000
    // is 4000, 400 + 100 is 500 free, and 3500 of 4000 is 87.5 percent, shown as 88. Free space
    // above a volume's total is cut to that total, so 5000 of 1000 counts as 1000.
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
        // The message as the probe words it, with sources separated by "; " and each introduced by
        // a short name and a colon.
        const char* message;
        const char* english;
        const char* chinese;
    };
    // The second row shows the parts: "udisks" stays, "direct" becomes a full phrase, and the
    // reason after the colon is looked up by itself. Chinese also swaps the separators it
    // recognises for full-width ones. Text it does not know is kept whole, so "cannot open
    // /dev/sda" keeps the ASCII colon before it.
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

TEST(Labels, AgesInWords) {
    const L10n chinese{AppLanguage::zhHans, {}};
    // Ages are cut down to whole units, not rounded: 3599 seconds is 59 minutes, 86399 is 23
    // hours, and 5 seconds past 17 days is still 17 days. The pairs sit on either side of each
    // change of unit, and the rows with 1 check the singular.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "just now"},      {59, "just now"},
        {60, "1 minute ago"}, {3599, "59 minutes ago"},
        {3600, "1 hour ago"}, {86399, "23 hours ago"},
        {86400, "1 day ago"}, {17 * 86400 + 5, "17 days ago"},
    };
    for (const auto& [seconds, words] : cases) {
        EXPECT_EQ(ageText(seconds, kEnglish), words) << seconds;
    }
    EXPECT_EQ(ageText(17 * 86400, chinese), "17 天前");
}

// What a card or a row says of a disk's verdict and temperature, asleep or
// awake, and what tells it apart from its twins.
TEST(Labels, StatusWordsAndWhatTellsADiskApart) {
    PhysicalDisk disk = diskWith(DiskInterconnect::other("SATA"));
    disk.bsdName = "sdb";
    disk.sizeBytes = 4'000'787'030'016;
    // The spaces around the serial number are deliberate input. The ending shown at the bottom of
    // this test is BCDE, so they must be trimmed before the last four characters are taken.
    disk.serialNumber = "  ZW6ABCDE ";
    disk.verdict.severity = StatusSeverity::good;
    disk.verdict.labelKey = "status.good";
    disk.verdict.isUnsupported = false;
    disk.temperature.celsius = 30;
    // The time of the reading in seconds. The calls below pass a current time relative to it, so
    // the test does not depend on the clock.
    constexpr std::int64_t kRead = 1'797'588'000;
    disk.ata = AtaHealthSnapshot{};
    disk.ata->updatedAt = kRead;

    // The current time equals that of the reading and the disk is awake, so no age is given.
    StatusWords awake = statusWords(disk, TemperatureUnit::celsius, kRead, kEnglish);
    EXPECT_EQ(awake.verdict, "Good");
    EXPECT_EQ(awake.temperature, "30 \u00B0C");
    EXPECT_FALSE(awake.age.has_value());

    // From here on the same good verdict and 30 degrees are held by a sleeping disk. The verdict
    // word gives way to "Asleep", the temperature to the dash, and the last value moves to
    // oldTemperature together with its age.
    disk.ata->asleep = true;
    const StatusWords asleep =
        statusWords(disk, TemperatureUnit::celsius, kRead + 17 * 86400, kEnglish);
    EXPECT_EQ(asleep.verdict, "Asleep");
    EXPECT_EQ(asleep.temperature, kDash);
    EXPECT_EQ(asleep.oldTemperature, "30 \u00B0C");
    EXPECT_EQ(asleep.age, "17 days ago");
    // A clock behind the reading gives no negative age.
    EXPECT_EQ(lastReadingAge(disk, kRead - 100, kEnglish), "just now");

    // The flag says whether another disk has the same model. Only then is the end of the serial
    // number added. The size is in decimal units, so 4000787030016 bytes is 4.00 TB.
    EXPECT_EQ(distinguishingLine(disk, false, kEnglish), "sdb \u00B7 4.00 TB \u00B7 Not mounted");
    EXPECT_EQ(distinguishingLine(disk, true, kEnglish),
              "sdb \u00B7 4.00 TB \u00B7 Not mounted \u00B7 \u2026BCDE");
}

TEST(Labels, DisksThatShareTheirModel) {
    // Builds disks that differ in nothing but their model, since that is what decides the result.
    const auto disks = [](std::initializer_list<const char*> models) {
        std::vector<PhysicalDisk> list;
        for (const char* model : models) {
            PhysicalDisk disk;
            disk.model = model;
            list.push_back(disk);
        }
        return list;
    };
    // The result has one entry per disk, in the order given, so no disks give an empty list.
    EXPECT_TRUE(sharesModel({}).empty());
    EXPECT_EQ(sharesModel(disks({"A"})), std::vector<bool>({false}));
    // Apart from its place in the list; an empty model is one like any other.
    EXPECT_EQ(sharesModel(disks({"A", "B", "A", "", "C", ""})),
              std::vector<bool>({true, false, true, true, false, true}));
    // Models are compared exactly: a difference in case or a trailing space makes them distinct.
    EXPECT_EQ(sharesModel(disks({"A", "a", "A "})), std::vector<bool>({false, false, false}));
}

TEST(Labels, ReasonsInAFewWords) {
    // Fills just the fields that the short texts draw on. Severity and threshold keep their
    // defaults.
    const auto reason = [](std::string rule, std::uint64_t value, std::optional<int> attribute,
                           std::vector<std::string> texts = {}) {
        VerdictReason r;
        r.rule = std::move(rule);
        r.value = value;
        r.attribute = attribute;
        r.texts = std::move(texts);
        return r;
    };
    // Attributes 5 and 197 have words of their own, while 10 falls back to its number. The value
    // can change meaning with the rule: for the eMMC lifetime a 9 is shown as 90 percent, and for
    // a rebuild the 40 is already a percentage. Array rules take the name from the first text and
    // leave the others out.
    const std::pair<VerdictReason, const char*> cases[] = {
        {reason("ata.overall_failing", 0, std::nullopt), "Disk says failing"},
        {reason("ata.attribute_count", 8, 5), "8 reallocated"},
        {reason("ata.attribute_count", 3, 197), "3 pending"},
        {reason("ata.attribute_count", 4, 10), "Attribute 10: 4"},
        {reason("ata.attribute_failing_now", 1, 233), "Attribute 233 failing"},
        {reason("nvme.media_errors", 2, std::nullopt), "2 media errors"},
        {reason("nvme.wear_caution", 75, std::nullopt), "75% used"},
        {reason("ata.data_all_ones", 0, std::nullopt), "Data page is not data"},
        {reason("emmc.life_time_b", 9, std::nullopt), "Type B: 90% of life used"},
        {reason("array.degraded", 1, std::nullopt, {"md0", "RAID 1", "sdc1"}), "md0 degraded"},
        {reason("array.rebuilding", 40, std::nullopt, {"md0"}), "md0 rebuilding, 40%"},
        {reason("array.unmatched_errors", 3, std::nullopt, {"data", "7"}), "data: 3 errors"},
        {reason("selftest.last_failed", 4970, std::nullopt), "Last self-test failed"},
        {reason("errorlog.growing", 9, std::nullopt), "Error log grew to 9"},
    };
    // Collects the reasons of all rows, in table order, for the check on the combined line after
    // the loop.
    HealthVerdict verdict;
    for (const auto& [r, words] : cases) {
        EXPECT_EQ(reasonShortText(r, kEnglish), words) << r.rule;
        verdict.reasons.push_back(r);
    }
    // The line spells out the first reason and counts the rest: the table has 14 rows, hence 13. A
    // row added above changes this number.
    EXPECT_EQ(reasonsShortLine(verdict, kEnglish), "Disk says failing +13");
    EXPECT_EQ(reasonsShortLine(HealthVerdict{}, kEnglish), "");
}

}  // namespace
}  // namespace korvane
