/*
 * Reads the machine file afresh on each load, runs the recorded probe over it and remembers the
 * list, which is what a refused file gives back.
 */
#include "probe/recorded/recorded_file_provider.h"

#include <memory>
#include <utility>
#include <variant>

#include "probe/recorded/recorded_machine.h"

namespace korvane {

RecordedFileDiskProvider::RecordedFileDiskProvider(
    std::filesystem::path file, std::function<void(const std::string&)> onRefused)
    : file_(std::move(file)), onRefused_(std::move(onRefused)) {}

std::vector<PhysicalDisk> RecordedFileDiskProvider::loadDisks() const {
    MachineLoadResult loaded = loadRecordedMachine(file_);
    // Held through onRefused as well, so the callback must not call loadDisks on this provider:
    // the mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (const auto* error = std::get_if<MachineLoadError>(&loaded)) {
        if (onRefused_) {
            onRefused_(error->message);
        }
        return last_;
    }
    auto machine =
        std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(loaded)));
    last_ = makeRecordedDiskProvider(std::move(machine))->loadDisks();
    return last_;
}

}  // namespace korvane
