// The whole Linux probe over a small sysfs tree whose attribute files, mount
// table and controller answers come from the input: whatever the kernel (or
// a broken driver) writes there, the probe ends, crashes nowhere and leaves
// nothing open.
//
// The input is split at 0xFF bytes; the parts fill, in order, the files of
// kTargets, the mount table, the SMART log and the identify data.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "probe/physical_disk_probe.h"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

// Probes a made-up machine in a temporary sysfs tree: an NVMe disk with one partition, a SATA disk
// and a device-mapper volume. Tree lays out the folders and links once per process, and each run
// then overwrites the attribute files and the mount table with pieces of the input. The last two
// pieces go to Transport, which hands them to each Controller it opens. After the probe, the
// platform's handle counts and the transport's count of open controllers must be back at zero, or
// the run aborts.
constexpr const char* kNVMe = "devices/pci0000:00/0000:00:1c.0/0000:01:00.0/nvme/nvme0";
constexpr const char* kSCSI = "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";

// The attribute files the input writes, relative to the tree's root.
const std::vector<std::string>& targets() {
    // A file's place in this list is the number of the input part that fills it. Adding, removing
    // or moving an entry changes what existing inputs mean, for the files after it and for the
    // three parts that follow the list.
    static const std::vector<std::string> kTargets = {
        std::string(kNVMe) + "/nvme0n1/size",
        std::string(kNVMe) + "/nvme0n1/queue/rotational",
        std::string(kNVMe) + "/nvme0n1/hidden",
        std::string(kNVMe) + "/model",
        std::string(kNVMe) + "/serial",
        std::string(kNVMe) + "/transport",
        std::string(kNVMe) + "/dev",
        std::string(kNVMe) + "/uevent",
        std::string(kNVMe) + "/nvme0n1/nvme0n1p1/partition",
        std::string(kSCSI) + "/vpd_pg80",
        std::string(kSCSI) + "/wwid",
        std::string(kSCSI) + "/vendor",
        std::string(kSCSI) + "/uevent",
        std::string(kSCSI) + "/block/sda/size",
        "devices/pci0000:00/0000:00:1c.0/class",
        "devices/pci0000:00/0000:00:1c.0/removable",
        "devices/virtual/block/dm-0/dm/name",
        "devices/virtual/block/dm-0/size",
    };
    return kTargets;
}

// Replaces the whole file, so nothing from an earlier run remains. An empty part leaves an empty
// file, not a missing one.
void write(const fs::path& file, std::string_view contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// The first path is the link and the second is what it points to, unlike create_symlink. A
// failure, such as a link that already exists, is ignored.
void link(const fs::path& at, const fs::path& target) {
    fs::create_directories(at.parent_path());
    std::error_code error;
    fs::create_symlink(target, at, error);
}

// A block device: its folder, dev, the class/block and dev/block links.
void block(const fs::path& root, const std::string& name, const std::string& path,
           const std::string& dev, bool whole) {
    write(root / path / "dev", dev + "\n");
    write(root / path / "uevent", "DEVNAME=" + name + "\n");
    link(root / path / "subsystem", root / "class/block");
    // A relative target is resolved from the link's own folder: from class/block, two levels up is
    // the root, and path leads down from there.
    link(root / "class/block" / name, fs::path("../..") / path);
    link(root / "dev/block" / dev, fs::path("../..") / path);
    if (whole) {
        // This folder is only one level deep, hence a single step up. Partitions get no entry
        // here.
        link(root / "block" / name, fs::path("..") / path);
    }
}

void device(const fs::path& root, const std::string& path, const std::string& subsystem) {
    write(root / path / "uevent", "");
    // An empty name means a folder without a subsystem link, as for the PCI root and ata1.
    if (!subsystem.empty()) {
        link(root / path / "subsystem", root / "class" / subsystem);
    }
}

struct Tree {
    fs::path base;
    fs::path root;
    Tree() {
        // mkdtemp writes the final name over the X characters, so it needs a modifiable string.
        std::string pattern = (fs::temp_directory_path() / "korvane-fuzz-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        // The tree has its own subfolder, which leaves room beside it for the mount table.
        root = base / "sys";
        device(root, "devices/pci0000:00", "");
        device(root, "devices/pci0000:00/0000:00:1c.0", "pci");
        device(root, "devices/pci0000:00/0000:00:1c.0/0000:01:00.0", "pci");
        device(root, kNVMe, "nvme");
        block(root, "nvme0n1", std::string(kNVMe) + "/nvme0n1", "259:0", true);
        // From the nvme0n1 folder, two levels up is nvme, so this leads back to the controller
        // nvme0.
        link(root / kNVMe / "nvme0n1/device", "../../nvme0");
        block(root, "nvme0n1p1", std::string(kNVMe) + "/nvme0n1/nvme0n1p1", "259:1", false);
        device(root, "devices/pci0000:00/0000:00:1f.2", "pci");
        device(root, "devices/pci0000:00/0000:00:1f.2/ata1", "");
        device(root, "devices/pci0000:00/0000:00:1f.2/ata1/host0", "scsi");
        device(root, "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0", "scsi");
        device(root, kSCSI, "scsi");
        block(root, "sda", std::string(kSCSI) + "/block/sda", "8:0", true);
        // From the sda folder, three levels up is target0:0:0, so this leads back to the SCSI
        // device 0:0:0:0.
        link(root / kSCSI / "block/sda/device", "../../../0:0:0:0");
        block(root, "dm-0", "devices/virtual/block/dm-0", "253:0", true);
        link(root / "devices/virtual/block/dm-0/slaves/nvme0n1p1",
             "../../../../" + std::string(kNVMe) + "/nvme0n1/nvme0n1p1");
    }
    ~Tree() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code error;
        fs::remove_all(base, error);
    }
};

// Answers admin commands from the input and counts itself while it lives. The counter belongs to
// the transport, which therefore has to outlive its controllers.
class Controller final : public linux_platform::NVMeController {
  public:
    Controller(std::string smart, std::string identify, int& open)
        : smart_(std::move(smart)), identify_(std::move(identify)), open_(open) {
        ++open_;
    }
    ~Controller() override { --open_; }
    // A copy would lower the counter on destruction without having raised it.
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    linux_platform::NVMeAdminResult run(const linux_platform::NVMeAdminCommand& command,
                                        std::span<std::uint8_t> data) override {
        // Opcode 0x02 gets the SMART bytes; any other command gets the identify bytes.
        const std::string& bytes = command.opcode == 0x02 ? smart_ : identify_;
        // An empty answer stands for a failed command.
        if (bytes.empty()) {
            return linux_platform::NVMeAdminResult::nvmeStatus(0x4002);
        }
        // A short answer is repeated to fill the buffer: with 3 bytes, data[3] is bytes[0] again.
        // The modulo relies on the check for an empty answer above.
        for (std::size_t i = 0; i < data.size() && i < command.dataLength; ++i) {
            data[i] = static_cast<std::uint8_t>(bytes[i % bytes.size()]);
        }
        return linux_platform::NVMeAdminResult::success();
    }

  private:
    std::string smart_;
    std::string identify_;
    int& open_;
};

class Transport final : public linux_platform::NVMeTransport {
  public:
    std::string smart;
    std::string identify;
    int openControllers = 0;
    // The path and number are ignored, so opening succeeds for whatever the probe asks for.
    Opened open(const std::string&, std::uint64_t) override {
        Opened opened;
        opened.controller = std::make_unique<Controller>(smart, identify, openControllers);
        return opened;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Building the tree is slow next to one run, so it is shared; each run must therefore rewrite
    // all the targets.
    static Tree tree;
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        // Two separators in a row give an empty part, and no part can itself contain the byte
        // 0xFF.
        if (data[i] == 0xFF) {
            parts.emplace_back();
        } else {
            parts.back().push_back(static_cast<char>(data[i]));
        }
    }
    // Short inputs are filled up with empty parts and surplus ones are dropped. With 18 targets
    // there are 21 parts: 18 is the mount table, 19 the SMART log and 20 the identify data.
    parts.resize(targets().size() + 3);
    for (std::size_t i = 0; i < targets().size(); ++i) {
        write(tree.root / targets()[i], parts[i]);
    }
    const fs::path mountInfo = tree.base / "mountinfo";
    write(mountInfo, parts[targets().size()]);
    auto transport = std::make_shared<Transport>();
    transport->smart = parts[targets().size() + 1];
    transport->identify = parts[targets().size() + 2];

    LinuxPlatformOptions options;
    options.sysfsRoot = tree.root;
    options.devRoot = tree.base / "dev";
    options.mountInfoPath = mountInfo;
    options.transport = transport;
    options.labels = std::make_shared<linux_platform::FixedFileSystemLabels>(
        std::map<std::string, std::string, std::less<>>{});
    // A fixed answer keeps the real file systems of the machine running this out of the result.
    options.volumeSpace = [](const std::string&) {
        return std::optional<linux_platform::VolumeSpace>(linux_platform::VolumeSpace{1, 1, true});
    };
    {
        LinuxPlatform platform(options);
        (void)VellIOKitBridge::probeAllPhysicalDisks(platform.probePlatform());
        // These counts belong to the platform, so they are read while it still exists.
        if (platform.registry().outstandingHandles() != 0 ||
            platform.smartPlugIns().outstandingHandles() != 0) {
            std::abort();
        }
    }
    // Checked after the platform is destroyed, so a controller it held until then has been
    // released too.
    if (transport->openControllers != 0) {
        std::abort();
    }
    return 0;
}
