/*
 * Builds the SMART health record of one ATA disk from udisks, a direct read of the device or the
 * korvane-nvme-read program. readAtaHealth asks udisks first and then either the direct read or,
 * where none is configured, the program; it stops at the first record that is good enough.
 * ataRecordFromUDisks and ataRecordFromReading turn the two kinds of answer into the same record
 * type. Sources that fail are gathered in Answers, which joins their reasons into a single not-ok
 * record. When udisks supplied the attributes, logsBeside fetches the log pages separately.
 */
#include "platform/linux/linux_ata_health.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "probe/ata_pages.h"
#include "probe/log_pages.h"

namespace korvane {
namespace {

using nvmeread::CommandStatus;

// glibc returns null for a number it has no name for: 5 gives "EIO", while an unknown 9999 gives
// "errno 9999".
std::string errnoName(std::uint32_t error) {
    const char* name = ::strerrorname_np(static_cast<int>(error));
    return name != nullptr ? std::string(name) : "errno " + std::to_string(error);
}

// "EIO", "ATA error 04h, status 51h".
std::string statusText(CommandStatus status) {
    // The code packs the error register above the status register: 1105 is 0x0451, so the shift
    // gives 04h and the mask 51h. Any other kind is printed as an errno, so callers pass only
    // statuses that failed.
    if (status.kind == CommandStatus::Kind::deviceStatus) {
        char registers[48];
        std::snprintf(registers, sizeof registers, "ATA error %02Xh, status %02Xh",
                      (status.code >> 8) & 0xFFu, status.code & 0xFFu);
        return registers;
    }
    return errnoName(status.code);
}

// "IDENTIFY DEVICE: EIO", "SMART READ DATA: ATA error 04h, status 51h".
std::string statusMessage(std::string_view step, CommandStatus status) {
    return std::string(step) + ": " + statusText(status);
}

// An unknown verdict becomes nothing rather than false, so a disk that gave no clear answer is not
// reported as passed.
std::optional<bool> failingFrom(ata::SmartStatus status) {
    switch (status) {
        case ata::SmartStatus::passed:
            return false;
        case ata::SmartStatus::failing:
            return true;
        case ata::SmartStatus::unknown:
            break;
    }
    return std::nullopt;
}

std::string helperFailureText(const NVMeHelperResult& result) {
    switch (result.failure) {
        case NVMeHelperFailure::none:
            break;
        case NVMeHelperFailure::invalidName:
            return "korvane-nvme-read: not a disk name";
        case NVMeHelperFailure::notInstalled:
            return "korvane-nvme-read is not installed";
        case NVMeHelperFailure::refused:
            return "korvane-nvme-read refused: " + result.detail;
        case NVMeHelperFailure::timedOut:
            return "korvane-nvme-read did not answer in time";
        default:
            return "korvane-nvme-read failed: " + result.detail;
    }
    return {};
}

}  // namespace

// The read time decides how much is believed: without it the counters stay unset, because their
// zeros could not be told from measured ones. The fields filled before an early return stay in the
// record beside its errorMessage, and ok is set only once the attributes are at hand.
VellRawAtaSmartData ataRecordFromUDisks(
    const linux_platform::UDisksAtaProperties& p,
    const linux_platform::UDisksResult<std::vector<linux_platform::UDisksAttribute>>& attributes) {
    VellRawAtaSmartData record;
    record.source = "udisks";
    // Zero means that no read has taken place, and the upper bound keeps the cast to a signed
    // number from turning negative.
    if (p.smartUpdated && *p.smartUpdated > 0 &&
        *p.smartUpdated <= static_cast<std::uint64_t>(INT64_MAX)) {
        record.updatedAt = static_cast<std::int64_t>(*p.smartUpdated);
    }
    record.overallFailing = p.smartFailing;
    // udisks gives 0 for what it does not know.
    if (p.smartTemperature && *p.smartTemperature > 0) {
        record.udisksTemperatureKelvin = p.smartTemperature;
    }
    if (p.smartPowerOnSeconds && record.updatedAt) {
        record.udisksPowerOnSeconds = p.smartPowerOnSeconds;
    }
    if (record.updatedAt) {
        record.udisksBadSectors = p.smartNumBadSectors;
        // Drops a number that does not fit instead of cutting it: 4294967297 would otherwise
        // become 1.
        const auto narrow = [](std::optional<std::int64_t> v) -> std::optional<std::int32_t> {
            if (!v || *v < INT32_MIN || *v > INT32_MAX) {
                return std::nullopt;
            }
            return static_cast<std::int32_t>(*v);
        };
        record.udisksAttributesFailing = narrow(p.smartNumAttributesFailing);
        record.udisksAttributesFailedInThePast = narrow(p.smartNumAttributesFailedInThePast);
        record.udisksSelfTestStatus = p.smartSelftestStatus;
        if (p.smartSelftestPercentRemaining && *p.smartSelftestPercentRemaining >= 0 &&
            *p.smartSelftestPercentRemaining <= 100) {
            record.udisksSelfTestPercentRemaining =
                static_cast<std::int32_t>(*p.smartSelftestPercentRemaining);
        }
    }
    // Comparing the optional with false is true only when udisks said no; a missing property goes
    // on to the next test. The tests run from the most basic reason to the least, so the message
    // names the one that explains the others.
    if (p.smartSupported == false) {
        record.errorMessage = "udisks: SMART is not supported by the disk";
        return record;
    }
    if (p.smartEnabled == false) {
        record.errorMessage = "udisks: SMART is disabled on the disk";
        return record;
    }
    if (!record.updatedAt) {
        record.errorMessage = "udisks has not read the disk yet";
        return record;
    }
    if (!attributes.ok()) {
        record.errorMessage = "udisks: " + attributes.detail;
        return record;
    }
    record.ok = true;
    for (const linux_platform::UDisksAttribute& a : *attributes.value) {
        AtaAttribute attribute;
        attribute.id = a.id;
        attribute.flags = a.flags;
        // A value that is missing or above 255 becomes 0. The threshold below is treated
        // differently: it is then not written at all, so it does not pass for a threshold of 0.
        const auto byte = [](std::optional<int> v) {
            return static_cast<std::uint8_t>(v && *v <= 0xFF ? *v : 0);
        };
        attribute.current = byte(a.current);
        attribute.worst = byte(a.worst);
        if (a.threshold && *a.threshold <= 0xFF) {
            attribute.threshold = static_cast<std::uint8_t>(*a.threshold);
        }
        if (a.pretty) {
            // udisks passes libatasmart's unit numbers on, and so do our units.
            attribute.interpreted = *a.pretty;
            attribute.interpretedUnit = static_cast<AtaValueUnit>(a.prettyUnit);
        }
        record.attributes.push_back(attribute);
    }
    return record;
}

// Follows the order in which the disk was read: open, power mode, then the SMART commands. Each
// stage that failed returns early with its own message, so later fields of the reading are used
// only when the stage before them succeeded.
VellRawAtaSmartData ataRecordFromReading(std::string source, const AtaHelperAnswer& answer) {
    const ata::Reading& r = answer.reading;
    VellRawAtaSmartData record;
    if (!answer.open.ok()) {
        record.source = std::move(source);
        record.errorMessage = statusMessage("open", answer.open);
        return record;
    }
    if (!r.ranCommands) {
        record.source = std::move(source);
        // A sleeping disk is no failure, so it gets no errorMessage; readAtaHealth accepts such a
        // record as final and asks nobody else.
        record.asleep = r.asleep();
        if (!record.asleep) {
            // A power status that is ok here has no error of its own to show, so EIO stands in, as
            // in formatAtaAnswer when the count is missing.
            record.errorMessage = statusMessage(
                "CHECK POWER MODE", r.power.ok() ? CommandStatus::systemError(EIO) : r.power);
        }
        return record;
    }
    const std::optional<bool> failing =
        r.returnStatus.ok() ? failingFrom(r.overall()) : std::nullopt;
    const std::optional<AtaPage> identify =
        r.identifyStatus.ok() ? std::optional<AtaPage>(r.identify) : std::nullopt;
    // The identity and the disk's own verdict come from separate commands and are kept even though
    // the attribute page could not be read.
    if (!r.smartStatus.ok()) {
        record.source = std::move(source);
        record.overallFailing = failing;
        if (identify) {
            record.identify = parseAtaIdentify(*identify);
        }
        record.errorMessage = statusMessage("SMART READ DATA", r.smartStatus);
        return record;
    }
    // Thresholds that could not be read do not fail the record; the parser is just told that there
    // are none.
    const std::optional<AtaPage> thresholds =
        r.thresholdsStatus.ok() ? std::optional<AtaPage>(r.thresholds) : std::nullopt;
    record = ataRecordFromPages(std::move(source), identify, r.smartData, thresholds, failing);
    if (r.readLogs && record.ok) {
        std::vector<AtaLogPageRead> reads;
        for (const ata::LogPageRead& log : r.logs) {
            AtaLogPageRead read;
            read.address = log.address;
            read.page = log.page;
            if (log.status.ok()) {
                read.data = log.data;
            } else {
                // A failed page stays in the list with its reason, so the log parser can tell it
                // from a page that was not requested.
                read.failure = statusText(log.status);
            }
            reads.push_back(read);
        }
        record.logs = ataLogsFromPages(reads);
        // The capabilities come from the record built above, not from the log pages, so they are
        // added once the logs exist.
        record.logs->capabilities = record.selfTestCapabilities;
    }
    return record;
}

// openBlockDevice reports failure as a negative errno: -13 is stored as system error 13, which
// later reads "open: EACCES".
AtaHelperAnswer readAtaDirect(const std::string& devicePath, bool logs) {
    AtaHelperAnswer answer;
    const int fd = ata::openBlockDevice(devicePath);
    if (fd < 0) {
        answer.open = CommandStatus::systemError(static_cast<std::uint32_t>(-fd));
        return answer;
    }
    ata::KernelScsiDevice device(fd);
    answer.reading = ata::readDisk(device, logs);
    ::close(fd);
    return answer;
}

namespace {

std::string udisksFailureText(
    const linux_platform::UDisksResult<linux_platform::UDisksObjects>& r) {
    switch (r.failure) {
        case linux_platform::UDisksFailure::noBus:
            return "no system bus";
        case linux_platform::UDisksFailure::noService:
            return "not running";
        case linux_platform::UDisksFailure::timedOut:
            return "no answer in time";
        default:
            return r.detail;
    }
}

// What every source answered, as one not-ok record of the last one asked.
struct Answers {
    std::string lastSource;
    std::string text;
    // Moved out by result(), which is therefore meant to be called once, at the end.
    std::optional<VellRawAtaSmartData> kept;  // the last source's own record

    // Two failures read, for example, "udisks: not running; direct: open: EACCES". The source is
    // moved into lastSource last, because the text needs it first.
    void add(std::string source, std::string_view what) {
        if (!text.empty()) {
            text += "; ";
        }
        text += source;
        text += ": ";
        text += what;
        lastSource = std::move(source);
    }
    // The source and message must be taken before the record is moved into kept.
    void add(VellRawAtaSmartData record) {
        add(record.source, record.errorMessage.value_or("no data"));
        kept = std::move(record);
    }
    std::optional<VellRawAtaSmartData> result() {
        if (lastSource.empty()) {
            return std::nullopt;
        }
        VellRawAtaSmartData record;
        // The kept record is reused only if it came from the source asked last. If udisks left a
        // record and the next source failed without one, the result starts empty, so udisks'
        // values do not appear under another source's name.
        if (kept && kept->source == lastSource) {
            record = std::move(*kept);
        }
        record.source = lastSource;
        record.ok = false;
        record.errorMessage = text;
        return record;
    }
};

}  // namespace

// Returns nothing for a disk that is neither SATA nor USB, for an empty name, and when no source
// had anything to say. Otherwise the caller gets a usable or sleeping record, or one that is not
// ok and carries the reasons.
std::optional<VellRawAtaSmartData> LinuxAtaHealthSource::readAtaHealth(
    RegistryEntry blockStorageDevice, std::string_view wholeDiskBsdName, bool readLogs) {
    // Without an interconnect lookup the text is empty, which the test below treats as a disk of
    // no interest.
    const std::string interconnect =
        sources_.interconnectOf ? sources_.interconnectOf(blockStorageDevice) : std::string();
    const bool usb = interconnect == "USB";
    if ((interconnect != "SATA" && !usb) || wholeDiskBsdName.empty()) {
        return std::nullopt;
    }
    const std::string name(wholeDiskBsdName);
    Answers answers;
    if (sources_.udisks != nullptr) {
        const auto& objects = sources_.udisks->objects();
        if (!objects.ok()) {
            answers.add("udisks", udisksFailureText(objects));
        } else if (const auto drive = objects.value->driveOfDevice.find(name);
                   drive == objects.value->driveOfDevice.end()) {
            answers.add("udisks", "no drive for this disk");
        } else if (const auto found = objects.value->drives.find(drive->second);
                   found == objects.value->drives.end() || !found->second.ata) {
            answers.add("udisks", "no ATA data for this drive");
        } else {
            VellRawAtaSmartData record = ataRecordFromUDisks(
                *found->second.ata, sources_.udisks->smartAttributes(drive->second));
            // udisks supplies the attributes but no log pages here, so those take a second read
            // that sends commands to the disk; this is why USB disks and names outside the sd
            // pattern are left out.
            if (record.ok && readLogs && !usb && nvmeread::isAtaDiskName(name)) {
                record.logs = logsBeside(name);
            }
            // Not read yet: a direct read may still have it (the reader
            // stands in only where udisks has no Drive.Ata at all).
            if (record.ok || record.updatedAt || usb || !sources_.direct) {
                return record;
            }
            answers.add(std::move(record));
        }
    }
    // Nothing goes to a disk behind USB: a bridge may take ATA pass-through
    // for something else. Without udisks' Drive.Ata it is not known to be an
    // ATA disk at all (a stick, an NVMe enclosure), so there is no record:
    // one would read as an ATA disk whose health could not be read.
    if (usb) {
        return std::nullopt;
    }
    // Both remaining sources take only whole sd disks, so a name such as "sda1" ends here with
    // whatever udisks answered.
    if (!nvmeread::isAtaDiskName(name)) {
        return answers.result();
    }
    if (sources_.direct) {
        VellRawAtaSmartData record =
            ataRecordFromReading("direct", sources_.direct(name, readLogs));
        if (record.ok || record.asleep) {
            return record;
        }
        // A failed direct read ends the search; the reader is asked only when no direct read is
        // configured.
        answers.add(std::move(record));
        return answers.result();
    }
    // Noted ahead of the reader's answer, so the joined text keeps the order in which the sources
    // were considered.
    if (!sources_.directAbsent.empty()) {
        answers.add("direct", sources_.directAbsent);
    }
    if (sources_.reader) {
        const NVMeHelperResult& result = sources_.reader(name, readLogs);
        // A run that succeeded but brought no ATA answer is handled as a failure too.
        if (result.ok() && result.ataAnswer) {
            VellRawAtaSmartData record = ataRecordFromReading("reader", *result.ataAnswer);
            if (record.ok || record.asleep) {
                return record;
            }
            answers.add(std::move(record));
        } else {
            answers.add("reader", helperFailureText(result));
        }
    } else if (!sources_.readerAbsent.empty()) {
        answers.add("reader", sources_.readerAbsent);
    }
    return answers.result();
}

// Runs a complete read with logs and keeps only the logs; the attributes stay those of udisks. As
// in readAtaHealth, a configured direct read rules out the reader, even when it fails.
std::optional<VellRawDiskLogs> LinuxAtaHealthSource::logsBeside(const std::string& name) {
    std::optional<VellRawAtaSmartData> read;
    if (sources_.direct) {
        read = ataRecordFromReading("direct", sources_.direct(name, true));
    } else if (sources_.reader) {
        const NVMeHelperResult& result = sources_.reader(name, true);
        if (result.ok() && result.ataAnswer) {
            read = ataRecordFromReading("reader", *result.ataAnswer);
        }
    }
    // Asleep or not read: the logs kept from an earlier read stay.
    if (!read || !read->logs) {
        return std::nullopt;
    }
    return read->logs;
}

}  // namespace korvane
