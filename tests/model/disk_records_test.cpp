/*
 * Checks the value semantics of the disk records: the raw texts of the severity enum, equality and
 * hashing. The equality test keeps two disks, changes one and makes them equal again before the
 * next kind of change, so the order of its steps matters.
 */
#include "model/disk_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

namespace korvane {
namespace {

TEST(DiskRecords, SeverityRawValuesRoundTripExactly) {
    for (auto s : {StatusSeverity::good, StatusSeverity::caution, StatusSeverity::bad,
                   StatusSeverity::unknown}) {
        EXPECT_EQ(statusSeverityFromRaw(rawValue(s)), s);
    }
    // The stored text of caution is "warm", which is why "caution" is refused below; matching is
    // also case-sensitive.
    EXPECT_EQ(rawValue(StatusSeverity::caution), "warm");
    EXPECT_FALSE(statusSeverityFromRaw("Good").has_value());
    EXPECT_FALSE(statusSeverityFromRaw("GOOD").has_value());
    EXPECT_FALSE(statusSeverityFromRaw("caution").has_value());
    EXPECT_FALSE(statusSeverityFromRaw("").has_value());
    EXPECT_EQ(std::hash<StatusSeverity>{}(StatusSeverity::bad),
              std::hash<std::string_view>{}("bad"));
}

TEST(DiskRecords, InterconnectOtherCarriesItsText) {
    // The text alone does not make it the known kind: other("USB") stays apart from usb().
    EXPECT_NE(DiskInterconnect::other("USB"), DiskInterconnect::usb());
    EXPECT_EQ(DiskInterconnect::other("SATA"), DiskInterconnect::other("SATA"));
    EXPECT_NE(DiskInterconnect::other("SATA"), DiskInterconnect::other("sata"));
    EXPECT_EQ(DiskInterconnect(), DiskInterconnect::other(""));
    EXPECT_NE(DiskInterconnect::pcieExternal(), DiskInterconnect::pcieInternal());
}

TEST(DiskRecords, EqualityCoversEveryField) {
    PhysicalDisk a;
    a.id = "disk0";
    PhysicalDisk b = a;
    EXPECT_EQ(a, b);

    b.smart = NVMeSmartSnapshot{};  // all zeros is still a snapshot
    EXPECT_NE(a, b);
    a.smart = NVMeSmartSnapshot{};
    EXPECT_EQ(a, b);
    b.smart->supportsFormatNVM = true;  // the last of the thirty fields
    EXPECT_NE(a, b);
    // Copying a back removes the last difference, so the next inequality can come from
    // nvmeRevision alone.
    b = a;

    b.nvmeRevision = "";
    EXPECT_NE(a, b);  // absent differs from present-but-empty
    b = a;

    MountedVolume v;
    v.name = "Data";
    MountedVolume root = v;
    root.isRootVolume = true;
    EXPECT_NE(v, root);
    a.mountedVolumes = {v};
    // The list is compared by length as well as by element, and the elements by their own fields.
    b.mountedVolumes = {v, v};
    EXPECT_NE(a, b);
    b.mountedVolumes = {root};
    EXPECT_NE(a, b);
    b.mountedVolumes = {v};
    EXPECT_EQ(a, b);

    std::unordered_set<DiskLocation> locations{DiskLocation::internal, DiskLocation::external};
    EXPECT_EQ(locations.count(DiskLocation::internal), 1u);
    EXPECT_EQ(locations.count(DiskLocation::unknown), 0u);
}

}  // namespace
}  // namespace korvane
