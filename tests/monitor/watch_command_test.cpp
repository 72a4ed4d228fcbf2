// korvane-report --watch as a process: the first output is the one a single
// run prints, a recorded machine never changes so nothing follows, and SIGINT
// or SIGTERM end it with status 0.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A pid of -1 means that nothing was started. Otherwise the caller owns both members: it closes
// the read end and collects the process with waitStatus.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Starts the command with its standard output on a pipe, preferences from an
// empty folder (so the defaults apply) and standard error discarded.
Child spawnReport(const std::vector<std::string>& arguments, const fs::path& config) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions are carried out in the child. It gives up the read end so that this process is
    // the sole reader, and a write after the reader has gone fails instead of filling the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> args{KORVANE_REPORT_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only after the vector is complete: growing it would move the strings and
    // could leave earlier pointers dangling. posix_spawn needs the null pointer at the end.
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // This is the child's whole environment, so the locale and other variables of the test run do
    // not reach the report.
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + config.string(), "HOME=" + config.string(),
                                 "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    Child child;
    // posix_spawn returns the error number, and the pid it leaves behind on failure is
    // unspecified, hence the reset.
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        child.pid = -1;
    }
    // This process gives up its own write end as well. While it stayed open, the pipe would not
    // report its end after the child exits, and a read to the end would last until the poll timed
    // out.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

// Reads until `size` bytes arrived, the pipe closed or 10 s passed (a guard
// against a hang, not a measurement).
std::string readSome(int fd, std::size_t size) {
    std::string data;
    char buffer[4096];
    // The limit applies to each wait for data, not to the whole call. The result can exceed the
    // requested size, since one read takes up to 4096 bytes; SIZE_MAX in effect means reading to
    // the end.
    while (data.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) {
            break;
        }
        const auto got = ::read(fd, buffer, sizeof buffer);
        // A closed pipe also wakes poll, and the read then returns 0, which ends the loop.
        if (got <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

int waitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // Death by a signal is reported the way shells do it, 130 for SIGINT and 143 for SIGTERM, so
    // it cannot be taken for a clean exit with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The report without its "Generated:" lines, which hold the time of printing.
std::string withoutTimes(const std::string& text) {
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // The line keeps its line end, and a last line without one runs to the end of the text, so
        // the kept lines join up unchanged: "a\nGenerated: x\nb" becomes "a\nb".
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.rfind("Generated:", 0) != 0) {
            result += line;
        }
        start = end;
    }
    return result;
}

class WatchCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        config = fs::temp_directory_path() / ("korvane-watch-" + std::to_string(::getpid()));
        fs::create_directories(config);
        machine =
            fs::path(KORVANE_SOURCE_ROOT) / "tests/fixtures/laptop-internal-nvme-apfs.machine.json";
        ASSERT_TRUE(fs::exists(machine)) << machine;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(config, ignored);
    }
    std::vector<std::string> arguments(bool watch) const {
        std::vector<std::string> args{"--machine", machine.string(), "--language", "en"};
        if (watch) {
            args.push_back("--watch");
        }
        return args;
    }

    fs::path config;
    fs::path machine;
};

TEST_F(WatchCommand, PrintsTheSingleRunOutputThenEndsCleanlyOnEitherSignal) {
    Child once = spawnReport(arguments(false), config);
    ASSERT_GT(once.pid, 0);
    // Read before waiting for the exit: a child whose output filled the pipe would block on
    // writing and never end.
    const std::string expected = readSome(once.out, SIZE_MAX);
    ::close(once.out);
    ASSERT_EQ(waitStatus(once.pid), 0);
    ASSERT_FALSE(expected.empty());

    for (const int signal : {SIGINT, SIGTERM}) {
        Child watch = spawnReport(arguments(true), config);
        ASSERT_GT(watch.pid, 0);
        // The watching process keeps its pipe open, so there is no end to read up to; the length
        // of the single run says how much to expect.
        const std::string first = readSome(watch.out, expected.size());
        EXPECT_EQ(withoutTimes(first), withoutTimes(expected)) << "signal " << signal;
        ASSERT_EQ(::kill(watch.pid, signal), 0);
        // Reading to the end also waits for the process to close its output, so anything printed
        // between the first report and the exit would show up here.
        EXPECT_EQ(readSome(watch.out, SIZE_MAX), "") << "nothing changed, nothing more printed";
        ::close(watch.out);
        EXPECT_EQ(waitStatus(watch.pid), 0) << "signal " << signal;
    }
}

TEST_F(WatchCommand, RefusedMachineFileEndsAtOnceWithStatusTwo) {
    const fs::path broken = config / "broken.machine.json";
    {
        FILE* file = std::fopen(broken.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("{ not json", file);
        // Closing writes out the buffered text before the child is started to read it.
        std::fclose(file);
    }
    Child watch = spawnReport({"--machine", broken.string(), "--watch"}, config);
    ASSERT_GT(watch.pid, 0);
    EXPECT_EQ(readSome(watch.out, SIZE_MAX), "");
    ::close(watch.out);
    EXPECT_EQ(waitStatus(watch.pid), 2);
}

}  // namespace
}  // namespace korvane
