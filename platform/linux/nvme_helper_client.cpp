#include "platform/linux/nvme_helper_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#ifndef KORVANE_NVME_READ_PATH
#error "KORVANE_NVME_READ_PATH must name the installed korvane-nvme-read"
#endif
#ifndef KORVANE_NVME_SELFTEST_PATH
#error "KORVANE_NVME_SELFTEST_PATH must name the installed korvane-nvme-selftest"
#endif
#ifndef KORVANE_PKEXEC_PATH
#define KORVANE_PKEXEC_PATH "/usr/bin/pkexec"
#endif

namespace korvane {
namespace {

using Clock = std::chrono::steady_clock;
using nvmeread::CommandStatus;

// ---------------------------------------------------------------------------
// Parsing

struct Parser {
    std::string_view rest;
    std::string* problem;

    bool fail(std::string_view what) {
        if (problem != nullptr) {
            *problem = what;
        }
        return false;
    }

    // The next line without its LF; false when no complete line is left.
    bool line(std::string_view& out) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) {
            return false;
        }
        out = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return true;
    }
};

// Removes `word` from the front of text, with the one space that separates it
// from a following field; a space with nothing after it is no separator.
bool takeWord(std::string_view& text, std::string_view word) {
    if (text.substr(0, word.size()) != word) {
        return false;
    }
    const std::string_view after = text.substr(word.size());
    if (after.empty()) {
        text = after;
        return true;
    }
    if (after.size() < 2 || after.front() != ' ') {
        return false;
    }
    text = after.substr(1);
    return true;
}

// Decimal 1 .. 2^32-1, no sign, no leading zero; the whole of text.
std::optional<std::uint32_t> positiveNumber(std::string_view text) {
    if (text.empty() || text.size() > 10 || text.front() < '1' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool decodeHex(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() != out.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// "<key> ok <hex>" | "<key> errno N" | "<key> nvme N"; data only for ok.
bool parseStatusLine(std::string_view line, std::string_view key, CommandStatus& status,
                     std::span<std::uint8_t> data) {
    if (!takeWord(line, key)) {
        return false;
    }
    if (takeWord(line, nvmeread::kOkWord)) {
        status = CommandStatus::success();
        return data.empty() ? line.empty() : decodeHex(line, data);
    }
    const bool systemError = takeWord(line, nvmeread::kErrnoWord);
    if (!systemError && !takeWord(line, nvmeread::kNVMeWord)) {
        return false;
    }
    const auto code = positiveNumber(line);
    if (!code) {
        return false;
    }
    status = systemError ? CommandStatus::systemError(*code) : CommandStatus::deviceStatus(*code);
    return true;
}

// "<key> ok <hex>" | "<key> errno N" | "<key> nvme N" where the data is any
// number of whole units of unitBytes, from 1 up to maxUnits.
bool parseVariableLogLine(std::string_view line, std::string_view key, std::size_t unitBytes,
                          std::size_t maxUnits, NVMeHelperAnswer::Log& log) {
    std::string_view rest = line;
    if (!takeWord(rest, key)) {
        return false;
    }
    if (rest.substr(0, nvmeread::kOkWord.size()) == nvmeread::kOkWord) {
        std::string_view hex = rest;
        if (!takeWord(hex, nvmeread::kOkWord) || hex.empty() || hex.size() % (2 * unitBytes) != 0 ||
            hex.size() > 2 * unitBytes * maxUnits) {
            return false;
        }
        log.bytes.resize(hex.size() / 2);
        log.status = CommandStatus::success();
        return decodeHex(hex, log.bytes);
    }
    log.bytes.clear();
    return parseStatusLine(line, key, log.status, {});
}

// The log lines that follow identify when the reader was asked for them:
// "selftest" (1 page of 564 bytes) and "errors" (1 to 64 entries), each
// at most once, in that order.
bool parseLogLines(Parser& parser, NVMeHelperAnswer& answer) {
    std::string_view line;
    std::string_view peek = parser.rest;
    if (peek.substr(0, nvmeread::kSelfTestKey.size()) == nvmeread::kSelfTestKey) {
        NVMeHelperAnswer::Log log;
        if (!parser.line(line) || !parseVariableLogLine(line, nvmeread::kSelfTestKey,
                                                        nvmeread::kSelfTestLogBytes, 1, log)) {
            return parser.fail("malformed selftest line");
        }
        answer.selfTestLog = std::move(log);
    }
    peek = parser.rest;
    if (peek.substr(0, nvmeread::kErrorsKey.size()) == nvmeread::kErrorsKey) {
        NVMeHelperAnswer::Log log;
        if (!parser.line(line) ||
            !parseVariableLogLine(line, nvmeread::kErrorsKey, nvmeread::kErrorEntryBytes,
                                  nvmeread::kMaxErrorEntries, log)) {
            return parser.fail("malformed errors line");
        }
        answer.errorLog = std::move(log);
    }
    return true;
}

// The first line, "<magic> <version>", within the size limit.
bool parseHeader(Parser& parser, std::string_view magic, unsigned version, std::size_t maxBytes,
                 std::string_view notOurs) {
    if (parser.rest.size() > maxBytes) {
        return parser.fail("answer too large");
    }
    std::string_view line;
    if (!parser.line(line) || !takeWord(line, magic)) {
        return parser.fail(notOurs);
    }
    if (positiveNumber(line) != version) {
        return parser.fail("unsupported answer version");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Running the reader

NVMeHelperResult failed(NVMeHelperFailure failure, std::string detail) {
    NVMeHelperResult result;
    result.failure = failure;
    result.detail = std::move(detail);
    return result;
}

std::string errorName(int error) {
    const char* name = ::strerrorname_np(error);
    return name != nullptr ? std::string(name) : "errno " + std::to_string(error);
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

bool makePipe(Pipe& pipe) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return true;
}

// The part of the time limit kept for stopping and collecting a reader that
// overstays (at most a fifth of the limit).
constexpr auto kStopGrace = std::chrono::milliseconds(250);

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// How the child ended, as waitid reports it; `known` is false when it ended
// but was collected elsewhere (the parent ignores SIGCHLD, so the kernel
// reaps it at once and its exit status is lost).
struct ChildEnd {
    bool known = true;
    bool bySignal = false;
    int value = 0;  // the exit status or the signal
};

// Waits until the child has ended or the deadline has passed; collects it.
// Through the pidfd where there is one: it sleeps until the end, and it can
// never name a later process that got the same number.
std::optional<ChildEnd> collect(pid_t pid, int pidfd, Clock::time_point deadline) {
    while (true) {
        siginfo_t info{};
        const int waited =
            pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG)
                       : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
        if (waited != 0) {
            if (errno == EINTR) {
                continue;
            }
            return ChildEnd{.known = false};  // ended and collected elsewhere
        }
        if (info.si_pid != 0) {
            return ChildEnd{
                .known = true, .bySignal = info.si_code != CLD_EXITED, .value = info.si_status};
        }
        const int wait = millisecondsUntil(deadline);
        if (wait == 0) {
            return std::nullopt;
        }
        if (pidfd >= 0) {
            pollfd ended{pidfd, POLLIN, 0};
            ::poll(&ended, 1, wait);
        } else {
            ::usleep(static_cast<useconds_t>(std::min(wait, 10) * 1000));
        }
    }
}

struct Collected {
    std::string out;
    std::string err;
    bool timedOut = false;
    bool tooLarge = false;
};

// Reads both pipes until both are closed, the deadline passes or stdout grows
// past the limit. Only the start of stderr is kept.
void readOutput(int outFd, int errFd, Clock::time_point deadline, std::size_t limit,
                Collected& got) {
    constexpr std::size_t kKeptErr = 512;
    bool outOpen = true;
    bool errOpen = true;
    std::array<char, 4096> buffer{};
    while (outOpen || errOpen) {
        const int wait = millisecondsUntil(deadline);
        if (wait == 0) {
            got.timedOut = true;
            return;
        }
        std::array<pollfd, 2> fds{pollfd{outOpen ? outFd : -1, POLLIN, 0},
                                  pollfd{errOpen ? errFd : -1, POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), wait);
        if (ready < 0 && errno != EINTR) {
            got.timedOut = true;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
            if (i == 0) {
                got.out += chunk;
                if (got.out.size() > limit) {
                    got.tooLarge = true;
                    return;
                }
            } else if (got.err.size() < kKeptErr) {
                got.err += chunk.substr(0, kKeptErr - got.err.size());
            }
        }
    }
}

std::string firstLine(std::string_view text) {
    const auto end = text.find('\n');
    return std::string(text.substr(0, end));
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<NVMeHelperAnswer> parseNVMeHelperAnswer(std::string_view text, std::string* problem) {
    Parser parser{text, problem};
    if (!parseHeader(parser, nvmeread::kMagic, nvmeread::kFormatVersion, nvmeread::kMaxAnswerBytes,
                     "not an answer of korvane-nvme-read")) {
        return std::nullopt;
    }
    std::string_view line;
    NVMeHelperAnswer answer;
    // Opening is a system call: it fails with an errno, never an NVMe status.
    if (!parser.line(line) || !parseStatusLine(line, nvmeread::kOpenKey, answer.open, {}) ||
        answer.open.kind == CommandStatus::Kind::deviceStatus) {
        parser.fail("malformed open line");
        return std::nullopt;
    }
    if (answer.open.ok()) {
        if (!parser.line(line) ||
            !parseStatusLine(line, nvmeread::kSmartKey, answer.smartStatus, answer.smartLog)) {
            parser.fail("malformed smart line");
            return std::nullopt;
        }
        if (!parser.line(line) || !parseStatusLine(line, nvmeread::kIdentifyKey,
                                                   answer.identifyStatus, answer.identifyData)) {
            parser.fail("malformed identify line");
            return std::nullopt;
        }
        if (!parseLogLines(parser, answer)) {
            return std::nullopt;
        }
    }
    if (!parser.rest.empty()) {
        parser.fail("unexpected text after the answer");
        return std::nullopt;
    }
    return answer;
}

// --- ATA mode ---------------------------------------------------------------

namespace {

// "<key> ok [<hex>]" | "<key> errno N" | "<key> ata N"; without the key
// when key is empty.
bool parseAtaStatusLine(std::string_view line, std::string_view key, CommandStatus& status,
                        std::string_view& okRest) {
    if (!key.empty() && !takeWord(line, key)) {
        return false;
    }
    if (takeWord(line, nvmeread::kOkWord)) {
        status = CommandStatus::success();
        okRest = line;
        return true;
    }
    const bool systemError = takeWord(line, nvmeread::kErrnoWord);
    if (!systemError && !takeWord(line, nvmeread::kAtaWord)) {
        return false;
    }
    const auto code = positiveNumber(line);
    if (!code) {
        return false;
    }
    status = systemError ? CommandStatus::systemError(*code) : CommandStatus::deviceStatus(*code);
    return true;
}

bool parseAtaPageLine(std::string_view line, std::string_view key, CommandStatus& status,
                      ata::Page& page) {
    std::string_view rest;
    if (!parseAtaStatusLine(line, key, status, rest)) {
        return false;
    }
    return !status.ok() || decodeHex(rest, page);
}

// Decimal 0 .. 255, no sign, no leading zero.
std::optional<std::uint8_t> byteNumber(std::string_view text) {
    if (text == "0") {
        return 0;
    }
    const auto value = positiveNumber(text);
    if (!value || *value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

// "logs N" and N lines "log <aa> <page> <status> [<data>]".
bool parseAtaLogLines(Parser& parser, ata::Reading& reading) {
    std::string_view line;
    if (!parser.line(line) || !takeWord(line, nvmeread::kLogsKey)) {
        return parser.fail("malformed logs line");
    }
    const std::optional<std::uint8_t> count = byteNumber(line);
    if (!count || *count > nvmeread::kMaxLogLines) {
        return parser.fail("malformed logs line");
    }
    reading.readLogs = true;
    for (std::uint8_t i = 0; i < *count; ++i) {
        std::array<std::uint8_t, 1> address{};
        if (!parser.line(line) || !takeWord(line, nvmeread::kLogKey) || line.size() < 4 ||
            line[2] != ' ' || !decodeHex(line.substr(0, 2), address)) {
            return parser.fail("malformed log line");
        }
        const auto space = line.find(' ', 3);
        const std::string_view pageText =
            line.substr(3, space == std::string_view::npos ? std::string_view::npos : space - 3);
        const std::optional<std::uint32_t> page =
            pageText == "0" ? std::optional<std::uint32_t>(0) : positiveNumber(pageText);
        ata::LogPageRead log;
        log.address = address[0];
        if (!page || *page > 0xFFFF || space == std::string_view::npos ||
            !parseAtaPageLine(line.substr(space + 1), std::string_view(), log.status, log.data)) {
            return parser.fail("malformed log line");
        }
        log.page = static_cast<std::uint16_t>(*page);
        reading.logs.push_back(log);
    }
    return true;
}

}  // namespace

std::optional<AtaHelperAnswer> parseAtaHelperAnswer(std::string_view text, std::string* problem) {
    Parser parser{text, problem};
    if (!parseHeader(parser, nvmeread::kAtaMagic, nvmeread::kAtaFormatVersion,
                     nvmeread::kMaxAtaAnswerBytes, "not an ATA answer of korvane-nvme-read")) {
        return std::nullopt;
    }
    std::string_view line;
    AtaHelperAnswer answer;
    std::string_view rest;
    if (!parser.line(line) || !parseAtaStatusLine(line, nvmeread::kOpenKey, answer.open, rest) ||
        !rest.empty() || answer.open.kind == CommandStatus::Kind::deviceStatus) {
        parser.fail("malformed open line");
        return std::nullopt;
    }
    ata::Reading& reading = answer.reading;
    if (answer.open.ok()) {
        if (!parser.line(line) ||
            !parseAtaStatusLine(line, nvmeread::kPowerKey, reading.power, rest) ||
            (reading.power.ok() && !(reading.powerCount = byteNumber(rest)))) {
            parser.fail("malformed power line");
            return std::nullopt;
        }
        // The commands were sent exactly when the disk was awake.
        reading.ranCommands = reading.power.ok() && !ata::isStandby(*reading.powerCount);
        if (reading.ranCommands) {
            if (!parser.line(line) ||
                !parseAtaPageLine(line, nvmeread::kIdentifyKey, reading.identifyStatus,
                                  reading.identify) ||
                !parser.line(line) ||
                !parseAtaPageLine(line, nvmeread::kSmartKey, reading.smartStatus,
                                  reading.smartData) ||
                !parser.line(line) ||
                !parseAtaPageLine(line, nvmeread::kThresholdsKey, reading.thresholdsStatus,
                                  reading.thresholds)) {
                parser.fail("malformed page line");
                return std::nullopt;
            }
            std::array<std::uint8_t, 2> registers{};
            if (!parser.line(line) ||
                !parseAtaStatusLine(line, nvmeread::kReturnKey, reading.returnStatus, rest) ||
                (reading.returnStatus.ok() && !decodeHex(rest, registers))) {
                parser.fail("malformed return line");
                return std::nullopt;
            }
            if (reading.returnStatus.ok()) {
                ata::Registers returned;
                returned.lbaMid = registers[0];
                returned.lbaHigh = registers[1];
                reading.returnRegisters = returned;
            }
            if (!parser.rest.empty() && !parseAtaLogLines(parser, reading)) {
                return std::nullopt;
            }
        }
    }
    if (!parser.rest.empty()) {
        parser.fail("unexpected text after the answer");
        return std::nullopt;
    }
    return answer;
}

namespace {

// The answer of the mode the name asked for, into result.
bool parseAnswerInto(std::string_view name, std::string_view text, NVMeHelperResult& result,
                     std::string* problem) {
    if (nvmeread::isAtaDiskName(name)) {
        result.ataAnswer = parseAtaHelperAnswer(text, problem);
        return result.ataAnswer.has_value();
    }
    result.answer = parseNVMeHelperAnswer(text, problem);
    return result.answer.has_value();
}

}  // namespace

std::vector<std::string> NVMeHelperOptions::defaultLauncher() {
    // Without its internal agent pkexec never asks for a password on the
    // terminal the application was started from (korvane-report over ssh):
    // where the policy wants authentication and no desktop agent answers, the
    // read just fails.
    return {KORVANE_PKEXEC_PATH, "--disable-internal-agent", KORVANE_NVME_READ_PATH};
}

std::vector<std::string> NVMeHelperOptions::selfTestLauncher() {
    return {KORVANE_PKEXEC_PATH, "--disable-internal-agent", KORVANE_NVME_SELFTEST_PATH};
}

bool nvmeHelperInstalled(const NVMeHelperOptions& options) {
    if (options.launcher.empty() || options.launcher.front().empty() ||
        options.launcher.front().front() != '/') {
        return false;
    }
    return std::all_of(options.launcher.begin(), options.launcher.end(), [](const auto& part) {
        return part.empty() || part.front() != '/' || isExecutableFile(part);
    });
}

namespace {

// One run of the launcher with these arguments after it: what it wrote and
// how it ended (failure none), or why there is nothing to read.
struct LauncherRun {
    NVMeHelperFailure failure = NVMeHelperFailure::none;
    std::string detail;
    Collected got;
    ChildEnd end;
};

LauncherRun runLauncher(const std::vector<std::string>& tail, const NVMeHelperOptions& options) {
    if (options.stragglers != nullptr) {
        options.stragglers->collectEnded();
    }
    // The reader gets the limit less a moment in which an overstaying one is
    // stopped and collected, so the whole run keeps to the limit.
    const auto start = Clock::now();
    const auto deadline = start + options.timeLimit;
    const auto readDeadline =
        deadline - std::min<Clock::duration>(kStopGrace, options.timeLimit / 5);

    std::vector<std::string> arguments = options.launcher;
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // pkexec sanitises its own environment; the reader needs none at all.
    std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    std::array<char*, 2> environment{path.data(), nullptr};

    Pipe out;
    Pipe err;
    if (!makePipe(out) || !makePipe(err)) {
        return LauncherRun{NVMeHelperFailure::launchFailed, "pipe: " + errorName(errno), {}, {}};
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    // Descriptors the application opened without close-on-exec stay ours.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    out.write.reset();
    err.write.reset();
    if (spawned != 0) {
        return LauncherRun{
            NVMeHelperFailure::launchFailed, arguments.front() + ": " + errorName(spawned), {}, {}};
    }
    // Lets the wait below sleep until the child ends and signal exactly it;
    // -1 on old kernels, where it polls instead, or when the child has already
    // ended and been reaped (SIGCHLD ignored). (glibc 2.36's <sys/pidfd.h>
    // cannot be used from C++.)
    Descriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const bool gone = pidfd.get() < 0 && errno == ESRCH;

    Collected got;
    readOutput(out.read.get(), err.read.get(), readDeadline, options.maxAnswerBytes, got);
    std::optional<ChildEnd> status;
    if (!got.timedOut && !got.tooLarge) {
        status = collect(pid, pidfd.get(), readDeadline);
        got.timedOut = !status.has_value();
    }
    if (!status) {
        // A child run as root through pkexec cannot be signalled by us (EPERM);
        // it still ends by its own command timeouts and alarm, and closing the
        // pipes makes any further write fail. Without a pidfd the number is
        // only signalled while it can still be our child.
        if (pidfd.get() >= 0) {
            ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
        } else if (!gone) {
            ::kill(pid, SIGKILL);
        }
        out.read.reset();
        err.read.reset();
        status = collect(pid, pidfd.get(), deadline);
        if (!status && options.stragglers != nullptr) {
            options.stragglers->add(pid, pidfd.release());
        }
        if (got.tooLarge) {
            return LauncherRun{NVMeHelperFailure::answerTooLarge,
                               "more than " + std::to_string(options.maxAnswerBytes) + " bytes",
                               std::move(got),
                               {}};
        }
        return LauncherRun{NVMeHelperFailure::timedOut,
                           "no answer within " + std::to_string(options.timeLimit.count()) + " ms",
                           std::move(got),
                           {}};
    }
    return LauncherRun{NVMeHelperFailure::none, {}, std::move(got), *status};
}

}  // namespace

NVMeHelperResult readViaHelper(std::string_view controllerName, const NVMeHelperOptions& options,
                               bool logs) {
    if (!nvmeread::isControllerName(controllerName) && !nvmeread::isAtaDiskName(controllerName)) {
        return failed(NVMeHelperFailure::invalidName, "not a controller or disk name");
    }
    if (!nvmeHelperInstalled(options)) {
        return failed(NVMeHelperFailure::notInstalled, "reader or launcher not installed");
    }
    std::vector<std::string> tail;
    if (logs) {
        tail.emplace_back(nvmeread::kLogsOption);
    }
    tail.emplace_back(controllerName);
    LauncherRun run = runLauncher(tail, options);
    if (run.failure != NVMeHelperFailure::none) {
        return failed(run.failure, std::move(run.detail));
    }
    Collected& got = run.got;
    const std::optional<ChildEnd> status = run.end;
    if (!status->known) {
        // Without an exit status only a complete answer counts.
        NVMeHelperResult result;
        if (!parseAnswerInto(controllerName, got.out, result, nullptr)) {
            std::string detail = "ended, exit status unavailable (SIGCHLD ignored)";
            if (!got.err.empty()) {
                detail += ": " + firstLine(got.err);
            }
            return failed(NVMeHelperFailure::abnormalEnd, std::move(detail));
        }
        return result;
    }
    if (status->bySignal) {
        return failed(NVMeHelperFailure::abnormalEnd,
                      "ended by signal " + std::to_string(status->value));
    }
    const int exitStatus = status->value;
    if (exitStatus != 0) {
        const bool refused =
            exitStatus == 126 || exitStatus == 127 || exitStatus == nvmeread::kExitRefused;
        std::string detail = "exit status " + std::to_string(exitStatus);
        if (!got.err.empty()) {
            detail += ": " + firstLine(got.err);
        }
        return failed(refused ? NVMeHelperFailure::refused : NVMeHelperFailure::abnormalEnd,
                      std::move(detail));
    }
    std::string problem;
    NVMeHelperResult result;
    if (!parseAnswerInto(controllerName, got.out, result, &problem)) {
        return failed(NVMeHelperFailure::malformedAnswer, std::move(problem));
    }
    return result;
}

NVMeSelfTestResult selfTestViaHelper(std::string_view controllerName, std::string_view code,
                                     const NVMeHelperOptions& options) {
    if (!nvmeread::isControllerName(controllerName) || !nvmeread::selfTestCode(code)) {
        return {NVMeSelfTestOutcome::failed, "not a controller name or self-test code"};
    }
    if (!nvmeHelperInstalled(options)) {
        return {NVMeSelfTestOutcome::notInstalled, "korvane-nvme-selftest or pkexec not installed"};
    }
    LauncherRun run = runLauncher({std::string(code), std::string(controllerName)}, options);
    if (run.failure != NVMeHelperFailure::none) {
        return {NVMeSelfTestOutcome::failed, std::move(run.detail)};
    }
    const std::string message = firstLine(run.got.err);
    if (!run.end.known || run.end.bySignal) {
        return {NVMeSelfTestOutcome::failed, "korvane-nvme-selftest ended abnormally"};
    }
    // pkexec: 126 when the user dismissed the dialog, 127 when polkit said no
    // or no agent could ask (its message tells which).
    if (run.end.value == 126 || run.end.value == 127) {
        if (message.find("No authentication agent") != std::string::npos) {
            return {NVMeSelfTestOutcome::noAgent, message};
        }
        return {NVMeSelfTestOutcome::notAuthorized, message};
    }
    if (run.end.value != 0) {
        return {NVMeSelfTestOutcome::failed,
                "exit status " + std::to_string(run.end.value) +
                    (message.empty() ? std::string() : ": " + message)};
    }
    Parser parser{run.got.out, nullptr};
    std::string_view line;
    CommandStatus open;
    CommandStatus command;
    const bool parsed =
        parseHeader(parser, nvmeread::kSelfTestMagic, nvmeread::kSelfTestFormatVersion,
                    nvmeread::kMaxSelfTestAnswerBytes, "") &&
        parser.line(line) && parseStatusLine(line, nvmeread::kOpenKey, open, {}) &&
        (!open.ok() ||
         (parser.line(line) && parseStatusLine(line, nvmeread::kSelfTestKey, command, {}))) &&
        parser.rest.empty();
    if (!parsed) {
        return {NVMeSelfTestOutcome::failed, "not an answer of korvane-nvme-selftest"};
    }
    const CommandStatus failedStep = open.ok() ? command : open;
    if (failedStep.ok()) {
        return {NVMeSelfTestOutcome::done, {}};
    }
    if (failedStep.kind == CommandStatus::Kind::systemError) {
        return {NVMeSelfTestOutcome::failed,
                "open: " + errorName(static_cast<int>(failedStep.code))};
    }
    char status[16];
    std::snprintf(status, sizeof status, "0x%04X", failedStep.code & 0xFFFFu);
    return {NVMeSelfTestOutcome::failed, std::string("Device Self-test: NVMe status ") + status};
}

NVMeHelperStragglers::~NVMeHelperStragglers() {
    // Whatever has ended by now is collected; the rest can no longer be.
    collectEnded();
    for (const Child& child : children_) {
        if (child.pidfd >= 0) {
            ::close(child.pidfd);
        }
    }
}

void NVMeHelperStragglers::add(pid_t pid, int pidfd) {
    const std::lock_guard lock(mutex_);
    children_.push_back(Child{pid, pidfd});
}

std::size_t NVMeHelperStragglers::collectEnded() {
    const std::lock_guard lock(mutex_);
    std::erase_if(children_, [](const Child& child) {
        siginfo_t info{};
        const int waited =
            child.pidfd >= 0
                ? ::waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &info, WEXITED | WNOHANG)
                : ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG);
        // Ended (collected now, or by the kernel when SIGCHLD is ignored).
        const bool ended = waited != 0 ? errno != EINTR : info.si_pid != 0;
        if (ended && child.pidfd >= 0) {
            ::close(child.pidfd);
        }
        return ended;
    });
    return children_.size();
}

NVMeHelperReads::NVMeHelperReads(NVMeHelperOptions options)
    : options_(std::move(options)), available_(nvmeHelperInstalled(options_)) {}

const NVMeHelperResult& NVMeHelperReads::read(std::string_view controllerName, bool logs) {
    if (const auto found = results_.find(controllerName); found != results_.end()) {
        return found->second;
    }
    NVMeHelperResult result = available_
                                  ? readViaHelper(controllerName, options_, logs)
                                  : failed(NVMeHelperFailure::notInstalled, "reader not installed");
    return results_.emplace(std::string(controllerName), std::move(result)).first->second;
}

}  // namespace korvane
