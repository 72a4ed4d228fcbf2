// smartmontools' drive database (drivedb.h): C initialisers of five strings
// each, { family, model pattern, firmware pattern, warning, presets }, read
// from text the system has, never built in. The patterns are POSIX extended
// regular expressions matched against the whole model or firmware text; the
// first entry that matches wins, and the files are searched in the order
// given (local entries first, as smartctl does).
//
// A file may be malformed or hostile. An entry that breaks the format (a
// quote left open, a character outside a string, a missing field), whose
// pattern does not compile or whose presets do not parse is skipped with one
// warning line that names the file and line; it never takes the entries
// around it along, and nothing it holds can make the reading crash or run
// long: strings, patterns and presets are bounded, and files are read as far
// as a lookup needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ata_raw_format.h"

namespace korvane {

// One attribute of a "-v" preset.
struct AtaAttributeDefinition {
    enum class DriveKind : std::uint8_t { any, hdd, ssd };

    std::uint8_t id = 0;  // 0: "N,": every attribute
    AtaValueLayout layout;
    // A format Korvane does not know, as written; the layout is then plain
    // raw48, and the attribute is shown raw and never judged.
    std::string unknownFormat;
    std::string name;  // empty: the attribute keeps the name it has
    // ",HDD" / ",SSD" (DEFAULT entry only): the name applies to that kind
    // of drive only.
    DriveKind onlyFor = DriveKind::any;

    bool operator==(const AtaAttributeDefinition&) const = default;
};

// The options of an entry's preset string: "-v" attributes, "-F" firmware
// bug words, "-d" a device type (USB bridge entries).
struct DrivePresets {
    std::vector<AtaAttributeDefinition> attributes;
    std::vector<std::string> firmwareBugs;
    std::string deviceType;

    bool operator==(const DrivePresets&) const = default;
};

enum class DrivePresetsContext : std::uint8_t {
    defaults,  // the DEFAULT entry: ",HDD|SSD" allowed, byte orders not
    drive,     // a drive entry: -v and -F
    usb,       // a USB bridge entry: -d only
};

// The presets of a string, or nothing with *error saying which option is
// wrong. Accepts smartctl's old forms ("9,minutes", "194,10xCelsius",
// "197,increasing"...) as the new ones they stand for.
std::optional<DrivePresets> parseDrivePresets(std::string_view text, DrivePresetsContext context,
                                              std::string* error = nullptr);

// One entry as written.
struct DriveDatabaseEntry {
    enum class Kind : std::uint8_t {
        version,   // "VERSION: ..." or "$Id...": the file's version line
        defaults,  // "DEFAULT"
        drive,
        usb,     // "USB: DEVICE; BRIDGE": a bridge, by USB vendor:product ID
        ignored  // any other family starting with "$"
    };
    Kind kind = Kind::drive;
    std::string family;
    std::string modelPattern;
    std::string firmwarePattern;
    std::string warning;
    std::string presets;
    std::size_t line = 0;  // where the entry's "{" is, from 1

    bool operator==(const DriveDatabaseEntry&) const = default;
};

// One file's text, under the name warnings and matches give for it.
struct DriveDatabaseText {
    std::string name;
    std::string text;
};

// What a lookup found.
struct DriveDatabaseMatch {
    std::string family;
    std::string warning;
    bool namesFirmware = false;  // the entry has a firmware pattern
    std::string file;            // the DriveDatabaseText name
    std::string version;         // that file's version line; empty when it has none
    std::size_t line = 0;
    DrivePresets presets;

    bool operator==(const DriveDatabaseMatch&) const = default;
};

// What checking every entry found (tests, and counting what a file holds).
struct DriveDatabaseCheck {
    std::size_t entries = 0;  // entries of the right shape
    std::size_t drives = 0;   // drive entries that are fully valid
    std::size_t usb = 0;      // USB entries that are fully valid
    std::size_t skipped = 0;  // entries skipped (each with a warning)
    // How often each format appears in the presets, by its preset text
    // ("raw48", "minutes", "raw24/raw32:04321"), in the order first met.
    std::vector<std::pair<std::string, std::size_t>> formats;
    // The formats among them that Korvane does not know.
    std::vector<std::string> unknownFormats;
};

class DriveDatabase {
  public:
    // Larger strings (after joining adjacent literals) make their entry
    // malformed: Debian's longest is under 4 KiB.
    static constexpr std::size_t kMaxStringBytes = 64 * 1024;

    // The files in the order they are searched.
    explicit DriveDatabase(std::vector<DriveDatabaseText> files);
    ~DriveDatabase();
    DriveDatabase(DriveDatabase&&) noexcept;
    DriveDatabase& operator=(DriveDatabase&&) noexcept;

    // The first drive entry whose patterns match the whole model and
    // firmware text and whose presets parse; nothing when none does.
    std::optional<DriveDatabaseMatch> lookup(std::string_view model, std::string_view firmware);

    // The presets of the first DEFAULT entry, with its file; nothing when no
    // file has a usable one.
    const DriveDatabaseMatch* defaults();

    // The version line of a file (by index), once it has been read that far.
    std::string versionOf(std::size_t file);

    // Every entry read and checked.
    DriveDatabaseCheck checkAll();

    // The warnings met since the last call, one line each:
    // "FILE:LINE: what is wrong".
    std::vector<std::string> takeWarnings();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads every entry of one text, for tools and tests: the entries of the
// right shape, with a warning line for each that is not.
std::vector<DriveDatabaseEntry> readDriveDatabaseEntries(std::string_view text,
                                                         std::string_view name,
                                                         std::vector<std::string>& warnings);

}  // namespace korvane
