// Fake sysfs trees for the Linux platform tests, built in a temporary
// directory from the small text descriptions in tests/fixtures/sysfs/.
//
// One directive a line ('#' starts a comment):
//   device PATH [key=value]...   a device directory with a uevent file
//   block NAME PATH [key=value]... a whole disk: device, plus the links
//                                  block/NAME, class/block/NAME, dev/block/MAJ:MIN
//   part NAME PATH [key=value]...  a partition: device, class/block/NAME, dev/block/MAJ:MIN
//   link PATH TARGET             a symlink (TARGET as written, usually relative)
//   file PATH VALUE              an attribute (VALUE plus the line end sysfs adds)
//   hex PATH BYTE...             a binary attribute (VPD pages)
//   unreadable PATH              an attribute that exists but cannot be read
//   include NAME                 the directives of another description
// Keys: subsystem=X links "subsystem" to class/X; device=TARGET links
// "device"; UPPER-CASE keys become uevent lines; any other key is an
// attribute file (it may have a folder: queue/rotational=0). Values may be
// quoted ("QEMU HARDDISK   ") and use \n \t \\ \" \xHH.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::testing {

class FakeSysfs {
  public:
    FakeSysfs();
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    // Adds the directives of tests/fixtures/sysfs/NAME.tree; fails the test on
    // a malformed line.
    void load(std::string_view name);
    // Adds directives given as text.
    void apply(std::string_view directives, std::string_view sourceName = "inline");

    // The directory that stands for /sys, and a scratch directory beside it
    // (for a mountinfo file or a fake /dev).
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& scratch() const { return scratch_; }

  private:
    std::filesystem::path base_;
    std::filesystem::path root_;
    std::filesystem::path scratch_;
};

std::filesystem::path sourceDir();

}  // namespace korvane::testing
