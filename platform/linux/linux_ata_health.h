// ATA health on Linux, from the first source that has it for a disk:
//   1. udisks, the signed-in user's way: the daemon's cached Drive.Ata data;
//   2. ATA pass-through on /dev/sdX, when this process may send it (root or
//      CAP_SYS_RAWIO: korvane-report as root, the systemd timer);
//   3. korvane-nvme-read in its ATA mode (the application only), where udisks
//      offers no Drive.Ata for the disk.
// A disk behind USB gets only what udisks gives: nothing is sent to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/ata_passthrough.h"
#include "platform/linux/nvme_helper_client.h"
#include "platform/linux/udisks_client.h"
#include "probe/probe_platform.h"

namespace korvane {

// The sources one probe asks; each may be missing.
struct LinuxAtaSources {
    // The registry's "Physical Interconnect" of a block-storage entry
    // ("SATA", "USB", "NVMe", ...); empty when it has none.
    std::function<std::string(RegistryEntry)> interconnectOf;
    linux_platform::UDisksClient* udisks = nullptr;
    // Reads /dev/<name> directly (with its logs when asked); empty when this
    // process may not.
    std::function<AtaHelperAnswer(const std::string& name, bool logs)> direct;
    // Asks korvane-nvme-read (once per disk and probe); empty: never.
    std::function<const NVMeHelperResult&(const std::string& name, bool logs)> reader;
    // Why direct or reader is empty, for the record of a disk no source gave
    // data for ("no administrator rights"); empty: not mentioned.
    std::string directAbsent;
    std::string readerAbsent;
};

class LinuxAtaHealthSource final : public AtaHealthSource {
  public:
    explicit LinuxAtaHealthSource(LinuxAtaSources sources) : sources_(std::move(sources)) {}

    // Nothing for a disk that is neither on an ATA port nor behind USB, nor
    // for one behind USB that udisks has no ATA data for. Where no source
    // gave data, a record that is not ok, of the last source asked, whose
    // message says what each source answered. The logs come with a direct
    // or reader read; for a disk whose data udisks gives (it gives no log
    // entries) from a direct read where this process may send one, else from
    // the reader.
    std::optional<VellRawAtaSmartData> readAtaHealth(RegistryEntry blockStorageDevice,
                                                     std::string_view wholeDiskBsdName,
                                                     bool readLogs) override;

  private:
    // The logs of a disk whose data udisks gave, from a read of our own.
    std::optional<VellRawDiskLogs> logsBeside(const std::string& name);

    LinuxAtaSources sources_;
};

// The record of udisks' Drive.Ata properties and its SmartGetAttributes answer.
VellRawAtaSmartData ataRecordFromUDisks(
    const linux_platform::UDisksAtaProperties& properties,
    const linux_platform::UDisksResult<std::vector<linux_platform::UDisksAttribute>>& attributes);

// The record of a direct or reader read ("direct", "reader"), with the logs
// where the read asked for them.
VellRawAtaSmartData ataRecordFromReading(std::string source, const AtaHelperAnswer& answer);

// SG_IO on <devRoot>/<name>: the open's errno, or what the read found.
AtaHelperAnswer readAtaDirect(const std::string& devicePath, bool logs = false);

}  // namespace korvane
