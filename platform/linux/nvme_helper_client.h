// The application's side of korvane-nvme-read: starting it for one
// controller through a launcher (pkexec by default), with a time limit and a
// size limit, and parsing its answer. Nothing here throws; every failure of
// the reader (missing, refused, slow, killed, nonsense) is a result.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/ata_read_format.h"
#include "platform/linux/nvme_read_format.h"

namespace korvane {

// What the reader found for one controller.
struct NVMeHelperAnswer {
    // Opening /dev/<name>; when it failed, the commands were not sent and
    // their statuses stay ok with zeroed data.
    nvmeread::CommandStatus open;
    nvmeread::CommandStatus smartStatus;
    std::array<std::uint8_t, nvmeread::kSmartLogBytes> smartLog{};  // zeros unless smartStatus ok
    nvmeread::CommandStatus identifyStatus;
    std::array<std::uint8_t, nvmeread::kIdentifyBytes> identifyData{};  // zeros unless ok
    // Asked for with --logs: the device self-test log (where the controller
    // has one) and the error information log; bytes empty unless ok.
    struct Log {
        nvmeread::CommandStatus status;
        std::vector<std::uint8_t> bytes;
        bool operator==(const Log&) const = default;
    };
    std::optional<Log> selfTestLog;
    std::optional<Log> errorLog;

    bool operator==(const NVMeHelperAnswer&) const = default;
};

// The platform's 32-bit code for a status: 0, the errno or the NVMe status,
// the same code a direct read reports.
constexpr std::uint32_t platformStatusCode(nvmeread::CommandStatus status) {
    return status.ok() ? 0 : status.code;
}

// Parses the reader's standard output. On failure returns nothing and, when
// problem is given, says what was wrong.
std::optional<NVMeHelperAnswer> parseNVMeHelperAnswer(std::string_view text,
                                                      std::string* problem = nullptr);

enum class NVMeHelperFailure {
    none,
    invalidName,      // neither "nvme" and digits nor "sd" and letters; nothing was started
    notInstalled,     // the launcher or the reader is not an executable file
    launchFailed,     // the process could not be started
    refused,          // exit status 126/127 (pkexec: not authorised, no such program) or 2
    abnormalEnd,      // another exit status, or ended by a signal
    timedOut,         // no complete answer within the time limit
    answerTooLarge,   // more output than any answer of the format
    malformedAnswer,  // exit status 0 but not an answer of the format
};

// What the reader found for one ATA disk (its ATA mode).
struct AtaHelperAnswer {
    // Opening /dev/<name>; when it failed, nothing was sent to the disk.
    nvmeread::CommandStatus open;
    ata::Reading reading;

    bool operator==(const AtaHelperAnswer&) const = default;
};

// Parses the reader's standard output in its ATA mode, as
// parseNVMeHelperAnswer does.
std::optional<AtaHelperAnswer> parseAtaHelperAnswer(std::string_view text,
                                                    std::string* problem = nullptr);

struct NVMeHelperResult {
    // When failure is none: answer for a controller name, ataAnswer for a
    // disk name (sdX).
    std::optional<NVMeHelperAnswer> answer;
    std::optional<AtaHelperAnswer> ataAnswer;
    NVMeHelperFailure failure = NVMeHelperFailure::none;
    std::string detail;  // for failures: exit status, the reader's first message, ...

    bool ok() const { return failure == NVMeHelperFailure::none; }
};

// Readers that outlived their time limit and could not be stopped: run as
// root through pkexec, such a reader cannot be signalled by us and ends by its
// own alarm. Each later read collects those that have ended, without waiting,
// so no thread waits for them and none is left unreaped for longer than until
// the next read. Shared by the copies of one set of options; any thread.
class NVMeHelperStragglers {
  public:
    NVMeHelperStragglers() = default;
    ~NVMeHelperStragglers();
    NVMeHelperStragglers(const NVMeHelperStragglers&) = delete;
    NVMeHelperStragglers& operator=(const NVMeHelperStragglers&) = delete;

    // Takes over the child and its pidfd (-1 without one).
    void add(pid_t pid, int pidfd);
    // Collects every child that has ended; returns how many are left.
    std::size_t collectEnded();

  private:
    struct Child {
        pid_t pid;
        int pidfd;
    };
    std::mutex mutex_;
    std::vector<Child> children_;
};

struct NVMeHelperOptions {
    // The command before the controller name. By default pkexec (without its
    // terminal agent) and the installed reader; a setuid copy of the reader
    // alone also works. Every element is passed as it is; the first is an
    // absolute path.
    std::vector<std::string> launcher = defaultLauncher();
    // The whole run, stopping a reader that overstays included.
    std::chrono::milliseconds timeLimit{5000};
    std::shared_ptr<NVMeHelperStragglers> stragglers = std::make_shared<NVMeHelperStragglers>();
    std::size_t maxAnswerBytes = nvmeread::kMaxAnswerBytes;

    static std::vector<std::string> defaultLauncher();
    // pkexec (without its terminal agent) and korvane-nvme-selftest.
    static std::vector<std::string> selfTestLauncher();
};

// Whether every absolute path of the launcher (pkexec, the reader) is an
// executable regular file; a missing reader means "not installed".
bool nvmeHelperInstalled(const NVMeHelperOptions& options);

// Runs the launcher with the controller name and waits at most timeLimit.
// The child gets /dev/null as standard input, a minimal fixed environment and
// no descriptor of ours; it is always collected (killed when it overstays; a
// privileged child that cannot be killed goes to options.stragglers and is
// collected by a later read once it has ended by its own limits). In a process that ignores SIGCHLD
// the kernel discards the exit status: a complete answer then still counts, anything else is an
// abnormal end.
// With logs the reader is asked for the self-test and error logs too.
NVMeHelperResult readViaHelper(std::string_view controllerName, const NVMeHelperOptions& options,
                               bool logs = false);

// How starting or aborting an NVMe self-test through korvane-nvme-selftest
// ended.
enum class NVMeSelfTestOutcome {
    done,
    notAuthorized,  // pkexec: not authorised, or the user dismissed the dialog
    noAgent,        // pkexec found no authentication agent to ask
    notInstalled,   // the program or pkexec is not installed
    failed,         // anything else, with detail: the controller's status, a timeout...
};
struct NVMeSelfTestResult {
    NVMeSelfTestOutcome outcome = NVMeSelfTestOutcome::failed;
    std::string detail;
};
// Runs the launcher (selfTestLauncher()) with the code ("short", "extended",
// "abort") and the controller name, waiting at most options.timeLimit (the
// user may be typing a password).
NVMeSelfTestResult selfTestViaHelper(std::string_view controllerName, std::string_view code,
                                     const NVMeHelperOptions& options);

// The reader for one probe: asks it at most once per controller and hands out
// the same result for every later question about that controller.
class NVMeHelperReads {
  public:
    explicit NVMeHelperReads(NVMeHelperOptions options = {});

    // Whether the reader is installed; when it is not, read() is never tried.
    bool available() const { return available_; }
    // The result for the controller, reading it on first use (with the logs
    // when logs is set then; the first read's answer serves every later
    // question).
    const NVMeHelperResult& read(std::string_view controllerName, bool logs = false);

  private:
    NVMeHelperOptions options_;
    bool available_ = false;
    std::map<std::string, NVMeHelperResult, std::less<>> results_;
};

}  // namespace korvane
