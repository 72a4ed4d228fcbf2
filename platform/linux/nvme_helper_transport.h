// The Linux SMART plug-in's way to korvane-nvme-read: a controller transport
// that opens controllers directly and, when that is refused for lack of
// rights, takes what the privileged reader read instead. The SMART record is
// then filled exactly as after a direct read, with the same status codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/nvme_admin.h"
#include "platform/linux/nvme_helper_client.h"

namespace korvane {

class NVMeHelperFallbackTransport final : public linux_platform::NVMeTransport {
  public:
    // direct opens /dev/<name> itself. One transport serves one probe: each
    // controller is asked of the reader at most once in its lifetime, for
    // its logs too where logsWanted says so of the controller's name.
    NVMeHelperFallbackTransport(std::shared_ptr<linux_platform::NVMeTransport> direct,
                                NVMeHelperOptions options,
                                std::function<bool(std::string_view controller)> logsWanted = {});

    // The direct transport's result, unless it failed with EACCES or EPERM,
    // path is /dev/nvmeN and the reader is installed. Then: the reader's
    // answer as a controller that serves the two commands it ran, or the
    // reader's own open failure, or, when the reader failed (refused, slow,
    // nonsense), the direct failure unchanged.
    Opened open(const std::string& path, std::uint64_t expectedDevice) override;

  private:
    std::shared_ptr<linux_platform::NVMeTransport> direct_;
    NVMeHelperReads reads_;
    std::function<bool(std::string_view)> logsWanted_;
};

// A controller that answers Get Log Page 02h (512 bytes, all namespaces),
// Identify CNS 01h (4096 bytes) and, where the reader read them, Get Log Page
// 06h and 01h (no more bytes than it read) from the reader's answer; every
// other command fails with EACCES, as it would without rights.
std::unique_ptr<linux_platform::NVMeController> makeAnsweredController(
    const NVMeHelperAnswer& answer);

}  // namespace korvane
