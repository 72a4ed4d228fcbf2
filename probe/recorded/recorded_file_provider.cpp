#include "probe/recorded/recorded_file_provider.h"

#include <memory>
#include <utility>
#include <variant>

#include "probe/recorded/recorded_machine.h"

namespace korvane {

RecordedFileDiskProvider::RecordedFileDiskProvider(
    std::filesystem::path file, std::function<void(const std::string&)> onRefused,
    std::shared_ptr<const RecordedMachine> firstRead)
    : file_(std::move(file)), onRefused_(std::move(onRefused)), firstRead_(std::move(firstRead)) {}

std::vector<PhysicalDisk> RecordedFileDiskProvider::loadDisks() const {
    std::unique_lock lock(mutex_);
    // A machine of thousands of disks takes a second to read, and twice the
    // memory when read twice.
    if (firstRead_ != nullptr) {
        last_ = makeRecordedDiskProvider(std::move(firstRead_))->loadDisks();
        firstRead_ = nullptr;
        return last_;
    }
    lock.unlock();
    MachineLoadResult loaded = loadRecordedMachine(file_);
    lock.lock();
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
