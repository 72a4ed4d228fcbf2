// The frameless main window: its own buttons in the header's room, the drag
// area, the resize band and its cursors, the minimum size.
#include "app/vell_main_window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWindow>

#include <memory>

#include "settings/memory_defaults_store.h"
#include "tests/app/app_test_support.h"
#include "views/window_buttons.h"

namespace korvane {
namespace {

using Kind = WindowButton::Kind;

constexpr const char* kLaptop = "laptop-internal-nvme-apfs.machine.json";

bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell_ =
            testing::makeShell(kLaptop, {{AppSettings::kKeepInMenuBarKey, DefaultsValue{true}}});
        ASSERT_TRUE(testing::launchAndSettle(*shell_));
        window_ = shell_->delegate->mainWindow();
    }

    std::unique_ptr<testing::TestShell> shell_;
    VellMainWindow* window_ = nullptr;
};

TEST_F(MainWindowTest, ButtonsAreCentred22PointsBelowTheTopInsideTheRoom) {
    const int room = 78;
    int previousRight = 0;
    for (const Kind kind : {Kind::close, Kind::minimize, Kind::zoom}) {
        const QRect frame(window_->windowButtons()->button(kind)->mapTo(window_, QPoint(0, 0)),
                          window_->windowButtons()->button(kind)->size());
        EXPECT_EQ(frame.size(), QSize(12, 12));
        EXPECT_EQ(frame.top() + frame.height() / 2, 22);
        EXPECT_LE(frame.right(), room);
        EXPECT_GT(frame.left(), previousRight);
        previousRight = frame.right();
    }
    // They stay there when the window grows and shrinks.
    window_->resize(1200, 900);
    window_->resize(820, 700);
    const QPoint close =
        window_->windowButtons()->button(Kind::close)->mapTo(window_, QPoint(6, 6));
    EXPECT_EQ(close, QPoint(26, 22));
}

TEST_F(MainWindowTest, ButtonsAreDrawnInTheirColoursWhileActive) {
    ASSERT_TRUE(window_->isActiveWindow());
    const QImage image = window_->grab().toImage();
    const struct {
        Kind kind;
        QColor colour;
    } expected[] = {{Kind::close, QColor(0xFF, 0x5F, 0x57)},
                    {Kind::minimize, QColor(0xFE, 0xBC, 0x2E)},
                    {Kind::zoom, QColor(0x28, 0xC8, 0x40)}};
    for (const auto& e : expected) {
        // Off the centre, where no mark is drawn on hover.
        const QPoint at = window_->windowButtons()->button(e.kind)->mapTo(window_, QPoint(6, 2));
        const QColor seen = image.pixelColor(at);
        EXPECT_TRUE(near(seen, e.colour)) << seen.name().toStdString();
    }
}

TEST_F(MainWindowTest, ButtonsCloseMinimiseAndZoom) {
    window_->windowButtons()->button(Kind::zoom)->click();
    EXPECT_EVENTUALLY(window_->isMaximized());
    window_->windowButtons()->button(Kind::zoom)->click();
    EXPECT_EVENTUALLY(!window_->isMaximized());

    window_->windowButtons()->button(Kind::minimize)->click();
    EXPECT_EVENTUALLY(window_->isMinimized());
    shell_->delegate->openMainWindow();
    EXPECT_EVENTUALLY(!window_->isMinimized());

    // Kept in the menu bar: the close button hides the window.
    window_->windowButtons()->button(Kind::close)->click();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(shell_->delegate->activationPolicy(), ActivationPolicy::accessory);
}

TEST_F(MainWindowTest, NeverSmallerThan800By640) {
    window_->resize(300, 200);
    EXPECT_GE(window_->width(), 800);
    EXPECT_GE(window_->height(), 640);
    EXPECT_EQ(window_->windowHandle()->minimumSize(), QSize(800, 640));
    window_->resize(1000, 700);
    EXPECT_EQ(window_->size(), QSize(1000, 700));
}

TEST_F(MainWindowTest, TheEdgeBandResizesAndTheEmptyHeaderMoves) {
    ASSERT_EQ(window_->size(), QSize(928, 760));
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
        QTest::mouseMove(handle, QPoint(400, 400));
        EXPECT_EVENTUALLY(window_->cursor().shape() == Qt::ArrowCursor);
    }
}

TEST_F(MainWindowTest, DoubleClickOnTheHeaderTogglesMaximised) {
    QWindow* handle = window_->windowHandle();
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(400, 22));
    EXPECT_EVENTUALLY(window_->isMaximized());
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(400, 22));
    EXPECT_EVENTUALLY(!window_->isMaximized());
    // Not below the header.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::qWait(50);
    EXPECT_FALSE(window_->isMaximized());
}

TEST_F(MainWindowTest, ButtonsAreNamedInTheChosenLanguage) {
    EXPECT_EQ(window_->windowButtons()->button(Kind::close)->accessibleName(), "Close");
    shell_->delegate->settings()->setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(window_->windowButtons()->button(Kind::close)->accessibleName(), "关闭");
    EXPECT_EQ(window_->windowButtons()->button(Kind::minimize)->accessibleName(), "最小化");
    EXPECT_EQ(window_->windowButtons()->button(Kind::zoom)->accessibleName(), "缩放");
}

}  // namespace
}  // namespace korvane
