// The JSON document of korvane-report; its layout is described in README.md
// beside this file. Keys keep the order of the records.
#include <nlohmann/json.hpp>

#include <array>

#include "model/ata_health.h"
#include "model/health.h"
#include "model/labels.h"
#include "model/smart_table.h"
#include "tools/korvane-report/cli.h"
#include "tools/korvane-report/disk_details.h"
#include "tools/korvane-report/exact_decimal.h"
#include "tools/korvane-report/record_names.h"
#include "tools/korvane-report/serial_text.h"

namespace korvane::cli {

namespace {

using Json = nlohmann::ordered_json;

// A 128-bit counter: both halves exactly as stored, and the exact value as a
// decimal text (JSON readers rarely hold integers above 2^64).
void put128(Json& object, const std::string& name, std::uint64_t lo, std::uint64_t hi) {
    // The keys come out as Lo, Hi and then the plain name. With lo 5 and hi 1 the first two are
    // the numbers 5 and 1, and the last is the text "18446744073709551621", which is 2^64 + 5.
    object[name + "Lo"] = lo;
    object[name + "Hi"] = hi;
    object[name] = exactDecimal(lo, hi);
}

// The critical warning bits of the health log, bit 0 first.
constexpr std::array<const char*, 8> kCriticalWarningBits{"availableSpareBelowThreshold",
                                                          "temperatureOutsideThreshold",
                                                          "reliabilityDegraded",
                                                          "readOnly",
                                                          "volatileMemoryBackupFailed",
                                                          "persistentMemoryRegionReadOnly",
                                                          "reserved6",
                                                          "reserved7"};

// Names the set bits in rising order: a warning of 5 (binary 101) gives
// availableSpareBelowThreshold and reliabilityDegraded. A warning of 0 gives an empty array and
// not null, because the value starts as Json::array().
Json criticalWarningBits(std::uint8_t warning) {
    Json names = Json::array();
    const unsigned bits = warning;
    for (std::size_t bit = 0; bit < kCriticalWarningBits.size(); ++bit) {
        if (((bits >> bit) & 1U) != 0) {
            names.push_back(kCriticalWarningBits[bit]);
        }
    }
    return names;
}

// An NVMe data unit stands for 1000 blocks of 512 bytes, so 3 units are 1,536,000 bytes.
constexpr std::uint32_t kBytesPerDataUnit = 512'000;

// The order of the assignments is the order of the keys in the document, since ordered_json keeps
// insertion order; moving a line moves its key. Narrow fields are written as plain numbers, the
// 128-bit counters go through put128.
Json smartJson(const NVMeSmartSnapshot& s) {
    Json j = Json::object();
    j["criticalWarning"] = s.criticalWarning;
    j["criticalWarningBits"] = criticalWarningBits(s.criticalWarning);
    j["temperatureKelvin"] = s.temperatureKelvin;
    j["availableSpare"] = s.availableSpare;
    j["availableSpareThreshold"] = s.availableSpareThreshold;
    j["percentageUsed"] = s.percentageUsed;
    put128(j, "dataUnitsRead", s.dataUnitsReadLo, s.dataUnitsReadHi);
    put128(j, "dataUnitsWritten", s.dataUnitsWrittenLo, s.dataUnitsWrittenHi);
    // The factor is handed to exactDecimal along with both halves. Multiplying the low half here
    // in 64 bits would wrap from about 3.6e13 units on and would lose the high half.
    j["bytesRead"] = exactDecimal(s.dataUnitsReadLo, s.dataUnitsReadHi, kBytesPerDataUnit);
    j["bytesWritten"] = exactDecimal(s.dataUnitsWrittenLo, s.dataUnitsWrittenHi, kBytesPerDataUnit);
    put128(j, "hostReadCommands", s.hostReadCommandsLo, s.hostReadCommandsHi);
    put128(j, "hostWriteCommands", s.hostWriteCommandsLo, s.hostWriteCommandsHi);
    put128(j, "controllerBusyTime", s.controllerBusyTimeLo, s.controllerBusyTimeHi);
    put128(j, "powerCycles", s.powerCyclesLo, s.powerCyclesHi);
    put128(j, "powerOnHours", s.powerOnHoursLo, s.powerOnHoursHi);
    put128(j, "unsafeShutdowns", s.unsafeShutdownsLo, s.unsafeShutdownsHi);
    put128(j, "mediaErrors", s.mediaErrorsLo, s.mediaErrorsHi);
    put128(j, "errorLogEntries", s.errorLogEntriesLo, s.errorLogEntriesHi);
    j["warningCompositeTempTime"] = s.warningCompositeTempTime;
    j["criticalCompositeTempTime"] = s.criticalCompositeTempTime;
    j["supportsTRIM"] = s.supportsTRIM;
    j["supportsVolatileWriteCache"] = s.supportsVolatileWriteCache;
    j["supportsFormatNVM"] = s.supportsFormatNVM;
    return j;
}

// details may be null when nothing extra is known about the disk; the volume is then written in
// full, with blockDevice as null.
Json volumeJson(const MountedVolume& v, const DiskDetails* details) {
    Json j = Json::object();
    j["id"] = v.id;
    j["name"] = v.name;
    j["mountPoint"] = v.mountPoint;
    j["formatDescription"] = v.formatDescription;
    j["containerKey"] = v.containerKey;
    j["totalBytes"] = v.totalBytes;
    j["availableBytes"] = v.availableBytes;
    j["isRootVolume"] = v.isRootVolume;
    Json device(nullptr);
    if (details != nullptr) {
        // The device is looked up by mount point, not by volume id, so the map's keys must be
        // spelled exactly as mountPoint is. find leaves the map as it is when there is no match,
        // and device then stays null.
        if (const auto found = details->volumeDevices.find(v.mountPoint);
            found != details->volumeDevices.end()) {
            device = found->second;
        }
    }
    j["blockDevice"] = std::move(device);
    return j;
}

// Why there is no SMART data, with the card the window shows in its place.
Json smartUnavailableJson(const PhysicalDisk& disk, const DiskDetails* details, const L10n& l10n) {
    // reason, message and code are written even when nothing is known, as null, so a reader can
    // rely on the keys. The key names are chosen here, while the translated title and description
    // come from unsupportedNote; a change to one choice has to be matched in the other, or key and
    // text would describe different cards.
    Json j = Json::object();
    const SmartAbsence* absence =
        details != nullptr && details->smartAbsence ? &*details->smartAbsence : nullptr;
    // The three values are null independently of one another: an absence with a reason but without
    // a message or code keeps its reason.
    j["reason"] = absence != nullptr ? Json(reasonName(absence->reason)) : Json(nullptr);
    j["message"] = absence != nullptr && absence->message ? Json(*absence->message) : Json(nullptr);
    j["code"] = absence != nullptr && absence->code ? Json(*absence->code) : Json(nullptr);
    const bool usb = disk.interconnect.kind() == DiskInterconnect::Kind::usb;
    std::string titleKey = usb ? "unsupported.usb.title" : "unsupported.other.title";
    std::string descriptionKey = usb ? "unsupported.usb.desc" : "unsupported.other.desc";
    // This case wins over the USB choice above: a USB disk whose ATA source answered without data
    // gets unsupported.other.title and one of the two ATA descriptions. It is also the one case in
    // which the object has a source key.
    if (disk.ata && !disk.ata->dataAvailable) {
        titleKey = "unsupported.other.title";
        descriptionKey =
            disk.ata->asleep ? "unsupported.ata.asleep.desc" : "unsupported.ata.failed.desc";
        j["source"] = rawValue(disk.ata->source);
    }
    const UnsupportedNote note = unsupportedNote(disk, l10n);
    j["titleKey"] = titleKey;
    j["title"] = note.title;
    j["descriptionKey"] = descriptionKey;
    j["description"] = note.description;
    return j;
}

// Keeps zero and "not reported" apart: a stored 0 is written as 0, an empty optional as null.
Json optionalNumber(const std::optional<std::uint64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Keeps the order of verdict.reasons, and gives [] when there are none. Only text depends on the
// language; a program should match on rule, severity and the numbers.
Json reasonsJson(const HealthVerdict& verdict, const L10n& l10n) {
    Json list = Json::array();
    for (const VerdictReason& reason : verdict.reasons) {
        Json r = Json::object();
        r["rule"] = reason.rule;
        r["severity"] = rawValue(reason.severity);
        r["attribute"] = reason.attribute ? Json(*reason.attribute) : Json(nullptr);
        r["warningBit"] = reason.warningBit ? Json(*reason.warningBit) : Json(nullptr);
        r["value"] = reason.value;
        r["threshold"] = optionalNumber(reason.threshold);
        r["text"] = reasonText(reason, l10n);
        list.push_back(std::move(r));
    }
    return list;
}

// unknown is also the answer for a value outside the listed cases. This is different from none,
// which has a case of its own.
std::string_view unitName(AtaValueUnit unit) {
    switch (unit) {
        case AtaValueUnit::none:
            return "none";
        case AtaValueUnit::milliseconds:
            return "milliseconds";
        case AtaValueUnit::sectors:
            return "sectors";
        case AtaValueUnit::millikelvin:
            return "millikelvin";
        case AtaValueUnit::unknown:
            break;
    }
    return "unknown";
}

// Writes what an ATA source reported. diskJson calls it only for a disk without an NVMe log.
// Values that are missing become null, so the set of keys at this level does not depend on the
// disk.
Json ataJson(const AtaHealthSnapshot& ata, const ReportOptions& options) {
    const L10n& l10n = options.l10n;
    Json j = Json::object();
    j["source"] = rawValue(ata.source);
    j["dataAvailable"] = ata.dataAvailable;
    j["errorMessage"] = ata.errorMessage ? Json(*ata.errorMessage) : Json(nullptr);
    j["asleep"] = ata.asleep;
    j["updatedAt"] = ata.updatedAt ? Json(*ata.updatedAt) : Json(nullptr);
    j["overallFailing"] = ata.overallFailing ? Json(*ata.overallFailing) : Json(nullptr);
    Json identify(nullptr);
    // id is a reference to the optional itself, and the condition tests whether it holds a value.
    // Without one, identify stays null and does not become an empty object.
    if (const auto& id = ata.identity) {
        identify = Json::object();
        identify["model"] = id->model;
        // The serial number appears here a second time, beside the one diskJson writes, so it has
        // to pass through the same masking option; otherwise a masked report would still show it.
        identify["serialNumber"] = machineSerial(id->serialNumber, options.maskSerialNumber, l10n);
        identify["firmwareRevision"] = id->firmwareRevision;
        identify["rotationRate"] = id->rotationRate;
        // In ATA a rate of 1 means a medium that does not rotate and 0 means that no rate is
        // reported. So 1 gives "ssd", 0 gives null, and any other value, such as 7200, gives
        // "hdd".
        identify["mediumKind"] = id->rotationRate == 1   ? Json("ssd")
                                 : id->rotationRate == 0 ? Json(nullptr)
                                                         : Json("hdd");
        identify["logicalSectorSize"] = id->logicalSectorSize;
        identify["physicalSectorSize"] = id->physicalSectorSize;
        identify["ataMajorVersion"] = id->ataMajorVersion;
        identify["sataVersion"] = id->sataVersion;
        identify["standard"] = ataStandardLabel(*id);
        identify["supportsTRIM"] = id->supportsTRIM;
        identify["supportsNCQ"] = id->supportsNCQ;
        identify["smartSupported"] = id->smartSupported;
        identify["smartEnabled"] = id->smartEnabled;
    }
    j["identify"] = std::move(identify);
    // Guards the five derived readings below: without available data they are null, whatever the
    // snapshot holds. The attribute list further down does not depend on it and follows
    // ata.attributes alone.
    const bool data = ata.dataAvailable;
    const std::optional<int> celsius = data ? ataTemperatureCelsius(ata) : std::nullopt;
    j["temperatureCelsius"] = celsius ? Json(*celsius) : Json(nullptr);
    j["powerOnHours"] = optionalNumber(data ? ataPowerOnHours(ata) : std::nullopt);
    j["powerCycles"] = optionalNumber(data ? ataPowerCycles(ata) : std::nullopt);
    j["bytesRead"] = optionalNumber(data ? ataBytesRead(ata) : std::nullopt);
    j["bytesWritten"] = optionalNumber(data ? ataBytesWritten(ata) : std::nullopt);

    // The loop below pairs rows[i] with ata.attributes[i] by position and without a range check.
    // It relies on ataAttributeRows returning one row per attribute in the same order; a filtered
    // or sorted result would put names and statuses on the wrong attributes.
    const std::vector<AtaAttributeRow> rows =
        ataAttributeRows(ata, options.rawValueFormat, options.temperatureUnit, l10n);
    Json attributes = Json::array();
    for (std::size_t i = 0; i < ata.attributes.size(); ++i) {
        const AtaAttribute& a = ata.attributes[i];
        Json r = Json::object();
        r["id"] = a.id;
        r["name"] = rows[i].name;
        r["flags"] = a.flags;
        r["preFail"] = a.isPreFail();
        r["current"] = a.current;
        r["worst"] = a.worst;
        r["threshold"] = a.threshold ? Json(*a.threshold) : Json(nullptr);
        r["raw"] = optionalNumber(a.raw);
        r["interpreted"] = a.interpreted ? Json(*a.interpreted) : Json(nullptr);
        // The unit follows the value: when there is no interpreted value the unit is null too, and
        // not the name of whatever the field happens to hold.
        r["interpretedUnit"] = a.interpreted ? Json(unitName(a.interpretedUnit)) : Json(nullptr);
        r["status"] = rawValue(rows[i].status);
        r["rawText"] = rows[i].raw;
        attributes.push_back(std::move(r));
    }
    j["attributes"] = std::move(attributes);
    Json udisks = Json::object();
    // Built in any case but used only when the source is udisks. For other sources the whole key
    // is null, which tells "does not apply" from an object whose members are null because udisks
    // left them out.
    udisks["temperatureKelvin"] =
        ata.udisksTemperatureKelvin ? Json(*ata.udisksTemperatureKelvin) : Json(nullptr);
    udisks["powerOnSeconds"] = optionalNumber(ata.udisksPowerOnSeconds);
    udisks["badSectors"] = ata.udisksBadSectors ? Json(*ata.udisksBadSectors) : Json(nullptr);
    udisks["selfTestStatus"] =
        ata.udisksSelfTestStatus ? Json(*ata.udisksSelfTestStatus) : Json(nullptr);
    j["udisks"] = ata.source == AtaSource::udisks ? std::move(udisks) : Json(nullptr);
    return j;
}

// Combines the disk record, the details found under its id and the verdict computed from it. A
// disk without an entry in detailsMap is normal: details is then a null pointer, which both
// volumeJson and smartUnavailableJson accept.
Json diskJson(const PhysicalDisk& disk, const ReportOptions& options,
              const DiskDetailsMap& detailsMap) {
    const auto foundDetails = detailsMap.find(disk.id);
    const DiskDetails* details = foundDetails != detailsMap.end() ? &foundDetails->second : nullptr;
    const L10n& l10n = options.l10n;
    Json j = Json::object();
    j["id"] = disk.id;
    j["bsdName"] = disk.bsdName;
    j["model"] = disk.model;
    j["vendor"] = disk.vendor;
    j["sizeBytes"] = disk.sizeBytes;
    j["firmwareRevision"] = disk.firmwareRevision;
    j["serialNumber"] = machineSerial(disk.serialNumber, options.maskSerialNumber, l10n);
    j["mediumType"] = disk.mediumType;
    Json interconnect = Json::object();
    interconnect["kind"] = kindName(disk.interconnect.kind());
    // text exists only for the kind other, so a reader has to treat it as an optional key, unlike
    // the null values used elsewhere.
    if (disk.interconnect.kind() == DiskInterconnect::Kind::other) {
        interconnect["text"] = disk.interconnect.otherText();
    }
    j["interconnect"] = std::move(interconnect);
    j["location"] = locationName(disk.location);
    j["nvmeRevision"] = disk.nvmeRevision ? Json(*disk.nvmeRevision) : Json(nullptr);
    Json volumes = Json::array();
    for (const auto& volume : disk.mountedVolumes) {
        volumes.push_back(volumeJson(volume, details));
    }
    j["mountedVolumes"] = std::move(volumes);
    // smart, smartUnavailable and ata are written for every disk, null where they do not apply. An
    // NVMe log takes precedence: when disk.smart is set, ata is null even if the record has an ATA
    // snapshot too.
    j["smart"] = disk.smart ? smartJson(*disk.smart) : Json(nullptr);
    j["smartUnavailable"] =
        disk.hasHealthData() ? Json(nullptr) : smartUnavailableJson(disk, details, l10n);
    j["ata"] = disk.ata && !disk.smart ? ataJson(*disk.ata, options) : Json(nullptr);

    const HealthVerdict verdict = assessHealth(disk);
    Json verdictJson = Json::object();
    verdictJson["severity"] = rawValue(verdict.severity);
    verdictJson["labelKey"] = verdict.labelKey;
    verdictJson["label"] = l10n.text(verdict.labelKey);
    // Unsupported keeps its 0; an ATA disk without a wear indicator has none.
    verdictJson["healthPercent"] = verdict.isUnsupported || verdict.hasHealthPercent
                                       ? Json(verdict.healthPercent)
                                       : Json(nullptr);
    verdictJson["isUnsupported"] = verdict.isUnsupported;
    verdictJson["reasons"] = reasonsJson(verdict, l10n);
    j["verdict"] = std::move(verdictJson);

    // The level is worked out from the same optional as the number, so the two keys cannot stem
    // from different readings.
    const std::optional<int> celsius = temperatureCelsius(disk);
    j["temperatureCelsius"] = celsius ? Json(*celsius) : Json(nullptr);
    j["temperatureLevel"] = levelName(temperatureLevel(celsius, options.warningTempCelsius));

    // This list is for the NVMe log alone. An ATA disk keeps its table under ata.attributes and
    // has [] here, as has a disk without any health data.
    Json attributes = Json::array();
    if (disk.smart) {
        // The unit is passed as a flag for Fahrenheit, so any other unit counts as false. It
        // affects the display rows only; temperatureCelsius above stays in Celsius.
        const auto rows =
            smartAttributeRows(*disk.smart, options.temperatureUnit == TemperatureUnit::fahrenheit,
                               options.warningTempCelsius, l10n);
        for (const auto& row : rows) {
            Json r = Json::object();
            r["id"] = row.id;
            r["nameKey"] = row.nameKey;
            r["name"] = l10n.text(row.nameKey);
            r["status"] = rawValue(row.status);
            r["readableValue"] = row.readableValue;
            r["rawHex"] = row.rawHex;
            r["rawDecimal"] = row.rawDecimal;
            attributes.push_back(std::move(r));
        }
    }
    j["attributes"] = std::move(attributes);
    return j;
}

// ISO 8601 with the zone offset, for example 2026-12-18T16:05:06+01:00.
std::string isoDateTime(const LocalDateTime& time) {
    // The date takes indexes 0 to 9, so index 10 is the separator between date and time. This
    // depends on the layout of formatReportDateTime; if that changes, the T would overwrite
    // something else.
    std::string text = formatReportDateTime(time);
    text[10] = 'T';
    std::int64_t offset = time.utcOffsetSeconds;
    text += offset < 0 ? '-' : '+';
    // The sign is written first and then removed, because the divisions below need a positive
    // number: -12600 gives '-', then 3 hours and 210 % 60 = 30 minutes, so "-03:30". An offset of
    // 0 is written as "+00:00".
    offset = offset < 0 ? -offset : offset;
    const auto two = [](std::int64_t value) {
        // Always gives two digits, so 7 becomes "07". Only the last two digits are kept, which is
        // enough for the hours and minutes of an offset.
        return std::string{static_cast<char>('0' + value / 10 % 10),
                           static_cast<char>('0' + value % 10)};
    };
    text += two(offset / 3600) + ":" + two(offset / 60 % 60);
    return text;
}

}  // namespace

// Writes the settings ahead of the disks, because they shape what follows: language, units, raw
// format, warning limit and masking all change texts or levels in the list. An empty disks vector
// still gives a complete document, with "disks" as [].
std::string renderJson(const std::vector<PhysicalDisk>& disks, const ReportOptions& options,
                       const LocalDateTime& generatedAt, const DiskDetailsMap& details) {
    Json document = Json::object();
    document["format"] = "korvane-report/1";
    document["generatedAt"] = isoDateTime(generatedAt);
    Json settings = Json::object();
    settings["language"] = languageCodeText(options.l10n.code());
    settings["temperatureUnit"] = rawValue(options.temperatureUnit);
    settings["rawFormat"] = rawValue(options.rawValueFormat);
    settings["warningTempCelsius"] = options.warningTempCelsius;
    settings["maskSerialNumber"] = options.maskSerialNumber;
    document["settings"] = std::move(settings);
    Json list = Json::array();
    for (const auto& disk : disks) {
        list.push_back(diskJson(disk, options, details));
    }
    document["disks"] = std::move(list);
    // Device texts are not guaranteed to be UTF-8; a stray byte becomes U+FFFD
    // rather than an exception.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace korvane::cli
