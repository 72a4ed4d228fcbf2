/*
 * Turns the records of a disk, its health data and its volumes into the short texts a user reads.
 * Functions choose a string-table key from the state of a record and pass it to localizedText or
 * localizedFormat; technical names such as "SSD" or "PCI-Express" are written out here, and the em
 * dash often stands for an unknown value. Several build on one another: volumeSummary appends
 * volumeMoreSuffix, statusWords takes its age from lastReadingAge and ageText, and
 * localizedHealthMessage cuts a probe message into parts for localizedPhrase. No state is kept
 * between calls, so they need no order, and the current time comes in as an argument.
 */
#include "model/labels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/ata_health.h"
#include "model/emmc_health.h"
#include "model/formatting.h"
#include "model/health.h"
#include "model/text_rules.h"

namespace korvane {

namespace {

constexpr std::string_view kMissingValue = "\u2014";  // em dash

// Volume sizes come from outside; a sum that would wrap stays at the largest
// value instead of turning into a small, wrong total.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Compares against max - b, which cannot wrap, rather than testing the sum after the fact:
    // with a at the maximum and b = 1, a is greater than max - 1 and the maximum is returned.
    return a > max - b ? max : a + b;
}

}  // namespace

std::string locationLabel(DiskLocation location, const L10n& l10n) {
    switch (location) {
        case DiskLocation::internal:
            return localizedText(l10n, "location.internal");
        case DiskLocation::external:
            return localizedText(l10n, "location.external");
        case DiskLocation::unknown:
            break;
    }
    // Reached by `unknown` and by a value outside the listed ones, so the function returns a text
    // in every case.
    return localizedText(l10n, "location.unknown");
}

std::string interfaceLabel(const DiskInterconnect& interconnect, const L10n& l10n) {
    switch (interconnect.kind()) {
        case DiskInterconnect::Kind::appleFabricNVMe:
            return "Apple Fabric (NVMe)";
        case DiskInterconnect::Kind::pcieThunderbolt:
            return localizedText(l10n, "interconnect.pcie_thunderbolt");
        case DiskInterconnect::Kind::pcieExternal:
            return localizedText(l10n, "interconnect.pcie_external");
        case DiskInterconnect::Kind::pcieInternal:
            return "PCI-Express";
        case DiskInterconnect::Kind::usb:
            return "USB";
        case DiskInterconnect::Kind::other:
            break;
    }
    // An interface without a fixed label is shown in the record's own words, untranslated; an
    // empty text becomes the em dash.
    const std::string& text = interconnect.otherText();
    return text.empty() ? std::string(kMissingValue) : text;
}

std::string standardLabel(const PhysicalDisk& disk, const L10n& l10n) {
    // The order of the tests decides the label, from the most exact evidence to the least: a
    // stated NVMe revision, NVMe health data without a revision, ATA identify data, then the kind
    // of connection. A USB disk that gave ATA identify data is therefore labelled by its ATA
    // standard and not as mass storage.
    if (disk.nvmeRevision && !disk.nvmeRevision->empty()) {
        return "NVM Express " + *disk.nvmeRevision;
    }
    if (disk.hasSmartData()) {
        return "NVM Express";
    }
    if (disk.ata && disk.ata->identity) {
        return ataStandardLabel(*disk.ata->identity);
    }
    if (disk.interconnect.kind() == DiskInterconnect::Kind::usb) {
        return localizedText(l10n, "standard.usb_mass_storage");
    }
    return std::string(kMissingValue);
}

std::string mediumLabel(std::string_view mediumType) {
    // The lower-case copy serves the comparisons; a text that matches nothing is returned in its
    // original spelling. The long words may stand anywhere in the text, the abbreviations must be
    // the whole of it: "Solid State Drive" gives "SSD", while "SSD (SATA)" is returned as it is.
    const std::string lower = lowercased(mediumType);
    if (lower.find("solid state") != std::string::npos || lower == "ssd") {
        return "SSD";
    }
    if (lower.find("rotational") != std::string::npos || lower == "hdd") {
        return "HDD";
    }
    if (!mediumType.empty()) {
        return std::string(mediumType);
    }
    return std::string(kMissingValue);
}

std::vector<std::string> featureList(const PhysicalDisk& disk, const L10n& l10n) {
    // NVMe data takes precedence, so ATA features are listed when there is no `smart` record.
    // Reading disk.ata below relies on hasAtaHealthData() being false for a disk without an ATA
    // record.
    if (!disk.smart && disk.hasAtaHealthData()) {
        std::vector<std::string> features{"S.M.A.R.T."};
        // Health values can be there without identify data; the list then holds S.M.A.R.T. alone.
        if (const auto& identity = disk.ata->identity) {
            if (identity->supportsTRIM) {
                features.emplace_back("TRIM");
            }
            if (identity->supportsNCQ) {
                features.emplace_back("NCQ");
            }
        }
        return features;
    }
    // With neither kind of health data the list still gets one general entry, chosen by whether
    // the disk is on USB, so the result is not empty.
    if (!disk.smart) {
        const bool usb = disk.interconnect.kind() == DiskInterconnect::Kind::usb;
        return {
            localizedText(l10n, usb ? "feature.usb_external_storage" : "feature.basic_storage")};
    }
    std::vector<std::string> features{"S.M.A.R.T."};
    if (disk.smart->supportsTRIM) {
        features.emplace_back("TRIM");
    }
    if (disk.smart->supportsVolatileWriteCache) {
        features.emplace_back("VolatileWriteCache");
    }
    if (disk.smart->supportsFormatNVM) {
        features.emplace_back("FormatNVM");
    }
    return features;
}

std::string volumeSummary(const PhysicalDisk& disk, const L10n& l10n) {
    const auto& volumes = disk.mountedVolumes;
    if (volumes.empty()) {
        return localizedText(l10n, "volume.not_mounted");
    }
    // The first volume in the list stands for the disk, with its format in brackets when known;
    // the others are merely counted. Four volumes whose first is "Data" with format "ext4" give
    // "Data (ext4)" followed by the suffix for 3 more.
    std::string summary = volumes.front().name;
    if (!volumes.front().formatDescription.empty()) {
        summary += " (" + volumes.front().formatDescription + ")";
    }
    if (const std::string more = volumeMoreSuffix(disk, l10n); !more.empty()) {
        summary += " " + more;
    }
    return summary;
}

std::string volumeMoreSuffix(const PhysicalDisk& disk, const L10n& l10n) {
    if (disk.mountedVolumes.size() < 2) {
        return {};
    }
    // The check above guarantees at least two volumes, so the subtraction leaves 1 or more.
    const auto further = static_cast<std::int64_t>(disk.mountedVolumes.size() - 1);
    return localizedFormat(l10n, "volume.more_suffix", {FormatArg{further}});
}

std::optional<VolumeUsage> volumeUsage(const std::vector<MountedVolume>& volumes) {
    // Volumes of one container share its space; counting each would add the
    // same free space twice. An empty key is a key like any other.
    std::unordered_set<std::string> seenContainers;
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    for (const MountedVolume& volume : volumes) {
        // insert() reports false in `second` for a key already seen. The first volume listed for a
        // container thus supplies its figures, and later ones are passed over even if their sizes
        // differ.
        if (!seenContainers.insert(volume.containerKey).second) {
            continue;
        }
        total = saturatingAdd(total, volume.totalBytes);
        // Free space is capped at the volume's own size, so `available` cannot outgrow `total`,
        // not even when the sums saturate. The unsigned subtraction below depends on this: a
        // volume of 100 bytes that claims 120 free counts as 100 free and 0 used.
        available = saturatingAdd(available, std::min(volume.availableBytes, volume.totalBytes));
    }
    // Covers an empty list as well as volumes that all report size 0, and keeps the division below
    // from dividing by zero.
    if (total == 0) {
        return std::nullopt;
    }
    const std::uint64_t used = total - available;
    // Rounds to the nearest whole percent: 300 bytes in total with 100 available leave 200 used,
    // 66.67 percent, shown as 67. By the same rounding 99.6 percent shows as 100.
    const double percent =
        std::round(static_cast<double>(used) / static_cast<double>(total) * 100.0);
    const int usedPercent = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    return VolumeUsage{total, available, usedPercent};
}

DiskTotals diskTotals(const PhysicalDisk& disk, const L10n& l10n) {
    const std::string missing(kMissingValue);
    // Puts a number that is already formatted into the text of its unit, so the string table
    // decides where the unit stands.
    const auto withUnit = [&l10n](std::string_view unitKey, std::string number) {
        return localizedFormat(l10n, unitKey, {FormatArg{std::move(number)}});
    };
    // The NVMe counters are held as two 64-bit halves, low and high, and both go to the formatter;
    // passing the low half alone would cut off large values.
    if (const auto& s = disk.smart) {
        return {formatDataUnits(s->dataUnitsReadLo, s->dataUnitsReadHi),
                formatDataUnits(s->dataUnitsWrittenLo, s->dataUnitsWrittenHi),
                withUnit("unit.cycles", formatDecimal128(s->powerCyclesLo, s->powerCyclesHi)),
                withUnit("unit.hours", formatDecimal128(s->powerOnHoursLo, s->powerOnHoursHi))};
    }
    // Must come before the dereference of disk.ata below; without health data all four totals are
    // the em dash.
    if (!disk.hasAtaHealthData()) {
        return {missing, missing, missing, missing};
    }
    const AtaHealthSnapshot& ata = *disk.ata;
    // Any single ATA total may be missing while others are known, so each is tested by itself. The
    // byte count is converted to double, which is exact up to 2^53 and rounded above that.
    const auto bytes = [&missing](std::optional<std::uint64_t> value) {
        return value ? formatTotalBytes(static_cast<double>(*value)) : missing;
    };
    const auto count = [&](std::string_view unitKey, std::optional<std::uint64_t> value) {
        return value ? withUnit(unitKey, formatCount(*value)) : missing;
    };
    return {bytes(ataBytesRead(ata)), bytes(ataBytesWritten(ata)),
            count("unit.cycles", ataPowerCycles(ata)), count("unit.hours", ataPowerOnHours(ata))};
}

std::optional<std::string> ataModelFamily(const PhysicalDisk& disk, const L10n& l10n) {
    if (!disk.ata) {
        return std::nullopt;
    }
    const std::optional<AtaDriveKnowledge>& drive = disk.ata->drive;
    // A missing drive record and a record made without a database give the same text. This test
    // comes before the one for the family, so that "not in the database" is said when a database
    // was really read.
    if (!drive || !drive->databaseRead) {
        return localizedText(l10n, "family.no_database");
    }
    if (!drive->family) {
        return localizedText(l10n, "family.not_in_database");
    }
    return *drive->family;
}

std::string driveDatabaseVersion(std::string_view versionLine) {
    constexpr std::string_view kVersion = "VERSION: ";
    constexpr std::string_view kId = "$Id: drivedb.h ";
    // Both marks must be present before anything is cut. As `id` is then a found position, the
    // substr() calls below start inside the line or at its end and cannot throw.
    const std::size_t id = versionLine.find(kId);
    if (!versionLine.starts_with(kVersion) || id == std::string_view::npos) {
        return std::string(versionLine);
    }
    std::string_view branch = versionLine.substr(kVersion.size());
    // Each piece runs to the next space. Where there is none, find() gives npos and substr() keeps
    // the rest, so a line that ends right after the revision number still works.
    branch = branch.substr(0, branch.find(' '));
    std::string_view revision = versionLine.substr(id + kId.size());
    revision = revision.substr(0, revision.find(' '));
    // Guards against a half-built result such as "/5319" when one of the pieces is empty.
    if (branch.empty() || revision.empty()) {
        return std::string(versionLine);
    }
    return std::string(branch) + "/" + std::string(revision);
}

std::optional<std::string> ataDataUnitNote(const std::optional<AtaDataUnit>& unit,
                                           const L10n& l10n) {
    if (!unit) {
        return std::nullopt;
    }
    return localizedFormat(l10n, "spec.data_unit_note", {FormatArg{unit->name}});
}

std::string ataStandardLabel(const AtaIdentity& identity) {
    // Word 80: bit n names one command set, newest highest.
    static constexpr std::array<std::pair<int, std::string_view>, 9> kCommandSets{{
        {12, "ACS-5"},
        {11, "ACS-4"},
        {10, "ACS-3"},
        {9, "ACS-2"},
        {8, "ATA8-ACS"},
        {7, "ATA/ATAPI-7"},
        {6, "ATA/ATAPI-6"},
        {5, "ATA/ATAPI-5"},
        {4, "ATA/ATAPI-4"},
    }};
    // Word 222 of a serial transport (bits 15-12 = 1): bit n names one revision.
    static constexpr std::array<std::pair<int, std::string_view>, 10> kSataRevisions{{
        {10, "SATA 3.5"},
        {9, "SATA 3.4"},
        {8, "SATA 3.3"},
        {7, "SATA 3.2"},
        {6, "SATA 3.1"},
        {5, "SATA 3.0"},
        {4, "SATA 2.6"},
        {3, "SATA 2.5"},
        {2, "SATA II"},
        {1, "SATA 1.0a"},
    }};
    // Both tables run from the newest entry to the oldest and each search stops at its first set
    // bit, so new entries belong at the top. A major version of 0x07F0 has bits 4 to 10 set and
    // gives "ACS-3"; a SATA version of 0x10FE has bits 1 to 7 set under the type 1 and gives "SATA
    // 3.2". The label is then "ACS-3, SATA 3.2".
    std::vector<std::string_view> parts;
    for (const auto& [bit, name] : kCommandSets) {
        if ((identity.ataMajorVersion >> bit) & 1U) {
            parts.push_back(name);
            break;
        }
    }
    // The upper four bits must be exactly 1 before the lower ones are read as revisions; 0 and
    // 0xFFFF fail this test and add no SATA part.
    if ((identity.sataVersion >> 12) == 1) {
        for (const auto& [bit, name] : kSataRevisions) {
            if ((identity.sataVersion >> bit) & 1U) {
                parts.push_back(name);
                break;
            }
        }
    }
    if (parts.empty()) {
        return "ATA";
    }
    std::string label(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        label += ", ";
        label += parts[i];
    }
    return label;
}

std::string ataSourceLabel(AtaSource source, const L10n& l10n) {
    // The key is made from the source's raw value, so a new AtaSource needs a matching
    // "ata.source." entry in the string tables.
    return localizedText(l10n, "ata.source." + std::string(rawValue(source)));
}

namespace {

// The probe's fixed phrases and their texts.
constexpr std::array<std::pair<std::string_view, const char*>, 20> kHealthPhrases{{
    {"SMART is not supported by the disk", "probe.msg.smart_unsupported"},
    {"SMART is disabled on the disk", "probe.msg.smart_disabled"},
    {"udisks has not read the disk yet", "probe.msg.udisks_not_read"},
    {"no system bus", "probe.msg.no_bus"},
    {"not running", "probe.msg.not_running"},
    {"no answer in time", "probe.msg.no_answer"},
    {"no drive for this disk", "probe.msg.no_drive"},
    {"no ATA data for this drive", "probe.msg.no_ata_data"},
    {"nothing is sent to a disk behind USB", "probe.msg.behind_usb"},
    {"needs administrator rights (root or CAP_SYS_RAWIO)", "probe.msg.needs_rights"},
    {"korvane-nvme-read is not installed", "probe.msg.reader_not_installed"},
    {"reader not installed", "probe.msg.reader_not_installed"},
    {"reader or launcher not installed", "probe.msg.reader_not_installed"},
    {"korvane-nvme-read: not a disk name", "probe.msg.reader_bad_name"},
    {"not a controller or disk name", "probe.msg.reader_bad_name"},
    {"korvane-nvme-read did not answer in time", "probe.msg.reader_no_answer"},
    {"no data", "probe.msg.no_data"},
    {"SMART data checksum mismatch", "probe.msg.checksum"},
    {"ended, exit status unavailable (SIGCHLD ignored)", "probe.msg.no_exit_status"},
    {"exit status unavailable", "probe.msg.no_exit_status"},
}};

// A phrase with a number: its English start and end, and its text.
struct CountedPhrase {
    // The texts on both sides are matched exactly, spaces included, and what lies between them
    // must be the number alone. An empty `after` means that the number ends the phrase.
    std::string_view before;
    std::string_view after;
    const char* key;
};
constexpr std::array<CountedPhrase, 4> kCountedPhrases{{
    {"exit status ", "", "probe.msg.exit_status"},
    {"ended by signal ", "", "probe.msg.signal"},
    {"no answer within ", " ms", "probe.msg.no_answer_within"},
    {"more than ", " bytes", "probe.msg.too_large"},
}};

// Accepts plain digits, without sign or blanks. The limit of 18 digits keeps the largest value,
// 999999999999999999, below the int64 maximum, so the sum below cannot overflow.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// Matches the shape of an errno name, a capital E followed by capitals or digits, as in "EACCES"
// or "E2BIG", without a list of known names. "Error" fails on its small letters.
bool isErrorName(std::string_view text) {
    return text.size() >= 2 && text.size() <= 16 && text.front() == 'E' &&
           std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::string localizedPhrase(std::string_view text, const L10n& l10n);

// "STEP: EACCES", "SMART READ DATA: ATA error 04h, status 51h"; the step is
// a command's name in capitals.
std::optional<std::string> localizedCommandFailure(std::string_view text, const L10n& l10n) {
    // The first ": " ends the step, so further colons stay in the rest. A text that begins with
    // the separator has no step and is refused.
    const std::size_t colon = text.find(": ");
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    const std::string_view step = text.substr(0, colon);
    // Asking for capitals keeps ordinary sentences with a colon from being taken for a failed
    // command; "open" is the one step accepted in small letters.
    if (!std::all_of(step.begin(), step.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || c == ' ' || c == '-'; }) &&
        step != "open") {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(colon + 2);
    // The error is inserted as it was written, whether a name such as EACCES or "errno" with a
    // number.
    if (isErrorName(rest) || rest.starts_with("errno ")) {
        return localizedFormat(l10n, "probe.msg.system_error",
                               {FormatArg(std::string(step)), FormatArg(std::string(rest))});
    }
    // "ATA error 04h, status 51h"
    if (rest.size() == 25 && rest.starts_with("ATA error ") &&
        rest.substr(12, 10) == "h, status " && rest.back() == 'h') {
        return localizedFormat(
            l10n, "probe.msg.device_error",
            {FormatArg(std::string(step)), FormatArg(std::string(rest.substr(10, 2))),
             FormatArg(std::string(rest.substr(22, 2)))});
    }
    return std::nullopt;
}

// Tries whole phrases first, then the reader's prefixes, the phrases with a number and finally a
// failed command; what none of them recognises is returned unchanged. The probe's wording is the
// lookup key, so a phrase reworded there must be changed in the tables here too, or it stays in
// English.
std::string localizedPhrase(std::string_view text, const L10n& l10n) {
    for (const auto& [phrase, key] : kHealthPhrases) {
        if (text == phrase) {
            return localizedText(l10n, key);
        }
    }
    // The reader's own failure, with what went wrong after the colon.
    for (const auto& [start, key] :
         {std::pair<std::string_view, const char*>{"korvane-nvme-read refused: ",
                                                   "probe.msg.reader_refused"},
          std::pair<std::string_view, const char*>{"korvane-nvme-read failed: ",
                                                   "probe.msg.reader_failed"}}) {
        if (text.starts_with(start)) {
            // The rest is translated by the same function, since it may be any of the other forms.
            // The recursion ends because each step removes a prefix that is not empty.
            return localizedFormat(l10n, key,
                                   {FormatArg(localizedPhrase(text.substr(start.size()), l10n))});
        }
    }
    for (const CountedPhrase& counted : kCountedPhrases) {
        if (!text.starts_with(counted.before)) {
            continue;
        }
        // What the reader wrote on its error output follows a colon: its own words.
        std::string_view rest = text.substr(counted.before.size());
        std::string_view tail;
        // The tail keeps its colon and is appended untranslated. "exit status 3: bad argument" is
        // split into "3", which goes into the translated text, and ": bad argument", which follows
        // it.
        if (const std::size_t colon = rest.find(": "); colon != std::string_view::npos) {
            tail = rest.substr(colon);
            rest = rest.substr(0, colon);
        }
        // Also makes the subtraction below valid, as the rest is now known to be at least as long
        // as `after`. For "no answer within 500 ms" the rest is "500 ms", and taking off " ms"
        // leaves "500".
        if (!rest.ends_with(counted.after)) {
            continue;
        }
        if (const auto number = wholeNumber(rest.substr(0, rest.size() - counted.after.size()))) {
            return localizedFormat(l10n, counted.key, {FormatArg(*number)}) + std::string(tail);
        }
    }
    if (auto failure = localizedCommandFailure(text, l10n)) {
        return *failure;
    }
    return std::string(text);
}

}  // namespace

bool isAsleep(const PhysicalDisk& disk) {
    return disk.ata && disk.ata->asleep;
}

std::string ageText(std::int64_t seconds, const L10n& l10n) {
    constexpr std::int64_t kMinute = 60;
    constexpr std::int64_t kHour = 60 * kMinute;
    constexpr std::int64_t kDay = 24 * kHour;
    // Takes in negative values too, so the units below start from at least one full minute.
    if (seconds < kMinute) {
        return localizedText(l10n, "age.just_now");
    }
    // Exactly one has a text of its own. Units are cut down, not rounded: 90 seconds are 1 minute,
    // 3599 seconds are 59 minutes and 7199 seconds are 1 hour.
    const auto counted = [&l10n](std::int64_t count, const char* one, const char* many) {
        return localizedFormat(l10n, count == 1 ? one : many, {FormatArg{count}});
    };
    if (seconds < kHour) {
        return counted(seconds / kMinute, "age.minutes_one", "age.minutes_many");
    }
    if (seconds < kDay) {
        return counted(seconds / kHour, "age.hours_one", "age.hours_many");
    }
    return counted(seconds / kDay, "age.days_one", "age.days_many");
}

std::optional<std::string> lastReadingAge(const PhysicalDisk& disk, std::int64_t now,
                                          const L10n& l10n) {
    // isAsleep() is true only with an ATA record, so testing it first makes disk.ata valid to read
    // in the rest of the function.
    if (!isAsleep(disk) || !disk.ata->updatedAt) {
        return std::nullopt;
    }
    // A clock set back says nothing about the age: "just now" rather than a
    // negative one.
    const std::int64_t read = *disk.ata->updatedAt;
    return ageText(now > read ? now - read : 0, l10n);
}

StatusWords statusWords(const PhysicalDisk& disk, TemperatureUnit unit, std::int64_t now,
                        const L10n& l10n) {
    StatusWords words;
    const HealthVerdict& verdict = disk.verdict;
    // Standby is handled before the verdict, so an asleep disk shows "asleep" whatever its last
    // verdict was. Its last temperature goes to `oldTemperature`, and `temperature` holds the em
    // dash, which keeps an old reading from passing for a current one.
    if (isAsleep(disk)) {
        words.verdict = localizedText(l10n, "status.asleep");
        words.temperature = std::string(kMissingValue);
        if (disk.temperature.celsius) {
            words.oldTemperature = formatTemperature(disk.temperature.celsius, unit);
        }
        words.age = lastReadingAge(disk, now, l10n);
        return words;
    }
    // The figure replaces the words only for a good disk: good with 97 shows "97%", while a disk
    // of any other severity shows its verdict label even if a percentage is known.
    words.verdict = verdict.hasHealthPercent && verdict.severity == StatusSeverity::good
                        ? std::to_string(verdict.healthPercent) + "%"
                        : localizedText(l10n, verdict.labelKey);
    words.temperature = formatTemperature(disk.temperature.celsius, unit);
    return words;
}

namespace {

// The counts the ATA rules read, in words that name what was counted.
const char* countedAttributeKey(int attribute) {
    // Null tells reasonShortText to use the general text, which names the attribute by its number.
    // Each case added here needs its own string.
    switch (attribute) {
        case 5:
            return "reason.short.ata.count.5";
        case 187:
            return "reason.short.ata.count.187";
        case 196:
            return "reason.short.ata.count.196";
        case 197:
            return "reason.short.ata.count.197";
        case 198:
            return "reason.short.ata.count.198";
        default:
            return nullptr;
    }
}

FormatArg countArg(std::uint64_t value) {
    // Format arguments are signed. A count above the int64 maximum is held at that maximum, as the
    // cast alone would turn it negative.
    return FormatArg{static_cast<std::int64_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()))};
}

}  // namespace

// Rules are matched from the particular to the general, and most keys are "reason.short." plus the
// rule's name. The order matters for the two eMMC life-time rules: the later test for the prefix
// "emmc." would take them too and lose their number. A rule that matches nothing, or an attribute
// rule without its attribute, ends in reasonText.
std::string reasonShortText(const VerdictReason& reason, const L10n& l10n) {
    const std::string& rule = reason.rule;
    const FormatArg value = countArg(reason.value);
    if (rule == "ata.attribute_count" && reason.attribute) {
        if (const char* key = countedAttributeKey(*reason.attribute)) {
            return localizedFormat(l10n, key, {value});
        }
        return localizedFormat(l10n, "reason.short.ata.attribute_count",
                               {FormatArg{std::int64_t{*reason.attribute}}, value});
    }
    if ((rule == "ata.attribute_failing_now" || rule == "ata.attribute_failed_in_past") &&
        reason.attribute) {
        return localizedFormat(l10n, "reason.short." + rule,
                               {FormatArg{std::int64_t{*reason.attribute}}});
    }
    // A value of 3 becomes 30. Values above 11 count as 11, so the result is at most 110 and the
    // multiplication cannot overflow.
    if (rule == "emmc.life_time_a" || rule == "emmc.life_time_b") {
        // The estimate counts tenths of the life: its upper end.
        return localizedFormat(
            l10n, "reason.short." + rule,
            {FormatArg{static_cast<std::int64_t>(10 * std::min<std::uint64_t>(reason.value, 11))}});
    }
    // These texts carry no number. The prefix tests also take in rules added later under
    // "ata.data_" or "emmc.", which then need a "reason.short." string of their own.
    if (rule == "ata.overall_failing" || rule == "nvme.critical_warning" ||
        rule == "nvme.percentage_used_over_limit" || rule == "nvme.spare_below_threshold" ||
        rule.starts_with("ata.data_") || rule == "ata.thresholds_unusable" ||
        rule.starts_with("emmc.") || rule == "selftest.last_failed") {
        return localizedText(l10n, "reason.short." + rule);
    }
    if (rule == "nvme.worn_out" || rule == "nvme.wear_caution" || rule == "nvme.media_errors" ||
        rule == "nvme.warning_temperature_time" || rule == "nvme.critical_temperature_time" ||
        rule == "errorlog.growing") {
        return localizedFormat(l10n, "reason.short." + rule, {value});
    }
    if (rule.starts_with("array.")) {
        // The first text of an array reason is used as the array's name; a reason without texts
        // gets an empty name instead of reading past the end of the list.
        const std::string array = reason.texts.empty() ? std::string() : reason.texts.front();
        if (rule == "array.rebuilding") {
            return localizedFormat(l10n, "reason.short.array.rebuilding",
                                   {FormatArg{array}, value});
        }
        // Both kinds of error share one text with the array and the count. The remaining array
        // rules name just the array.
        if (rule == "array.device_errors" || rule == "array.unmatched_errors") {
            return localizedFormat(l10n, "reason.short.array.errors", {FormatArg{array}, value});
        }
        return localizedFormat(l10n, "reason.short." + rule, {FormatArg{array}});
    }
    return reasonText(reason, l10n);
}

std::string reasonsShortLine(const HealthVerdict& verdict, const L10n& l10n) {
    if (verdict.reasons.empty()) {
        return {};
    }
    // The order of the reasons decides which one is spelled out: with three, the first is shown,
    // followed by " +2".
    std::string line = reasonShortText(verdict.reasons.front(), l10n);
    if (verdict.reasons.size() > 1) {
        line += " +" + std::to_string(verdict.reasons.size() - 1);
    }
    return line;
}

std::string distinguishingLine(const PhysicalDisk& disk, bool serialTail, const L10n& l10n) {
    std::vector<std::string> parts;
    if (!disk.bsdName.empty()) {
        parts.push_back(safeDisplayText(disk.bsdName));
    }
    // A size of 0 counts as unknown and is left out. The volume part further down is added in
    // either case, with its own text for a disk that has nothing mounted.
    if (disk.sizeBytes > 0) {
        parts.push_back(formatByteSize(disk.sizeBytes));
    }
    parts.push_back(disk.mountedVolumes.empty()
                        ? localizedText(l10n, "volume.not_mounted")
                        : safeDisplayText(disk.mountedVolumes.front().name));
    if (serialTail) {
        // The last characters, whole ones: a serial is often told apart by its end.
        constexpr std::size_t kTail = 4;
        // Blanks around the serial are removed first, so they don't use up places among the last
        // four characters. "AB12CD34" becomes "…CD34"; "AB12" is shown whole and without the
        // ellipsis, since nothing was cut; an empty serial adds no part.
        const std::string serial = trimWhitespace(disk.serialNumber);
        if (graphemeCount(serial) > kTail) {
            parts.push_back("\u2026" + safeDisplayText(graphemeSuffix(serial, kTail)));
        } else if (!serial.empty()) {
            parts.push_back(safeDisplayText(serial));
        }
    }
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty()) {
            line += " · ";
        }
        line += part;
    }
    return line;
}

std::vector<bool> sharesModel(const std::vector<PhysicalDisk>& disks) {
    // The first loop counts the models and the second looks each one up, which avoids comparing
    // every pair of disks. Models A, B, A give true, false, true, and disks with an empty model
    // count as sharing it. The keys are views, not copies, so they rely on the records staying
    // unchanged during the call.
    std::unordered_map<std::string_view, std::size_t> counts;
    counts.reserve(disks.size());
    for (const PhysicalDisk& disk : disks) {
        ++counts[disk.model];
    }
    std::vector<bool> shared;
    shared.reserve(disks.size());
    for (const PhysicalDisk& disk : disks) {
        shared.push_back(counts[disk.model] > 1);
    }
    return shared;
}

std::string localizedHealthMessage(std::string_view message, const L10n& l10n) {
    std::string result;
    std::size_t start = 0;
    while (start <= message.size()) {
        // Without a further "; " find() gives npos, and min() turns that into the end of the
        // message, which marks the last part. An empty message goes through the loop once and
        // gives an empty text.
        const std::size_t end = std::min(message.find("; ", start), message.size());
        std::string_view part = message.substr(start, end - start);
        std::string text;
        // "udisks: ...", "direct: ...", "reader: ...": the source by its name.
        std::optional<AtaSource> source;
        for (const AtaSource candidate :
             {AtaSource::udisks, AtaSource::direct, AtaSource::reader}) {
            const std::string prefix = std::string(rawValue(candidate)) + ": ";
            // The source is taken off before the lookup because the phrase tables hold the phrases
            // without it. In "udisks: not running" the part that is looked up is "not running",
            // and the source's label is put back around the translated text.
            if (part.starts_with(prefix)) {
                source = candidate;
                part.remove_prefix(prefix.size());
                break;
            }
        }
        text = localizedPhrase(part, l10n);
        if (source) {
            text = localizedFormat(l10n, "probe.msg.from_source",
                                   {FormatArg(ataSourceLabel(*source, l10n)), FormatArg(text)});
        }
        // Parts are joined from left to right, with the text so far as the first argument, so the
        // string table sets the separator for any number of parts.
        result = result.empty() ? text
                                : localizedFormat(l10n, "probe.msg.joined",
                                                  {FormatArg(result), FormatArg(text)});
        if (end == message.size()) {
            break;
        }
        // Steps over the two characters of the separator "; ".
        start = end + 2;
    }
    return result;
}

UnsupportedNote unsupportedNote(const PhysicalDisk& disk, const L10n& l10n) {
    // An eMMC device has no attribute table, but its wear estimates say
    // much; the card gives them in words.
    if (!disk.smart && !disk.ata && disk.hasEmmcHealthData()) {
        return {localizedText(l10n, "report.section.emmc"),
                localizedFormat(l10n, "unsupported.emmc.desc",
                                {FormatArg{emmcLifeTimeText(disk.emmc->lifeTimeEstimateA, l10n)},
                                 FormatArg{emmcLifeTimeText(disk.emmc->lifeTimeEstimateB, l10n)},
                                 FormatArg{emmcPreEolText(disk.emmc->preEolInfo, l10n)}})};
    }
    // Comes before the USB test, so a disk behind USB whose ATA source was asked gets that
    // source's reason and not the general USB text. Standby has a description of its own because
    // it isn't a failure; a failure without a message shows the em dash in its place.
    if (disk.ata && !disk.ata->dataAvailable) {
        const AtaHealthSnapshot& ata = *disk.ata;
        std::string description =
            ata.asleep
                ? localizedText(l10n, "unsupported.ata.asleep.desc")
                : localizedFormat(
                      l10n, "unsupported.ata.failed.desc",
                      {FormatArg{ataSourceLabel(ata.source, l10n)},
                       FormatArg{ata.errorMessage ? localizedHealthMessage(*ata.errorMessage, l10n)
                                                  : std::string(kMissingValue)}});
        return {localizedText(l10n, "unsupported.other.title"), std::move(description)};
    }
    if (disk.interconnect.kind() == DiskInterconnect::Kind::usb) {
        return {localizedText(l10n, "unsupported.usb.title"),
                localizedText(l10n, "unsupported.usb.desc")};
    }
    return {localizedText(l10n, "unsupported.other.title"),
            localizedText(l10n, "unsupported.other.desc")};
}

std::optional<std::string> ataAsleepNote(const PhysicalDisk& disk,
                                         const std::optional<std::string>& readAt,
                                         const L10n& l10n) {
    // The note belongs to values that are on show, so an asleep disk without ATA health data gets
    // none, and neither does a disk with NVMe data. The order of the tests also protects the read
    // of disk.ata.
    if (disk.smart || !disk.hasAtaHealthData() || !disk.ata->asleep) {
        return std::nullopt;
    }
    if (readAt) {
        return localizedFormat(l10n, "ata.asleep_note", {FormatArg{*readAt}});
    }
    // Values from a disk in standby are still marked as old when the time of their reading isn't
    // known.
    return localizedText(l10n, "ata.asleep_note_undated");
}

}  // namespace korvane
