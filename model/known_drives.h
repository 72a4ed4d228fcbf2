// What each attribute of an ATA drive is, from what Korvane knows of the
// model: its own defaults (or the drive database's DEFAULT entry when a
// database was read), the database entry that matches the drive, and the
// facts libatasmart keeps about a few models, which udisks applies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ata_raw_format.h"
#include "model/drive_database.h"

namespace korvane {

// One model (and firmware) with the attributes libatasmart says it uses
// otherwise, written as smartctl presets.
struct AtaModelFacts {
    std::string_view modelPattern;
    std::string_view firmwarePattern;  // empty: any firmware
    std::string_view presets;
};

// libatasmart's facts, transcribed (its quirk table).
std::span<const AtaModelFacts> libatasmartFacts();

// The facts of the first entry that matches the whole model and firmware.
struct AtaFactsMatch {
    DrivePresets presets;
    bool namesFirmware = false;
};
std::optional<AtaFactsMatch> lookupAtaFacts(std::string_view model, std::string_view firmware);

enum class AtaDriveKind : std::uint8_t { unknown, hdd, ssd };

// Where an attribute's meaning came from.
enum class AtaMeaningSource : std::uint8_t {
    builtIn,          // Korvane's own defaults (no database was read)
    databaseDefault,  // the database's DEFAULT entry
    databaseEntry,    // the entry that matches the drive
    libatasmart,      // libatasmart's facts
};

struct AtaAttributeMeaning {
    std::uint8_t id = 0;
    AtaValueLayout layout;
    std::string unknownFormat;  // a format Korvane does not know; shown raw, never judged
    // smartctl's name: "Power_On_Minutes"; "Unknown_SSD_Attribute" where
    // the default name is for hard disks only and the drive is an SSD, and
    // the other way round; empty where nothing names the number (smartctl
    // writes "Unknown_Attribute").
    std::string name;
    AtaMeaningSource source = AtaMeaningSource::builtIn;

    bool operator==(const AtaAttributeMeaning&) const = default;
};

// What is known about one drive.
struct AtaDriveKnowledge {
    bool databaseRead = false;  // a drive database was read for it
    // The matching entry of the database; nothing: "Not in the drive
    // database" (with databaseRead) or no database.
    std::optional<std::string> family;
    std::string warning;            // the entry's warning, in English as written
    std::string file;               // the file the entry came from
    std::string version;            // that file's version line
    bool libatasmartFacts = false;  // libatasmart's facts apply to the model
    std::vector<std::string> firmwareBugs;
    // A meaning for every attribute number that has one, by number.
    std::vector<AtaAttributeMeaning> attributes;

    // The meaning of an attribute; raw48 without a name for a number
    // nothing names.
    AtaAttributeMeaning meaningOf(std::uint8_t id) const;

    bool operator==(const AtaDriveKnowledge&) const = default;
};

// A name given for hard disks only (",HDD") on the drive: "Unknown_SSD_Attribute"
// on an SSD, and the other way round, as smartctl writes them.
std::string_view attributeNameOnDrive(std::string_view name,
                                      AtaAttributeDefinition::DriveKind onlyFor, AtaDriveKind kind);

// Puts the sources together, each attribute on its own:
// - the base is the database's DEFAULT entry when a database was read,
//   Korvane's own defaults otherwise;
// - the matching entry's presets replace it;
// - libatasmart's facts apply where the entry says nothing of the
//   attribute, and also where it does when they name the drive's firmware
//   and the entry does not: of two sources that disagree, the one that
//   names the firmware knows the drive better. Otherwise the entry wins: the
//   database is kept up to date (update-smart-drivedb), libatasmart's table
//   last changed in 2012.
// Names read as attributeNameOnDrive says.
AtaDriveKnowledge resolveDriveKnowledge(std::span<const AtaAttributeDefinition> builtIn,
                                        const DriveDatabaseMatch* defaults,
                                        const std::optional<DriveDatabaseMatch>& entry,
                                        const std::optional<AtaFactsMatch>& facts,
                                        AtaDriveKind kind);

}  // namespace korvane
