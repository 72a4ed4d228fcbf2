/*
 * Turns fixture files and inline JSON into machines and runs the probe over them. Both loaders go
 * through accept, which records a refusal as a test failure and returns an empty machine, so the
 * test goes on. probeMachine reads the handle counts once the probe has returned, while the
 * platform that keeps them is still alive.
 */
#include "tests/probe/probe_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "probe/physical_disk_probe.h"

namespace korvane::testing {

std::filesystem::path fixturePath(std::string_view name) {
    const char* root = std::getenv("KORVANE_SOURCE_DIR");
    // With the variable unset, the path is relative to the working directory.
    return std::filesystem::path(root != nullptr ? root : ".") / "tests" / "fixtures" /
           std::string(name);
}

namespace {
RecordedMachine accept(MachineLoadResult result) {
    if (const auto* error = std::get_if<MachineLoadError>(&result)) {
        ADD_FAILURE() << error->message;
        return std::get<RecordedMachine>(
            parseRecordedMachine(R"({"format": "korvane-machine/1", "entries": []})", "empty"));
    }
    return std::get<RecordedMachine>(std::move(result));
}
}  // namespace

RecordedMachine loadFixture(std::string_view name) {
    return accept(loadRecordedMachine(fixturePath(name)));
}

RecordedMachine machineFromJSON(std::string_view json) {
    return accept(parseRecordedMachine(json, "inline.machine.json"));
}

std::vector<VellRawDiskSnapshot> probeMachine(const RecordedMachine& machine) {
    RecordedPlatform platform(machine);
    std::optional<std::vector<VellRawDiskSnapshot>> probed =
        VellIOKitBridge::probeAllPhysicalDisks(platform.platform());
    EXPECT_TRUE(probed.has_value()) << machine.sourceName() << ": the probe failed";
    // A failed probe becomes an empty list, so the handle checks below still run and show what the
    // failed run left open.
    std::vector<VellRawDiskSnapshot> disks = probed.value_or(std::vector<VellRawDiskSnapshot>{});
    const RecordedPlatform::HandleCounts left = platform.outstanding();
    EXPECT_EQ(left.entries, 0u) << machine.sourceName();
    EXPECT_EQ(left.iterators, 0u) << machine.sourceName();
    EXPECT_EQ(left.plugIns, 0u) << machine.sourceName();
    EXPECT_EQ(left.interfaces, 0u) << machine.sourceName();
    EXPECT_EQ(left.sessions, 0u) << machine.sourceName();
    EXPECT_EQ(platform.misuses(), 0u) << machine.sourceName();
    return disks;
}

}  // namespace korvane::testing
