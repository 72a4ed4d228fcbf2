// The drive database reader on arbitrary text, as a hostile or broken
// drivedb.h might hold it: the first line of the input is a model, the
// second a firmware revision, the rest the file. What the reader finds is
// looked up, checked whole and taken through the raw-value formats; the
// pattern of a match must match, and the quick test before compiling must
// never have ruled it out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/ata_raw_format.h"
#include "model/drive_database.h"
#include "model/extended_regex.h"
#include "model/known_drives.h"

namespace {

std::string_view takeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line.substr(0, 64);
}

void readEveryLayout(const korvane::DrivePresets& presets, const std::uint8_t* data,
                     std::size_t size) {
    korvane::AtaAttributeBytes bytes;
    for (std::size_t i = 0; i < bytes.raw.size() && i < size; ++i) {
        bytes.raw[i] = data[i];
    }
    bytes.reserved = size > 6 ? data[6] : 0;
    bytes.current = size > 7 ? data[7] : 0;
    bytes.worst = size > 8 ? data[8] : 0;
    for (const korvane::AtaAttributeDefinition& definition : presets.attributes) {
        const korvane::AtaRawReading reading = korvane::readAtaRaw(bytes, definition.layout);
        if (reading.text.empty() || reading.text.size() > 64) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string model(takeLine(input));
    const std::string firmware(takeLine(input));

    korvane::DriveDatabase database({{"fuzz.h", std::string(input)}});
    const std::optional<korvane::DriveDatabaseMatch> match = database.lookup(model, firmware);
    if (match) {
        if (match->file != "fuzz.h") {
            std::abort();
        }
        readEveryLayout(match->presets, data, size);
    }
    if (const korvane::DriveDatabaseMatch* defaults = database.defaults()) {
        readEveryLayout(defaults->presets, data, size);
    }
    const korvane::DriveDatabaseCheck check = database.checkAll();
    if (check.drives + check.usb + check.skipped > check.entries) {
        std::abort();
    }
    // One line per faulty entry, up to a bound, however many there are.
    if (database.takeWarnings().size() > 53) {
        std::abort();
    }

    // Every entry of the right shape: a pattern that compiles and matches
    // the model was never ruled out by the quick test.
    std::vector<std::string> warnings;
    for (const korvane::DriveDatabaseEntry& entry :
         korvane::readDriveDatabaseEntries(input, "fuzz.h", warnings)) {
        const std::optional<korvane::ExtendedRegex> regex =
            korvane::ExtendedRegex::compile(entry.modelPattern);
        if (regex && regex->matchesWhole(model) &&
            !korvane::ExtendedRegex::mayMatchWhole(entry.modelPattern, model)) {
            std::abort();
        }
        if (regex && regex->stateCount() >
                         korvane::ExtendedRegex::kStatesPerByte * entry.modelPattern.size() +
                             korvane::ExtendedRegex::kStatesAtLeast) {
            std::abort();
        }
    }

    const korvane::AtaDriveKnowledge knowledge = korvane::resolveDriveKnowledge(
        {}, database.defaults(), match, korvane::lookupAtaFacts(model, firmware),
        korvane::AtaDriveKind::unknown);
    // One meaning per number, in order; a name may be empty (nothing names
    // the number, as "-v 193,loadunload" without a DEFAULT entry).
    unsigned previous = 0;
    for (const korvane::AtaAttributeMeaning& meaning : knowledge.attributes) {
        if (meaning.id <= previous) {
            std::abort();
        }
        previous = meaning.id;
    }
    return 0;
}
