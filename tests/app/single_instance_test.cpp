// The handoff of a second start to the running instance: over a local socket,
// over a private session bus, and the program itself started twice.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "tests/app/app_test_support.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvane {
namespace {

using Claim = SingleInstance::Claim;
using Channel = SingleInstance::Channel;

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
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    ASSERT_EQ(first.claim(), Claim::running);
    EXPECT_EQ(first.channel(), Channel::localSocket);
    // Only this user may connect.
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    for (int start = 1; start <= 2; ++start) {
        SingleInstance second(socketOptions(folder.path()));
        EXPECT_EQ(second.claim(), Claim::handedOver);
        EXPECT_EVENTUALLY(reopened.count() == start);
    }
}

TEST(SingleInstance, ASocketLeftBehindIsTakenOver) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = SingleInstance(socketOptions(folder.path())).socketPath();
    // What an instance that crashed leaves: a bound socket nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    ASSERT_LT(static_cast<std::size_t>(encoded.size()), sizeof(address.sun_path));
    std::copy(encoded.begin(), encoded.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));

    SingleInstance next(socketOptions(folder.path()));
    EXPECT_EQ(next.claim(), Claim::running);
    SingleInstance after(socketOptions(folder.path()));
    EXPECT_EQ(after.claim(), Claim::handedOver);
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheRunningInstanceEnds) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        SingleInstance first(socketOptions(folder.path()));
        ASSERT_EQ(first.claim(), Claim::running);
    }
    SingleInstance next(socketOptions(folder.path()));
    EXPECT_EQ(next.claim(), Claim::running);
}

// A session bus of the test's own; nothing without dbus-daemon.
class PrivateBus {
  public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return;
        }
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(5000)) {
            return;
        }
        if (!QTest::qWaitFor([&] { return process_.canReadLine(); }, 5000)) {
            return;
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }
    const QString& address() const { return address_; }

  private:
    QProcess process_;
    QString address_;
};

TEST(SingleInstance, ASecondStartHandsOverOnTheSessionBus) {
    PrivateBus bus;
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
    EXPECT_FALSE(QFileInfo::exists(first.socketPath()));

    SingleInstance second(options);
    EXPECT_EQ(second.claim(), Claim::handedOver);
    EXPECT_EVENTUALLY(reopened.count() == 1);
}

TEST(SingleInstance, TheProgramStartedAgainExitsAndTheFirstRunsOn) {
    QTemporaryDir runtime;
    QTemporaryDir config;
    ASSERT_TRUE(runtime.isValid() && config.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // The local socket, whatever bus the machine running the tests has.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(KORVANE_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString socket =
        QDir(runtime.path()).filePath(QStringLiteral("io.korvane.Korvane.socket"));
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
