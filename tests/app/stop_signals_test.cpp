// The program ended by a signal (a session that ends, kill, Ctrl-C) shuts
// down as Quit does: exit status 0, and the history closed, its log folded
// back into the file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace korvane {
namespace {

// Starts the built program once for each signal, in a temporary home of its own, and waits until
// the history's write-ahead log appears before sending the signal. That wait matters: a signal
// sent earlier could find no history open, and the checks on the files would prove nothing. A
// failed ASSERT returns from the whole test, so a failure on SIGTERM leaves SIGINT untried.
TEST(StopSignals, EndTheProgramAsQuitDoes) {
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        // Qt expects the runtime directory to be open to its owner alone and warns about wider
        // rights.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           home.filePath(QStringLiteral("state")));
        // Nothing here creates this socket, so the program cannot reach the session bus of whoever
        // runs the test.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
        const QString state = home.filePath(QStringLiteral("state/korvane"));
        const QString history = state + QStringLiteral("/history.sqlite3");

        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KORVANE_BINARY),
                      {QStringLiteral("--machine"),
                       QStringLiteral("tests/fixtures/laptop-internal-nvme-apfs.machine.json"),
                       QStringLiteral("--state-dir"), state});
        ASSERT_TRUE(program.waitForStarted(5000));
        // The first refresh is recorded: the file and its log are open.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(history + QStringLiteral("-wal")); }, 15000))
            << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(program.processId()), stop);
        ASSERT_TRUE(program.waitForFinished(10000));
        // A process killed by the signal's default action is reported as CrashExit, so NormalExit
        // shows the signal was handled.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(QFileInfo::exists(history));
        // SQLite deletes the log when the last connection closes cleanly; a leftover means that
        // close did not happen.
        EXPECT_FALSE(QFileInfo::exists(history + QStringLiteral("-wal")));
    }
}

}  // namespace
}  // namespace korvane
