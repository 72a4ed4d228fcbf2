/*
 * Spawns a program with posix_spawn and gathers how it ended and what it printed. Both entry
 * points build argv and envp as arrays of pointers into string vectors, start the child with
 * standard input from /dev/null, and pass its pid to collect, which fills in the exit status or
 * signal. Captured output goes through temporary files, so the child cannot stall on a full pipe
 * while the parent is waiting. The files are read back and removed after collect returns, when the
 * child has finished writing.
 */
#include "tests/report/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/report/golden.h"

namespace korvane::testing {

namespace {

// mkstemp replaces the six X's in place and creates the file. Its descriptor is closed because
// callers need just the name, and they remove the file themselves. The file has to exist
// beforehand: the spawn actions open it without O_CREAT.
std::string temporaryFile(const char* stem) {
    std::string path = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) {
        ::close(fd);
    }
    return path;
}

// Waits for the child, killing it once timeLimit (when not zero) has passed.
void collect(pid_t pid, std::chrono::milliseconds timeLimit, ToolRun& run) {
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    int status = 0;
    for (;;) {
        // With no limit this blocks until the child ends, so the deadline is not consulted. With a
        // limit, WNOHANG makes it return 0 while the child runs, which leads to the deadline check
        // and a 10 ms sleep.
        const pid_t done = ::waitpid(pid, &status, timeLimit.count() > 0 ? WNOHANG : 0);
        if (done == pid) {
            break;
        }
        // Nothing was reaped, so status means nothing and run keeps exitStatus -1 and signal 0.
        if (done < 0) {
            return;
        }
        // SIGKILL cannot be caught, so the blocking waitpid that follows ends soon. It also reaps
        // the child and fetches the status decoded below.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.err += "killed after the time limit\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    // One of the two fields is set: exit code 3 gives exitStatus 3 and signal 0, while a killed
    // child gives exitStatus -1 and signal SIGKILL.
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
}

// The result borrows the strings' own buffers, so the vector must stay alive and unchanged until
// the spawn. The closing nullptr is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& entry : strings) {
        out.push_back(entry.data());
    }
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> out;
    for (const auto& [name, value] : environment) {
        out.push_back(name + "=" + value);
    }
    return out;
}

}  // namespace

ToolRun runToolIntoClosedPipe(const std::string& program, const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment,
                              bool ignoreSigpipe, std::chrono::milliseconds timeLimit) {
    ToolRun run;
    const std::string errPath = temporaryFile("korvane-err");
    int fds[2];
    // O_CLOEXEC keeps both original ends out of the program. The copy that dup2 puts on standard
    // output does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.err = "cannot make a pipe";
        return run;
    }
    ::close(fds[0]);

    // An ignored signal stays ignored across exec; the shell sets it so.
    std::vector<std::string> argStrings;
    if (ignoreSigpipe) {
        // After -c and the script, the next word becomes $0 and the rest "$@", so arguments with
        // spaces arrive intact. exec keeps the pid, so collect waits for the program itself and
        // not for a shell around it.
        argStrings = {"/bin/sh", "-c", "trap '' PIPE; exec \"$0\" \"$@\"", program};
    } else {
        argStrings = {program};
    }
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    auto argv = pointers(argStrings);
    auto envStrings = environmentStrings(environment);
    auto envp = pointers(envStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    // Whatever the test runner does with SIGPIPE, the child starts from the default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // An empty mask lets SIGPIPE be delivered even if the test runner has it blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // posix_spawn ignores the two signal sets unless these flags name them.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned == 0) {
        collect(pid, timeLimit, run);
    } else {
        run.err = "cannot start " + program;
    }
    run.err += readFile(errPath);
    std::filesystem::remove(errPath);
    return run;
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment,
                const std::string& stdoutPath, std::chrono::milliseconds timeLimit) {
    ToolRun run;
    const std::string outPath = stdoutPath.empty() ? temporaryFile("korvane-out") : stdoutPath;
    const std::string errPath = temporaryFile("korvane-err");

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) {
        envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A caller's stdoutPath must already exist, since O_CREAT is not given.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        collect(pid, timeLimit, run);
    } else {
        run.err = "cannot start " + program;
    }
    // A caller's own stdoutPath is neither read back nor removed, and run.out stays empty.
    if (stdoutPath.empty()) {
        run.out = readFile(outPath);
        std::filesystem::remove(outPath);
    }
    // Appending keeps a start failure or time limit message in front of the program's own text.
    run.err += readFile(errPath);
    std::filesystem::remove(errPath);
    return run;
}

}  // namespace korvane::testing
