#include "probe/recorded/recorded_file_provider.h"

#include <memory>
#include <utility>
#include <variant>

#include "probe/recorded/recorded_machine.h"

namespace korvane {

RecordedFileDiskProvider::RecordedFileDiskProvider(
    std::filesystem::path file, std::function<void(const std::string&)> onRefused,
    DriveKnowledgeLookup knowledge)
    : file_(std::move(file)), onRefused_(std::move(onRefused)), knowledge_(std::move(knowledge)) {}

DiskListLoad RecordedFileDiskProvider::loadDisks() const {
    MachineLoadResult loaded = loadRecordedMachine(file_);
    if (const auto* error = std::get_if<MachineLoadError>(&loaded)) {
        if (onRefused_) {
            onRefused_(error->message);
        }
        return {{}, error->message};
    }
    auto machine =
        std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(loaded)));
    return makeRecordedDiskProvider(std::move(machine), knowledge_)->loadDisks();
}

}  // namespace korvane
