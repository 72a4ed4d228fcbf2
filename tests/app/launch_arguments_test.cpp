// The command line of korvane: read before Qt starts, so --help, --version
// and wrong arguments work without a display; a recorded machine keeps its
// state apart from the user's.
#include "app/launch_arguments.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace {

using Kind = LaunchRequest::Kind;

// Takes a vector so that a test can pass a braced list of literals directly. The views point at
// string literals, which outlive the call.
LaunchRequest parse(const std::vector<std::string_view>& arguments) {
    return parseLaunchArguments(arguments);
}

TEST(LaunchArguments, OursAndQtsAreReadEverythingElseIsRefused) {
    // errorPart is looked for as a substring, so a row names just the part of the message that
    // matters and the rest of the wording may change.
    struct Case {
        std::vector<std::string_view> arguments;
        Kind kind;
        const char* errorPart;
    };
    // The rows fix which rule wins. With "-h" followed by "--bogus" the result is a usage error,
    // so help isn't returned before the remaining arguments are read. A value may follow as its
    // own argument or after "=", and "--state-dir" is refused without "--machine" even when its
    // own value is well formed.
    const Case cases[] = {
        {{}, Kind::run, ""},
        {{"--help"}, Kind::help, ""},
        {{"-h", "--bogus"}, Kind::usageError, "unknown argument '--bogus'"},
        {{"--hidden", "--version"}, Kind::version, ""},
        {{"--machine", "m.json", "--state-dir=/tmp/s"}, Kind::run, ""},
        {{"-platform", "offscreen", "--style=fusion", "-reverse", "-session", "1a2b"},
         Kind::run,
         ""},
        {{"--bogus"}, Kind::usageError, "unknown argument '--bogus'"},
        {{"disk0"}, Kind::usageError, "unknown argument 'disk0'"},
        {{"--machine"}, Kind::usageError, "--machine needs a value"},
        {{"--machine="}, Kind::usageError, "--machine needs a file name"},
        {{"--hidden=yes"}, Kind::usageError, "--hidden takes no value"},
        {{"--state-dir", "/tmp/s"}, Kind::usageError, "--state-dir needs --machine"},
        {{"-platform"}, Kind::usageError, "-platform needs a value"},
    };
    for (const auto& c : cases) {
        const LaunchRequest request = parse(c.arguments);
        // The first row has no arguments, and indexing an empty vector is undefined, so its label
        // is chosen separately.
        const std::string first = c.arguments.empty() ? "" : std::string(c.arguments[0]);
        EXPECT_EQ(request.kind, c.kind) << first;
        EXPECT_NE(request.error.find(c.errorPart), std::string::npos)
            << first << ": " << request.error;
    }
    // The table checks the kind and the error alone. This call checks that the values arrive in
    // the options, with one option in the "=" form and the other in the two-argument form.
    const LaunchRequest demo = parse({"--hidden", "--machine=m.json", "--state-dir", "/tmp/s"});
    EXPECT_TRUE(demo.options.hidden);
    EXPECT_EQ(demo.options.machineFile, "m.json");
    EXPECT_EQ(demo.options.stateDirectory, "/tmp/s");
}

// An exit code of -1 means that the program didn't end normally in time. It equals neither 0 nor
// 2, the codes the tests expect, so such a run fails the comparison.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built program to its end and collects its output. It blocks for up to ten seconds, so
// it suits command lines that answer and exit, not ones that open the window.
Finished runKorvane(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVANE_BINARY), arguments);
    Finished finished;
    // The wait also fails when the program couldn't be started. After a kill, the second wait lets
    // the child end before the QProcess is destroyed.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    // After a crash exitCode() has no meaning, so it's used for a normal exit alone.
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

TEST(LaunchArguments, HelpVersionAndWrongArgumentsNeedNoDisplay) {
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        noDisplay.remove(QString::fromLatin1(name));
    }
    // Copied after the removals, so this environment has no display either and differs just in
    // naming a platform that needs none.
    QProcessEnvironment offscreen = noDisplay;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // The same answers are expected in both environments, so the output can't depend on whether Qt
    // would be able to start.
    for (const auto& environment : {noDisplay, offscreen}) {
        const Finished help = runKorvane({QStringLiteral("--help")}, environment);
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: korvane")))
            << help.out.toStdString();

        const Finished version = runKorvane({QStringLiteral("--version")}, environment);
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        EXPECT_EQ(version.out, QStringLiteral("korvane " KORVANE_VERSION "\n"));

        // The argument holds an escape character. The message has to show U+FFFD in its place and
        // keep the "[2J" after it as plain text, so printing it doesn't control the terminal.
        const Finished wrong = runKorvane({QStringLiteral("--colour\x1b[2J")}, environment);
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_TRUE(wrong.out.isEmpty());
        EXPECT_TRUE(
            wrong.err.startsWith(QStringLiteral("korvane: unknown argument '--colour"
                                                "\uFFFD[2J'")))
            << wrong.err.toStdString();

        // A well-formed command line that names a missing machine file also ends with code 2. As
        // this runs without a display too, the file has to be checked before a platform is needed.
        const Finished missing =
            runKorvane({QStringLiteral("--machine"), QStringLiteral("/nonexistent.machine.json")},
                       environment);
        EXPECT_EQ(missing.exitCode, 2);
        EXPECT_TRUE(missing.err.contains(QStringLiteral("/nonexistent.machine.json")))
            << missing.err.toStdString();
    }
}

// The files of the history and the notification state under a folder.
QStringList stateFiles(const QString& folder) {
    QStringList found;
    // Searches at any depth, so the test doesn't depend on the subfolder the program chooses. A
    // folder that doesn't exist gives an empty list.
    QDirIterator it(folder,
                    {QStringLiteral("history.sqlite3"), QStringLiteral("notifications.json")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

TEST(LaunchArguments, ARecordedMachineKeepsItsStateApartFromTheUsers) {
    // The path is resolved against the current folder, so the test has to run from the folder that
    // contains tests/fixtures. The assertion below stops it otherwise.
    const QString machine = QDir::current().absoluteFilePath(
        QStringLiteral("tests/fixtures/laptop-internal-nvme-apfs.machine.json"));
    ASSERT_TRUE(QFileInfo::exists(machine));

    for (const bool stateDirGiven : {true, false}) {
        // Both folders are new for each pass, so files from the first pass can't satisfy the
        // second. They are declared before the process and therefore destroyed after it.
        QTemporaryDir runtime;
        QTemporaryDir home;
        ASSERT_TRUE(runtime.isValid() && home.isValid());
        // Qt checks that the runtime folder is accessible to its owner alone, so the permissions
        // are set explicitly.
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString userState = home.filePath(QStringLiteral("state"));
        const QString temporary = home.filePath(QStringLiteral("tmp"));
        const QString demoState = home.filePath(QStringLiteral("demo"));
        // The demo folder is deliberately not among those created: with "--state-dir" the files
        // can appear there only if the program makes the folder itself.
        ASSERT_TRUE(QDir().mkpath(userState) && QDir().mkpath(temporary));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), userState);
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        // The address names a socket that doesn't exist in the new runtime folder, so the child
        // can't connect to the session bus of the desktop running the test.
        environment.insert(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));
        QStringList arguments{QStringLiteral("--machine"), machine};
        if (stateDirGiven) {
            arguments << QStringLiteral("--state-dir") << demoState;
        }

        QProcess korvane;
        korvane.setProcessEnvironment(environment);
        korvane.start(QStringLiteral(KORVANE_BINARY), arguments);
        ASSERT_TRUE(korvane.waitForStarted(5000));
        // Without "--state-dir" the state is expected somewhere under TMPDIR, which lies beside
        // the user's state folder and not inside it, so the two searches can't overlap.
        const QString expectedFolder = stateDirGiven ? demoState : temporary;
        // Either of the two file names is enough to end the wait, which lasts at most 15 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stateFiles(expectedFolder).isEmpty(); }, 15000))
            << "state-dir given: " << stateDirGiven << "; "
            << korvane.readAllStandardError().toStdString();
        EXPECT_EQ(korvane.state(), QProcess::Running);
        // The program is asked to quit and given time to do so before the user's folder is
        // searched, so files written during shutdown are found as well.
        korvane.terminate();
        korvane.waitForFinished(5000);
        EXPECT_TRUE(stateFiles(userState).isEmpty())
            << stateFiles(userState).join(' ').toStdString();
    }
}

}  // namespace
}  // namespace korvane
