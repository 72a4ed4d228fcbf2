// The store with the real monitor and a real event loop: a loop device that
// appears after the start window brings one more probe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/linux/vell_disk_arbitration_monitor.h"
#include "store/disk_monitor_store.h"
#include "store/event_loop_scheduler.h"
#include "tests/monitor/shell_command.h"
#include "tests/store/store_fakes.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(StoreOnTheKernel, LoopDeviceAfterTheStartWindowBringsOneMoreProbe) {
    if (::geteuid() != 0 || testing::shellOutput("command -v losetup").empty()) {
        GTEST_SKIP() << "needs root and losetup to create a loop device";
    }
    const fs::path image =
        fs::temp_directory_path() / ("korvane-store-" + std::to_string(::getpid()) + ".img");
    ASSERT_FALSE(testing::shellOutput("truncate -s 16M " + image.string() + " && echo ok").empty());

    auto loop = std::make_shared<EventLoopScheduler>();
    auto defaults = std::make_shared<testing::MemoryDefaults>();
    // With periodic refresh on, a second publication could come without any device event and the
    // test would pass for the wrong reason.
    defaults->setInteger(0, AppSettings::kRefreshIntervalKey);  // no timer
    auto settings = std::make_shared<AppSettings>(defaults);
    auto provider = std::make_shared<testing::ScriptedProvider>();
    DiskMonitorStore::Services services;
    services.scheduler = loop;
    services.makeMonitor = VellDiskArbitrationMonitor::factory();
    auto store = DiskMonitorStore::create(settings, provider, std::move(services));

    std::string device;
    int publications = 0;
    auto subscription = store->observe(DiskMonitorStore::Property::lastUpdated, [&] {
        // The first publication comes from the start, the second from the probe that the new
        // device causes. If the second never comes, the guard ends the loop and the count below
        // fails.
        if (++publications == 2) {
            loop->quit();
        }
    });
    store->start();
    loop->postAfter(2s, [&] {
        // A failed assertion leaves only this lambda. The device name then stays empty, the loop
        // runs on until the guard, and the check after the cleanup fails as well.
        ASSERT_TRUE(store->hasMonitor());
        device = testing::shellOutput("losetup -f --show " + image.string());
    });
    loop->postAfter(15s, [&] { loop->quit(); });  // a guard, not a measurement
    loop->run();
    // The store stops before the device is detached, so the detach cannot cause another probe. All
    // cleanup precedes the assertion on the device, because a failed one returns and would leave
    // the device and image behind.
    store->stop();
    if (!device.empty()) {
        testing::shellOutput("losetup -d " + device);
    }
    fs::remove(image);
    ASSERT_FALSE(device.empty()) << "losetup could not attach " << image;
    EXPECT_EQ(publications, 2);
    EXPECT_EQ(provider->calls(), 2);
}

}  // namespace
}  // namespace korvane
