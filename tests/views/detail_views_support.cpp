/*
 * Loads the disks of a recorded machine and judges them before any view sees them; the path hangs
 * from KORVANE_SOURCE_DIR or else the working directory, and a load error goes to stderr.
 */
#include "tests/views/detail_views_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include "model/health.h"
#include "probe/recorded/recorded_machine.h"

namespace korvane::testing {

std::vector<PhysicalDisk> fixtureDisks(std::string_view fixture) {
    const char* root = std::getenv("KORVANE_SOURCE_DIR");
    const std::filesystem::path path = std::filesystem::path(root != nullptr ? root : ".") /
                                       "tests" / "fixtures" / std::string(fixture);
    MachineLoadResult loaded = loadRecordedMachine(path);
    if (const auto* error = std::get_if<MachineLoadError>(&loaded)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return {};
    }
    auto machine =
        std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(loaded)));
    // As the store publishes them.
    std::vector<PhysicalDisk> disks = makeRecordedDiskProvider(machine)->loadDisks().disks;
    // Assessed against 60 °C; tests that need another limit must judge the disks again.
    assessDisks(disks, 60);
    return disks;
}

}  // namespace korvane::testing
