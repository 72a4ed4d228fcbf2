#include "model/array_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {
namespace {

const L10n kEnglish{AppLanguage::en, {}};
const L10n kChinese{AppLanguage::zhHans, {}};

ArrayMember mdMember(std::string device, std::vector<std::string> state,
                     std::optional<std::uint64_t> slot, std::uint64_t errors = 0) {
    ArrayMember member;
    member.disk = device.substr(0, 3);
    member.device = std::move(device);
    member.state = std::move(state);
    member.slot = slot;
    member.errors = errors;
    return member;
}

DiskArray md(std::string level, std::uint64_t raidDisks, std::uint64_t degraded,
             std::string action = "idle", std::vector<ArrayMember> members = {}) {
    DiskArray array;
    array.id = "md0";
    array.name = "md0";
    array.level = std::move(level);
    array.arrayState = "clean";
    array.raidDisks = raidDisks;
    array.degraded = degraded;
    array.syncAction = std::move(action);
    array.members = std::move(members);
    return array;
}

TEST(ArrayStatus, ConditionSeverityAndProgressFollowTheDriversState) {
    struct Case {
        const char* what;
        DiskArray array;
        ArrayCondition condition;
        StatusSeverity severity;
        std::uint64_t missing;
        std::optional<int> progress;
    };
    DiskArray recovering = md("raid1", 2, 1, "recover");
    recovering.syncDone = 51610;
    recovering.syncTotal = 129024;
    DiskArray checking = md("raid1", 2, 0, "check");
    checking.syncDone = 129024;
    checking.syncTotal = 129024;
    DiskArray idleWithStaleProgress = md("raid1", 2, 0);
    idleWithStaleProgress.syncDone = 5;
    idleWithStaleProgress.syncTotal = 10;
    DiskArray inactive = md("raid1", 2, 0);
    inactive.arrayState = "inactive";
    // md counts a failed member that is still listed in degraded; where it
    // does not, the member still counts.
    DiskArray faultyNotCounted =
        md("raid5", 3, 0, "idle",
           {mdMember("vda1", {"in_sync"}, 0), mdMember("vdb1", {"faulty"}, {}),
            mdMember("vdc1", {"in_sync"}, 2)});
    DiskArray btrfsMissing;
    btrfsMissing.kind = ArrayKind::btrfs;
    btrfsMissing.level = "raid1";
    btrfsMissing.raidDisks = 2;
    btrfsMissing.degraded = 1;
    DiskArray btrfsErrors;
    btrfsErrors.kind = ArrayKind::btrfs;
    btrfsErrors.level = "raid1";
    btrfsErrors.raidDisks = 2;
    btrfsErrors.degraded = 0;
    btrfsErrors.unmatchedErrors = {{2, {0, 17, 0, 2, 0}}};
    const Case cases[] = {
        {"healthy", md("raid1", 2, 0), ArrayCondition::healthy, StatusSeverity::good, 0, {}},
        {"a member gone", md("raid1", 2, 1), ArrayCondition::degraded, StatusSeverity::bad, 1, {}},
        {"rebuilding, 40 %", recovering, ArrayCondition::recovering, StatusSeverity::bad, 1, 40},
        {"a check at its end", checking, ArrayCondition::checking, StatusSeverity::good, 0, 100},
        {"a resync after an unclean stop",
         md("raid5", 3, 0, "resync"),
         ArrayCondition::resyncing,
         StatusSeverity::caution,
         0,
         {}},
        {"no sync running: no progress",
         idleWithStaleProgress,
         ArrayCondition::healthy,
         StatusSeverity::good,
         0,
         {}},
        {"RAID 5 survives one",
         md("raid5", 4, 1),
         ArrayCondition::degraded,
         StatusSeverity::bad,
         1,
         {}},
        {"RAID 5 does not survive two",
         md("raid5", 4, 2),
         ArrayCondition::failed,
         StatusSeverity::bad,
         2,
         {}},
        {"RAID 6 survives two",
         md("raid6", 5, 2),
         ArrayCondition::degraded,
         StatusSeverity::bad,
         2,
         {}},
        {"RAID 0 survives none",
         md("raid0", 2, 1),
         ArrayCondition::failed,
         StatusSeverity::bad,
         1,
         {}},
        {"RAID 1 of three with one left",
         md("raid1", 3, 2),
         ArrayCondition::degraded,
         StatusSeverity::bad,
         2,
         {}},
        {"every member lost, more than it has",
         md("raid1", 2, 7),
         ArrayCondition::failed,
         StatusSeverity::bad,
         2,
         {}},
        {"not running", inactive, ArrayCondition::inactive, StatusSeverity::bad, 0, {}},
        {"a faulty member md did not count",
         faultyNotCounted,
         ArrayCondition::degraded,
         StatusSeverity::bad,
         1,
         {}},
        {"btrfs missing a device",
         btrfsMissing,
         ArrayCondition::degraded,
         StatusSeverity::bad,
         1,
         {}},
        {"btrfs with errors on a device",
         btrfsErrors,
         ArrayCondition::healthy,
         StatusSeverity::caution,
         0,
         {}},
    };
    for (const Case& c : cases) {
        const ArrayStatus status = arrayStatus(c.array);
        EXPECT_EQ(status.condition, c.condition) << c.what;
        EXPECT_EQ(status.severity, c.severity) << c.what;
        EXPECT_EQ(status.missing, c.missing) << c.what;
        EXPECT_EQ(status.progressPercent, c.progress) << c.what;
    }
    EXPECT_EQ(arrayStatus(btrfsErrors).deviceErrors, 19u);
}

TEST(ArrayStatus, WordsForTheArrayItsMembersAndAStackInBothLanguages) {
    DiskArray array = md("raid1", 2, 1, "recover",
                         {mdMember("vda", {"in_sync", "write_mostly"}, 0),
                          mdMember("vdb", {"spare"}, 1, 3), mdMember("vdc", {"spare"}, {})});
    array.syncDone = 51610;
    array.syncTotal = 129024;
    EXPECT_EQ(arraySummary(array, kEnglish),
              "md0 \u00b7 RAID 1 \u00b7 Rebuilding \u00b7 40% done \u00b7 1 of 2 disks");
    EXPECT_EQ(arraySummary(array, kChinese),
              "md0 \u00b7 RAID 1 \u00b7 正在重建 \u00b7 已完成 40% \u00b7 1/2 个磁盘");
    EXPECT_EQ(memberText(array.members[0], array, kEnglish), "vda (In sync, write-mostly)");
    EXPECT_EQ(memberText(array.members[1], array, kEnglish), "vdb (Rebuilding, 3 errors)");
    EXPECT_EQ(memberText(array.members[2], array, kEnglish), "vdc (Spare)");

    DiskArray btrfs;
    btrfs.kind = ArrayKind::btrfs;
    btrfs.id = "2c37c208-d691-4528-80ba-4604d215e1c7";
    btrfs.level = "raid1c3";
    btrfs.raidDisks = 3;
    btrfs.degraded = 1;
    ArrayMember missing;
    missing.deviceId = 3;
    missing.missing = true;
    btrfs.members = {missing};
    EXPECT_EQ(arrayDisplayName(btrfs), "btrfs 2c37c208");
    EXPECT_EQ(memberText(missing, btrfs, kChinese), "设备 3 (缺失)");
    EXPECT_EQ(arraySummary(btrfs, kEnglish),
              "btrfs 2c37c208 \u00b7 RAID 1C3 \u00b7 Degraded \u00b7 2 of 3 disks");

    const VolumeStack stack{{{StackLayerKind::luks, "dm-1", "home_crypt"},
                             {StackLayerKind::lvm, "dm-0", "vg0/home"},
                             {StackLayerKind::md, "md0", "md0"}},
                            {"vda", "vdb"}};
    EXPECT_EQ(stackText(stack, {array}, kEnglish),
              "LUKS \u2192 LVM vg0/home \u2192 md0 (RAID 1, 1 of 2 disks)");
    // Without the array's record the layer is named as the stack names it.
    EXPECT_EQ(stackText(stack, {}, kEnglish), "LUKS \u2192 LVM vg0/home \u2192 md0");
    EXPECT_EQ(stackText({}, {array}, kEnglish), "");
    for (const auto& [level, label] : std::vector<std::pair<std::string, std::string>>{
             {"raid10", "RAID 10"}, {"linear", "linear"}, {"single", "single"}, {"raid", "raid"}}) {
        EXPECT_EQ(arrayLevelLabel(level), label) << level;
    }
}

}  // namespace
}  // namespace korvane
