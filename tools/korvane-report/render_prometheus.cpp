// The Prometheus text exposition format, for node_exporter's textfile
// collector. Metric names and units are listed in README.md beside this file.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/array_status.h"
#include "model/ata_health.h"
#include "model/health.h"
#include "model/labels.h"
#include "model/text_rules.h"
#include "tools/korvane-report/cli.h"
#include "tools/korvane-report/exact_decimal.h"
#include "tools/korvane-report/record_names.h"
#include "tools/korvane-report/serial_text.h"

namespace korvane::cli {

namespace {

// NVMe counts host traffic in data units of a thousand 512-byte blocks, so a counter of 3 is
// written as 1536000 bytes. ATA figures do not use this factor; they come from their helpers in
// bytes already.
constexpr std::uint32_t kBytesPerDataUnit = 512'000;
// Disks report power-on time in whole hours, while the series names promise seconds, so 10 hours
// are written as 36000. The values therefore move in steps of 3600.
constexpr std::uint32_t kSecondsPerHour = 3'600;

// Label values must be valid UTF-8 and end up in dashboards and terminals:
// device texts go through safeDisplayText (which also turns line ends into
// U+FFFD), then backslash and quote are escaped.
std::string escapeLabelValue(std::string_view text) {
    // Cleaning comes first and escaping second, so the backslashes added here are not themselves
    // cleaned or escaped again. The text a\b"c comes out as a\\b\"c.
    std::string out;
    // Going byte by byte is sound in UTF-8: every byte of a multi-byte character is 0x80 or above,
    // so none can be mistaken for a backslash or a quote.
    for (const char c : safeDisplayText(text)) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

// One output line of a family, with both parts already in their final form. The labels must be
// escaped and joined by commas beforehand, because text() copies them as they are. The value is
// text rather than a double so that large counters keep all their digits.
struct Sample {
    std::string labels;  // the text between the braces
    std::string value;
};

// Name, type and help are views, so the text behind them must outlive the Exposition; the callers
// here pass string literals. The help is written without escaping, so it must hold no line end or
// backslash.
struct Family {
    std::string_view name;
    std::string_view type;
    std::string_view help;
    std::vector<Sample> samples;
};

// Gathers samples by family first and prints them afterwards. The format wants all lines of one
// metric together, while the renderers walk disk by disk and add to many families in turn, so
// nothing can be printed until the walk is done.
class Exposition {
  public:
    // Adds a new family on each call without looking for an existing one of that name. Register a
    // name once and keep the reference: a second call with the same name would print a second HELP
    // and TYPE block. Output order is the order of registration.
    Family& family(std::string_view name, std::string_view type, std::string_view help) {
        families_.push_back(Family{name, type, help, {}});
        return families_.back();
    }

    std::string text() const {
        std::string out;
        for (const auto& family : families_) {
            // A family that got no samples leaves no HELP or TYPE lines either. This lets the
            // renderers register everything up front, whichever kinds of disk turn up.
            if (family.samples.empty()) {
                continue;
            }
            out += "# HELP ";
            out += family.name;
            out += ' ';
            out += family.help;
            out += "\n# TYPE ";
            out += family.name;
            out += ' ';
            out += family.type;
            out += '\n';
            for (const auto& sample : family.samples) {
                out += family.name;
                // A sample without labels is written with no braces at all, as in "korvane_disks
                // 2".
                if (!sample.labels.empty()) {
                    out += '{';
                    out += sample.labels;
                    out += '}';
                }
                out += ' ';
                out += sample.value;
                out += '\n';
            }
        }
        return out;
    }

  private:
    // A deque keeps the families in place while more are added.
    std::deque<Family> families_;
};

// Builds one name="value" pair. Only the value is escaped, so the name has to be a valid label
// name already. The separating commas are the caller's job.
std::string label(std::string_view name, std::string_view value) {
    std::string out(name);
    out += "=\"";
    out += escapeLabelValue(value);
    out += '"';
    return out;
}

std::string_view verdictState(const HealthVerdict& verdict) {
    // The label key's last word: good, caution, bad or unsupported.
    const std::string_view key = verdict.labelKey;
    // Searching from the end takes the part after the last dot, so a key ending in ".caution"
    // gives "caution". A key with no dot is returned whole. The result is a view into the key's
    // text and must not outlive it.
    const auto dot = key.rfind('.');
    return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

// A whole percentage as the ratio it is, exactly: 97 -> 0.97, 100 -> 1, 5 -> 0.05.
std::string ratioFromPercent(unsigned percent) {
    // Works on whole numbers so that no binary fraction gets into the text. Values above 100 are
    // not cut off: 130 gives "1", then ".3".
    std::string out = std::to_string(percent / 100);
    // A remainder of 0 adds neither point nor digits. Otherwise the tens digit is written even
    // when it is 0, which is what keeps 5 at 0.05 instead of 0.5.
    if (const unsigned rest = percent % 100; rest != 0) {
        out += '.';
        out += static_cast<char>('0' + rest / 10);
        // Drops a trailing zero, so 90 is written as 0.9.
        if (rest % 10 != 0) {
            out += static_cast<char>('0' + rest % 10);
        }
    }
    return out;
}

// The instant a local date and time stands for, in Unix seconds.
std::int64_t unixSeconds(const LocalDateTime& time) {
    using namespace std::chrono;
    // Turns the calendar date into a count of days since 1970-01-01, read as if it were a UTC
    // date; the offset is taken out in the next step.
    const sys_days date{year{time.year} / month{time.month} / day{time.day}};
    // Local time is UTC plus the offset, so the offset is subtracted. For 1970-01-02 01:00:00 at
    // an offset of 3600 this is 86400 + 3600 - 3600 = 86400. The LL factors keep the products in
    // 64 bits.
    return duration_cast<seconds>(date.time_since_epoch()).count() + time.hour * 3'600LL +
           time.minute * 60LL + time.second - time.utcOffsetSeconds;
}

// The arrays of the listed disks, each once. md's families take the labels of
// node_exporter's mdadm collector where they mean the same (device, and state
// as node_md_state and node_md_disks use it), btrfs's those of its btrfs
// collector (uuid, device, type).
void renderArrays(Exposition& exposition, const std::vector<PhysicalDisk>& disks) {
    // All array families are registered before the walk, md and btrfs alike. Those that find no
    // matching array stay empty and are left out by text().
    auto& severity = exposition.family(
        "korvane_array_severity", "gauge",
        "Korvane's judgement of an array as a state set: 1 for its state (good, caution, bad), "
        "0 for the others. Labels: array (md device or btrfs UUID), kind (md, btrfs).");
    auto& members = exposition.family(
        "korvane_array_member_info", "gauge",
        "A member of an array; always 1. Labels: array, kind, member (its device, empty for a "
        "missing one), disk (the physical disk it lies on), role (inSync, faulty, rebuilding, "
        "spare, missing, present).");
    auto& mdState = exposition.family(
        "korvane_md_state", "gauge",
        "State of an MD array as node_md_state gives it: 1 for active, inactive, recovering, "
        "resync or check, 0 for the others.");
    auto& mdDisks = exposition.family(
        "korvane_md_disks", "gauge",
        "Members of an MD array by state, as node_md_disks counts them (active, failed, spare).");
    auto& mdRequired = exposition.family("korvane_md_disks_required", "gauge",
                                         "Members an MD array is made of (md/raid_disks).");
    auto& mdDegraded = exposition.family("korvane_md_degraded", "gauge",
                                         "Members an MD array lacks (md/degraded): more than 0 "
                                         "means no redundancy is left to lose.");
    auto& mdProgress = exposition.family(
        "korvane_md_sync_progress_ratio", "gauge",
        "How far the running resync, rebuild, check or reshape of an MD array has come, 0 to 1; "
        "only while one runs.");
    auto& mdMismatches = exposition.family(
        "korvane_md_mismatch_sectors", "gauge",
        "Sectors that differed between the members in the last check or repair (md/mismatch_cnt).");
    auto& btrfsInfo = exposition.family(
        "korvane_btrfs_info", "gauge",
        "A btrfs file system on several devices; always 1. Labels: uuid, label, level (the data "
        "profile).");
    auto& btrfsMissing = exposition.family("korvane_btrfs_devices_missing", "gauge",
                                           "Devices a btrfs file system misses.");
    auto& btrfsErrors = exposition.family(
        "korvane_btrfs_device_errors_total", "counter",
        "Errors btrfs counted on a device, by type (write, read, flush, corruption, "
        "generation). Labels: uuid, device (empty where the kernel does not name the device of "
        "the id), devid.");

    // Holds views of the ids inside disks, which stays unchanged for the whole call. The list
    // spans all disks, not one, because that is where the repeats come from.
    std::vector<std::string_view> seen;
    for (const PhysicalDisk& disk : disks) {
        for (const DiskArray& array : disk.arrays) {
            // An array lying on several disks is listed under each of them: a mirror of two disks
            // is met twice. Only the first meeting writes series, since a second would repeat the
            // same names and labels.
            if (std::find(seen.begin(), seen.end(), array.id) != seen.end()) {
                continue;
            }
            seen.push_back(array.id);
            // The severity, condition, progress and missing count used below all come from this
            // one judgement, so the series of an array agree with each other.
            const ArrayStatus status = arrayStatus(array);
            // Shared start of the labels for the two families that cover both kinds of array. The
            // md and btrfs families use device or uuid instead.
            const std::string arrayLabels =
                label("array", array.id) + "," + label("kind", rawValue(array.kind));
            // Writes three series per array, exactly one of them 1. A severity that is neither
            // good nor bad counts as caution, so a bad array gives good 0, caution 0, bad 1.
            for (const std::string_view state : {"good", "caution", "bad"}) {
                const std::string_view own = status.severity == StatusSeverity::good  ? "good"
                                             : status.severity == StatusSeverity::bad ? "bad"
                                                                                      : "caution";
                severity.samples.push_back(
                    Sample{arrayLabels + "," + label("state", state), own == state ? "1" : "0"});
            }
            // One series per member. The role depends on the array as well as on the member, which
            // is why memberRole gets both.
            for (const ArrayMember& member : array.members) {
                members.samples.push_back(
                    Sample{arrayLabels + "," + label("member", member.device) + "," +
                               label("disk", member.disk) + "," +
                               label("role", rawValue(memberRole(member, array))),
                           "1"});
            }
            if (array.kind == ArrayKind::md) {
                const std::string device = label("device", array.id);
                // Active is the starting value and stays for each condition the switch does not
                // name, so a new ArrayCondition shows up as active until it gets a case here.
                std::string_view state = "active";
                switch (status.condition) {
                    case ArrayCondition::inactive:
                        state = "inactive";
                        break;
                    case ArrayCondition::recovering:
                        state = "recovering";
                        break;
                    case ArrayCondition::resyncing:
                    // The five state names have none for a reshape, so it is reported as a resync.
                    case ArrayCondition::reshaping:
                        state = "resync";
                        break;
                    case ArrayCondition::checking:
                        state = "check";
                        break;
                    default:
                        break;
                }
                for (const std::string_view name :
                     {"active", "inactive", "recovering", "resync", "check"}) {
                    mdState.samples.push_back(
                        Sample{device + "," + label("state", name), name == state ? "1" : "0"});
                }
                // Counts the members by role, independently of raidDisks. Missing members fall
                // into none of the three counts, so the sum can be smaller than the number of
                // members the array needs.
                std::size_t active = 0;
                std::size_t failed = 0;
                std::size_t spare = 0;
                for (const ArrayMember& member : array.members) {
                    const MemberRole role = memberRole(member, array);
                    active += role == MemberRole::inSync ? 1 : 0;
                    failed += role == MemberRole::faulty ? 1 : 0;
                    // A rebuilding member does not hold a full copy yet and is counted with the
                    // spares. An array with two members in sync and one rebuilding gives active 2,
                    // failed 0, spare 1.
                    spare += role == MemberRole::spare || role == MemberRole::rebuilding ? 1 : 0;
                }
                for (const auto& [name, count] :
                     {std::pair{"active", active}, std::pair{"failed", failed},
                      std::pair{"spare", spare}}) {
                    mdDisks.samples.push_back(
                        Sample{device + "," + label("state", name), std::to_string(count)});
                }
                // This and the next three figures are optional. Where one is unknown its series is
                // left out, because a 0 would read as a real measurement, for example as an array
                // that lacks no member.
                if (array.raidDisks) {
                    mdRequired.samples.push_back(Sample{device, std::to_string(*array.raidDisks)});
                }
                if (array.degraded) {
                    mdDegraded.samples.push_back(Sample{device, std::to_string(*array.degraded)});
                }
                if (status.progressPercent) {
                    // The clamp comes before the cast to unsigned: a negative percentage would
                    // otherwise wrap to a huge number. 42 is written as 0.42, and 104 would be
                    // held at 1.
                    mdProgress.samples.push_back(
                        Sample{device, ratioFromPercent(static_cast<unsigned>(
                                           std::clamp(*status.progressPercent, 0, 100)))});
                }
                if (array.mismatchCount) {
                    mdMismatches.samples.push_back(
                        Sample{device, std::to_string(*array.mismatchCount)});
                }
                // The md part ends here; everything below applies to btrfs, which has its own
                // families and labels.
                continue;
            }
            const std::string uuid = label("uuid", array.id);
            btrfsInfo.samples.push_back(Sample{
                uuid + "," + label("label", array.name) + "," + label("level", array.level), "1"});
            // Written for every btrfs array, 0 included, so an alert has a series to compare
            // before a device goes missing.
            btrfsMissing.samples.push_back(Sample{uuid, std::to_string(status.missing)});
            // Writes the five error counters of one device, each as its own series. The two loops
            // below share it, so matched and unmatched devices get the same set of labels.
            const auto putErrors = [&](std::string_view device, std::uint64_t id,
                                       const BtrfsDeviceErrors& errors) {
                for (const auto& [type, count] :
                     {std::pair{"write", errors.write}, std::pair{"read", errors.read},
                      std::pair{"flush", errors.flush}, std::pair{"corruption", errors.corruption},
                      std::pair{"generation", errors.generation}}) {
                    btrfsErrors.samples.push_back(
                        Sample{uuid + "," + label("device", device) + "," +
                                   label("devid", std::to_string(id)) + "," + label("type", type),
                               std::to_string(count)});
                }
            };
            for (const ArrayMember& member : array.members) {
                // Needs both the id and the counters. A member lacking either adds no error
                // series, though it is still listed in the member family.
                if (member.deviceId && member.errorStats) {
                    putErrors(member.device, *member.deviceId, *member.errorStats);
                }
            }
            // Counters whose id belongs to no listed member are kept, not dropped. Their device
            // label is empty, so devid is what tells two of them apart.
            for (const DiskArray::IdErrors& unmatched : array.unmatchedErrors) {
                putErrors("", unmatched.deviceId, unmatched.errors);
            }
        }
    }
}

}  // namespace

// Registers the families, adds the samples of one disk after another, then those of the arrays,
// and turns it all into text at the end. It does no reading of its own: the values come from
// disks, and the result is returned to the caller to write out.
std::string renderPrometheus(const std::vector<PhysicalDisk>& disks, const ReportOptions& options,
                             const LocalDateTime& generatedAt) {
    // The report's own time stands in as the reading time for values read during this run, so
    // these disks all carry the same timestamp.
    const std::int64_t readNow = unixSeconds(generatedAt);
    Exposition exposition;
    // Written even for an empty list, where it is 0. The output therefore holds at least this
    // series, and "no disks found" can be told from "no report".
    exposition.family("korvane_disks", "gauge", "Number of physical disks reported.")
        .samples.push_back(Sample{{}, std::to_string(disks.size())});

    // The texts that may change, such as the firmware, sit on this series alone. The other
    // families carry only disk, device, model and serial, so a firmware update does not start new
    // series for them.
    auto& info = exposition.family(
        "korvane_disk_info", "gauge",
        "Identity of a physical disk; always 1. Extra labels: firmware, location (internal, "
        "external, unknown), interconnect (a case name), interconnect_text (the "
        "reported text when the interconnect is other) and family (an ATA disk's model "
        "family in the drive database; empty when it names none).");
    auto& size = exposition.family("korvane_disk_size_bytes", "gauge", "Capacity of the disk.");
    // The families marked deprecated are the previous release's, written
    // for this one release beside the series that now carry what they said.
    auto& smartAvailable = exposition.family(
        "korvane_disk_smart_available", "gauge",
        "Deprecated, use korvane_disk_read_timestamp_seconds, written where health data was read "
        "(this name goes in the next release). 1 when the NVMe SMART / health log was read, 0 "
        "otherwise.");
    auto& readTime = exposition.family(
        "korvane_disk_read_timestamp_seconds", "gauge",
        "When the disk's health values were read, in Unix seconds; label source: direct, reader "
        "or udisks (then the daemon's last update, which may be hours old). Absent without "
        "health values or where their time is unknown.");
    auto& verdictFamily = exposition.family(
        "korvane_disk_verdict", "gauge",
        "Health verdict: one series a disk, always 1, label state good, caution, bad, or "
        "unsupported where there is nothing to judge the disk by (no health data of its own, "
        "no array rule).");
    auto& reasons = exposition.family(
        "korvane_disk_verdict_reason", "gauge",
        "1 for each rule behind a bad or caution verdict; absent otherwise. Labels: reason (the "
        "rule), verdict (bad or caution), attribute (the ATA attribute number) or warning_bit "
        "(the NVMe critical-warning bit) where the rule names one.");
    // This family and several below, such as temperature, data read and written, power cycles and
    // power-on time, are shared by NVMe and ATA disks. The branches further down exclude each
    // other, which keeps it to one sample per disk.
    auto& health =
        exposition.family("korvane_disk_health_percent", "gauge",
                          "Deprecated, use korvane_disk_health_ratio (this name goes in the next "
                          "release). Health in percent.");
    auto& healthRatio =
        exposition.family("korvane_disk_health_ratio", "gauge",
                          "Health, 0 to 1: 1 minus the rated life used (NVMe), or the ATA "
                          "disk's wear indicator where it has a known one.");
    auto& temperature = exposition.family("korvane_disk_temperature_celsius", "gauge",
                                          "Composite temperature (NVMe) or the drive "
                                          "temperature (ATA); absent when not reported.");
    auto& criticalWarning =
        exposition.family("korvane_disk_critical_warning", "gauge",
                          "Critical warning bit field of the SMART log; 0 means no warning.");
    auto& spare = exposition.family(
        "korvane_disk_available_spare_percent", "gauge",
        "Deprecated, use korvane_disk_available_spare_ratio (this name goes in the next release).");
    auto& spareRatio = exposition.family("korvane_disk_available_spare_ratio", "gauge",
                                         "Available spare capacity, 0 to 1.");
    auto& spareThreshold =
        exposition.family("korvane_disk_available_spare_threshold_percent", "gauge",
                          "Deprecated, use korvane_disk_available_spare_threshold_ratio (this "
                          "name goes in the next release).");
    auto& spareThresholdRatio = exposition.family("korvane_disk_available_spare_threshold_ratio",
                                                  "gauge", "Available spare threshold, 0 to 1.");
    auto& percentUsed =
        exposition.family("korvane_disk_percentage_used_percent", "gauge",
                          "Deprecated, use 1 - korvane_disk_health_ratio (this name goes in the "
                          "next release).");
    auto& read = exposition.family("korvane_disk_data_read_bytes_total", "counter",
                                   "Data read by the host (NVMe: data units of 512000 "
                                   "bytes; ATA: logical sectors).");
    auto& written = exposition.family("korvane_disk_data_written_bytes_total", "counter",
                                      "Data written by the host (NVMe: data units of "
                                      "512000 bytes; ATA: logical sectors).");
    auto& powerCycles = exposition.family(
        "korvane_disk_power_cycles_total", "counter",
        "Power cycles. Deprecated for ATA disks, use korvane_disk_ata_attribute_raw{id=\"12\"} "
        "(their samples go in the next release).");
    auto& powerOn = exposition.family("korvane_disk_power_on_seconds_total", "counter",
                                      "Power-on time (reported in whole hours).");
    auto& unsafeShutdowns =
        exposition.family("korvane_disk_unsafe_shutdowns_total", "counter", "Unsafe shutdowns.");
    auto& mediaErrors = exposition.family("korvane_disk_media_errors_total", "counter",
                                          "Media and data integrity errors.");
    // Filled from two places: the NVMe branch, and a later block that runs only for disks without
    // an NVMe log. Keep the two exclusive, or a disk would get this series twice.
    auto& errorLog = exposition.family(
        "korvane_disk_error_log_entries_total", "counter",
        "Errors the disk logged over its life: NVMe the SMART log's error information log "
        "entries, ATA the device error count of its SMART error log (where it was read).");
    auto& selfTestResult = exposition.family(
        "korvane_disk_self_test_last_result", "gauge",
        "The newest self-test result: one series a disk, always 1, label result passed, "
        "aborted, interrupted, failed or unknown; absent when none is known.");
    auto& selfTestAge = exposition.family(
        "korvane_disk_self_test_last_age_seconds", "gauge",
        "Power-on time since the newest self-test result was logged (whole hours), where "
        "the disk logs both.");
    auto& selfTestRunning = exposition.family(
        "korvane_disk_self_test_running", "gauge",
        "1 while a self-test runs, 0 otherwise; absent for a disk that runs none.");
    auto& ataAvailable = exposition.family(
        "korvane_disk_ata_smart_available", "gauge",
        "Deprecated, use korvane_disk_read_timestamp_seconds, written where health data was read "
        "(this name goes in the next release). 1 when an ATA disk's SMART attributes were read, "
        "0 otherwise.");
    auto& ataAsleep = exposition.family(
        "korvane_disk_ata_asleep", "gauge",
        "1 when the ATA disk was in standby and not woken (its values are then the last known "
        "ones, or none), else 0; written for every ATA disk whose source answered.");
    auto& ataFailing = exposition.family(
        "korvane_disk_ata_overall_failing", "gauge",
        "Deprecated, use korvane_disk_verdict_reason{reason=\"ata.overall_failing\"} (this name "
        "goes in the next release). The ATA disk's own assessment: 1 failing, 0 passed.");
    auto& ataValue = exposition.family(
        "korvane_disk_ata_attribute_value", "gauge",
        "Normalised current value of an ATA SMART attribute (labels: id, the attribute number, "
        "and name).");
    auto& ataWorst = exposition.family("korvane_disk_ata_attribute_worst", "gauge",
                                       "Worst normalised value of an ATA SMART attribute.");
    auto& ataThreshold =
        exposition.family("korvane_disk_ata_attribute_threshold", "gauge",
                          "Threshold of an ATA SMART attribute; absent when none is reported.");
    auto& ataRaw = exposition.family(
        "korvane_disk_ata_attribute_raw", "gauge",
        "48-bit raw value of an ATA SMART attribute; absent when the source gives none.");
    auto& emmcLifeTime = exposition.family(
        "korvane_disk_emmc_life_time_estimate", "gauge",
        "An eMMC device's life-time estimate (JEDEC: 1 to 10 are 0-10 % to 90-100 % of its "
        "estimated life used, 11 past it, 0 not defined; label type, A or B).");
    auto& emmcPreEol = exposition.family(
        "korvane_disk_emmc_pre_eol_info", "gauge",
        "An eMMC device's reserved blocks (JEDEC pre-EOL info: 1 normal, 2 warning, 3 urgent, "
        "0 not defined).");
    auto& volumeSize = exposition.family(
        "korvane_disk_volume_size_bytes", "gauge",
        "Combined size of the disk's mounted volumes, each storage container counted once.");
    auto& volumeFree = exposition.family(
        "korvane_disk_volume_free_bytes", "gauge",
        "Combined free space of the disk's mounted volumes, each storage container counted once.");

    for (const auto& disk : disks) {
        // device is the kernel name, as node_exporter's disk collector writes
        // it, so that node_disk_* series join these without relabelling.
        const std::string labels =
            label("disk", disk.id) + "," + label("device", disk.bsdName) + "," +
            label("model", disk.model) + "," +
            label("serial",
                  machineSerial(disk.serialNumber, options.maskSerialNumber, options.l10n));
        // For samples that need no labels beyond the four common ones. Families with extra labels
        // push their samples directly, putting the extra ones after the common ones.
        const auto put = [&](Family& family, std::string value) {
            family.samples.push_back(Sample{labels, std::move(value)});
        };

        // The family label is empty unless the disk has ATA data, a drive entry and a family name
        // in it; each is checked in turn before the next is used. Prometheus treats an empty label
        // as one that is not there.
        info.samples.push_back(
            Sample{labels + "," + label("firmware", disk.firmwareRevision) + "," +
                       label("location", locationName(disk.location)) + "," +
                       label("interconnect", kindName(disk.interconnect.kind())) + "," +
                       label("interconnect_text", disk.interconnect.otherText()) + "," +
                       label("family", disk.ata && disk.ata->drive && disk.ata->drive->family
                                           ? *disk.ata->drive->family
                                           : std::string()),
                   "1"});
        put(size, std::to_string(disk.sizeBytes));
        put(smartAvailable, disk.smart ? "1" : "0");

        // korvane-report opens NVMe controllers itself, never through the
        // reader, and reads an eMMC device's estimates from sysfs.
        if (disk.smart || (disk.emmc && !disk.ata)) {
            readTime.samples.push_back(
                Sample{labels + "," + label("source", "direct"), std::to_string(readNow)});
        } else if (const auto& ata = disk.ata; ata && ata->dataAvailable) {
            // A disk left asleep keeps values whose time only its source knows.
            const std::optional<std::int64_t> at =
                ata->updatedAt ? ata->updatedAt
                               : (ata->asleep ? std::nullopt : std::optional(readNow));
            // A time given by the source wins. Without one, a disk that was awake was read just
            // now and gets the report's time. A disk left asleep with no known time gets no
            // series, because the current time would make old values look fresh.
            if (at) {
                readTime.samples.push_back(Sample{
                    labels + "," + label("source", rawValue(ata->source)), std::to_string(*at)});
            }
        }

        const HealthVerdict& verdict = disk.verdict;
        // One series carrying the state: a state set's three zeros add
        // nothing a query needs, and a fleet pays for every series.
        verdictFamily.samples.push_back(
            Sample{labels + "," + label("state", verdictState(verdict)), "1"});
        // Iterators are used instead of a range loop so that each reason can be compared with
        // those before it.
        for (auto at = verdict.reasons.begin(); at != verdict.reasons.end(); ++at) {
            const VerdictReason& reason = *at;
            // A page that lists an attribute twice gives its reasons twice;
            // a series must appear once (node_exporter drops the repeat and
            // logs an error on every scrape).
            if (std::any_of(verdict.reasons.begin(), at, [&](const VerdictReason& earlier) {
                    return earlier.rule == reason.rule && earlier.attribute == reason.attribute &&
                           earlier.warningBit == reason.warningBit;
                })) {
                continue;
            }
            std::string reasonLabels =
                labels + "," + label("reason", reason.rule) + "," +
                label("verdict", reason.severity == StatusSeverity::bad ? "bad" : "caution");
            // The two optional labels are added only where the reason has a value, so a reason
            // about the whole disk carries neither.
            if (reason.attribute) {
                reasonLabels += "," + label("attribute", std::to_string(*reason.attribute));
            }
            if (reason.warningBit) {
                reasonLabels += "," + label("warning_bit", std::to_string(*reason.warningBit));
            }
            reasons.samples.push_back(Sample{std::move(reasonLabels), "1"});
        }

        // Writes the deprecated percentage and its replacement from the same number, so the two
        // cannot drift apart: 97 gives 97 and 0.97.
        const auto putPercent = [&](Family& percentFamily, Family& ratioFamily, unsigned percent) {
            put(percentFamily, std::to_string(percent));
            put(ratioFamily, ratioFromPercent(percent));
        };

        // The NVMe log takes precedence: a disk that has one is not looked at as an ATA disk, even
        // for the availability and standby series. Its counters are written even when they are 0.
        if (const auto& s = disk.smart) {
            putPercent(health, healthRatio, static_cast<unsigned>(verdict.healthPercent));
            if (const auto& celsius = disk.temperature.celsius) {
                put(temperature, std::to_string(*celsius));
            }
            put(criticalWarning, std::to_string(s->criticalWarning));
            putPercent(spare, spareRatio, s->availableSpare);
            putPercent(spareThreshold, spareThresholdRatio, s->availableSpareThreshold);
            // The rated life used is 1 - health, which the ATA disks have too.
            put(percentUsed, std::to_string(s->percentageUsed));
            // The counters are 128 bits wide and arrive as two 64-bit halves, passed low half
            // first; the last argument is the factor. The full decimal number is formed as text,
            // since neither a 64-bit integer nor a double could hold every result exactly.
            put(read, exactDecimal(s->dataUnitsReadLo, s->dataUnitsReadHi, kBytesPerDataUnit));
            put(written,
                exactDecimal(s->dataUnitsWrittenLo, s->dataUnitsWrittenHi, kBytesPerDataUnit));
            put(powerCycles, exactDecimal(s->powerCyclesLo, s->powerCyclesHi));
            put(powerOn, exactDecimal(s->powerOnHoursLo, s->powerOnHoursHi, kSecondsPerHour));
            put(unsafeShutdowns, exactDecimal(s->unsafeShutdownsLo, s->unsafeShutdownsHi));
            put(mediaErrors, exactDecimal(s->mediaErrorsLo, s->mediaErrorsHi));
            put(errorLog, exactDecimal(s->errorLogEntriesLo, s->errorLogEntriesHi));
        } else if (const auto& ata = disk.ata) {
            // Availability and standby are written for an ATA disk even when it gave no values, so
            // a sleeping or unreadable disk still shows up here.
            put(ataAvailable, ata->dataAvailable ? "1" : "0");
            put(ataAsleep, ata->asleep ? "1" : "0");
            // Three cases: failing gives 1, passed gives 0, and an assessment that is not known
            // gives no series.
            if (ata->overallFailing) {
                put(ataFailing, *ata->overallFailing ? "1" : "0");
            }
            // The test is for values, not for an awake disk. A disk left asleep with its last
            // known values goes through here too, and its read timestamp tells how old they are.
            if (ata->dataAvailable) {
                // Not every ATA disk has a known wear indicator. Without one there is no health
                // figure, and the series is absent instead of showing a made-up 0 or 100.
                if (verdict.hasHealthPercent) {
                    putPercent(health, healthRatio, static_cast<unsigned>(verdict.healthPercent));
                }
                if (const auto& celsius = disk.temperature.celsius) {
                    put(temperature, std::to_string(*celsius));
                }
                // This and the next three figures are derived from the attributes and may not be
                // available. Each is written on its own, so one that is missing does not hold back
                // the others.
                if (const auto bytes = ataBytesRead(*ata)) {
                    put(read, std::to_string(*bytes));
                }
                if (const auto bytes = ataBytesWritten(*ata)) {
                    put(written, std::to_string(*bytes));
                }
                if (const auto cycles = ataPowerCycles(*ata)) {
                    put(powerCycles, std::to_string(*cycles));
                }
                if (const auto hours = ataPowerOnHours(*ata)) {
                    // The hours fit in 64 bits, so the high half passed is 0.
                    put(powerOn, exactDecimal(*hours, 0, kSecondsPerHour));
                }
                // Names in English whatever the language, so that series keep their labels.
                const L10n english{AppLanguage::en, {}};
                // The first entry of an id counts, as for the thresholds.
                std::array<bool, 256> seen{};
                for (const AtaAttribute& attribute : ata->attributes) {
                    // Marks the id as seen and tests its earlier state in one step: the first
                    // entry for id 5 finds false and is written, a second finds true and is
                    // skipped. An attribute id is one byte, so 256 slots cover them all, and the
                    // table starts afresh for each disk.
                    if (std::exchange(seen[attribute.id], true)) {
                        continue;
                    }
                    const std::string attributeLabels =
                        labels + "," + label("id", std::to_string(attribute.id)) + "," +
                        label("name", ataAttributeName(*ata, attribute.id, english));
                    ataValue.samples.push_back(
                        Sample{attributeLabels, std::to_string(attribute.current)});
                    ataWorst.samples.push_back(
                        Sample{attributeLabels, std::to_string(attribute.worst)});
                    // Threshold and raw value are tested for being present, not for being
                    // non-zero, so a reported 0 is written.
                    if (attribute.threshold) {
                        ataThreshold.samples.push_back(
                            Sample{attributeLabels, std::to_string(*attribute.threshold)});
                    }
                    if (attribute.raw) {
                        ataRaw.samples.push_back(
                            Sample{attributeLabels, std::to_string(*attribute.raw)});
                    }
                }
            }
        }
        // Stands outside the branches above because NVMe and ATA disks can both have self-tests. A
        // disk without this data gets none of the three series.
        if (disk.selfTests) {
            put(selfTestRunning, disk.selfTests->running ? "1" : "0");
            // A null result means no finished test is known. The running series has been written
            // by then, so a disk in its first test still reports it.
            if (const SelfTestEntry* last = disk.selfTests->lastResult()) {
                // One series carrying the result, as the verdict's.
                selfTestResult.samples.push_back(
                    Sample{labels + "," + label("result", rawValue(last->result)), "1"});
                const std::optional<std::uint64_t> hours =
                    disk.smart ? std::optional<std::uint64_t>(disk.smart->powerOnHoursLo)
                    : disk.ata ? ataPowerOnHours(*disk.ata)
                               : std::nullopt;
                // Both readings must be known, and the subtraction is unsigned: a result logged at
                // more hours than the disk now reports would wrap to a huge age, so it gives no
                // series. With 1200 hours now and 1150 at the test, the age is 50 hours, written
                // as 180000.
                if (hours && last->powerOnHours && *hours >= *last->powerOnHours) {
                    put(selfTestAge,
                        exactDecimal(*hours - *last->powerOnHours, 0, kSecondsPerHour));
                }
            }
        }
        // The count is used only where the log was read without a problem. A count of 0 is still
        // written, as the test is whether there is one.
        if (!disk.smart && disk.errorLog && !disk.errorLog->problem && disk.errorLog->count) {
            put(errorLog, std::to_string(*disk.errorLog->count));
        }
        // Runs only for a device with neither an NVMe log nor ATA data, so the health series it
        // shares with the branches above is written once.
        if (const auto& emmc = disk.emmc; emmc && !disk.smart && !disk.ata) {
            if (verdict.hasHealthPercent) {
                putPercent(health, healthRatio, static_cast<unsigned>(verdict.healthPercent));
            }
            // The two estimates are separate series told apart by type. They are written as the
            // device's own step codes and not turned into ratios, because 0 and 11 do not stand
            // for a share of life used.
            emmcLifeTime.samples.push_back(
                Sample{labels + "," + label("type", "A"), std::to_string(emmc->lifeTimeEstimateA)});
            emmcLifeTime.samples.push_back(
                Sample{labels + "," + label("type", "B"), std::to_string(emmc->lifeTimeEstimateB)});
            put(emmcPreEol, std::to_string(emmc->preEolInfo));
        }
        // Size and free space come from one result, so they cover the same set of volumes. A disk
        // for which there is no usage gets neither series, not a size of 0.
        if (const auto usage = volumeUsage(disk.mountedVolumes)) {
            put(volumeSize, std::to_string(usage->totalBytes));
            put(volumeFree, std::to_string(usage->availableBytes));
        }
    }
    // Called once, after the loop and with the whole list: the check for repeated arrays works
    // only within a single call, so calling it per disk would write shared arrays several times.
    renderArrays(exposition, disks);
    return exposition.text();
}

}  // namespace korvane::cli
