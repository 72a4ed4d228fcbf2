// The handoff of a second start to the running instance: over a local socket,
// over a private session bus, and the program itself started twice.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <barrier>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/app/app_test_support.h"
#include "tests/support/private_bus.h"

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {
namespace {

using Claim = SingleInstance::Claim;
using Channel = SingleInstance::Channel;

// With the bus address "none" a claim settles on the local socket in the given folder, as the
// first test checks through channel(). The outcome then doesn't depend on a session bus of the
// machine running the tests.
SingleInstance::Options socketOptions(const QString& folder) {
    SingleInstance::Options options;
    options.busAddress = QStringLiteral("none");
    options.socketFolder = folder;
    return options;
}

TEST(SingleInstance, ASecondStartHandsOverThroughTheLocalSocket) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstance first(socketOptions(folder.path()));
    // The spy is attached before the claim, so a request heard at any moment after it is counted.
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    ASSERT_EQ(first.claim(), Claim::running);
    EXPECT_EQ(first.channel(), Channel::localSocket);
    // Only this user may connect.
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    // Two rounds show that the running instance keeps listening after a handoff. The spy counts
    // from the start, so it must read 1 after the first round and 2 after the second.
    for (int start = 1; start <= 2; ++start) {
        SingleInstance second(socketOptions(folder.path()));
        EXPECT_EQ(second.claim(), Claim::handedOver);
        // Both instances live in this one thread, so the signal may come only after claim() has
        // returned. The count is therefore waited for.
        EXPECT_EVENTUALLY(reopened.count() == start);
    }
}

TEST(SingleInstance, ASocketLeftBehindIsTakenOver) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A temporary instance that never claims is asked for the path alone, so nothing of it is left
    // holding the name when the stale socket is bound below.
    const QString path = SingleInstance(socketOptions(folder.path())).socketPath();
    // What an instance that crashed leaves: a bound socket nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Strictly less, because one byte must remain for the terminating zero. That zero comes from
    // the empty braces that clear the whole address, so the copy below needs to write none.
    ASSERT_LT(static_cast<std::size_t>(encoded.size()), sizeof(address.sun_path));
    std::copy(encoded.begin(), encoded.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    // Closing the descriptor of a bound socket doesn't remove its file. Were the file gone, the
    // claim below would succeed without any takeover being tested.
    ASSERT_TRUE(QFileInfo::exists(path));

    SingleInstance next(socketOptions(folder.path()));
    EXPECT_EQ(next.claim(), Claim::running);
    // A third start proves that the takeover produced a socket that really answers, which
    // Claim::running alone would not show.
    SingleInstance after(socketOptions(folder.path()));
    EXPECT_EQ(after.claim(), Claim::handedOver);
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheRunningInstanceEnds) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The inner scope destroys the first instance before the next one claims. Without it both
        // would be alive and the second would hand over.
        SingleInstance first(socketOptions(folder.path()));
        ASSERT_EQ(first.claim(), Claim::running);
    }
    SingleInstance next(socketOptions(folder.path()));
    EXPECT_EQ(next.claim(), Claim::running);
}

TEST(SingleInstance, OnlyAFolderOfThisUsersAloneHoldsTheSocket) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // Each row gets a path that doesn't exist yet, sets up a folder there and returns it. An empty
    // string means that the row can't be set up by this user, and the loop skips it.
    struct Case {
        const char* what;
        std::function<QString(const QString&)> make;  // the folder to offer
    };
    const std::vector<Case> cases = {
        {"open to every user",
         [](const QString& at) {
             // The mode is set by a separate chmod because the umask narrows what a newly made
             // folder gets, while chmod applies exactly the bits given.
             QDir().mkpath(at);
             ::chmod(QFile::encodeName(at).constData(), 01777);
             return at;
         }},
        {"open to the group",
         [](const QString& at) {
             // The group may list and enter this folder but not write to it. Even that is enough
             // for it to be refused.
             QDir().mkpath(at);
             ::chmod(QFile::encodeName(at).constData(), 0750);
             return at;
         }},
        {"a link to a private folder",
         [](const QString& at) {
             QDir().mkpath(at + QStringLiteral("-real"));
             ::chmod(QFile::encodeName(at + QStringLiteral("-real")).constData(), 0700);
             // The target has mode 0700 and belongs to this user, so the link itself is the only
             // thing left to refuse.
             QFile::link(at + QStringLiteral("-real"), at);
             return at;
         }},
        {"another user's", [](const QString& at) {
             // The mode is that of a private folder, so the owner alone makes this row fail the
             // check.
             QDir().mkpath(at);
             ::chmod(QFile::encodeName(at).constData(), 0700);
             // Only root can give a folder away; elsewhere the row tries nothing.
             return ::chown(QFile::encodeName(at).constData(), 65534, 65534) == 0 ? at : QString();
         }}};
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each row a path of its own, such as "2" and "2-real" for the link, so
        // no row meets the leftovers of another.
        const QString folder = c.make(base.filePath(QString::number(n++)));
        if (folder.isEmpty()) {
            continue;
        }
        SingleInstance instance(socketOptions(folder));
        // A refused folder gives an empty path, and the claim then ends as alone: neither running
        // on a socket nor handed over.
        EXPECT_EQ(instance.socketPath(), QString()) << c.what;
        EXPECT_EQ(instance.claim(), Claim::alone) << c.what;
        // Nothing may be created in a refused folder. The link row passes by its second half,
        // whatever its target holds.
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty() ||
                    QFileInfo(folder).isSymLink())
            << c.what;
    }
}

TEST(SingleInstance, WithoutARuntimeFolderAPrivateOneIsMadeAndChecked) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore step below relies on that difference.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    // With this variable unset and no socketFolder in the options, the instance has to find a
    // folder itself. The two variables set next keep both places it may turn to inside the
    // temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(temporary.filePath(QStringLiteral("state"))));
    const QString expected =
        QDir(temporary.path()).filePath(QStringLiteral("korvane-runtime-%1").arg(::getuid()));
    // The results are only collected while the environment is changed and are checked after it is
    // restored. The environment belongs to the whole process, so later tests would otherwise see
    // these values.
    QString made;
    QFile::Permissions madeMode;
    QString squatted;
    QFile::Permissions squattedMode;
    std::optional<Claim> firstClaim;
    std::optional<Claim> secondClaim;
    {
        SingleInstance::Options options;
        options.busAddress = QStringLiteral("none");
        SingleInstance instance(options);
        made = instance.socketPath();
        // Nothing has claimed yet, so the folder must already exist with its final mode once the
        // path is known.
        madeMode = QFileInfo(expected).permissions();
        // Someone else's folder (here: one anybody may write) in its place:
        // one of this user's own, and still one instance.
        ::chmod(QFile::encodeName(expected).constData(), 0777);
        SingleInstance first(options);
        squatted = first.socketPath();
        // path() takes the folder part of the socket's path, so this is the mode of the folder
        // that replaced the refused one.
        squattedMode = QFileInfo(QFileInfo(squatted).path()).permissions();
        firstClaim = first.claim();
        // The temporary claims while `first` is still alive, so it must arrive at the same
        // replacement folder to hand over.
        secondClaim = SingleInstance(options).claim();
    }
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    };
    restore("XDG_RUNTIME_DIR", savedRuntime);
    restore("TMPDIR", savedTemporary);
    restore("XDG_STATE_HOME", savedState);
    EXPECT_EQ(made, QDir(expected).filePath(QStringLiteral("io.korvane.Korvane.socket")));
    // Qt reports the owner's bits a second time as User when the current user has those rights, so
    // mode 0700 shows up as these six flags.
    EXPECT_EQ(madeMode, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                            QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(squatted,
              QDir(temporary.path())
                  .filePath(QStringLiteral("state/korvane/runtime/io.korvane.Korvane.socket")));
    EXPECT_EQ(squattedMode, madeMode);
    EXPECT_EQ(firstClaim, Claim::running);
    EXPECT_EQ(secondClaim, Claim::handedOver);
}

TEST(SingleInstance, OfFiveStartsAtOnceExactlyOneRuns) {
    // Which start wins depends on thread timing, so the race is run ten times, each in a fresh
    // folder.
    for (int round = 0; round < 10; ++round) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        constexpr std::size_t kStarts = 5;
        // The vector has its full size before any thread starts. Each thread writes only its own
        // element, and the elements are read after the joins, so no lock is needed.
        std::vector<Claim> claims(kStarts);
        // Each start lives in a thread of its own (Qt objects stay in the
        // thread that made them) until all of them have claimed.
        std::barrier claimed(static_cast<std::ptrdiff_t>(kStarts));
        std::vector<std::thread> starts;
        for (std::size_t i = 0; i < kStarts; ++i) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference and outlives the threads, which are joined in the same round.
            starts.emplace_back([&, i] {
                SingleInstance instance(socketOptions(folder.path()));
                claims[i] = instance.claim();
                // Without this wait the winner could end and free the name before a slow start
                // claims, and two starts would run in one round.
                claimed.arrive_and_wait();
            });
        }
        for (auto& start : starts) {
            start.join();
        }
        EXPECT_EQ(std::count(claims.begin(), claims.end(), Claim::running), 1) << round;
        // One and four make up all five, so a start that ended as alone would fail here.
        EXPECT_EQ(std::count(claims.begin(), claims.end(), Claim::handedOver), 4) << round;
    }
}

TEST(SingleInstance, AClientThatNeverEndsItsLineIsDropped) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstance running(socketOptions(folder.path()));
    QSignalSpy reopened(&running, &SingleInstance::reopenRequested);
    ASSERT_EQ(running.claim(), Claim::running);

    QLocalSocket flood;
    flood.connectToServer(running.socketPath());
    ASSERT_TRUE(flood.waitForConnected(3000));
    // The chunk holds no line end, so however much arrives, no request is ever complete. The loop
    // sends at most 64 chunks of 64 KiB, 4 MiB in all.
    const QByteArray chunk(64 * 1024, 'x');
    // Far past the cap: the server hangs up instead of holding it all.
    for (int i = 0; i < 64 && flood.state() == QLocalSocket::ConnectedState; ++i) {
        flood.write(chunk);
        flood.waitForBytesWritten(100);
        // The server lives in this thread too and can read and hang up only while events are
        // processed.
        QCoreApplication::processEvents();
    }
    EXPECT_EVENTUALLY(flood.state() == QLocalSocket::UnconnectedState);
    EXPECT_EQ(reopened.count(), 0);

    // Requests of others are still heard.
    SingleInstance second(socketOptions(folder.path()));
    EXPECT_EQ(second.claim(), Claim::handedOver);
    EXPECT_EVENTUALLY(reopened.count() == 1);
}

TEST(SingleInstance, ARequestFromAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstance running(socketOptions(folder.path()));
    QSignalSpy reopened(&running, &SingleInstance::reopenRequested);
    ASSERT_EQ(running.claim(), Claim::running);
    // Encoded before the fork, so the child only has to copy bytes.
    const QByteArray path = QFile::encodeName(running.socketPath());

    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The child ends by _exit on each path, so it never returns into the test runner or destroys
    // its copies of the Qt objects. Its code tells the step: 10 changing user, 11 connecting, 13
    // writing, 12 a byte received, 0 the expected hang-up.
    if (other == 0) {
        // Acts as nobody (what the server sees) while it still finds the
        // socket in the private folder as root would.
        if (::setresuid(static_cast<uid_t>(-1), 65534, 0) != 0) {
            ::_exit(10);
        }
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(11);
        }
        // This is a complete line of seven bytes, so an unfinished request can't be the reason for
        // the refusal.
        if (::write(fd, "reopen\n", 7) != 7) {
            ::_exit(13);
        }
        char byte = 0;
        // The server hangs up without reading.
        ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 12);
    }
    int status = -1;
    // The wait has to keep the event loop turning: the server runs in this process, and a blocking
    // waitpid would leave it unable to hang up on the child.
    const bool ended =
        QTest::qWaitFor([&] { return ::waitpid(other, &status, WNOHANG) == other; }, 5000);
    if (!ended) {
        ::kill(other, SIGKILL);  // still waiting for a hang-up
        ::waitpid(other, &status, 0);
    }
    // The raw wait status is printed, which holds the exit code in its second byte: code 11 shows
    // as 2816.
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A signal that comes late would still be caught in this time.
    QTest::qWait(100);
    EXPECT_EQ(reopened.count(), 0);

    SingleInstance second(socketOptions(folder.path()));
    EXPECT_EQ(second.claim(), Claim::handedOver);
    EXPECT_EVENTUALLY(reopened.count() == 1);
}

TEST(SingleInstance, ASecondStartHandsOverOnTheSessionBus) {
    korvane::testing::PrivateBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    }
    QTemporaryDir folder;
    SingleInstance::Options options;
    options.busAddress = bus.address();
    // Were the bus not used, the socket would be found here.
    options.socketFolder = folder.path();

    SingleInstance first(options);
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    ASSERT_EQ(first.claim(), Claim::running);
    EXPECT_EQ(first.channel(), Channel::sessionBus);
    // The path is known, but nothing may be bound there while the bus carries the handoff.
    EXPECT_FALSE(QFileInfo::exists(first.socketPath()));

    SingleInstance second(options);
    EXPECT_EQ(second.claim(), Claim::handedOver);
    EXPECT_EVENTUALLY(reopened.count() == 1);
}

TEST(SingleInstance, TheProgramStartedAgainExitsAndTheFirstRunsOn) {
    QTemporaryDir runtime;
    QTemporaryDir config;
    ASSERT_TRUE(runtime.isValid() && config.isValid());
    // The socket is only put in a folder closed to everyone else, so the mode is set explicitly.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // A configuration folder of its own keeps the program away from the settings of the user
    // running the tests.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // The local socket, whatever bus the machine running the tests has.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));

    // The processes are declared after the folders and so are destroyed before them.
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(KORVANE_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString socket =
        QDir(runtime.path()).filePath(QStringLiteral("io.korvane.Korvane.socket"));
    // The socket file is the sign that the first process has claimed. Started any earlier, the
    // second could win and keep running, and the wait for its end would time out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000))
        << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KORVANE_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    first.waitForFinished(5000);
}

}  // namespace
}  // namespace korvane
