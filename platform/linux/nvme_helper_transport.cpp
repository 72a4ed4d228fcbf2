/*
 * Lets NVMe admin commands be answered from data a privileged reader has already collected. An
 * open goes to the direct transport first; only a permission failure on a controller node leads to
 * the reader, whose result is cached by controller name. A successful result becomes a controller
 * that replays the stored statuses and bytes and sends nothing to the device. If the reader itself
 * fails, the caller sees the direct error.
 */
#include "platform/linux/nvme_helper_transport.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <string_view>
#include <utility>

namespace korvane {
namespace {

using linux_platform::NVMeAdminCommand;
using linux_platform::NVMeAdminResult;

// The reader reads the fixed /dev only.
constexpr std::string_view kDevPrefix = "/dev/";

NVMeAdminResult adminResult(nvmeread::CommandStatus status) {
    switch (status.kind) {
        case nvmeread::CommandStatus::Kind::ok:
            break;
        case nvmeread::CommandStatus::Kind::systemError:
            return {NVMeAdminResult::Kind::systemError, status.code};
        case nvmeread::CommandStatus::Kind::deviceStatus:
            return {NVMeAdminResult::Kind::nvmeStatus, status.code};
    }
    return {};
}

class AnsweredController final : public linux_platform::NVMeController {
  public:
    explicit AnsweredController(const NVMeHelperAnswer& answer) : answer_(answer) {}

    // A request must match what the reader ran, its length included, because the stored bytes
    // answer no other question. A buffer too small for the stored page matches no branch and ends
    // in EACCES.
    NVMeAdminResult run(const NVMeAdminCommand& command, std::span<std::uint8_t> data) override {
        const bool smartLog = command.opcode == linux_platform::kNVMeAdminGetLogPage &&
                              (command.cdw10 & 0xFF) == linux_platform::kNVMeLogSmartHealth &&
                              command.namespaceID == linux_platform::kNVMeAllNamespaces &&
                              command.dataLength == answer_.smartLog.size();
        const bool identify = command.opcode == linux_platform::kNVMeAdminIdentify &&
                              (command.cdw10 & 0xFF) == linux_platform::kNVMeIdentifyController &&
                              command.dataLength == answer_.identifyData.size();
        if (smartLog && data.size() >= answer_.smartLog.size()) {
            return deliver(answer_.smartStatus, answer_.smartLog, data);
        }
        if (identify && data.size() >= answer_.identifyData.size()) {
            return deliver(answer_.identifyStatus, answer_.identifyData, data);
        }
        if (command.opcode == linux_platform::kNVMeAdminGetLogPage &&
            command.namespaceID == linux_platform::kNVMeAllNamespaces &&
            data.size() >= command.dataLength) {
            const std::uint32_t log = command.cdw10 & 0xFF;
            // The empty optional in the last arm makes the whole expression a temporary, so this
            // reference keeps a copy of the log alive until the block ends.
            const auto& read = log == linux_platform::kNVMeLogSelfTest ? answer_.selfTestLog
                               : log == linux_platform::kNVMeLogErrorInformation
                                   ? answer_.errorLog
                                   : std::optional<NVMeHelperAnswer::Log>();
            // A failed log has no bytes, so its status is returned whatever length was asked for.
            // A good log may be read in part: with 192 bytes stored, a request for 128 gets the
            // first 128 and one for 256 gets EACCES.
            if (read && (!read->status.ok() || command.dataLength <= read->bytes.size())) {
                return deliver(read->status,
                               std::span<const std::uint8_t>(read->bytes)
                                   .first(read->status.ok() ? command.dataLength : 0),
                               data);
            }
        }
        return {NVMeAdminResult::Kind::systemError, static_cast<std::uint32_t>(EACCES)};
    }

  private:
    // Callers check beforehand that data can hold bytes; on a failed status data is left
    // untouched.
    static NVMeAdminResult deliver(nvmeread::CommandStatus status,
                                   std::span<const std::uint8_t> bytes,
                                   std::span<std::uint8_t> data) {
        if (status.ok()) {
            std::copy(bytes.begin(), bytes.end(), data.begin());
        }
        return adminResult(status);
    }

    // An own copy, so the controller stays valid after the transport and its cached results are
    // gone.
    NVMeHelperAnswer answer_;
};

}  // namespace

std::unique_ptr<linux_platform::NVMeController> makeAnsweredController(
    const NVMeHelperAnswer& answer) {
    return std::make_unique<AnsweredController>(answer);
}

NVMeHelperFallbackTransport::NVMeHelperFallbackTransport(
    std::shared_ptr<linux_platform::NVMeTransport> direct, NVMeHelperOptions options,
    std::function<bool(std::string_view)> logsWanted)
    : direct_(std::move(direct)), reads_(std::move(options)), logsWanted_(std::move(logsWanted)) {}

NVMeHelperFallbackTransport::Opened NVMeHelperFallbackTransport::open(
    const std::string& path, std::uint64_t expectedDevice) {
    Opened opened = direct_->open(path, expectedDevice);
    if (opened.controller || (opened.error != EACCES && opened.error != EPERM) ||
        !reads_.available()) {
        return opened;
    }
    const std::string_view text(path);
    if (text.substr(0, kDevPrefix.size()) != kDevPrefix ||
        !nvmeread::isControllerName(text.substr(kDevPrefix.size()))) {
        return opened;
    }
    const std::string_view name = text.substr(kDevPrefix.size());
    // An empty logsWanted_ is tested first, since calling it would throw.
    const NVMeHelperResult& result = reads_.read(name, logsWanted_ && logsWanted_(name));
    if (!result.ok()) {
        return opened;
    }
    // A successful read of a controller name carries answer, not ataAnswer, which permits the
    // dereference. The reader's errno then replaces the direct permission error.
    if (!result.answer->open.ok()) {
        opened.error = static_cast<int>(result.answer->open.code);
        return opened;
    }
    opened.controller = makeAnsweredController(*result.answer);
    return opened;
}

}  // namespace korvane
