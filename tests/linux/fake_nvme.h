// A scripted NVMe transport: what each controller answers, and a record of
// every command it was sent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/nvme_admin.h"

namespace korvane::testing {

struct FakeController {
    int openError = 0;  // errno of open(); 0 opens
    linux_platform::NVMeAdminResult smart;
    std::vector<std::uint8_t> smartLog;  // copied into the buffer on success
    // Other log pages by identifier (06h, 01h), answered with the SMART
    // log's status; a log not named here reads as zeros.
    std::map<std::uint8_t, std::vector<std::uint8_t>> logs;
    linux_platform::NVMeAdminResult identify;
    std::vector<std::uint8_t> identifyData;
};

struct SentCommand {
    std::string path;
    linux_platform::NVMeAdminCommand command;
    bool operator==(const SentCommand&) const = default;
};

class FakeNVMeTransport final : public linux_platform::NVMeTransport {
  public:
    std::map<std::string, FakeController> controllers;  // by device path
    std::vector<SentCommand> sent;
    std::vector<std::string> opened;
    std::vector<std::uint64_t> expectedDevices;
    int openControllers = 0;  // open now (closed when the controller object dies)

    Opened open(const std::string& path, std::uint64_t expectedDevice) override;
};

}  // namespace korvane::testing
