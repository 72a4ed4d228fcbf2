// The client: the answer parser, and starting the reader with its limits.
// Fake readers are small shell scripts started in place of pkexec.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/nvme_helper_client.h"
#include "tests/nvme-helper/temp_tree.h"

namespace korvane {
namespace {

using nvmeread::CommandStatus;
using std::chrono::milliseconds;

// Checks the NVMe client in two halves: the answer parser on texts made here, then whole runs in
// which small scripts take the launcher's place. The answer built here feeds both: parser tests
// cut, extend and alter it, and launch tests let a script print it from a file. A run goes from
// the options through readViaHelper() or selfTestViaHelper() to a result with an answer or
// outcome, and a detail for failures. After each launch test TearDown() demands that no child
// process is left, so a run has to collect the reader it started.
std::string validAnswer() {
    std::array<std::uint8_t, nvmeread::kSmartLogBytes> smart{};
    std::array<std::uint8_t, nvmeread::kIdentifyBytes> identify{};
    // Neighbouring bytes differ, so a shift by one shows. The value wraps at 256: byte 511 holds
    // 255.
    for (std::size_t i = 0; i < smart.size(); ++i) {
        smart[i] = static_cast<std::uint8_t>(i);
    }
    // Runs downwards, against the SMART log, so that mixed-up blocks show: byte 0 holds 255 and
    // byte 4095 holds 255 - 4095 % 256 = 0.
    for (std::size_t i = 0; i < identify.size(); ++i) {
        identify[i] = static_cast<std::uint8_t>(255 - i % 256);
    }
    return nvmeread::formatAnswer(CommandStatus::success(), smart, CommandStatus::success(),
                                  identify);
}

TEST(NVMeHelperParser, AnswersOfTheFormatRoundTrip) {
    const auto full = parseNVMeHelperAnswer(validAnswer());
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->open.ok());
    EXPECT_TRUE(full->smartStatus.ok());
    EXPECT_EQ(full->smartLog[1], 1);
    EXPECT_EQ(full->smartLog[511], 255);
    EXPECT_EQ(full->identifyData[0], 255);
    EXPECT_EQ(full->identifyData[4095], 0);

    // An answer whose open failed consists of the version and open lines alone; the error number
    // comes through unchanged.
    const auto closed = parseNVMeHelperAnswer(nvmeread::formatOpenFailure(EACCES));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->open, CommandStatus::systemError(EACCES));
    EXPECT_EQ(platformStatusCode(closed->open), static_cast<std::uint32_t>(EACCES));

    const std::array<std::uint8_t, 512> smart{};
    const std::array<std::uint8_t, 4096> identify{};
    // 4294967295 is the largest 32-bit number and must survive the trip; one more is refused
    // further down. The data passed along with a failed status must stay out of the text, as the
    // parser refuses a failure line with data.
    const auto commandsFailed = parseNVMeHelperAnswer(
        nvmeread::formatAnswer(CommandStatus::deviceStatus(0x4002), smart,
                               CommandStatus::systemError(4294967295u), identify));
    ASSERT_TRUE(commandsFailed);
    EXPECT_EQ(commandsFailed->smartStatus, CommandStatus::deviceStatus(0x4002));
    EXPECT_EQ(platformStatusCode(commandsFailed->smartStatus), 0x4002u);
    EXPECT_EQ(commandsFailed->identifyStatus, CommandStatus::systemError(4294967295u));
}

TEST(NVMeHelperParser, EveryTruncationOfAnAnswerIsRefused) {
    const std::string answer = validAnswer();
    // Stops one short of the full length, so the last cut lacks only the final line end and must
    // be refused as well.
    for (std::size_t length = 0; length < answer.size(); ++length) {
        ASSERT_FALSE(parseNVMeHelperAnswer(std::string_view(answer).substr(0, length)))
            << "length " << length;
    }
    // The short form is the delicate one: cut after the 1 of 13, it still reads like a complete
    // line with another error number, and only the missing line end gives it away.
    const std::string closed = nvmeread::formatOpenFailure(13);
    for (std::size_t length = 0; length < closed.size(); ++length) {
        ASSERT_FALSE(parseNVMeHelperAnswer(std::string_view(closed).substr(0, length)));
    }
}

TEST(NVMeHelperParser, GarbageOversizedAndOtherVersionsAreRefused) {
    const std::string answer = validAnswer();
    const std::string head = "korvane-nvme-read 2\nopen ok\n";
    // Two digits per byte: 1024 digits are the 512 bytes of the SMART log, and 8192 below are the
    // 4096 bytes of the identify data.
    const std::string smartOk = "smart ok " + std::string(1024, '0') + "\n";
    const std::string identifyOk = "identify ok " + std::string(8192, '0') + "\n";
    // The pieces make a valid answer as they stand, so a refusal of a case built from them is due
    // to its change.
    ASSERT_TRUE(parseNVMeHelperAnswer(head + smartOk + identifyOk));
    struct Case {
        const char* what;
        std::string text;
    };
    // Texts with a zero byte inside are built with an explicit length or count, as a plain literal
    // would end at the zero. The literal after \x7f is split because the E of ELF would otherwise
    // count as another hex digit.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"binary", std::string("\x7f"
                               "ELF\x02\x01\x01\0\0\0",
                               10)},
        {"pkexec message", "Error executing command as another user: Not authorized\n"},
        {"version 1", "korvane-nvme-read 1\nopen errno 13\n"},
        {"version 0", "korvane-nvme-read 0\nopen errno 13\n"},
        {"version 01", "korvane-nvme-read 01\nopen errno 13\n"},
        {"no version", "korvane-nvme-read\nopen errno 13\n"},
        {"other program", "korvane-nvme-reader 1\nopen errno 13\n"},
        {"trailing text", answer + "x"},
        {"answer twice", answer + answer},
        {"oversized", answer + std::string(nvmeread::kMaxAnswerBytes, '\n')},
        {"after open failure", "korvane-nvme-read 2\nopen errno 13\n" + smartOk},
        {"errno 0", "korvane-nvme-read 2\nopen errno 0\n"},
        {"leading zero", "korvane-nvme-read 2\nopen errno 013\n"},
        {"negative", "korvane-nvme-read 2\nopen errno -1\n"},
        {"beyond 32 bits", "korvane-nvme-read 2\nopen errno 4294967296\n"},
        {"errno without number", "korvane-nvme-read 2\nopen errno\n"},
        {"unknown status", "korvane-nvme-read 2\nopen maybe 3\n"},
        {"open with NVMe status", "korvane-nvme-read 2\nopen nvme 3\n"},
        {"open with data", "korvane-nvme-read 2\nopen ok 00\n" + smartOk + identifyOk},
        {"CRLF", "korvane-nvme-read 2\r\nopen errno 13\r\n"},
        {"double space", "korvane-nvme-read 2\nopen  errno 13\n"},
        // Found by the fuzz target: a trailing space after "ok" was taken.
        {"trailing space", "korvane-nvme-read 2\nopen ok \nsmart errno 13\nidentify errno 13\n"},
        {"trailing space after code", "korvane-nvme-read 2\nopen errno 13 \n"},
        {"trailing space after version", "korvane-nvme-read 2 \nopen errno 13\n"},
        {"lines swapped", head + "identify ok " + std::string(8192, '0') + "\n" + smartOk},
        {"short smart data", head + "smart ok " + std::string(1022, '0') + "\n" + identifyOk},
        {"long smart data", head + "smart ok " + std::string(1026, '0') + "\n" + identifyOk},
        {"odd smart data", head + "smart ok " + std::string(1023, '0') + "\n" + identifyOk},
        {"upper-case hex", head + "smart ok " + std::string(1024, 'A') + "\n" + identifyOk},
        {"non-hex digit", head + "smart ok g" + std::string(1023, '0') + "\n" + identifyOk},
        {"ok without data", head + "smart ok\n" + identifyOk},
        {"failure with data", head + "smart errno 5 00\n" + identifyOk},
        {"identify missing", head + smartOk},
        {"NUL inside",
         head + "smart ok " + std::string(1023, '0') + std::string(1, '\0') + "\n" + identifyOk},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(parseNVMeHelperAnswer(c.text, &problem)) << c.what;
        // A refusal must also give its reason, for each of these texts.
        EXPECT_NE(problem, "") << c.what;
    }
}

// ---------------------------------------------------------------------------

class NVMeHelperLaunch : public ::testing::Test {
  protected:
    // Each call writes a new script, reader-0, reader-1 and so on, so several fakes can exist side
    // by side in one test. The client adds its own arguments after the launcher's, and the script
    // sees them as $1 and $2.
    NVMeHelperOptions fake(const std::string& body, milliseconds limit = milliseconds(5000)) {
        NVMeHelperOptions options;
        options.launcher = {tree.writeScript("reader-" + std::to_string(scripts++), body)};
        options.timeLimit = limit;
        return options;
    }
    // A shell command that prints the answer file's contents.
    std::string printsAnswer(const std::string& answer) {
        // Uses the counter without raising it. In fake(printsAnswer(x)) the file is written first,
        // so answer-3 goes with reader-3. Two calls without a fake() in between would write the
        // same file, and the second text would replace the first.
        tree.writeFile("answer-" + std::to_string(scripts), answer);
        return "cat '" + tree.path("answer-" + std::to_string(scripts)) + "'";
    }
    void TearDown() override {
        // Whatever happened, no child of ours is left behind, not even a zombie.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        // waitpid() gives 0 for a child still running and a process id for a zombie; -1 with
        // ECHILD is the one result that means there is no child at all.
        EXPECT_EQ(errno, ECHILD);
    }

    testing::TempTree tree;
    int scripts = 0;
};

TEST_F(NVMeHelperLaunch, AReaderThatAnswersGivesItsAnswer) {
    const std::string answer = validAnswer();
    const auto result = readViaHelper("nvme3", fake(printsAnswer(answer)));
    ASSERT_TRUE(result.ok()) << result.detail;
    // The text has more than 9000 characters and may reach the client in several pieces; comparing
    // the whole parsed answer shows any loss between them.
    EXPECT_EQ(*result.answer, *parseNVMeHelperAnswer(answer));
}

TEST_F(NVMeHelperLaunch, TheReaderGetsTheNameNullInputAMinimalEnvironmentAndNoOtherDescriptor) {
    // A descriptor of ours without close-on-exec must not reach the reader.
    const int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 57);
    // F_DUPFD takes the lowest free number from 57 up and leaves close-on-exec off. A number this
    // high is unlikely to be one the shell opens for itself, so finding it in the listing would
    // point to ours.
    ASSERT_GE(leaked, 57);
    const std::string report = tree.path("seen");
    // $$ is the shell's own process id, so the report describes the reader and not the readlink,
    // tr or ls it starts. The environment is separated by zero bytes, which tr turns into lines.
    // The script then prints a valid answer, so that the run itself succeeds.
    const auto result = readViaHelper(
        "nvme12", fake("{ echo \"arg=$*\"; echo \"stdin=$(readlink /proc/$$/fd/0)\";"
                       " tr '\\0' '\\n' < /proc/$$/environ; ls /proc/$$/fd; } > '" +
                       report + "'\n" + printsAnswer(nvmeread::formatOpenFailure(2))));
    ::close(leaked);
    ASSERT_TRUE(result.ok()) << result.detail;
    std::ifstream in(report);
    std::stringstream seen;
    seen << in.rdbuf();
    const std::string text = seen.str();
    EXPECT_NE(text.find("arg=nvme12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("stdin=/dev/null\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos) << text;
    // A variable of the test's own environment must not be handed on.
    EXPECT_EQ(text.find("HOME="), std::string::npos) << text;
    // The line ends on both sides make the number match as a whole line and not as part of a
    // longer one.
    EXPECT_EQ(text.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << text;
}

TEST_F(NVMeHelperLaunch, StartingASelfTestEndsInOneClearOutcome) {
    // Asks for the short test on nvme0 each time, so that the cases differ only in what the script
    // does.
    const auto run = [&](const std::string& body, milliseconds limit = milliseconds(5000)) {
        return selfTestViaHelper("nvme0", "short", fake(body, limit));
    };
    const std::string ok = "korvane-nvme-selftest 1\nopen ok\nselftest ok\n";
    tree.writeFile("selftest-ok", ok);
    // The script checks the order of its arguments, kind before controller, and exits with 9 if
    // they come differently, which would not count as done.
    EXPECT_EQ(run("[ \"$1 $2\" = 'short nvme0' ] || exit 9; cat '" + tree.path("selftest-ok") + "'")
                  .outcome,
              NVMeSelfTestOutcome::done);
    tree.writeFile("selftest-busy", "korvane-nvme-selftest 1\nopen ok\nselftest nvme 285\n");
    const NVMeSelfTestResult busy = run("cat '" + tree.path("selftest-busy") + "'");
    EXPECT_EQ(busy.outcome, NVMeSelfTestOutcome::failed);
    // 285 is 0x011D: the answer carries the status in decimal, the detail shows it as four hex
    // digits.
    EXPECT_EQ(busy.detail, "Device Self-test: NVMe status 0x011D");
    // The first two cases both exit with 127, so the exit status alone cannot tell a missing agent
    // from a refusal; the message has to decide.
    const struct {
        const char* what;
        std::string body;
        NVMeSelfTestOutcome outcome;
    } cases[] = {
        {"no agent",
         "echo 'Error executing command as another user: No authentication agent found.' >&2; "
         "exit 127",
         NVMeSelfTestOutcome::noAgent},
        {"not authorised",
         "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         NVMeSelfTestOutcome::notAuthorized},
        {"dismissed",
         "echo 'Error executing command as another user: Request dismissed' >&2; "
         "exit 126",
         NVMeSelfTestOutcome::notAuthorized},
        {"refused name", "echo 'not a controller' >&2; exit 2", NVMeSelfTestOutcome::failed},
        {"nonsense", "echo hello", NVMeSelfTestOutcome::failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.body).outcome, c.outcome) << c.what;
    }
    // Nobody answers the dialog: the limit ends it, with a result.
    const NVMeSelfTestResult slow = run("sleep 5", milliseconds(300));
    EXPECT_EQ(slow.outcome, NVMeSelfTestOutcome::failed);
    // The detail must name the time limit, as the outcome is the same as for other failures.
    EXPECT_NE(slow.detail.find("no answer within"), std::string::npos) << slow.detail;
    NVMeHelperOptions missing;
    missing.launcher = {tree.path("no-such-program")};
    EXPECT_EQ(selfTestViaHelper("nvme0", "abort", missing).outcome,
              NVMeSelfTestOutcome::notInstalled);
    // nvme0n1 is the name of a namespace, not of a controller. An exit status of 0 alone would not
    // make it a success either, as nothing was printed.
    EXPECT_EQ(selfTestViaHelper("nvme0n1", "short", fake("exit 0")).outcome,
              NVMeSelfTestOutcome::failed);
}

TEST_F(NVMeHelperLaunch, MissingRefusedAndFailingReadersAreFailures) {
    struct Case {
        const char* what;
        NVMeHelperOptions options;
        NVMeHelperFailure expected;
    };
    NVMeHelperOptions missing;
    missing.launcher = {tree.path("no-such-reader")};
    NVMeHelperOptions relative;
    // A launcher without a full path counts as not installed, even where pkexec could be found
    // through PATH.
    relative.launcher = {"pkexec", "korvane-nvme-read"};
    NVMeHelperOptions pkexecWithoutReader;
    // The launcher exists but the reader it should start does not. This has to be noticed too, or
    // sh would start, fail by itself and be reported as another kind of failure.
    pkexecWithoutReader.launcher = {"/bin/sh", tree.path("no-such-reader")};
    NVMeHelperOptions empty;
    empty.launcher = {};
    const std::string answer = validAnswer();
    std::vector<Case> cases;
    cases.push_back({"missing", missing, NVMeHelperFailure::notInstalled});
    cases.push_back({"relative launcher", relative, NVMeHelperFailure::notInstalled});
    cases.push_back({"reader missing", pkexecWithoutReader, NVMeHelperFailure::notInstalled});
    cases.push_back({"no launcher", empty, NVMeHelperFailure::notInstalled});
    cases.push_back({"not authorised",
                     fake("echo 'Error executing command as another user: Not authorized' >&2; "
                          "exit 126"),
                     NVMeHelperFailure::refused});
    cases.push_back({"pkexec: no such program", fake("exit 127"), NVMeHelperFailure::refused});
    cases.push_back(
        {"reader refused", fake("echo refused >&2; exit 2"), NVMeHelperFailure::refused});
    // A complete answer does not count when the reader ends with 1. That is an abnormal end, while
    // 2, 126 and 127 in the cases around it are refusals.
    cases.push_back({"answer, then exit 1", fake(printsAnswer(answer) + "; exit 1"),
                     NVMeHelperFailure::abnormalEnd});
    cases.push_back({"killed", fake("kill -9 $$"), NVMeHelperFailure::abnormalEnd});
    cases.push_back({"nonsense", fake("echo hello"), NVMeHelperFailure::malformedAnswer});
    cases.push_back({"nothing", fake("true"), NVMeHelperFailure::malformedAnswer});
    // The first 3000 characters hold the whole SMART line and end among the identify digits.
    cases.push_back({"half an answer", fake(printsAnswer(answer.substr(0, 3000))),
                     NVMeHelperFailure::malformedAnswer});
    // This output never ends, so the client has to stop at its size limit instead of reading on.
    // With exec, cat takes the shell's place and is the very process the client started.
    cases.push_back(
        {"endless output", fake("exec cat /dev/zero"), NVMeHelperFailure::answerTooLarge});
    // Too much text is a failure of its own, although it starts with a valid answer and the reader
    // ends normally.
    cases.push_back({"answer and more", fake(printsAnswer(answer + answer + answer + answer)),
                     NVMeHelperFailure::answerTooLarge});
    for (const auto& c : cases) {
        const auto result = readViaHelper("nvme0", c.options);
        EXPECT_EQ(result.failure, c.expected) << c.what << ": " << result.detail;
        // No failure may come with an answer, not even where a valid one was printed first.
        EXPECT_FALSE(result.answer) << c.what;
    }
    const auto refused = readViaHelper("nvme0", fake("echo 'no such node' >&2; exit 2"));
    // What the reader writes to its error output reaches the detail.
    EXPECT_NE(refused.detail.find("no such node"), std::string::npos) << refused.detail;
}

TEST_F(NVMeHelperLaunch, ASlowReaderIsStoppedAtTheTimeLimit) {
    // Each of these outlasts the limit in another way. With exec, sleep itself is the process to
    // be stopped; the last one ignores SIGTERM, so it takes a signal that cannot be ignored to end
    // it.
    const std::vector<std::string> bodies = {
        "exec sleep 30",
        // Closing its output does not make it finished.
        "exec >&- 2>&-; exec sleep 30",
        // A full answer counts only once the reader has ended.
        printsAnswer(validAnswer()) + "; exec sleep 30",
        "trap '' TERM; while :; do sleep 1; done",
    };
    for (const auto& body : bodies) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = readViaHelper("nvme0", fake(body, milliseconds(300)));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.failure, NVMeHelperFailure::timedOut) << body << ": " << result.detail;
        // Far below the 30 seconds of the sleeps, so the run was ended by the limit and not by the
        // reader finishing, with room above the 300 ms for a busy machine.
        EXPECT_LT(took, std::chrono::seconds(2)) << body;
    }
}

// A reader this process may not signal, as one run as root through pkexec:
// here a set-user-ID copy of setpriv that becomes root entirely, started by a
// process that has become nobody. The run still ends within its limit, no
// thread is left waiting for the reader, and a later look collects it once
// it has ended by itself.
TEST_F(NVMeHelperLaunch, AReaderThatCannotBeSignalledKeepsTheLimitAndLeavesNoThread) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a reader that this test may not signal";
    }
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("korvane-unsignalled-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    struct statvfs mount {};
    ASSERT_EQ(::statvfs(folder.c_str(), &mount), 0);
    // On such a mount the set-user-ID bit has no effect: the copy would stay nobody, could be
    // signalled after all, and the test would show nothing.
    if ((mount.f_flag & ST_NOSUID) != 0) {
        fs::remove_all(folder);
        GTEST_SKIP() << folder << " is mounted nosuid";
    }
    const fs::path setpriv = folder / "setpriv";
    fs::copy_file("/usr/bin/setpriv", setpriv);
    // nobody has to be able to enter the folder and run the copy, whatever the umask was.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // The copy belongs to root, as the test runs as root, so this bit makes it start with root's
    // rights.
    ASSERT_EQ(::chmod(setpriv.c_str(), 04755), 0);

    // The change of user cannot be taken back, so it happens in a child. The child reports through
    // its exit status and leaves with _exit(), which keeps it from running the rest of the test
    // program a second time.
    const pid_t tester = ::fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        // Everything below runs as nobody; the exit status says what failed.
        const gid_t none = 65534;
        // The groups go first, as a process that has given up root may no longer change them.
        // Setting the real, effective and saved ids together leaves no way back to root.
        if (::setgroups(1, &none) != 0 || ::setresgid(none, none, none) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(10);
        }
        NVMeHelperOptions options;
        // Setting the real id to 0 as well puts the reader out of reach: a signal from nobody
        // needs a matching real or saved id. The last "sh" becomes $0, so the controller name the
        // client adds becomes $1 and does no harm.
        options.launcher = {setpriv.string(), "--reuid=0", "--regid=0", "--clear-groups",
                            "/bin/sh",        "-c",        "sleep 1.6", "sh"};
        // Much shorter than the reader's 1.6 seconds, so the reader is sure to outlive the call.
        options.timeLimit = milliseconds(300);
        const auto start = std::chrono::steady_clock::now();
        const auto result = readViaHelper("nvme0", options);
        const auto took = std::chrono::steady_clock::now() - start;
        if (result.failure != NVMeHelperFailure::timedOut) {
            ::_exit(11);
        }
        // The documented bound, with room for a busy machine (it was a
        // second more).
        if (took >= milliseconds(800)) {
            ::_exit(12);
        }
        std::size_t threads = 0;
        for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
            ++threads;
        }
        // One is this thread itself; a thread left waiting for the reader would make it two.
        if (threads != 1) {
            ::_exit(13);
        }
        // The value is the number of readers still kept: 1 while the sleep goes on, 0 once it has
        // ended and been collected.
        if (options.stragglers->collectEnded() != 1) {
            ::_exit(14);  // still running: it is kept
        }
        // The reader was started before the 300 ms limit began to count against it, so 2 seconds
        // more take it well past its 1.6.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        if (options.stragglers->collectEnded() != 0) {
            ::_exit(15);
        }
        ::_exit(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD ? 0 : 16);
    }
    int status = 0;
    // Also collects the child, which TearDown() would otherwise find.
    ASSERT_EQ(::waitpid(tester, &status, 0), tester);
    fs::remove_all(folder);
    // A child ended by a signal has no exit status, so this comes before the number is looked at.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10 cannot become nobody, 11 not a time-out, 12 over the limit, 13 a thread left, "
           "14 not kept, 15 not collected, 16 a child left";
}

// A parent that ignores SIGCHLD has its children reaped by the kernel, exit
// status and all: a complete answer still counts, a reader that ends without
// one is a failure, and neither is taken for a reader that is still running.
TEST_F(NVMeHelperLaunch, WithSIGCHLDIgnoredTheReaderIsStillSeenToEnd) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // The old handling is restored before the first check of a result, so that a failed assertion
    // cannot leave SIGCHLD ignored for later tests.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const std::string answer = validAnswer();
    const auto answered = readViaHelper("nvme0", fake(printsAnswer(answer)));
    const auto refused = readViaHelper("nvme0", fake("echo 'Not authorized' >&2; exit 126"));
    const auto killed = readViaHelper("nvme0", fake("kill -9 $$"));
    ::sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_TRUE(answered.ok()) << answered.detail;
    EXPECT_EQ(*answered.answer, *parseNVMeHelperAnswer(answer));
    // The kernel has discarded the exit status, so a refusal and a kill cannot be told apart here.
    // What is demanded is a failure that is not a time-out.
    for (const auto* result : {&refused, &killed}) {
        EXPECT_FALSE(result->ok());
        EXPECT_NE(result->failure, NVMeHelperFailure::timedOut) << result->detail;
    }
    EXPECT_NE(refused.detail.find("Not authorized"), std::string::npos) << refused.detail;
}

TEST_F(NVMeHelperLaunch, BadNamesNeverReachTheReader) {
    const std::string marker = tree.path("started");
    // The script would create the marker file if it were ever started.
    const auto options = fake("touch '" + marker + "'");
    // In turn: shell syntax, a path, a missing number, two names in one argument, and a word the
    // launcher could take for an option.
    for (const std::string name : {"nvme0;reboot", "../nvme0", "nvme", "nvme0 nvme1", "-h"}) {
        EXPECT_EQ(readViaHelper(name, options).failure, NVMeHelperFailure::invalidName) << name;
    }
    // The file must not exist after all five tries, so the names were refused before any process
    // was started.
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST_F(NVMeHelperLaunch, EachControllerIsAskedOncePerProbe) {
    const std::string log = tree.path("calls");
    // Each start of the script adds one line to the log, so the log shows how often and in which
    // order readers were really run.
    NVMeHelperReads reads(
        fake("echo \"$1\" >> '" + log + "'\n" + printsAnswer(nvmeread::formatOpenFailure(19))));
    ASSERT_TRUE(reads.available());
    for (int i = 0; i < 3; ++i) {
        // A controller that could not be opened is still an answer, so the result is ok and the
        // later rounds can be served from it.
        EXPECT_TRUE(reads.read("nvme0").ok());
        EXPECT_TRUE(reads.read("nvme1").ok());
    }
    std::ifstream in(log);
    std::stringstream calls;
    calls << in.rdbuf();
    // Six reads but two starts: the second and third rounds must come from what was kept for each
    // name.
    EXPECT_EQ(calls.str(), "nvme0\nnvme1\n");

    NVMeHelperOptions missing;
    missing.launcher = {tree.path("none")};
    NVMeHelperReads none(missing);
    EXPECT_FALSE(none.available());
    // Reading without an installed reader is allowed and gives the same failure as a direct call.
    EXPECT_EQ(none.read("nvme0").failure, NVMeHelperFailure::notInstalled);
}

// The real program, started directly (as pkexec would, minus the rights):
// a controller that does not exist is part of its answer.
TEST_F(NVMeHelperLaunch, TheBuiltReaderAnswersThroughTheClient) {
    NVMeHelperOptions options;
    options.launcher = {KORVANE_NVME_READ_BUILT};
    // The name is well formed, with the largest 32-bit number, but no such controller is to be
    // expected. The run counts as ok because the failure to open is inside a valid answer.
    const auto result = readViaHelper("nvme4294967295", options);
    ASSERT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(result.answer->open, CommandStatus::systemError(ENOENT));

    // Arguments the client would never send are refused by the program itself.
    options.launcher = {KORVANE_NVME_READ_BUILT, "nvme0"};
    const auto twoNames = readViaHelper("nvme1", options);
    // The program's own refusal arrives as a refused run, with its message in the detail.
    EXPECT_EQ(twoNames.failure, NVMeHelperFailure::refused);
    EXPECT_NE(twoNames.detail.find("exactly one controller name"), std::string::npos)
        << twoNames.detail;
}

}  // namespace
}  // namespace korvane
