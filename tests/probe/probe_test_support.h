// Shared helpers of the probe tests: fixtures and small recorded machines.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "probe/raw_records.h"
#include "probe/recorded/recorded_machine.h"
#include "tests/support/raw_disk_lookup.h"

namespace korvane::testing {

std::filesystem::path fixturePath(std::string_view name);

// Loads a fixture or a JSON text; a refusal fails the calling test.
RecordedMachine loadFixture(std::string_view name);
RecordedMachine machineFromJSON(std::string_view json);

// The probe over a machine, also checking that every handle came back and
// nothing was misused.
std::vector<VellRawDiskSnapshot> probeMachine(const RecordedMachine& machine);

}  // namespace korvane::testing
