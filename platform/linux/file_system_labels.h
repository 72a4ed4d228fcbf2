// File-system labels of block devices, as the udev database knows them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/udev_database.h"

namespace korvane::linux_platform {

class FileSystemLabels {
  public:
    virtual ~FileSystemLabels() = default;
    // The label of the file system on the kernel device (nvme0n1p1, dm-0);
    // nothing when there is none or it is not known.
    virtual std::optional<std::string> label(std::string_view kernelName) = 0;
};

// From the udev database's properties (the platform's own reader, shared with
// the registry). Without a udev database (containers, minimal systems) every
// device simply has no label.
class UdevFileSystemLabels final : public FileSystemLabels {
  public:
    explicit UdevFileSystemLabels(UdevPropertySource properties)
        : properties_(std::move(properties)) {}

    std::optional<std::string> label(std::string_view kernelName) override;

  private:
    UdevPropertySource properties_;
};

// A fixed table, for tests and recorded runs.
class FixedFileSystemLabels final : public FileSystemLabels {
  public:
    explicit FixedFileSystemLabels(std::map<std::string, std::string, std::less<>> labels)
        : labels_(std::move(labels)) {}
    std::optional<std::string> label(std::string_view kernelName) override;

  private:
    std::map<std::string, std::string, std::less<>> labels_;
};

}  // namespace korvane::linux_platform
