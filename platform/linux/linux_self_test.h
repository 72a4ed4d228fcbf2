// Starting and aborting self-tests on Linux, when the user asks: an ATA
// disk through udisks (SmartSelftestStart / SmartSelftestAbort on its
// Drive.Ata; udisks asks polkit, which asks the user through the desktop's
// agent), an NVMe controller through korvane-nvme-selftest run with pkexec
// under its own polkit action. Both may wait for the user's password, up to
// kAuthorisationLimit.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/nvme_helper_client.h"
#include "platform/linux/udisks_client.h"
#include "store/self_test_controller.h"

namespace korvane {

class LinuxSelfTestPort final : public SelfTestPort {
  public:
    static constexpr std::chrono::seconds kAuthorisationLimit{120};

    struct Options {
        std::filesystem::path sysfsRoot = "/sys";
        linux_platform::UDisksOptions udisks;
        NVMeHelperOptions nvme = selfTestHelper();
    };
    LinuxSelfTestPort() : LinuxSelfTestPort(Options{}) {}
    explicit LinuxSelfTestPort(Options options) : options_(std::move(options)) {}

    SelfTestResponse perform(const SelfTestRequest& request) override;

    // pkexec and korvane-nvme-selftest, with the authorisation limit.
    static NVMeHelperOptions selfTestHelper();

  private:
    Options options_;
};

// The controller of an NVMe namespace's block device ("nvme0" for nvme0n1):
// the device link of /sys/block/<name>, or, for a namespace of a subsystem
// (native multipath), the first controller the subsystem lists.
std::optional<std::string> nvmeControllerOf(const std::filesystem::path& sysfsRoot,
                                            const std::string& bsdName);

}  // namespace korvane
