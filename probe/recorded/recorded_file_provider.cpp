/*
 * Reads the recorded machine's file anew for each list of disks, except that the first call uses
 * up a machine handed in at construction, and passes a refusal both to the callback and into the
 * returned load.
 */
#include "probe/recorded/recorded_file_provider.h"

#include <memory>
#include <utility>
#include <variant>

namespace korvane {

RecordedFileDiskProvider::RecordedFileDiskProvider(
    std::filesystem::path file, std::function<void(const std::string&)> onRefused,
    std::shared_ptr<const RecordedMachine> firstRead, DriveKnowledgeLookup knowledge)
    : file_(std::move(file)),
      onRefused_(std::move(onRefused)),
      firstRead_(std::move(firstRead)),
      knowledge_(std::move(knowledge)) {}

DiskListLoad RecordedFileDiskProvider::loadDisks() const {
    std::shared_ptr<const RecordedMachine> machine;
    {
        // A machine of thousands of disks takes a second to read, and twice
        // the memory when read twice.
        std::lock_guard lock(mutex_);
        // Taken under the lock, so of several threads calling at once only one gets the machine;
        // the file itself is read after the lock is released.
        machine = std::exchange(firstRead_, nullptr);
    }
    if (machine == nullptr) {
        MachineLoadResult loaded = loadRecordedMachine(file_);
        if (const auto* error = std::get_if<MachineLoadError>(&loaded)) {
            if (onRefused_) {
                onRefused_(error->message);
            }
            return {{}, error->message};
        }
        machine =
            std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(loaded)));
    }
    return makeRecordedDiskProvider(std::move(machine), knowledge_)->loadDisks();
}

}  // namespace korvane
