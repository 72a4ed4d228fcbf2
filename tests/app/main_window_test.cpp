// The frameless main window: its own buttons in the header's room, the drag
// area, the resize band and its cursors, the minimum size.
#include "app/vell_main_window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/memory_defaults_store.h"
#include "tests/app/app_test_support.h"
#include "views/disk_strip_view.h"
#include "views/disk_tab_card.h"
#include "views/main_window_view.h"
#include "views/window_buttons.h"

namespace korvane {
namespace {

using Kind = WindowButton::Kind;

constexpr const char* kLaptop = "laptop-internal-nvme-apfs.machine.json";

// Compares channel by channel and ignores alpha. With the default tolerance a red of 0xFC still
// matches 0xFF, while 0xFB doesn't, which leaves room for rounding when drawing.
bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Starts the whole application on a recorded laptop for each test. The preference is set before
// launch because the close and minimise tests rely on the tray keeping the application alive. If
// the launch fails, the fatal assertion in SetUp keeps the test body from running, so window_
// isn't used while null.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_ =
            testing::makeShell(kLaptop, {{AppSettings::kKeepInMenuBarKey, DefaultsValue{true}}});
        ASSERT_TRUE(testing::launchAndSettle(*shell_));
        window_ = shell_->delegate->mainWindow();
    }

    std::unique_ptr<testing::TestShell> shell_;
    // Borrowed from the delegate in shell_, so it's to be used only while shell_ lives.
    VellMainWindow* window_ = nullptr;
};

TEST_F(MainWindowTest, ButtonsAreCentred22PointsBelowTheTopInsideTheRoom) {
    const int room = 78;
    // Each button has to start to the right of the one before, which fixes the order close,
    // minimise, zoom and rules out overlaps.
    int previousRight = 0;
    for (const Kind kind : {Kind::close, Kind::minimize, Kind::zoom}) {
        const QRect frame(window_->windowButton(kind)->mapTo(window_, QPoint(0, 0)),
                          window_->windowButton(kind)->size());
        EXPECT_EQ(frame.size(), QSize(12, 12));
        // A button 12 high is centred on 22 when its top is at 16, since 16 + 12 / 2 = 22.
        EXPECT_EQ(frame.top() + frame.height() / 2, 22);
        EXPECT_LE(frame.right(), room);
        EXPECT_GT(frame.left(), previousRight);
        previousRight = frame.right();
    }
    // They stay there when the window grows and shrinks.
    window_->resize(1200, 900);
    // Still above the minimum of 800 by 640, so the limit plays no part in this step.
    window_->resize(820, 700);
    // The point (6, 6) is the middle of the button, so (26, 22) puts its left edge at 20 and its
    // top at 16.
    const QPoint close = window_->windowButton(Kind::close)->mapTo(window_, QPoint(6, 6));
    EXPECT_EQ(close, QPoint(26, 22));
}

TEST_F(MainWindowTest, ButtonsAreDrawnInTheirColoursWhileActive) {
    // The colours below are those of an active window, so the comparison makes sense only once
    // this holds.
    ASSERT_TRUE(window_->isActiveWindow());
    // Window positions are used directly as pixel positions below, which holds at a device pixel
    // ratio of 1.
    const QImage image = window_->grab().toImage();
    const struct {
        Kind kind;
        QColor colour;
    } expected[] = {{Kind::close, QColor(0xFF, 0x5F, 0x57)},
                    {Kind::minimize, QColor(0xFE, 0xBC, 0x2E)},
                    {Kind::zoom, QColor(0x28, 0xC8, 0x40)}};
    for (const auto& e : expected) {
        // Off the centre, where no mark is drawn on hover.
        const QPoint at = window_->windowButton(e.kind)->mapTo(window_, QPoint(6, 2));
        const QColor seen = image.pixelColor(at);
        EXPECT_TRUE(near(seen, e.colour)) << seen.name().toStdString();
    }
}

TEST_F(MainWindowTest, ButtonsCloseMinimiseAndZoom) {
    window_->windowButton(Kind::zoom)->click();
    // The state change may come back from the window system later. Waiting for it makes the second
    // click act on a window that is already maximised.
    EXPECT_EVENTUALLY(window_->isMaximized());
    window_->windowButton(Kind::zoom)->click();
    EXPECT_EVENTUALLY(!window_->isMaximized());

    window_->windowButton(Kind::minimize)->click();
    EXPECT_EVENTUALLY(window_->isMinimized());
    shell_->delegate->openMainWindow();
    EXPECT_EVENTUALLY(!window_->isMinimized());

    // Kept in the tray: the close button hides the window.
    window_->windowButton(Kind::close)->click();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(shell_->delegate->activationPolicy(), ActivationPolicy::accessory);
}

TEST_F(MainWindowTest, NeverSmallerThan800By640) {
    window_->resize(300, 200);
    EXPECT_GE(window_->width(), 800);
    EXPECT_GE(window_->height(), 640);
    // The limit is also set on the native window, where the window system reads it when the user
    // resizes.
    EXPECT_EQ(window_->windowHandle()->minimumSize(), QSize(800, 640));
    // A size above the minimum is taken exactly, so the limit doesn't round or fix the size.
    window_->resize(1000, 700);
    EXPECT_EQ(window_->size(), QSize(1000, 700));
}

TEST_F(MainWindowTest, TheEdgeBandResizesAndTheEmptyHeaderMoves) {
    // The points below are worked out for this size: (925, 758) lies 3 from the right edge and 2
    // from the bottom one.
    ASSERT_EQ(window_->size(), QSize(928, 760));
    // The pairs around a limit fix it exactly. At the top, y = 7 still resizes and y = 8 drags, so
    // the band is 8 deep; y = 43 drags and y = 44 doesn't, so the header is 44 high. No point does
    // both, and the buttons do neither, so a press on them stays a click.
    const struct {
        QPoint at;
        Qt::Edges edges;
        bool drags;
    } cases[] = {
        {{2, 2}, Qt::LeftEdge | Qt::TopEdge, false},
        {{925, 758}, Qt::RightEdge | Qt::BottomEdge, false},
        {{925, 2}, Qt::RightEdge | Qt::TopEdge, false},
        {{3, 400}, Qt::LeftEdge, false},
        {{400, 7}, Qt::TopEdge, false},
        {{400, 8}, {}, true},
        {{400, 43}, {}, true},
        {{400, 44}, {}, false},  // below the header
        {{26, 22}, {}, false},   // the close button
        {{66, 22}, {}, false},   // the zoom button
        {{400, 400}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.x() << "," << c.at.y());
        EXPECT_EQ(window_->resizeEdgesAt(c.at), c.edges);
        EXPECT_EQ(window_->isInDragArea(c.at), c.drags);
    }
    // No resize band while maximised.
    window_->showMaximized();
    EXPECT_EVENTUALLY(window_->isMaximized());
    EXPECT_EQ(window_->resizeEdgesAt(QPoint(2, 2)), Qt::Edges());
    // This point lies within the band of a normal window. Once maximised, the header can be
    // dragged right up to its top edge.
    EXPECT_TRUE(window_->isInDragArea(QPoint(400, 4)));
}

TEST_F(MainWindowTest, TheCursorShowsTheResizeDirectionOverTheBand) {
    QWindow* handle = window_->windowHandle();
    const struct {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {{3, 400}, Qt::SizeHorCursor},
        {{400, 757}, Qt::SizeVerCursor},
        {{2, 2}, Qt::SizeFDiagCursor},
        {{925, 2}, Qt::SizeBDiagCursor},
    };
    for (const auto& c : cases) {
        QTest::mouseMove(handle, c.at);
        EXPECT_EVENTUALLY(window_->cursor().shape() == c.shape);
        // Going back to the middle between the cases proves that the cursor is reset, and that the
        // next shape isn't left over from the case before.
        QTest::mouseMove(handle, QPoint(400, 400));
        EXPECT_EVENTUALLY(window_->cursor().shape() == Qt::ArrowCursor);
    }
}

TEST_F(MainWindowTest, DoubleClickOnTheHeaderTogglesMaximised) {
    QWindow* handle = window_->windowHandle();
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(400, 22));
    EXPECT_EVENTUALLY(window_->isMaximized());
    // The same point works again because the header keeps its place at the top of the maximised
    // window.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(400, 22));
    EXPECT_EVENTUALLY(!window_->isMaximized());
    // Not below the header.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(400, 300));
    // An unwanted maximise could take effect late, so the check waits a little before it accepts
    // that nothing happened.
    QTest::qWait(50);
    EXPECT_FALSE(window_->isMaximized());
}

// A press, a move and a release on the window as the window system delivers
// them, at global positions.
void dragOnWindow(QWindow* handle, QPoint from, QPoint by) {
    // The press position is kept in global coordinates. The window itself may move or resize
    // during the drag, so local positions are worked out afresh from the global ones for each
    // event.
    const QPoint global = handle->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(handle, &press);
    // Two moves, to half the distance and then the full one: for (60, 40) they are (30, 20) and
    // (60, 40) from the press. A handler that added both offsets to the current frame would end at
    // (90, 60), which the callers' exact comparison would catch.
    for (const int step : {1, 2}) {
        const QPoint to = global + by * step / 2;
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(handle, &move);
    }
    const QPoint end = global + by;
    // A release names the left button as its cause but no button as still held, while the moves
    // above name no cause and the left button as held.
    QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(end), end, Qt::LeftButton,
                        Qt::NoButton, {});
    QCoreApplication::sendEvent(handle, &release);
}

// Where the window system refuses the system move and resize (the offscreen
// platform does, as a bare X server does) and nobody maximises or restores.
TEST_F(MainWindowTest, WithoutAWindowManagerTheWindowMovesResizesAndZoomsItself) {
    // Makes the window believe that nothing manages it, so it takes its own path for moving,
    // resizing and zooming.
    window_->setManagedByWindowSystem([] { return false; });
    QWindow* handle = window_->windowHandle();
    const QRect start = window_->geometry();

    // The empty header drags the window along.
    dragOnWindow(handle, QPoint(400, 22), QPoint(60, 40));
    EXPECT_EQ(window_->geometry(), start.translated(60, 40));

    // The bottom-right corner resizes; the left edge stops at the minimum
    // width with the right edge where it was.
    const QRect moved = window_->geometry();
    // The press is 2 inside the corner and so within the band on both edges. From 928 by 760 the
    // window grows to 1028 by 810.
    dragOnWindow(handle, QPoint(moved.width() - 2, moved.height() - 2), QPoint(100, 50));
    EXPECT_EQ(window_->geometry(), QRect(moved.topLeft(), moved.size() + QSize(100, 50)));
    const QRect grown = window_->geometry();
    // Moving 500 to the right would leave 528, so the left edge stops after 228, at a width of
    // 800. QRect::right() is left + width - 1, hence the + 1 in the expected left edge.
    dragOnWindow(handle, QPoint(2, 300), QPoint(500, 0));
    EXPECT_EQ(window_->geometry(),
              QRect(grown.right() + 1 - 800, grown.top(), 800, grown.height()));

    // Zoom fills the screen's available area, and comes back.
    const QRect before = window_->geometry();
    window_->windowButton(Kind::zoom)->click();
    // Compared without waiting, because the window sets this geometry itself and no window system
    // has to answer.
    EXPECT_EQ(window_->geometry(), window_->screen()->availableGeometry());
    EXPECT_TRUE(window_->isZoomed());
    // As with a maximised window, the resize band is gone while zoomed.
    EXPECT_EQ(window_->resizeEdgesAt(QPoint(2, 2)), Qt::Edges());
    window_->windowButton(Kind::zoom)->click();
    EXPECT_EQ(window_->geometry(), before);
    EXPECT_FALSE(window_->isZoomed());
}

// Nothing would restore a minimised window: with a tray item it goes to the
// tray, which brings it back; without one it stays.
TEST_F(MainWindowTest, WithoutAWindowManagerMinimisingNeverStrandsTheWindow) {
    window_->setManagedByWindowSystem([] { return false; });
    window_->windowButton(Kind::minimize)->click();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_EQ(shell_->delegate->activationPolicy(), ActivationPolicy::accessory);
    ASSERT_TRUE(shell_->tray->choose(QStringLiteral("Open Korvane")));
    EXPECT_TRUE(window_->isVisible());

    // Taken away while the application runs, so the next click on minimise has to look at the
    // tray's present state and not at the one from launch.
    shell_->tray->available = false;
    window_->windowButton(Kind::minimize)->click();
    // Leaves time for a late hide or minimise to show itself before the window is declared still
    // visible.
    QTest::qWait(50);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_EQ(shell_->delegate->activationPolicy(), ActivationPolicy::regular);
}

// The first frame fits the screen without its panels and never puts the
// header above or left of it, also when the window needs more than fits.
TEST(MainWindowGeometry, TheFirstFrameFitsTheAvailableAreaWithTheHeaderOnIt) {
    struct Case {
        const char* name;
        QRect available;
        QSize minimum;
        QRect expected;
    };
    const QSize design(800, 640);
    // The asked size is cut to the available area, raised to the minimum and then centred, but not
    // placed before the area's left or top. On the large screen that gives (1920 - 928) / 2 = 496
    // and (1080 - 760) / 2 = 160. Where 576 is available the minimum height of 640 wins, and the
    // top stays at 24 while the bottom runs over.
    const Case cases[] = {
        {"a large screen", {0, 0, 1920, 1080}, design, {496, 160, 928, 760}},
        {"1366 x 768 under a 32-point panel", {0, 32, 1366, 736}, design, {219, 32, 928, 736}},
        {"a panel on the left", {48, 0, 1318, 768}, design, {243, 4, 928, 760}},
        {"lower than the minimum", {0, 24, 1024, 576}, design, {48, 24, 928, 640}},
        {"a large font's minimum", {0, 32, 1366, 736}, {1000, 820}, {183, 32, 1000, 820}},
        {"a second screen", {1920, 0, 1280, 1024}, design, {2096, 132, 928, 760}},
    };
    // At 1.5 times the font, 1392 x 1140 would be asked for: as much as fits.
    EXPECT_EQ(VellMainWindow::firstGeometry({0, 32, 1366, 736}, {1392, 1140}, design),
              QRect(0, 32, 1366, 736));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = VellMainWindow::firstGeometry(c.available, {928, 760}, c.minimum);
        EXPECT_EQ(frame, c.expected);
        // States the rule apart from the numbers in the table: a row added with a wrong expected
        // frame above or left of the area still fails.
        EXPECT_GE(frame.top(), c.available.top());
        EXPECT_GE(frame.left(), c.available.left());
    }
}

TEST(MainWindowGeometry, ADraggedEdgeMovesAloneAndStopsAtTheMinimum) {
    const QRect start(100, 100, 1000, 700);
    const QSize minimum(800, 640);
    struct Case {
        Qt::Edges edges;
        QPoint delta;
        QRect expected;
    };
    // The opposite edge stays where it is. Dragging the left edge by 300 would leave 700, so it
    // moves just 200, from 100 to 300, and the width is 800. Dragging the top edge by 120 would
    // leave 580, so it moves 60, to 160, and the height is 640.
    const Case cases[] = {
        {Qt::RightEdge | Qt::BottomEdge, {50, 30}, {100, 100, 1050, 730}},
        {Qt::LeftEdge | Qt::TopEdge, {-20, -10}, {80, 90, 1020, 710}},
        {Qt::LeftEdge, {300, 0}, {300, 100, 800, 700}},
        {Qt::BottomEdge, {0, -200}, {100, 100, 1000, 640}},
        {Qt::TopEdge, {0, 120}, {100, 160, 1000, 640}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VellMainWindow::resizedGeometry(start, c.edges, c.delta, minimum), c.expected)
            << c.delta.x() << "," << c.delta.y();
    }
}

TEST_F(MainWindowTest, ButtonsAreNamedInTheChosenLanguage) {
    EXPECT_EQ(window_->windowButton(Kind::close)->accessibleName(), "Close");
    // The names are read right after the change, without a restart or a wait, so the window has to
    // rename its buttons as soon as the language is set.
    shell_->delegate->settings()->setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(window_->windowButton(Kind::close)->accessibleName(), "关闭");
    EXPECT_EQ(window_->windowButton(Kind::minimize)->accessibleName(), "最小化");
    EXPECT_EQ(window_->windowButton(Kind::zoom)->accessibleName(), "缩放");
}

// Tab walks the whole window in reading order: the toolbar, every disk card
// in the strip's order, the title row, the tiles, the specification rows,
// the raw-value choice and the table; Shift+Tab walks the same way back.
TEST(MainWindowFocus, TabFollowsTheReadingOrder) {
    // Declared before the shell and so destroyed after it, because the function that gives the
    // history file holds a reference to this folder.
    QTemporaryDir state;
    auto shell = testing::makeShell(
        "external-pcie-thunderbolt-enclosure.machine.json", {},
        [&state](AppEnvironment& environment) {
            environment.historyFile = [&state] {
                return std::optional<std::filesystem::path>(
                    state.filePath(QStringLiteral("history.sqlite3")).toStdString());
            };
        });
    ASSERT_TRUE(testing::launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    const auto& disks = delegate.store()->disks();
    ASSERT_EQ(disks.size(), 3u);
    // A disk with an attribute table.
    const auto nvme = std::find_if(disks.begin(), disks.end(),
                                   [](const PhysicalDisk& disk) { return disk.smart.has_value(); });
    // Stops here if no disk has the data, since the next line reads through the iterator.
    ASSERT_NE(nvme, disks.end());
    delegate.store()->setSelectedDiskID(nvme->id);
    // Lets updates queued by the new selection run, so the walk meets the controls of the chosen
    // disk.
    QApplication::processEvents();

    // What Tab reaches, each run of one kind of control named once.
    const auto walk = [](Qt::Key key) {
        std::vector<QWidget*> reached;
        // The walk normally ends when the focus comes round to the first control it reached. The
        // limit of 60 ends it if the focus never gets back there.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focused = QApplication::focusWidget();
            if (!reached.empty() && focused == reached.front()) {
                break;
            }
            reached.push_back(focused);
        }
        return reached;
    };
    const auto kinds = [](const std::vector<QWidget*>& widgets) {
        std::vector<std::string> names;
        for (QWidget* widget : widgets) {
            std::string name = widget->metaObject()->className();
            // The volumes button counts as a specification row, so it doesn't split their run in
            // two or add a name of its own.
            if (name == "korvane::VolumesRowButton") {
                name = "korvane::SpecRowView";
            }
            // Only neighbours are merged: three cards in a row give one name, but a kind that came
            // up again later would be listed twice and fail the comparison.
            if (names.empty() || names.back() != name) {
                names.push_back(name);
            }
        }
        return names;
    };
    const std::vector<QWidget*> forward = walk(Qt::Key_Tab);
    EXPECT_EQ(kinds(forward),
              (std::vector<std::string>{"korvane::ToolbarActionButton", "korvane::DiskTabCard",
                                        "korvane::DiskTitleLabel", "korvane::HistoryEntryButton",
                                        "korvane::StatusTileCard", "korvane::SpecRowView",
                                        "korvane::Segment", "korvane::SmartAttributeRowView"}));
    // Merging the runs hides the order within them, so the cards are compared one by one, by
    // identity, with the strip's own order.
    const std::vector<DiskTabCard*> cards = delegate.mainWindow()->view()->strip()->cards();
    std::vector<QWidget*> cardsReached;
    std::copy_if(forward.begin(), forward.end(), std::back_inserter(cardsReached),
                 [](QWidget* widget) { return qobject_cast<DiskTabCard*>(widget) != nullptr; });
    EXPECT_EQ(cardsReached, std::vector<QWidget*>(cards.begin(), cards.end()));

    // The forward walk stopped with the focus back on its first control, so the first step back
    // reaches the last one. The backward list therefore runs from last to first, and reversing it
    // gives the forward order.
    std::vector<QWidget*> backward = walk(Qt::Key_Backtab);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(kinds(backward), kinds(forward));
}

}  // namespace
}  // namespace korvane
