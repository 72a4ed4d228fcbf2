// A recorded machine in a file, read again at every load: a demo or a test
// replaces the file and refreshes. The probe runs on the recorded platform
// only, so nothing privileged is ever started.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "probe/disk_provider.h"
#include "probe/recorded/recorded_machine.h"

namespace korvane {

class RecordedFileDiskProvider final : public DiskDataProvider {
  public:
    // `onRefused` gets the loader's message when the file cannot be used;
    // it runs on the thread of loadDisks. `firstRead`, the file as read
    // already (to refuse a bad one at the start), stands for the first read.
    // `knowledge` tells what the ATA drives' models are (the drive database).
    RecordedFileDiskProvider(std::filesystem::path file,
                             std::function<void(const std::string&)> onRefused,
                             std::shared_ptr<const RecordedMachine> firstRead = nullptr,
                             DriveKnowledgeLookup knowledge = {});
    // A refused file is a failed probe: the store keeps the last list.
    DiskListLoad loadDisks() const override;

  private:
    std::filesystem::path file_;
    std::function<void(const std::string&)> onRefused_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const RecordedMachine> firstRead_;
    DriveKnowledgeLookup knowledge_;
};

}  // namespace korvane
