// Tooltips, menus and Qt's own texts as the application shows them: the
// theme's colours in both appearances, Qt's translations in the window's
// language.
#include "app/application_chrome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <memory>

#include "tests/app/app_test_support.h"

namespace korvane {
namespace {

using testing::launchAndSettle;
using testing::makeShell;

// The application palette of one appearance, put back when the test ends.
class AppearanceScope {
  public:
    // The initialiser list saves the palette before the body replaces it, so the destructor has
    // the earlier one to put back. Only the Window role is changed: the test hands over a window
    // colour and expects the application to derive the surface and text colours from it.
    explicit AppearanceScope(const QColor& window) : saved_(QApplication::palette()) {
        QPalette palette = saved_;
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
        // Runs what the palette change has queued, so the scope's user reads settled colours.
        QCoreApplication::processEvents();
    }
    // Runs at the end of the enclosing block, also when a failed ASSERT leaves the test early, so
    // no later test inherits the colour.
    ~AppearanceScope() {
        QApplication::setPalette(saved_);
        QCoreApplication::processEvents();
    }
    // A copy would put the palette back a second time, at the end of its own life.
    AppearanceScope(const AppearanceScope&) = delete;
    AppearanceScope& operator=(const AppearanceScope&) = delete;

  private:
    QPalette saved_;
};

TEST(ApplicationChrome, TooltipsAndMenusTakeTheThemesSurfaceTextAndEdgeInBothAppearances) {
    auto shell = makeShell("");
    ASSERT_TRUE(launchAndSettle(*shell));
    struct Case {
        const char* name;
        QColor window;
        QColor surface;
        QColor text;
    };
    const Case cases[] = {
        {"light", QColor(0xF5, 0xF6, 0xF8), QColor(0xFF, 0xFF, 0xFF), QColor(0x11, 0x18, 0x27)},
        {"dark", QColor(0x1A, 0x1D, 0x23), QColor(0x22, 0x26, 0x2E), QColor(0xF1, 0xF5, 0xF9)},
    };
    // The scope lives for one pass, so the light palette is undone before the dark one is set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppearanceScope appearance(c.window);
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), c.surface);
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), c.text);

        // A text field's own menu, as a right click makes it.
        QLineEdit field(QStringLiteral("nvme0n1"));
        // The caller owns this menu. It is declared after the field and therefore destroyed before
        // it.
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        // Polished, as before it is shown.
        menu->ensurePolished();
        EXPECT_EQ(menu->palette().color(QPalette::Window), c.surface);
        EXPECT_EQ(menu->palette().color(QPalette::Text), c.text);
        // The menu is never shown, so nothing has laid it out yet. It gets its natural size here
        // because grab() renders the widget at its current size.
        menu->resize(menu->sizeHint());
        const QImage image = menu->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The panel is the surface; its edge stands out from it.
        const QColor inside = image.pixelColor(image.width() - 4, image.height() / 2);
        // The middle of the topmost pixel row lies on the edge, while the sample above is taken
        // four pixels in from the right.
        const QColor edge = image.pixelColor(image.width() / 2, 0);
        EXPECT_EQ(inside.rgb(), c.surface.rgb());
        // Lightness is the mean of the largest and smallest channel. The dark surface has (46 +
        // 34) / 2 = 40, so its edge must lie above 60 or below 20; the white surface has 255, so
        // its edge must lie below 235.
        EXPECT_GT(std::abs(edge.lightness() - c.surface.lightness()), 20)
            << edge.name().toStdString();
    }
}

// A menu's text starts near its edge unless a line has a check mark, which
// gets a column of its own; the chosen line is the accent.
TEST(ApplicationChrome, MenusKeepAColumnOnlyForCheckMarks) {
    auto shell = makeShell("");
    ASSERT_TRUE(launchAndSettle(*shell));
    // The first column with a pixel darker than the surface, in the middle
    // line (the chosen one's is the accent, so the first is measured).
    const auto textStart = [](QMenu& menu, int line) {
        menu.resize(menu.sizeHint());
        const QRect row = menu.actionGeometry(menu.actions()[line]);
        const QImage image = menu.grab().toImage();
        for (int x = 2; x < image.width(); ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                if (image.pixelColor(x, y).lightness() < 128) {
                    return x;
                }
            }
        }
        return -1;
    };
    QMenu plain;
    plain.addAction(QStringLiteral("Open Korvane"));
    plain.addSeparator();
    plain.addAction(QStringLiteral("Quit Korvane"))->setShortcut(QKeySequence::Quit);
    const int plainStart = textStart(plain, 0);
    EXPECT_GT(plainStart, 4);
    EXPECT_LT(plainStart, 20);

    QMenu checked;
    QAction* celsius = checked.addAction(QStringLiteral("Celsius"));
    celsius->setCheckable(true);
    checked.addAction(QStringLiteral("Fahrenheit"))->setCheckable(true);
    EXPECT_GT(textStart(checked, 1), plainStart + 8);

    plain.setActiveAction(plain.actions()[0]);
    plain.resize(plain.sizeHint());
    const QImage image = plain.grab().toImage();
    const QRect chosen = plain.actionGeometry(plain.actions()[0]);
    EXPECT_EQ(image.pixelColor(chosen.right() - 8, chosen.center().y()).rgb(),
              VellTheme::fromPalette(plain.palette()).accent().rgb());
}

// Qt's own texts: the standard buttons, a text field's menu and the save
// dialog (Debian's qt6-translations-l10n).
TEST(ApplicationChrome, QtsOwnTextsSpeakTheApplicationsLanguage) {
    // Here the language is a stored preference, read at launch; further down the same shell is
    // switched while it runs.
    auto shell =
        makeShell("", {{AppSettings::kLanguageKey, DefaultsValue{std::string("zh-Hans")}}});
    ASSERT_TRUE(launchAndSettle(*shell));
    ASSERT_TRUE(shell->delegate->chrome()->hasQtTranslation())
        << "Qt's Chinese translations are missing (scripts/bootstrap installs them)";

    // Each of these helpers builds a new widget per call, so calling it again after the language
    // switch reads the texts of the new language.
    const auto cancelText = [] {
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        return buttons.button(QDialogButtonBox::Cancel)->text();
    };
    const auto menuTexts = [] {
        QLineEdit field(QStringLiteral("text"));
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        // Separators are actions too and add an empty text, which does no harm to a search with
        // contains().
        for (const QAction* action : menu->actions()) {
            texts << action->text();
        }
        return texts.join(QLatin1Char('|'));
    };
    const auto saveDialogTitle = [] {
        QFileDialog dialog;
        // Only Qt's own dialog has a button box among its children; a native dialog would offer
        // nothing to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const auto* buttons = dialog.findChild<QDialogButtonBox*>();
        // A missing box or button gives an empty string, so the comparison fails with a message
        // instead of a null access.
        return buttons != nullptr && buttons->button(QDialogButtonBox::Save) != nullptr
                   ? buttons->button(QDialogButtonBox::Save)->text()
                   : QString();
    };
    EXPECT_EQ(cancelText(), QStringLiteral("取消"));
    EXPECT_TRUE(menuTexts().contains(QStringLiteral("复制"))) << menuTexts().toStdString();
    EXPECT_TRUE(saveDialogTitle().contains(QStringLiteral("保存")))
        << saveDialogTitle().toStdString();

    // The switch has to take effect within this call, as the checks below run without waiting.
    shell->delegate->settings()->setLanguage(AppLanguage::en);
    // Qt's source texts are English, so no translation is needed for it.
    EXPECT_FALSE(shell->delegate->chrome()->hasQtTranslation());
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    EXPECT_TRUE(menuTexts().contains(QStringLiteral("&Copy"))) << menuTexts().toStdString();
    EXPECT_EQ(saveDialogTitle(), QStringLiteral("&Save"));
}

}  // namespace
}  // namespace korvane
