// Reading the kernel's sysfs below a configurable root directory, so that tests
// can hand over a small fake tree. Every read is best effort: a file that is
// missing or cannot be read is simply absent, never an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::linux_platform {

class Sysfs {
  public:
    // Told of every file, link and directory the reader touches (a read, a
    // link read, a listing or an existence check), for tests that count them.
    using AccessObserver = std::function<void(const std::filesystem::path&)>;

    // root is the directory that stands for /sys.
    explicit Sysfs(std::filesystem::path root, AccessObserver observer = {});

    const std::filesystem::path& root() const { return root_; }
    // root / relative ("block", "dev/block/259:1").
    std::filesystem::path path(std::string_view relative) const;

    // The contents of an attribute with the one line end sysfs appends removed;
    // padding is kept. Nothing when the file is missing or unreadable. Reads
    // at most 64 KiB: no attribute the probe asks for is larger.
    std::optional<std::string> readText(const std::filesystem::path& file) const;
    // The same for a path already written out, which saves taking it apart
    // into components where many attributes of one folder are read.
    std::optional<std::string> readText(const std::string& file) const;
    // The raw bytes of a binary attribute (a VPD page), at most 64 KiB.
    std::optional<std::vector<std::uint8_t>> readBytes(const std::filesystem::path& file) const;
    // A decimal attribute ("524288\n"); nothing when absent or not a number.
    std::optional<std::uint64_t> readUnsigned(const std::filesystem::path& file) const;
    // Whether something exists at path (links followed).
    bool exists(const std::filesystem::path& path) const;

    // The directory a symlink leads to, resolved; nothing when it is not a link
    // to an existing directory or leads out of the root.
    std::optional<std::filesystem::path> resolveLink(const std::filesystem::path& link) const;
    // The last component of a symlink's target ("subsystem" -> "pci").
    std::optional<std::string> linkTargetName(const std::filesystem::path& link) const;
    // The names in a directory, sorted; empty when it cannot be listed.
    std::vector<std::string> list(const std::filesystem::path& directory) const;
    // The same, or nothing when the directory cannot be opened.
    std::optional<std::vector<std::string>> listing(const std::filesystem::path& directory) const;

    // Whether path lies inside root (after resolution).
    bool contains(const std::filesystem::path& path) const;

    // A decimal attribute's text as a number (surrounding blanks allowed).
    static std::optional<std::uint64_t> parseUnsigned(std::string_view text);

  private:
    void touched(const std::filesystem::path& path) const;

    std::filesystem::path root_;
    AccessObserver observer_;
};

// The value of KEY in a uevent file's KEY=value lines.
std::optional<std::string> ueventValue(std::string_view uevent, std::string_view key);

// The bytes of an attribute written in hexadecimal, one a word: "0x01 0x02"
// (an eMMC's life_time in current kernels) or "01 02" (older ones). Nothing
// when a word is not one byte that way, or there is none.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text);

// Kernel device names are single path components of printable ASCII; anything
// else never becomes part of a path.
bool isPlainDeviceName(std::string_view name);

}  // namespace korvane::linux_platform
