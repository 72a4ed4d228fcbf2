// The theme hand-off: one walk from the root reaches every themed view, also
// views that join the tree later, and a view repaints only on a real change.
#include "views/themed.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <memory>

#include "tests/views/view_test_support.h"
#include "views/disk_strip_view.h"
#include "views/main_window_view.h"
#include "views/settings_view.h"
#include "views/sheet_overlay.h"

namespace korvane {
namespace {

class Probe : public Themed<QWidget> {
  public:
    using Themed::Themed;
    int changes = 0;

  protected:
    void themeChanged() override { ++changes; }
};

// Every themed view below `root`, or "" when all show `scheme`.
std::string viewsNotIn(QWidget* root, ColorScheme scheme) {
    std::string stale;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (const auto* themed = dynamic_cast<const ThemeReceiver*>(widget)) {
            if (themed->theme().colorScheme() != scheme) {
                stale += std::string(widget->metaObject()->className()) + " ";
            }
        }
    }
    return stale;
}

TEST(ThemedBase, AViewJoiningATreeTakesItsThemeWithItsChildren) {
    Probe root;
    root.setTheme(VellTheme(ColorScheme::dark));
    auto* plain = new QWidget(&root);  // themed views may sit below plain ones
    auto* born = new Probe(plain);
    EXPECT_TRUE(born->theme().isDark());

    // A subtree built apart (as a sheet is) and moved in afterwards.
    auto* apart = new Probe();
    auto* inner = new Probe(new QWidget(apart));
    EXPECT_FALSE(inner->theme().isDark());
    auto* layout = new QVBoxLayout(plain);
    layout->addWidget(apart);
    EXPECT_TRUE(apart->theme().isDark());
    EXPECT_TRUE(inner->theme().isDark());
}

TEST(ThemedBase, OnlyARealChangeReachesTheHookAndRepaints) {
    Probe root;
    auto* child = new Probe(&root);
    root.resize(40, 40);
    root.show();
    testing::flushEvents();
    testing::PaintCounter paints(child);

    root.setTheme(VellTheme(ColorScheme::light));
    testing::flushEvents();
    EXPECT_EQ(child->changes, 0);
    EXPECT_EQ(paints.count, 0);

    root.setTheme(VellTheme(ColorScheme::dark));
    testing::flushEvents();
    EXPECT_EQ(child->changes, 1);
    EXPECT_GE(paints.count, 1);
}

TEST(ThemedBase, APaletteChangeReachesEveryViewOfTheWindowAndLaterOnes) {
    testing::ViewWorld world;
    world.provider->setDisks({testing::smartDisk("disk0", "Fast SSD")});
    MainWindowView view(world.store, world.settings, world.uiState);
    view.resize(928, 760);
    world.refresh();
    world.uiState->setShowReportSheet(true);

    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        view.setPalette(testing::paletteFor(scheme));
        EXPECT_EQ(view.theme().colorScheme(), scheme);
        EXPECT_EQ(viewsNotIn(&view, scheme), "");
    }
    // Shown after the change: a new disk's card and the other sheet.
    world.provider->setDisks(
        {testing::smartDisk("disk0", "Fast SSD"), testing::smartDisk("disk1", "Second SSD")});
    world.refresh();
    ASSERT_EQ(view.strip()->cards().size(), 2u);
    world.uiState->setShowReportSheet(false);
    world.uiState->setShowSettingsSheet(true);
    ASSERT_NE(view.settingsSheet(), nullptr);
    EXPECT_EQ(viewsNotIn(&view, ColorScheme::dark), "");
}

}  // namespace
}  // namespace korvane
