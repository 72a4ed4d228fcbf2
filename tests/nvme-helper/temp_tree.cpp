/*
 * Makes a uniquely named directory under the system's temporary path, fills it with files, scripts
 * and links given by relative path, and deletes the whole tree on destruction.
 */
#include "tests/nvme-helper/temp_tree.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace korvane::testing {

TempTree::TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-nvme-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
}

TempTree::~TempTree() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::filesystem::remove_all(root_, ignored);
}

void TempTree::mkdirs(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
}

void TempTree::writeFile(const std::string& relative, const std::string& content) const {
    const auto file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string TempTree::writeScript(const std::string& relative, const std::string& body) const {
    writeFile(relative, "#!/bin/sh\n" + body + "\n");
    // A newly written file has no execute permission, so the script could not be started without
    // this.
    std::filesystem::permissions(root_ / relative, std::filesystem::perms::owner_all);
    return path(relative);
}

void TempTree::symlink(const std::string& target, const std::string& relative) const {
    const auto link = root_ / relative;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
}

}  // namespace korvane::testing
