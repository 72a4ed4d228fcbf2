/*
 * Runs one probe over the platform and returns the provider's disks together with what their
 * records leave out: why SMART data is absent and which device backs each mount point. While the
 * probe runs, a wrapper around disk arbitration notes the device names, and the loader given to
 * the provider keeps a copy of the raw snapshots. Once loadDisks has returned, the two are joined
 * for each raw snapshot and stored by disk id. The reason for absent SMART data is derived from
 * the raw snapshot alone, partly by parsing the text of its error message.
 */
#include "tools/korvane-report/disk_details.h"

#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include "probe/disk_provider.h"
#include "probe/physical_disk_probe.h"

namespace korvane::cli {

namespace {

// Disk arbitration as the platform answers it, remembering the device it
// named for each mount point (the probe keeps only the disk it belongs to).
class RecordingDiskArbitration final : public DiskArbitration {
  public:
    // Holds a reference, so the wrapped arbitration must outlive this object.
    explicit RecordingDiskArbitration(DiskArbitration& inner) : inner_(inner) {}

    DiskArbitrationSession createSession() override { return inner_.createSession(); }
    std::optional<std::string> diskBSDName(DiskArbitrationSession session,
                                           const MountedVolumeURL& volume) override {
        std::optional<std::string> name = inner_.diskBSDName(session, volume);
        if (name) {
            // Two mounts on one path: the later one is what the path shows.
            devices_.insert_or_assign(volume.path, *name);
        }
        return name;
    }
    void releaseSession(DiskArbitrationSession session) override { inner_.releaseSession(session); }

    const std::map<std::string, std::string, std::less<>>& devices() const { return devices_; }

  private:
    DiskArbitration& inner_;
    std::map<std::string, std::string, std::less<>> devices_;
};

// The code of "<operation> failed (0x%08X)"; nothing for another text.
std::optional<std::uint32_t> failureCode(std::string_view message) {
    constexpr std::string_view kOpen = " failed (0x";
    const std::size_t at = message.rfind(kOpen);
    // The closing bracket test also protects the subtraction below: text that ends in ')' has at
    // least one character after the opening, so the length cannot wrap. For "SMARTReadData failed
    // (0x0000000D)", at is 13 and the size 33, which leaves 33 - 13 - 11 - 1 = 8 digits.
    if (at == std::string_view::npos || !message.ends_with(')')) {
        return std::nullopt;
    }
    const std::string_view digits =
        message.substr(at + kOpen.size(), message.size() - at - kOpen.size() - 1);
    std::uint32_t code = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
    // from_chars stops quietly at the first character that is not a hex digit, so both the length
    // and the end position are checked. "0000000D" gives 13, while "0000 00D" is turned down.
    if (digits.size() != 8 || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return code;
}

bool refusedAccess(std::string_view message, std::uint32_t code) {
    // Opening the controller and the log read are where Linux refuses an
    // ordinary user; the plug-in reports the errno as the code.
    const bool step = message.starts_with("IOCreatePlugInInterfaceForService ") ||
                      message.starts_with("SMARTReadData ");
    // The same number from another step does not count as a refusal and stays readFailed.
    return step && (code == EACCES || code == EPERM);
}

}  // namespace

const char* reasonName(SmartAbsence::Reason reason) {
    switch (reason) {
        case SmartAbsence::Reason::administratorRightsNeeded:
            return "administratorRightsNeeded";
        case SmartAbsence::Reason::readFailed:
            return "readFailed";
        case SmartAbsence::Reason::ataAsleep:
            return "ataAsleep";
        case SmartAbsence::Reason::ataReadFailed:
            return "ataReadFailed";
        case SmartAbsence::Reason::notNVMe:
            break;
    }
    return "notNVMe";
}

SmartAbsence smartAbsenceOf(const VellRawDiskSnapshot& raw) {
    SmartAbsence absence;
    // ATA is looked at only when there is no NVMe result. An ATA result that is ok falls through
    // to the default reason, notNVMe.
    if (!raw.nvmeSmart && raw.ataSmart && !raw.ataSmart->ok) {
        absence.reason = raw.ataSmart->asleep ? SmartAbsence::Reason::ataAsleep
                                              : SmartAbsence::Reason::ataReadFailed;
        absence.message = raw.ataSmart->errorMessage;
        return absence;
    }
    if (!raw.nvmeSmart) {
        return absence;
    }
    // Starts from the general reason and narrows it when the message yields a code that means
    // refusal. Without a message, code stays empty too.
    absence.reason = SmartAbsence::Reason::readFailed;
    absence.message = raw.nvmeSmart->errorMessage;
    if (absence.message) {
        absence.code = failureCode(*absence.message);
        if (absence.code && refusedAccess(*absence.message, *absence.code)) {
            absence.reason = SmartAbsence::Reason::administratorRightsNeeded;
        }
    }
    return absence;
}

ProbedDisks probeWithDetails(const ProbePlatform& platform, const DriveKnowledgeLookup& knowledge) {
    RecordingDiskArbitration arbitration(platform.diskArbitration);
    // The same platform with just the arbitration exchanged, so the probe's lookups pass through
    // the recorder.
    const ProbePlatform recording{platform.registry, platform.smartPlugIns, arbitration,
                                  platform.volumes,  platform.ataHealth,    platform.stacks,
                                  platform.logs};
    // The provider's own conversion, order and failures, over this one probe.
    std::vector<VellRawDiskSnapshot> raws;
    const NVMeIOKitDiskProvider provider(
        [&]() -> std::optional<std::vector<VellRawDiskSnapshot>> {
            auto probed = VellIOKitBridge::probeAllPhysicalDisks(recording);
            if (probed) {
                // Copied, not moved, because the provider still needs the list it is handed. A
                // failed probe leaves raws empty, and then no details are made.
                raws = *probed;
            }
            return probed;
        },
        knowledge);
    DiskListLoad load = provider.loadDisks();

    ProbedDisks probed;
    probed.failure = std::move(load.failure);
    for (const VellRawDiskSnapshot& raw : raws) {
        // Made again from the raw snapshot for its id and health state. Matching by id means the
        // raw list need not be in the order of the provider's list.
        const PhysicalDisk disk = makePhysicalDisk(raw);
        DiskDetails details;
        if (!disk.hasHealthData()) {
            details.smartAbsence = smartAbsenceOf(raw);
        }
        for (const VellRawVolumeSnapshot& volume : raw.mountedVolumes) {
            // A volume whose device was never named gets no entry at all, not an empty name.
            if (const auto found = arbitration.devices().find(volume.mountPoint);
                found != arbitration.devices().end()) {
                details.volumeDevices.emplace(volume.mountPoint, found->second);
            }
        }
        // Ids are unique in practice; should two disks share one, the first keeps it.
        probed.details.try_emplace(disk.id, std::move(details));
    }
    probed.disks = std::move(load.disks);
    return probed;
}

}  // namespace korvane::cli
