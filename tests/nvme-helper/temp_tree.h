// A scratch directory for fake /dev and /sys trees and fake readers, removed
// with everything in it when the fixture ends.
#pragma once

#include <filesystem>
#include <string>

namespace korvane::testing {

class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    // Creates the parent folders as needed.
    void writeFile(const std::string& relative, const std::string& content) const;
    // An executable /bin/sh script with the given body.
    std::string writeScript(const std::string& relative, const std::string& body) const;
    void symlink(const std::string& target, const std::string& relative) const;
    void mkdirs(const std::string& relative) const;

  private:
    std::filesystem::path root_;
};

}  // namespace korvane::testing
