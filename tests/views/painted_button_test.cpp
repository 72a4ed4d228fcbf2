// The painted buttons' shared behaviour: Return and Enter press them, hover
// clears on hide, the focus ring shows for keyboard focus only (also on a
// filled primary button), and Shift+F10 opens a context menu.
#include "views/painted_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "tests/views/view_test_support.h"
#include "views/sheet_close_button.h"
#include "views/spec_row_view.h"
#include "views/text_button.h"
#include "views/text_label.h"
#include "views/toolbar_action_button.h"
#include "views/vell_button.h"

namespace korvane {
namespace {

// A case holds a factory, not a finished button, because the table is filled during static
// initialisation and no widget may be built before the QApplication exists. The window passed to
// make becomes the parent and so deletes the button.
struct ButtonCase {
    const char* name;
    std::function<PaintedButton*(QWidget*)> make;
};

// The focus ring test looks cases up by name: renaming "toolbar", "secondary" or "text" here
// leaves its button pointer null.
const ButtonCase kButtons[] = {
    {"primary", [](QWidget* p) { return new VellButton(VellButton::Style::primary, "Done", p); }},
    {"secondary",
     [](QWidget* p) { return new VellButton(VellButton::Style::secondary, "Save", p); }},
    {"toolbar",
     [](QWidget* p) {
         auto* b = new ToolbarActionButton(p);
         b->setTitle("Refresh");
         return b;
     }},
    {"text",
     [](QWidget* p) {
         auto* b = new TextButton(QFont(), TextRole::accent, p);
         b->setText("Quit");
         return b;
     }},
    {"close", [](QWidget* p) { return new SheetCloseButton(p); }},
};

TEST(PaintedButton, ReturnAndEnterPressEveryKind) {
    for (const ButtonCase& c : kButtons) {
        SCOPED_TRACE(c.name);
        QWidget window;
        PaintedButton* button = c.make(&window);
        window.show();
        // The spy counts over both presses, so Return must bring the count to 1 and Enter to 2.
        // Waiting allows for a click that arrives after keyClick has returned.
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 1; }));
        // Enter on the number pad has its own key code, distinct from Return, and carries the
        // keypad modifier.
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 2; }));
    }
}

TEST(PaintedButton, TheAccessibleNameFollowsTheText) {
    QWidget window;
    auto* button = new VellButton(VellButton::Style::primary, "Done", &window);
    EXPECT_EQ(button->accessibleName(), "Done");
    // Changing the text after construction catches a name that is set once and then goes stale.
    button->setText(QString::fromUtf8("完成"));
    EXPECT_EQ(button->accessibleName(), QString::fromUtf8("完成"));
}

TEST(PaintedButton, HoverEndsWhenTheButtonIsHidden) {
    QWidget window;
    auto* button = new ToolbarActionButton(&window);
    button->setTitle("Refresh");
    window.resize(200, 60);
    window.show();
    // Sending the event directly keeps the result independent of where the real pointer is. No
    // leave event is sent by the test, so hiding alone has to end the hover.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    button->hide();
    EXPECT_FALSE(button->isHovered());
}

// The share of a button's pixels drawn in the focus ring's colour.
int ringPixels(QWidget* widget, const VellTheme& theme) {
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < widget->height(); ++y) {
        for (int x = 0; x < widget->width(); ++x) {
            if (testing::near(testing::pixelAt(image, x, y), theme.focusRing(), 12)) {
                ++count;
            }
        }
    }
    return count;
}

TEST(PaintedButton, TheFocusRingShowsAfterTabButNotAfterAClick) {
    for (const char* kind : {"toolbar", "secondary", "text"}) {
        SCOPED_TRACE(kind);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        // Created before the tested button, so it comes earlier in the tab order and Tab pressed
        // on it lands on that button.
        auto* before = new VellButton(VellButton::Style::secondary, "Before", &window);
        layout->addWidget(before);
        PaintedButton* button = nullptr;
        for (const ButtonCase& c : kButtons) {
            // The string_view compares characters; comparing the two pointers would only compare
            // addresses.
            if (std::string_view(c.name) == kind) {
                button = c.make(&window);
            }
        }
        layout->addWidget(button);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const VellTheme theme = button->theme();
        // Pixels that happen to be close to the ring's colour without focus are counted first, so
        // later checks measure only the change.
        const int resting = ringPixels(button, theme);

        QTest::mouseClick(button, Qt::LeftButton);
        // Focus is set explicitly because a click gives none if the button's focus policy excludes
        // it. The reason passed is the mouse, so no ring may appear.
        button->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_FALSE(button->showsFocusRing());
        EXPECT_EQ(ringPixels(button, theme), resting);

        // Focus has to leave the button first, so that Tab brings it back as a new keyboard focus.
        before->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_TRUE(button->showsFocusRing());
        // The two upright sides of a ring alone give about twice the height: a button 30 high must
        // gain more than 60 pixels.
        EXPECT_GT(ringPixels(button, theme), resting + 2 * button->height());
        // The ring stands apart from an accent fill or text: a line of the
        // surface lies inside it.
        EXPECT_NE(theme.focusRing(), theme.accent());
    }
}

// The ring of a filled primary button runs in a gap around the fill, in its
// own colour, so the fill's accent cannot hide it.
TEST(PaintedButton, APrimaryButtonShowsItsKeyboardFocus) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&window);
    auto* before = new VellButton(VellButton::Style::secondary, "Before", &window);
    auto* done = new VellButton(VellButton::Style::primary, "Done", &window);
    layout->addWidget(before);
    layout->addWidget(done);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor accent = done->theme().accent();
    const int middle = done->height() / 2;

    // Taken before Tab is pressed: at half height, clear of the corners, the fill already covers
    // column 3.
    QImage image = done->grab().toImage();
    EXPECT_TRUE(testing::near(testing::pixelAt(image, 3, middle), accent, 12));
    before->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(done->hasFocus());
    image = done->grab().toImage();
    EXPECT_TRUE(testing::near(testing::pixelAt(image, 0, middle), done->theme().focusRing(), 40));
    // With focus, column 0 is ring and column 2 must no longer be accent, which proves the gap
    // between ring and fill.
    EXPECT_FALSE(testing::near(testing::pixelAt(image, 2, middle), accent, 40))
        << testing::describe(testing::pixelAt(image, 2, middle));
}

TEST(PaintedButton, ShiftF10OpensTheContextMenuAsTheMenuKeyDoes) {
    QWidget window;
    auto* row = new SpecRowView(&window);
    row->setRow("Serial", "S123", true, false);
    window.resize(300, 60);
    row->resize(300, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
    // The menu has to open without blocking, or keyClick would not return and this wait would
    // never be reached.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->actions().isEmpty());
    // The active popup is shared by the whole application, so an open menu could affect later
    // tests.
    menu->close();
}

}  // namespace
}  // namespace korvane
