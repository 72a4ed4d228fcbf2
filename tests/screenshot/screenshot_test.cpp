/*
 * Checks the screenshot tool in its two steps: parseScreenshotArguments turns arguments into
 * options or a usage error, and renderScreenshot turns options into an image or an error text.
 * Tests of good input go through render, which expects both steps to succeed, and then look at the
 * image's size or at single pixels. The last test calls the steps directly to see where each bad
 * input is refused. Fixtures are found through the KORVANE_SOURCE_DIR environment variable, which
 * must be set.
 */
#include "tools/korvane-screenshot/screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvane {
namespace {

std::string fixture(const std::string& name) {
    return std::string(std::getenv("KORVANE_SOURCE_DIR")) + "/tests/fixtures/" + name +
           ".machine.json";
}

// Takes the list by value so that it can add the output option to its own copy. The image is
// checked in memory, so /dev/null serves as the output path.
QImage render(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--out", "/dev/null"});
    const auto parsed = parseScreenshotArguments(arguments);
    EXPECT_TRUE(std::holds_alternative<ScreenshotOptions>(parsed));
    const auto rendered = renderScreenshot(std::get<ScreenshotOptions>(parsed));
    // The streamed text is evaluated only when the expectation fails, so std::get<std::string>
    // does not throw on a successful render.
    EXPECT_TRUE(std::holds_alternative<QImage>(rendered)) << std::get<std::string>(rendered);
    return std::get<QImage>(rendered);
}

// The README's pictures are compared across commits: the same input must
// give the same picture, whatever the time of the run.
TEST(Screenshot, TheSameInputGivesTheSamePicture) {
    const std::string machine = fixture("laptop-internal-nvme-apfs");
    const QImage first = render({"--machine", machine});
    const QImage second = render({"--machine", machine});
    // No --size is passed, so this also fixes the default size.
    EXPECT_EQ(first.size(), QSize(928, 760));
    EXPECT_TRUE(first == second);
}

TEST(Screenshot, OptionsReachThePicture) {
    const std::string machine = fixture("laptop-internal-nvme-apfs");
    const QImage light = render({"--machine", machine});
    const QImage dark = render({"--machine", machine, "--appearance", "dark"});
    // The window canvas right of the detail: background of each appearance.
    EXPECT_EQ(light.pixelColor(920, 700).rgb(), QColor(245, 246, 248).rgb());
    // The point lies 8 from the right edge and 60 from the bottom of the default 928 by 760
    // picture.
    EXPECT_EQ(dark.pixelColor(920, 700).rgb(), QColor(26, 29, 35).rgb());
    const QImage doubled = render({"--machine", machine, "--scale", "2", "--size", "900x700"});
    // --size is in logical units and --scale multiplies it: 900x700 at 2 gives 1800x1400 pixels.
    EXPECT_EQ(doubled.size(), QSize(1800, 1400));
    EXPECT_DOUBLE_EQ(doubled.devicePixelRatio(), 2.0);
}

// The window as the user sees it: its close, minimise and zoom circles in
// colour at the header's leading edge, 20 in, 12 wide, 8 apart, centred 22 down.
TEST(Screenshot, TheMainWindowShowsItsWindowButtons) {
    const std::string machine = fixture("laptop-internal-nvme-apfs");
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        const QImage image = render({"--machine", machine, "--scale", scale});
        const int ratio = scale[0] - '0';
        // pixelColor counts device pixels, so logical points are scaled first: (46, 22) at scale 2
        // reads (92, 44).
        const auto at = [&](int x, int y) { return image.pixelColor(x * ratio, y * ratio).rgb(); };
        // The first centre is 20 + 12 / 2 = 26, and each next one is 12 + 8 = 20 further on: 46,
        // then 66.
        EXPECT_EQ(at(26, 22), QColor(0xFF, 0x5F, 0x57).rgb());
        EXPECT_EQ(at(46, 22), QColor(0xFE, 0xBC, 0x2E).rgb());
        EXPECT_EQ(at(66, 22), QColor(0x28, 0xC8, 0x40).rgb());
    }
}

TEST(Screenshot, UsageErrorsAndRefusedInputsAreSaid) {
    // Each list is refused for one reason, in order: no machine, a warning temperature not on
    // offer, a zero width, an unknown view, and an option without its value.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--out", "x.png"},
             {"--machine", "m.json", "--out", "x.png", "--warn", "70"},
             {"--machine", "m.json", "--out", "x.png", "--size", "0x10"},
             {"--machine", "m.json", "--out", "x.png", "--view", "tray"},
             {"--machine", "m.json", "--out"},
         }) {
        EXPECT_TRUE(std::holds_alternative<ScreenshotUsage>(parseScreenshotArguments(arguments)))
            << arguments.back();
    }
    // The options are filled in by hand, so the missing file is met by renderScreenshot itself.
    ScreenshotOptions missing;
    missing.machine = "/nonexistent/x.machine.json";
    missing.out = "/dev/null";
    EXPECT_TRUE(std::holds_alternative<std::string>(renderScreenshot(missing)));
    // Parsing accepts any disk name here, and the refusal comes from rendering, with a message
    // that must name the disk.
    const auto parsed = parseScreenshotArguments(std::vector<std::string>{
        "--machine", fixture("laptop-internal-nvme-apfs"), "--out", "x", "--disk", "disk9"});
    const auto unknownDisk = renderScreenshot(std::get<ScreenshotOptions>(parsed));
    ASSERT_TRUE(std::holds_alternative<std::string>(unknownDisk));
    EXPECT_NE(std::get<std::string>(unknownDisk).find("disk9"), std::string::npos);
}

}  // namespace
}  // namespace korvane
