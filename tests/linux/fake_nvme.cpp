/*
 * Implements the scripted transport: opening a known path yields a controller that works from its
 * own copy of that path's script, so edits to the map afterwards reach only later opens.
 * Controllers write back to the transport, logging each command and keeping the count of those
 * still open, so the transport must outlive every controller it hands out.
 */
#include "tests/linux/fake_nvme.h"

#include <errno.h>

#include <algorithm>

namespace korvane::testing {

namespace {

class ScriptedController final : public linux_platform::NVMeController {
  public:
    ScriptedController(FakeNVMeTransport& transport, std::string path, FakeController script)
        : transport_(transport), path_(std::move(path)), script_(std::move(script)) {
        ++transport_.openControllers;
    }
    ~ScriptedController() override { --transport_.openControllers; }
    // Not copyable, because a copy would lower openControllers on destruction without having
    // raised it.
    ScriptedController(const ScriptedController&) = delete;
    ScriptedController& operator=(const ScriptedController&) = delete;

    linux_platform::NVMeAdminResult run(const linux_platform::NVMeAdminCommand& command,
                                        std::span<std::uint8_t> data) override {
        transport_.sent.push_back({path_, command});
        const bool isLog = command.opcode == linux_platform::kNVMeAdminGetLogPage;
        const linux_platform::NVMeAdminResult& result = isLog ? script_.smart : script_.identify;
        // The log identifier is the low byte of cdw10, so 0x007F0002 selects log 0x02; the higher
        // bits are ignored here.
        const std::uint8_t logID = static_cast<std::uint8_t>(command.cdw10 & 0xFF);
        static const std::vector<std::uint8_t> kNone;
        const auto other = script_.logs.find(logID);
        const std::vector<std::uint8_t>& bytes = !isLog ? script_.identifyData
                                                 : logID == linux_platform::kNVMeLogSmartHealth
                                                     ? script_.smartLog
                                                 : other != script_.logs.end() ? other->second
                                                                               : kNone;
        // A failing result leaves the caller's buffer untouched. On success a short script is
        // padded with zeros and a long one is cut: 3 scripted bytes in a 512-byte buffer leave 509
        // zeros.
        if (result.ok()) {
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            std::copy_n(bytes.begin(), std::min(bytes.size(), data.size()), data.begin());
        }
        return result;
    }

  private:
    FakeNVMeTransport& transport_;
    std::string path_;
    FakeController script_;
};

}  // namespace

linux_platform::NVMeTransport::Opened FakeNVMeTransport::open(const std::string& path,
                                                              std::uint64_t expectedDevice) {
    // Recorded before the lookup, so failed opens are listed too.
    opened.push_back(path);
    expectedDevices.push_back(expectedDevice);
    Opened result;
    const auto found = controllers.find(path);
    if (found == controllers.end()) {
        result.error = ENOENT;
    } else if (found->second.openError != 0) {
        result.error = found->second.openError;
    } else {
        result.controller = std::make_unique<ScriptedController>(*this, path, found->second);
    }
    return result;
}

}  // namespace korvane::testing
