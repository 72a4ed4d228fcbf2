/*
 * Carries out one self-test request and turns the outcome into a SelfTestResponse. The request's
 * starter picks the route: udisks is given the block device's name, while the reader route first
 * resolves that name through sysfs to an NVMe controller and then runs the helper on it. Each
 * route has its own result type, mapped to the common response by a function of its own. Failures
 * come back as a response kind with a detail text.
 */
#include "platform/linux/linux_self_test.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/linux/nvme_read_format.h"

namespace korvane {

namespace {

namespace fs = std::filesystem;

// An abort leaves the switch and gets the final return, as would a value outside the enumerators.
const char* codeWord(SelfTestCommand command) {
    switch (command) {
        case SelfTestCommand::startShort:
            return "short";
        case SelfTestCommand::startExtended:
            return "extended";
        case SelfTestCommand::startConveyance:
            return "conveyance";
        case SelfTestCommand::abort:
            break;
    }
    return "abort";
}

// A missing drive has no kind of its own: it becomes failed, and only the detail tells it apart.
// On done the detail is dropped.
SelfTestResponse fromUDisks(const linux_platform::UDisksSelfTestResult& result) {
    using Outcome = linux_platform::UDisksSelfTestOutcome;
    switch (result.outcome) {
        case Outcome::done:
            return {SelfTestResponse::Kind::done, {}};
        case Outcome::notAuthorized:
            return {SelfTestResponse::Kind::notAuthorized, result.detail};
        case Outcome::noAgent:
            return {SelfTestResponse::Kind::noAgent, result.detail};
        case Outcome::noDrive:
        case Outcome::failed:
            break;
    }
    return {SelfTestResponse::Kind::failed, result.detail};
}

SelfTestResponse fromHelper(const NVMeSelfTestResult& result) {
    switch (result.outcome) {
        case NVMeSelfTestOutcome::done:
            return {SelfTestResponse::Kind::done, {}};
        case NVMeSelfTestOutcome::notAuthorized:
            return {SelfTestResponse::Kind::notAuthorized, result.detail};
        case NVMeSelfTestOutcome::noAgent:
            return {SelfTestResponse::Kind::noAgent, result.detail};
        case NVMeSelfTestOutcome::notInstalled:
            return {SelfTestResponse::Kind::notInstalled, result.detail};
        case NVMeSelfTestOutcome::failed:
            break;
    }
    return {SelfTestResponse::Kind::failed, result.detail};
}

}  // namespace

// Also the default of Options::nvme, so a caller that sets its own there replaces this time limit
// too; the udisks route passes kAuthorisationLimit on each call.
NVMeHelperOptions LinuxSelfTestPort::selfTestHelper() {
    NVMeHelperOptions options;
    options.launcher = NVMeHelperOptions::selfTestLauncher();
    options.timeLimit = kAuthorisationLimit;
    options.maxAnswerBytes = nvmeread::kMaxSelfTestAnswerBytes;
    return options;
}

SelfTestResponse LinuxSelfTestPort::perform(const SelfTestRequest& request) {
    const bool abort = request.command == SelfTestCommand::abort;
    if (request.starter == SelfTestStarter::udisks) {
        // Here an abort is the absence of a test type; the helper below gets the word "abort"
        // instead.
        return fromUDisks(linux_platform::requestSelfTest(
            request.bsdName,
            abort ? std::nullopt : std::optional<std::string>(codeWord(request.command)),
            options_.udisks, kAuthorisationLimit));
    }
    if (request.starter == SelfTestStarter::reader) {
        const std::optional<std::string> controller =
            nvmeControllerOf(options_.sysfsRoot, request.bsdName);
        if (!controller) {
            return {SelfTestResponse::Kind::failed, "no NVMe controller for " + request.bsdName};
        }
        return fromHelper(selfTestViaHelper(*controller, codeWord(request.command), options_.nvme));
    }
    return {SelfTestResponse::Kind::failed, "this disk's self-tests cannot be started here"};
}

std::optional<std::string> nvmeControllerOf(const fs::path& sysfsRoot, const std::string& bsdName) {
    // The name becomes part of a path: a slash would lead to another folder, and a leading one
    // would discard sysfsRoot altogether.
    if (bsdName.find('/') != std::string::npos || bsdName.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    // canonical follows the links and fails if the target does not exist. For nvme0n1 the path may
    // end in "nvme0", which is then the answer.
    const fs::path device = fs::canonical(sysfsRoot / "block" / bsdName / "device", error);
    if (error) {
        return std::nullopt;
    }
    const std::string name = device.filename().string();
    if (nvmeread::isControllerName(name)) {
        return name;
    }
    // A namespace of a subsystem: its controllers are links in the subsystem.
    std::vector<std::string> controllers;
    // An error ends the loop, but names gathered before it still count.
    for (fs::directory_iterator it(device, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (nvmeread::isControllerName(entry)) {
            controllers.push_back(entry);
        }
    }
    if (controllers.empty()) {
        return std::nullopt;
    }
    // Directory order is unspecified, so the smallest name is taken to keep the choice stable. The
    // comparison is by characters: nvme10 comes before nvme2.
    return *std::min_element(controllers.begin(), controllers.end());
}

}  // namespace korvane
