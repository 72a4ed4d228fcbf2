// The JSON document of korvane-report; its layout is described in README.md
// beside this file. Keys keep the order of the records. Written straight into
// text: building a tree of the whole document first took as long as the
// text report itself.
#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>

#include "model/array_status.h"
#include "model/ata_health.h"
#include "model/health.h"
#include "model/labels.h"
#include "model/log_tables.h"
#include "model/smart_table.h"
#include "tools/korvane-report/cli.h"
#include "tools/korvane-report/disk_details.h"
#include "tools/korvane-report/exact_decimal.h"
#include "tools/korvane-report/json_writer.h"
#include "tools/korvane-report/record_names.h"
#include "tools/korvane-report/serial_text.h"

namespace korvane::cli {

namespace {

// A 128-bit counter: both halves exactly as stored, and the exact value as a
// decimal text (JSON readers rarely hold integers above 2^64).
void put128(JsonWriter& j, std::string_view name, std::uint64_t lo, std::uint64_t hi) {
    // Three members come from one counter. For name "powerCycles" with lo 5 and hi 0 they are
    // powerCyclesLo: 5, powerCyclesHi: 0 and powerCycles: "5". With lo 0 and hi 1 the text is
    // "18446744073709551616", which is 2^64. The name and its suffix together must stay within the
    // writer's kMaxName.
    j.key(name, "Lo");
    j.number(lo);
    j.key(name, "Hi");
    j.number(hi);
    j.key(name);
    j.string(exactDecimal(lo, hi));
}

// The key is written even when there is no value, so a reader finds the same members each time and
// null means absent, never 0 or "". The branch is chosen at compile time: a type that converts to
// string_view becomes a JSON string, the rest go to number(). It has to be if constexpr, because
// number() would not compile for a string. Do not pass an optional bool: it would come out as 1 or
// 0 (see putOptionalBoolean).
template <typename T>
void putOptional(JsonWriter& j, std::string_view name, const std::optional<T>& value) {
    j.key(name);
    if (!value) {
        j.null();
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
        j.string(*value);
    } else {
        j.number(*value);
    }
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

// NVMe counts data in units of 1000 blocks of 512 bytes, so one unit is 512,000 bytes.
constexpr std::uint32_t kBytesPerDataUnit = 512'000;

// Writes the health log with its numbers as stored: the temperature stays in kelvin and is not
// converted to the chosen unit. The braces in unsigned{...} make the compiler reject a field type
// that could lose bits on the way to the writer.
void writeSmart(JsonWriter& j, const NVMeSmartSnapshot& s) {
    j.beginObject();
    j.key("criticalWarning");
    j.number(unsigned{s.criticalWarning});
    j.key("criticalWarningBits");
    j.beginArray();
    for (std::size_t bit = 0; bit < kCriticalWarningBits.size(); ++bit) {
        // Lists the names of the set bits only. A value of 5 (binary 101) gives
        // "availableSpareBelowThreshold" and "reliabilityDegraded"; 0 gives an empty array. The
        // names are found by bit position, so their order in the table must not change.
        if (((unsigned{s.criticalWarning} >> bit) & 1U) != 0) {
            j.string(kCriticalWarningBits[bit]);
        }
    }
    j.endArray();
    j.key("temperatureKelvin");
    j.number(unsigned{s.temperatureKelvin});
    j.key("availableSpare");
    j.number(unsigned{s.availableSpare});
    j.key("availableSpareThreshold");
    j.number(unsigned{s.availableSpareThreshold});
    j.key("percentageUsed");
    j.number(unsigned{s.percentageUsed});
    put128(j, "dataUnitsRead", s.dataUnitsReadLo, s.dataUnitsReadHi);
    put128(j, "dataUnitsWritten", s.dataUnitsWrittenLo, s.dataUnitsWrittenHi);
    j.key("bytesRead");
    // The product goes out as text because it can pass what 64 bits hold even when the unit count
    // does not. Three units read give "1536000".
    j.string(exactDecimal(s.dataUnitsReadLo, s.dataUnitsReadHi, kBytesPerDataUnit));
    j.key("bytesWritten");
    j.string(exactDecimal(s.dataUnitsWrittenLo, s.dataUnitsWrittenHi, kBytesPerDataUnit));
    put128(j, "hostReadCommands", s.hostReadCommandsLo, s.hostReadCommandsHi);
    put128(j, "hostWriteCommands", s.hostWriteCommandsLo, s.hostWriteCommandsHi);
    put128(j, "controllerBusyTime", s.controllerBusyTimeLo, s.controllerBusyTimeHi);
    put128(j, "powerCycles", s.powerCyclesLo, s.powerCyclesHi);
    put128(j, "powerOnHours", s.powerOnHoursLo, s.powerOnHoursHi);
    put128(j, "unsafeShutdowns", s.unsafeShutdownsLo, s.unsafeShutdownsHi);
    put128(j, "mediaErrors", s.mediaErrorsLo, s.mediaErrorsHi);
    put128(j, "errorLogEntries", s.errorLogEntriesLo, s.errorLogEntriesHi);
    j.key("warningCompositeTempTime");
    j.number(std::uint64_t{s.warningCompositeTempTime});
    j.key("criticalCompositeTempTime");
    j.number(std::uint64_t{s.criticalCompositeTempTime});
    j.key("supportsTRIM");
    j.boolean(s.supportsTRIM);
    j.key("supportsVolatileWriteCache");
    j.boolean(s.supportsVolatileWriteCache);
    j.key("supportsFormatNVM");
    j.boolean(s.supportsFormatNVM);
    j.endObject();
}

void writeStack(JsonWriter& j, const VolumeStack& stack) {
    // A volume without layers gets null in place of the object, even if disks were listed. The
    // caller has already written the key, so a value is due before returning.
    if (stack.layers.empty()) {
        j.null();
        return;
    }
    j.beginObject();
    j.key("layers");
    j.beginArray();
    for (const StackLayer& layer : stack.layers) {
        j.beginObject();
        j.key("kind");
        j.string(rawValue(layer.kind));
        j.key("device");
        j.string(layer.device);
        j.key("name");
        j.string(layer.name);
        j.endObject();
    }
    j.endArray();
    j.key("disks");
    j.beginArray();
    for (const std::string& disk : stack.disks) {
        j.string(disk);
    }
    j.endArray();
    j.endObject();
}

// Shared by the members of an array and by its unmatched errors, so errorStats has the same shape
// in both places.
void writeBtrfsErrors(JsonWriter& j, const BtrfsDeviceErrors& errors) {
    j.beginObject();
    j.key("write");
    j.number(errors.write);
    j.key("read");
    j.number(errors.read);
    j.key("flush");
    j.number(errors.flush);
    j.key("corruption");
    j.number(errors.corruption);
    j.key("generation");
    j.number(errors.generation);
    j.endObject();
}

// Puts the array's own fields first and then, under "status", what arrayStatus concludes from
// them. A reader can use the conclusion or check it against the fields beside it.
void writeArray(JsonWriter& j, const DiskArray& array) {
    const ArrayStatus status = arrayStatus(array);
    j.beginObject();
    j.key("kind");
    j.string(rawValue(array.kind));
    j.key("id");
    j.string(array.id);
    j.key("name");
    j.string(array.name);
    j.key("level");
    j.string(array.level);
    j.key("arrayState");
    j.string(array.arrayState);
    putOptional(j, "raidDisks", array.raidDisks);
    putOptional(j, "degraded", array.degraded);
    j.key("syncAction");
    j.string(array.syncAction);
    putOptional(j, "syncDone", array.syncDone);
    putOptional(j, "syncTotal", array.syncTotal);
    putOptional(j, "mismatchCount", array.mismatchCount);
    j.key("status");
    j.beginObject();
    j.key("condition");
    j.string(rawValue(status.condition));
    j.key("severity");
    j.string(rawValue(status.severity));
    j.key("expected");
    j.number(status.expected);
    j.key("missing");
    j.number(status.missing);
    putOptional(j, "progressPercent", status.progressPercent);
    j.key("deviceErrors");
    j.number(status.deviceErrors);
    j.endObject();
    j.key("members");
    j.beginArray();
    for (const ArrayMember& member : array.members) {
        j.beginObject();
        j.key("device");
        j.string(member.device);
        j.key("disk");
        j.string(member.disk);
        j.key("role");
        // The role is worked out from the member and its array together, while the "state" words
        // below are the member's own, unchanged and in their order.
        j.string(rawValue(memberRole(member, array)));
        j.key("state");
        j.beginArray();
        for (const std::string& word : member.state) {
            j.string(word);
        }
        j.endArray();
        putOptional(j, "slot", member.slot);
        putOptional(j, "errors", member.errors);
        putOptional(j, "deviceId", member.deviceId);
        j.key("missing");
        j.boolean(member.missing);
        j.key("errorStats");
        // null means that no counters are known for this member, which differs from an object
        // whose counters are all 0.
        if (member.errorStats) {
            writeBtrfsErrors(j, *member.errorStats);
        } else {
            j.null();
        }
        j.endObject();
    }
    j.endArray();
    j.key("unmatchedErrors");
    j.beginArray();
    // These counters are known by device id alone, so they carry no device name or role. Writing
    // them in their own list keeps errors visible that no entry in "members" shows.
    for (const DiskArray::IdErrors& unmatched : array.unmatchedErrors) {
        j.beginObject();
        j.key("deviceId");
        j.number(unmatched.deviceId);
        j.key("errorStats");
        writeBtrfsErrors(j, unmatched.errors);
        j.endObject();
    }
    j.endArray();
    j.endObject();
}

// details may be null; the volume is then written in full, with a null blockDevice.
void writeVolume(JsonWriter& j, const MountedVolume& v, const DiskDetails* details) {
    j.beginObject();
    j.key("id");
    j.string(v.id);
    j.key("name");
    j.string(v.name);
    j.key("mountPoint");
    j.string(v.mountPoint);
    j.key("formatDescription");
    j.string(v.formatDescription);
    j.key("containerKey");
    j.string(v.containerKey);
    j.key("totalBytes");
    j.number(v.totalBytes);
    j.key("availableBytes");
    j.number(v.availableBytes);
    j.key("isRootVolume");
    j.boolean(v.isRootVolume);
    // A view of the name held in details, not a copy. It is used before this function returns,
    // while the map is still there.
    std::optional<std::string_view> device;
    if (details != nullptr) {
        // The device is looked up by mount point, not by volume id. A mount point that is not in
        // the map leaves device empty, which gives the same null as having no details at all.
        if (const auto found = details->volumeDevices.find(v.mountPoint);
            found != details->volumeDevices.end()) {
            device = found->second;
        }
    }
    putOptional(j, "blockDevice", device);
    j.key("stack");
    writeStack(j, v.stack);
    j.endObject();
}

// Why there is no SMART data, with the card the window shows in its place.
void writeSmartUnavailable(JsonWriter& j, const PhysicalDisk& disk, const DiskDetails* details,
                           const L10n& l10n) {
    j.beginObject();
    // One null pointer stands for both cases, no details for the disk and details without an
    // absence, so the three lines below need a single test each.
    const SmartAbsence* absence =
        details != nullptr && details->smartAbsence ? &*details->smartAbsence : nullptr;
    // The view is wrapped in an optional by hand because both arms of the conditional need a
    // common type, and a string_view and nullopt have none.
    putOptional(j, "reason",
                absence != nullptr ? std::optional<std::string_view>(reasonName(absence->reason))
                                   : std::nullopt);
    putOptional(j, "message", absence != nullptr ? absence->message : std::nullopt);
    putOptional(j, "code", absence != nullptr ? absence->code : std::nullopt);
    const bool usb = disk.interconnect.kind() == DiskInterconnect::Kind::usb;
    // The keys let a program recognise the case without depending on the language of title and
    // description. They are chosen here, while the texts come from unsupportedNote, so a change to
    // the cases on one side has to be made on the other too.
    std::string_view titleKey = usb ? "unsupported.usb.title" : "unsupported.other.title";
    std::string_view descriptionKey = usb ? "unsupported.usb.desc" : "unsupported.other.desc";
    // An ATA disk that gave no data overrides the choice by connection. A USB disk with such a
    // record gets "unsupported.other.title" rather than the USB title, and its description depends
    // on whether it was asleep. The "source" member exists only in this case; elsewhere it is left
    // out, not null.
    if (disk.ata && !disk.ata->dataAvailable) {
        titleKey = "unsupported.other.title";
        descriptionKey =
            disk.ata->asleep ? "unsupported.ata.asleep.desc" : "unsupported.ata.failed.desc";
        j.key("source");
        j.string(rawValue(disk.ata->source));
    }
    const UnsupportedNote note = unsupportedNote(disk, l10n);
    j.key("titleKey");
    j.string(titleKey);
    j.key("title");
    j.string(note.title);
    j.key("descriptionKey");
    j.string(descriptionKey);
    j.key("description");
    j.string(note.description);
    j.endObject();
}

// Used for the entries of the self-test log and for a verdict reason that rests on a self-test.
// Kind and result appear both as a name and as the code behind it, so a code that shares its name
// with others can still be told apart.
void writeSelfTestEntry(JsonWriter& j, const SelfTestEntry& e, const L10n& l10n) {
    j.beginObject();
    j.key("kind");
    j.string(rawValue(e.kind));
    j.key("kindCode");
    j.number(unsigned{e.kindCode});
    j.key("result");
    j.string(rawValue(e.result));
    j.key("resultCode");
    j.number(unsigned{e.resultCode});
    j.key("text");
    j.string(selfTestResultText(e, l10n));
    putOptional(j, "powerOnHours", e.powerOnHours);
    putOptional(j, "failingLba", e.failingLba);
    putOptional(j, "failedSegment",
                e.failedSegment ? std::optional<unsigned>(*e.failedSegment) : std::nullopt);
    putOptional(j, "namespace", e.namespaceID);
    putOptional(j, "remainingPercent", e.remainingPercent);
    j.endObject();
}

// Gathers four separate things: what the disk can run, the test running now, the log of past tests
// and the last status. Each of the last three may be missing on its own and is then null.
void writeSelfTests(JsonWriter& j, const DiskSelfTests& tests, const L10n& l10n) {
    j.beginObject();
    j.key("protocol");
    j.string(tests.protocol == LogProtocol::nvme ? "nvme" : "ata");
    const SelfTestCapabilities& c = tests.capabilities;
    j.key("capabilities");
    j.beginObject();
    j.key("short");
    j.boolean(c.shortTest);
    j.key("extended");
    j.boolean(c.extended);
    j.key("conveyance");
    j.boolean(c.conveyance);
    putOptional(j, "shortMinutes", c.shortMinutes);
    putOptional(j, "extendedMinutes", c.extendedMinutes);
    putOptional(j, "conveyanceMinutes", c.conveyanceMinutes);
    j.endObject();
    j.key("startedThrough");
    // Every case has to write exactly one value, because the key is already out. An enumerator
    // added without a case would leave "startedThrough" without a value and spoil the document.
    switch (tests.starter) {
        case SelfTestStarter::udisks:
            j.string("udisks");
            break;
        case SelfTestStarter::reader:
            j.string("reader");
            break;
        case SelfTestStarter::none:
            j.null();
            break;
    }
    j.key("running");
    // percentComplete can be null inside the object: a test may be known to run without its
    // progress being known.
    if (tests.running) {
        j.beginObject();
        j.key("kind");
        j.string(rawValue(tests.running->kind));
        putOptional(j, "percentComplete", tests.running->percentComplete);
        j.endObject();
    } else {
        j.null();
    }
    j.key("log");
    if (tests.log) {
        // A log that is present can still carry a problem or have no entries. "log": null is the
        // different case of having no log at all.
        const SelfTestLog& log = *tests.log;
        j.beginObject();
        j.key("logAddress");
        j.number(unsigned{log.logAddress});
        j.key("readAt");
        j.number(log.readAt);
        putOptional(j, "problem", log.problem);
        j.key("entries");
        j.beginArray();
        for (const SelfTestEntry& entry : log.entries) {
            writeSelfTestEntry(j, entry, l10n);
        }
        j.endArray();
        j.endObject();
    } else {
        j.null();
    }
    j.key("lastStatus");
    // Kept apart from the log, since a status can be there without one. It has only a result, so
    // it is not written through writeSelfTestEntry, and "source" says where it was taken from.
    if (tests.lastStatus) {
        j.beginObject();
        j.key("source");
        j.string(tests.statusFromUdisks ? "udisks" : "smartData");
        j.key("result");
        j.string(rawValue(tests.lastStatus->result));
        j.key("resultCode");
        j.number(unsigned{tests.lastStatus->resultCode});
        j.key("text");
        j.string(selfTestResultText(*tests.lastStatus, l10n));
        j.endObject();
    } else {
        j.null();
    }
    j.endObject();
}

// One entry layout serves both protocols: each entry has all the keys, and a field the entry does
// not hold is null. The protocol itself is needed only for the wording of "text".
void writeErrorLog(JsonWriter& j, const ErrorLog& log, LogProtocol protocol) {
    j.beginObject();
    j.key("logAddress");
    j.number(unsigned{log.logAddress});
    j.key("readAt");
    j.number(log.readAt);
    putOptional(j, "count", log.count);
    putOptional(j, "problem", log.problem);
    // byte and word widen a small number to unsigned and keep its absence: an empty value stays
    // empty and becomes null, while a stored 0 stays 0.
    const auto byte = [](std::optional<std::uint8_t> value) {
        return value ? std::optional<unsigned>(*value) : std::nullopt;
    };
    const auto word = [](std::optional<std::uint16_t> value) {
        return value ? std::optional<unsigned>(*value) : std::nullopt;
    };
    j.key("entries");
    j.beginArray();
    for (const ErrorLogEntry& e : log.entries) {
        j.beginObject();
        j.key("number");
        j.number(e.number);
        j.key("text");
        j.string(errorText(e, protocol));
        putOptional(j, "powerOnHours", e.powerOnHours);
        putOptional(j, "lba", e.lba);
        putOptional(j, "status", word(e.status));
        putOptional(j, "submissionQueue", word(e.submissionQueue));
        putOptional(j, "commandID", word(e.commandID));
        putOptional(j, "namespace", e.namespaceID);
        putOptional(j, "command", byte(e.command));
        putOptional(j, "error", byte(e.error));
        putOptional(j, "deviceStatus", byte(e.deviceStatus));
        putOptional(j, "state", byte(e.state));
        j.endObject();
    }
    j.endArray();
    j.endObject();
}

// Always an array, empty when the verdict has no reasons. Programs should match on "rule" and the
// fields around it, because "text" follows the report language.
void writeReasons(JsonWriter& j, const HealthVerdict& verdict, const L10n& l10n) {
    j.beginArray();
    for (const VerdictReason& reason : verdict.reasons) {
        j.beginObject();
        j.key("rule");
        j.string(reason.rule);
        j.key("severity");
        j.string(rawValue(reason.severity));
        putOptional(j, "attribute", reason.attribute);
        putOptional(j, "warningBit", reason.warningBit);
        j.key("value");
        j.number(reason.value);
        putOptional(j, "threshold", reason.threshold);
        j.key("selfTest");
        // Only a reason that rests on a self-test has this entry; it is written in the same shape
        // as in the log.
        if (reason.selfTest) {
            writeSelfTestEntry(j, *reason.selfTest, l10n);
        } else {
            j.null();
        }
        j.key("text");
        j.string(reasonText(reason, l10n));
        j.endObject();
    }
    j.endArray();
}

// The unit names for "interpretedUnit". As in record_names.cpp, unknown and any value outside the
// enum end at the last return.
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

// Separate from putOptional because number() accepts a bool by turning it into an int: true would
// be written as 1 instead of true.
void putOptionalBoolean(JsonWriter& j, std::string_view name, const std::optional<bool>& value) {
    j.key(name);
    if (value) {
        j.boolean(*value);
    } else {
        j.null();
    }
}

void writeAtaIdentify(JsonWriter& j, const AtaIdentity& id, const ReportOptions& options) {
    j.beginObject();
    j.key("model");
    j.string(id.modelNumber);
    j.key("serialNumber");
    // The serial number passes through machineSerial here as well as in writeDisk. Both places
    // have to honour maskSerialNumber, or a serial masked in one would be readable in the other.
    j.string(machineSerial(id.serialNumber, options.maskSerialNumber, options.l10n));
    j.key("firmwareRevision");
    j.string(id.firmwareRevision);
    j.key("rotationRate");
    j.number(unsigned{id.rotationRate});
    j.key("mediumKind");
    // ATA uses 0 for a rate that is not reported and 1 for a medium that does not rotate; a real
    // rate such as 7200 gives "hdd". The number itself is kept in rotationRate.
    if (id.rotationRate == 0) {
        j.null();
    } else {
        j.string(id.rotationRate == 1 ? "ssd" : "hdd");
    }
    j.key("logicalSectorSize");
    j.number(std::uint64_t{id.logicalSectorSize});
    j.key("physicalSectorSize");
    j.number(std::uint64_t{id.physicalSectorSize});
    j.key("ataMajorVersion");
    j.number(unsigned{id.ataMajorVersion});
    j.key("sataVersion");
    j.number(unsigned{id.sataVersion});
    j.key("standard");
    j.string(ataStandardLabel(id));
    j.key("supportsTRIM");
    j.boolean(id.supportsTRIM);
    j.key("supportsNCQ");
    j.boolean(id.supportsNCQ);
    j.key("smartSupported");
    j.boolean(id.smartSupported);
    j.key("smartEnabled");
    j.boolean(id.smartEnabled);
    j.endObject();
}

// temperature is the disk's own, passed in by writeDisk, so temperatureCelsius here equals the
// member of the same name on the disk. It does not depend on dataAvailable.
void writeAta(JsonWriter& j, const AtaHealthSnapshot& ata, const DiskTemperature& temperature,
              const ReportOptions& options) {
    const L10n& l10n = options.l10n;
    j.beginObject();
    j.key("source");
    j.string(rawValue(ata.source));
    j.key("dataAvailable");
    j.boolean(ata.dataAvailable);
    putOptional(j, "errorMessage", ata.errorMessage);
    j.key("asleep");
    j.boolean(ata.asleep);
    putOptional(j, "updatedAt", ata.updatedAt);
    putOptionalBoolean(j, "overallFailing", ata.overallFailing);
    j.key("identify");
    if (ata.identity) {
        writeAtaIdentify(j, *ata.identity, options);
    } else {
        j.null();
    }
    // What the drive database says of the model: null when none was read,
    // a null family when no entry names the model.
    j.key("driveDatabase");
    if (ata.drive && ata.drive->databaseRead) {
        j.beginObject();
        putOptional(j, "family", ata.drive->family);
        j.key("file");
        j.string(ata.drive->file);
        j.key("version");
        j.string(ata.drive->version);
        j.key("warning");
        // An empty warning is written as null, so a reader has one test for "nothing to warn
        // about".
        if (ata.drive->warning.empty()) {
            j.null();
        } else {
            j.string(ata.drive->warning);
        }
        j.endObject();
    } else {
        j.null();
    }
    j.key("libatasmartFacts");
    j.boolean(ata.drive && ata.drive->libatasmartFacts);
    // Without data these totals are null and the functions that work them out are not called, so
    // no figure is shown for a disk that gave none.
    const bool data = ata.dataAvailable;
    putOptional(j, "temperatureCelsius", temperature.celsius);
    putOptional(j, "powerOnHours", data ? ataPowerOnHours(ata) : std::nullopt);
    putOptional(j, "powerCycles", data ? ataPowerCycles(ata) : std::nullopt);
    putOptional(j, "bytesRead", data ? ataBytesRead(ata) : std::nullopt);
    putOptional(j, "bytesWritten", data ? ataBytesWritten(ata) : std::nullopt);
    // The unit the drive counts them in ("512-byte sectors", "32 MiB").
    const auto dataUnitName = [&](const std::optional<AtaDataUnit>& unit) {
        // The unit is dropped together with the totals when there is no data, so a unit never
        // stands beside a total that was left out for that reason.
        return data && unit ? std::optional(unit->name) : std::nullopt;
    };
    putOptional(j, "bytesReadUnit", dataUnitName(ataDataReadUnit(ata)));
    putOptional(j, "bytesWrittenUnit", dataUnitName(ataDataWrittenUnit(ata)));

    // rows runs parallel to ata.attributes: the loop takes name, status and rawText from rows[i]
    // and the numbers from attributes[i]. This needs one row per attribute in the same order.
    // Sorting or filtering the rows would pair them with the wrong attribute or read past their
    // end.
    const std::vector<AtaAttributeRow> rows =
        ataAttributeRows(ata, options.rawValueFormat, options.temperatureUnit, l10n);
    j.key("attributes");
    j.beginArray();
    for (std::size_t i = 0; i < ata.attributes.size(); ++i) {
        const AtaAttribute& a = ata.attributes[i];
        j.beginObject();
        j.key("id");
        j.number(unsigned{a.id});
        j.key("name");
        j.string(rows[i].name);
        j.key("flags");
        j.number(unsigned{a.flags});
        j.key("preFail");
        j.boolean(a.isPreFail());
        j.key("current");
        j.number(unsigned{a.current});
        j.key("worst");
        j.number(unsigned{a.worst});
        j.key("threshold");
        // Not every attribute comes with a threshold; null keeps that apart from a threshold of 0.
        if (a.threshold) {
            j.number(unsigned{*a.threshold});
        } else {
            j.null();
        }
        // The number as the record holds it. rawText further down is the same attribute as
        // formatted text, which follows the chosen raw format and temperature unit, so programs
        // should prefer this one.
        putOptional(j, "raw", a.raw);
        // The value as the model's format reads it, and the format.
        putOptional(j, "value", ataAttributeValue(ata, a));
        j.key("format");
        j.string(ataAttributeFormat(ata, a.id));
        putOptional(j, "interpreted", a.interpreted);
        // Null exactly when "interpreted" is null, so a unit never appears without its number.
        j.key("interpretedUnit");
        if (a.interpreted) {
            j.string(unitName(a.interpretedUnit));
        } else {
            j.null();
        }
        j.key("status");
        j.string(rawValue(rows[i].status));
        j.key("rawText");
        j.string(rows[i].raw);
        j.endObject();
    }
    j.endArray();
    j.key("udisks");
    // Only for a record that came from udisks. These are the values in the units udisks gives,
    // kelvin and seconds, beside the converted ones above.
    if (ata.source == AtaSource::udisks) {
        j.beginObject();
        j.key("temperatureKelvin");
        if (ata.udisksTemperatureKelvin) {
            j.number(*ata.udisksTemperatureKelvin);
        } else {
            j.null();
        }
        putOptional(j, "powerOnSeconds", ata.udisksPowerOnSeconds);
        putOptional(j, "badSectors", ata.udisksBadSectors);
        putOptional(j, "selfTestStatus", ata.udisksSelfTestStatus);
        j.endObject();
    } else {
        j.null();
    }
    j.endObject();
}

void writeDisk(JsonWriter& j, const PhysicalDisk& disk, const ReportOptions& options,
               const DiskDetailsMap& detailsMap) {
    const auto foundDetails = detailsMap.find(disk.id);
    // Null when the map has no entry for this disk; the disk is then written without the details.
    // The pointer refers into the map, which nothing here changes.
    const DiskDetails* details = foundDetails != detailsMap.end() ? &foundDetails->second : nullptr;
    const L10n& l10n = options.l10n;
    j.beginObject();
    j.key("id");
    j.string(disk.id);
    j.key("bsdName");
    j.string(disk.bsdName);
    j.key("model");
    j.string(disk.model);
    j.key("vendor");
    j.string(disk.vendor);
    j.key("sizeBytes");
    j.number(disk.sizeBytes);
    j.key("firmwareRevision");
    j.string(disk.firmwareRevision);
    j.key("serialNumber");
    j.string(machineSerial(disk.serialNumber, options.maskSerialNumber, l10n));
    j.key("mediumType");
    j.string(disk.mediumType);
    j.key("interconnect");
    j.beginObject();
    j.key("kind");
    j.string(kindName(disk.interconnect.kind()));
    // "text" is there only for the kind "other", where the kind alone does not say what the
    // connection is.
    if (disk.interconnect.kind() == DiskInterconnect::Kind::other) {
        j.key("text");
        j.string(disk.interconnect.otherText());
    }
    j.endObject();
    j.key("location");
    j.string(locationName(disk.location));
    putOptional(j, "nvmeRevision", disk.nvmeRevision);
    j.key("mountedVolumes");
    j.beginArray();
    for (const auto& volume : disk.mountedVolumes) {
        writeVolume(j, volume, details);
    }
    j.endArray();
    j.key("smart");
    // The three members smart, smartUnavailable and ata are always present, and a null tells which
    // do not apply. Programs can pick the kind of health data by testing them.
    if (disk.smart) {
        writeSmart(j, *disk.smart);
    } else {
        j.null();
    }
    j.key("smartUnavailable");
    if (disk.hasHealthData()) {
        j.null();
    } else {
        writeSmartUnavailable(j, disk, details, l10n);
    }
    j.key("ata");
    // NVMe data takes precedence: if a disk had both records, only "smart" would be filled, so at
    // most one of the two is an object.
    if (disk.ata && !disk.smart) {
        writeAta(j, *disk.ata, disk.temperature, options);
    } else {
        j.null();
    }
    // An eMMC device's wear estimates as the device gives them (JEDEC codes).
    j.key("emmc");
    if (disk.emmc) {
        j.beginObject();
        j.key("lifeTimeEstimateA");
        j.number(unsigned{disk.emmc->lifeTimeEstimateA});
        j.key("lifeTimeEstimateB");
        j.number(unsigned{disk.emmc->lifeTimeEstimateB});
        j.key("preEolInfo");
        j.number(unsigned{disk.emmc->preEolInfo});
        j.endObject();
    } else {
        j.null();
    }

    const HealthVerdict& verdict = disk.verdict;
    j.key("verdict");
    j.beginObject();
    j.key("severity");
    j.string(rawValue(verdict.severity));
    // The key stays the same in every language; the label beside it is its translation.
    j.key("labelKey");
    j.string(verdict.labelKey);
    j.key("label");
    j.string(l10n.text(verdict.labelKey));
    // Unsupported keeps its 0; an ATA disk without a wear indicator has none.
    j.key("healthPercent");
    if (verdict.isUnsupported || verdict.hasHealthPercent) {
        j.number(verdict.healthPercent);
    } else {
        j.null();
    }
    j.key("isUnsupported");
    j.boolean(verdict.isUnsupported);
    j.key("reasons");
    writeReasons(j, verdict, l10n);
    j.endObject();

    putOptional(j, "temperatureCelsius", disk.temperature.celsius);
    j.key("temperatureLevel");
    j.string(levelName(disk.temperature.level));
    j.key("warningTemperatureCelsius");
    j.number(disk.temperature.warningCelsius);
    j.key("warningTemperatureSource");
    j.string(warningSourceName(disk.temperature.warningSource));

    j.key("attributes");
    j.beginArray();
    // Filled for NVMe data only; for other disks the array stays empty, and an ATA disk has its
    // rows in ata.attributes.
    if (disk.smart) {
        const auto rows =
            smartAttributeRows(*disk.smart, disk.temperature,
                               options.temperatureUnit == TemperatureUnit::fahrenheit, l10n);
        for (const auto& row : rows) {
            j.beginObject();
            j.key("id");
            j.string(row.id);
            j.key("nameKey");
            j.string(row.nameKey);
            j.key("name");
            j.string(l10n.text(row.nameKey));
            j.key("status");
            j.string(rawValue(row.status));
            j.key("readableValue");
            j.string(row.readableValue);
            j.key("rawHex");
            j.string(row.rawHex);
            j.key("rawDecimal");
            j.string(row.rawDecimal);
            j.endObject();
        }
    }
    j.endArray();
    j.key("selfTests");
    if (disk.selfTests) {
        writeSelfTests(j, *disk.selfTests, l10n);
    } else {
        j.null();
    }
    j.key("errorLog");
    if (disk.errorLog) {
        // The log does not hold its protocol, so it is taken from the disk to word the entries.
        writeErrorLog(j, *disk.errorLog, logProtocol(disk));
    } else {
        j.null();
    }
    j.key("errorLogGrowth");
    if (disk.errorLogGrowth) {
        j.beginObject();
        j.key("before");
        j.number(disk.errorLogGrowth->before);
        j.key("now");
        j.number(disk.errorLogGrowth->now);
        j.key("since");
        j.number(disk.errorLogGrowth->since);
        j.endObject();
    } else {
        j.null();
    }
    j.endObject();
}

// ISO 8601 with the zone offset, for example 2026-12-18T16:05:06+01:00.
std::string isoDateTime(const LocalDateTime& time) {
    std::string text = formatReportDateTime(time);
    // Index 10 is the character after the date: "2026-12-18" fills 0 to 9. This relies on
    // formatReportDateTime starting with a date of exactly that length.
    text[10] = 'T';
    // The sign is written first and the offset then made positive, because / and % on a negative
    // number would give negative digits. For -12600 seconds this writes '-', then 12600 / 3600 = 3
    // and 12600 / 60 % 60 = 30, which makes -03:30. An offset of 0 gives +00:00.
    std::int64_t offset = time.utcOffsetSeconds;
    text += offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    // Two digits with a leading zero, so 5 becomes "05". Only the last two digits are kept, which
    // is enough for hours and minutes.
    const auto two = [](std::int64_t value) {
        return std::string{static_cast<char>('0' + value / 10 % 10),
                           static_cast<char>('0' + value % 10)};
    };
    text += two(offset / 3600) + ":" + two(offset / 60 % 60);
    return text;
}

}  // namespace

// Writes the settings first, then the disks in the order given, then the arrays. The settings
// belong in the document because labels, texts and formatted values depend on them. Each begin
// call must be matched by its end call in reverse order.
std::string renderJson(const std::vector<PhysicalDisk>& disks, const ReportOptions& options,
                       const LocalDateTime& generatedAt, const DiskDetailsMap& details) {
    // About 6 KB a disk with its 17 rows.
    constexpr std::size_t kBytesPerDisk = 6'500;
    JsonWriter j;
    // Room for two disks is 1,024 + 2 * 6,500 = 14,024 bytes. It is only an estimate: a longer
    // document still grows past it, at the cost of a copy.
    j.reserve(1'024 + disks.size() * kBytesPerDisk);
    j.beginObject();
    j.key("format");
    // Names the layout and its number, so a reader can check it before relying on the members that
    // follow.
    j.string("korvane-report/1");
    j.key("generatedAt");
    j.string(isoDateTime(generatedAt));
    j.key("settings");
    j.beginObject();
    j.key("language");
    j.string(languageCodeText(options.l10n.code()));
    j.key("temperatureUnit");
    j.string(rawValue(options.temperatureUnit));
    j.key("rawFormat");
    j.string(rawValue(options.rawValueFormat));
    j.key("warningTempCelsius");
    j.number(std::int64_t{options.warningTempCelsius});
    j.key("maskSerialNumber");
    j.boolean(options.maskSerialNumber);
    j.endObject();
    j.key("disks");
    j.beginArray();
    for (const auto& disk : disks) {
        writeDisk(j, disk, options, details);
    }
    j.endArray();
    // Each array once, although every member's disk carries it.
    j.key("arrays");
    j.beginArray();
    // The ids are views into disks, which outlives this list.
    std::vector<std::string_view> written;
    for (const auto& disk : disks) {
        for (const DiskArray& array : disk.arrays) {
            // The first copy met is the one written. If two disks both carry the array "md0", it
            // is taken from the first disk and skipped at the second, so the arrays appear in the
            // order in which the disks first mention them. A plain search is enough for the few
            // arrays of one machine.
            if (std::find(written.begin(), written.end(), array.id) == written.end()) {
                written.push_back(array.id);
                writeArray(j, array);
            }
        }
    }
    j.endArray();
    j.endObject();
    // Device texts are not guaranteed to be UTF-8; a stray byte becomes U+FFFD.
    j.text() += '\n';
    // text() returns a reference, so without the move the whole document would be copied. The
    // writer is not used after this.
    return std::move(j.text());
}

}  // namespace korvane::cli
