// The kernel's mount table as /proc/self/mountinfo shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::linux_platform {

struct MountInfoEntry {
    std::uint32_t mountID = 0;
    std::uint32_t parentID = 0;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string root;          // the mounted directory of the file system
    std::string mountPoint;    // where it is mounted, escapes decoded
    std::string fsType;        // "ext4", "btrfs", "fuse.sshfs"
    std::string source;        // "/dev/nvme0n1p2", "tmpfs"
    std::string superOptions;  // "rw,subvolid=257,subvol=/@home"

    bool operator==(const MountInfoEntry&) const = default;
};

struct MountInfo {
    std::vector<MountInfoEntry> entries;  // in the kernel's order
    // Non-empty lines that do not have the mountinfo shape; they are skipped.
    std::size_t malformedLines = 0;
};

// Parses the whole table. Never fails: a malformed line is skipped and counted.
MountInfo parseMountInfo(std::string_view text);

// Decodes the kernel's octal escapes (\040 space, \011 tab, \012 line feed,
// \134 backslash, any \ooo up to \377); a backslash not followed by three
// octal digits stays as it is. Nothing when the result would hold a NUL byte,
// which no path can.
std::optional<std::string> decodeMountField(std::string_view field);

}  // namespace korvane::linux_platform
