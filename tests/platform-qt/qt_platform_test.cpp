// The Qt platform pieces: scheduler, clipboard and the logind wake signal (on a
// private bus when dbus-daemon is installed).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_scheduler.h"
#include "platform/qt/qt_store_services.h"
#include "platform/qt/qt_wake_source.h"
#include "tests/store/store_fakes.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// One QGuiApplication for the whole test process. CTest sets the offscreen
// platform; a run by hand gets it too rather than failing without a display.
class QtApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        // The platform plugin is chosen while QGuiApplication is constructed, so the variable must
        // be set before that. A value that is already there wins.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    // The application is destroyed here, while the process is still in order, and not during
    // static destruction.
    void TearDown() override { app_.reset(); }

  private:
    // QGuiApplication keeps references to the argument count and array for its whole life, so they
    // are members declared before it and not locals of SetUp.
    int argc_ = 1;
    char name_[16] = "app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};
// The initializer runs before main, which registers the environment in time for the test run.
// GoogleTest takes ownership and deletes it.
[[maybe_unused]] ::testing::Environment* const qtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

// The test body runs on the GUI thread, so posted jobs can run only when it waits in the event
// loop.
TEST(QtScheduler, PostsFromAnotherThreadRunOnTheGuiThreadInOrder) {
    QtScheduler scheduler;
    std::vector<int> seen;
    bool onGui = true;
    std::thread poster([&] {
        for (int i = 0; i < 20; ++i) {
            scheduler.post([&, i] {
                // The flag is joined with its old value, so one job on a wrong thread keeps it
                // false whatever the later ones do.
                onGui = onGui && QThread::currentThread() == qApp->thread();
                seen.push_back(i);
            });
        }
    });
    // The poster has ended before the first wait, so the 20 jobs are queued by then. Jobs that run
    // on the GUI thread share seen and onGui with the test without a lock.
    poster.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 20; }, 5000));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(onGui);
}

TEST(QtScheduler, DelayedJobsRunNotBeforeTheirTimeAndCancelledOnesNever) {
    QtScheduler scheduler;
    std::vector<std::string> order;
    const auto begin = scheduler.now();
    Duration keptAt{};
    // With 10 ms this job would be the first one due, so a cancel without effect would show at the
    // front of the list.
    auto cancelled = scheduler.schedule(10ms, [&] { order.push_back("cancelled"); });
    auto kept = scheduler.schedule(60ms, [&] {
        keptAt = scheduler.now() - begin;
        order.push_back("kept");
    });
    scheduler.postAfter(20ms, [&] { order.push_back("plain"); });
    // The event loop has not run since the jobs were made, so the cancel comes before the job can
    // have started, even on a slow machine.
    cancelled->cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 5000));
    // The pause gives an extra job time to appear; the wait above ends as soon as two have run.
    QTest::qWait(50);
    EXPECT_EQ(order, (std::vector<std::string>{"plain", "kept"}));
    // Just the lower limit is checked. A busy machine may run a timer late, but it must not run
    // early.
    EXPECT_GE(keptAt, 60ms);
}

TEST(QtScheduler, RepeatingTimerTicksAfterAFullPeriodUntilDestroyed) {
    QtScheduler scheduler;
    std::vector<Duration> ticks;
    const auto begin = scheduler.now();
    auto timer = scheduler.repeat(30ms, [&] { ticks.push_back(scheduler.now() - begin); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 2; }, 5000));
    // Destroying the handle is what stops the timer; there is no separate stop call here.
    timer.reset();
    const auto count = ticks.size();
    // 100 ms is more than three periods of 30 ms, long enough for a timer that is still alive to
    // add a tick.
    QTest::qWait(100);
    EXPECT_EQ(ticks.size(), count);
    // A timer that also fired at its start would have a first value near zero.
    EXPECT_GE(ticks.front(), 30ms);
}

TEST(QtScheduler, ProbeQueueRunsOffTheGuiThread) {
    QtScheduler scheduler;
    auto queue = scheduler.makeSerialQueue("io.korvane.Korvane.probe", QueuePriority::utility);
    EXPECT_EQ(queue->label(), "io.korvane.Korvane.probe");
    // This one is atomic because the worker writes it. The flag back needs no such care when post
    // brings its job to the GUI thread, where the wait reads it.
    std::atomic<bool> offGui{false};
    bool back = false;
    queue->post([&] {
        offGui = QThread::currentThread() != qApp->thread();
        // Posting from the worker is the way a probe result returns. It comes after offGui is
        // written, so back being true means that the thread check is done.
        scheduler.post([&] { back = true; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return back; }, 5000));
    EXPECT_TRUE(offGui);
}

TEST(QtClipboard, ReplacesTheContentsWithExactlyThePlainText) {
    QClipboard* system = QGuiApplication::clipboard();
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // An image is put there first, so that a leftover format would be visible after the text is
    // set.
    system->setImage(image);
    ASSERT_TRUE(system->mimeData()->hasImage());

    QtClipboard clipboard;
    clipboard.clear();
    const std::string text = "Samsung SSD 990 PRO 2TB · 固态硬盘";
    clipboard.setPlainText(text);
    // The data is fetched again because setting new contents replaces the object that the
    // clipboard held before.
    const QMimeData* data = system->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasImage());
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(system->text().toStdString(), text);

    clipboard.clear();
    // Empty text is a valid value and leaves the clipboard reading as empty.
    clipboard.setPlainText("");
    EXPECT_TRUE(system->text().isEmpty());
}

TEST(QtWakeSource, NoBusMeansNoRegistration) {
    QtWakeSource source(QDBusConnection(QStringLiteral("never-connected")));
    // Without a connection the caller gets a null registration at once and can tell that no wake
    // will be reported.
    EXPECT_EQ(source.observeWake([] {}), nullptr);
}

// A private bus stands in for the system bus; a second connection plays
// logind and announces sleep and wake.
TEST(QtWakeSource, WakeSignalFromLogindCallsTheHandlerOnlyAfterSleep) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        GTEST_SKIP() << "needs dbus-daemon for a private bus";
    }
    QProcess bus;
    // Staying in the foreground keeps the daemon a child of this test, so terminate reaches it.
    // The printed address on standard output is how the test learns where to connect.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(5000));
    // Waiting for a complete line avoids reading half an address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    {
        // This inner scope ends the wake source and the local connection objects before the named
        // connections are closed and the daemon is stopped.
        auto listener = QDBusConnection::connectToBus(address, QStringLiteral("listener"));
        auto logind = QDBusConnection::connectToBus(address, QStringLiteral("logind"));
        ASSERT_TRUE(listener.isConnected());
        // The second connection takes logind's name, so its signals come from the owner of that
        // name.
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        QtWakeSource source(listener);
        int wakes = 0;
        // The registration has to be kept, since destroying it ends the observation, as the last
        // part of this block checks.
        auto registration = source.observeWake([&] { ++wakes; });
        ASSERT_NE(registration, nullptr);

        auto announce = [&](bool sleeping) {
            auto signal =
                QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("PrepareForSleep"));
            // The Boolean is the whole message: true before the machine sleeps, false after it has
            // woken.
            signal << sleeping;
            ASSERT_TRUE(logind.send(signal));
        };
        announce(true);
        announce(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return wakes == 1; }, 5000));
        QTest::qWait(100);
        EXPECT_EQ(wakes, 1);  // going to sleep is not a wake

        registration.reset();
        announce(false);
        // When no call is expected there is nothing to wait for, so a fixed pause gives the signal
        // time to arrive.
        QTest::qWait(200);
        EXPECT_EQ(wakes, 1);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    bus.terminate();
    bus.waitForFinished(5000);
}

// The store on the application's own services: start, the probe on its
// thread, the result on the GUI thread, a copied value on the clipboard.
TEST(QtStoreServices, StoreRunsOnTheQtEventLoop) {
    auto defaults = std::make_shared<testing::MemoryDefaults>();
    // The language is fixed before the settings object is made, so the test does not depend on the
    // machine's locale.
    defaults->setObject("en", AppSettings::kLanguageKey);
    auto settings = std::make_shared<AppSettings>(defaults);
    auto provider = std::make_shared<testing::ScriptedProvider>();
    provider->setDisks({testing::diskNamed("nvme0n1")});
    auto store = DiskMonitorStore::create(settings, provider,
                                          qtStoreServices(std::make_shared<QtScheduler>()));
    // It starts false and just the observer can set it, so a change that was never announced fails
    // the check too.
    bool onGui = false;
    auto subscription = store->observe(DiskMonitorStore::Property::disks,
                                       [&] { onGui = QThread::currentThread() == qApp->thread(); });
    store->start();
    // The probe works on another thread and its result is posted back, so the list fills only
    // while this wait runs the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->disks().empty(); }, 5000));
    EXPECT_TRUE(onGui);
    // Nothing was selected by the test; the store picked the disk itself when the first list
    // arrived.
    EXPECT_EQ(store->selectedDiskID(), "nvme0n1");
    EXPECT_TRUE(store->hasTimer());  // five minutes by default

    store->copyToClipboard("S1234");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("S1234"));
    EXPECT_EQ(store->toastMessage(), localizedFormat(settings->l10n(), "toast.copied_value",
                                                     {FormatArg(std::string("S1234"))}));
    // The message goes away by itself through a delayed job, which also needs the running event
    // loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->toastMessage(); }, 5000));
    store->stop();
}

}  // namespace
}  // namespace korvane
