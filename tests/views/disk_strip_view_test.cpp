// The disk strip on its own: the row and scrolling layouts, the card texts
// and the keyboard.
#include "views/disk_strip_view.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "tests/views/view_test_support.h"
#include "views/disk_tab_card.h"

namespace korvane {
namespace {

using testing::smartDisk;

// Ids and titles carry the index, so the disk at position i is "disk" plus i; the keyboard and
// click tests rely on that to tell which card was chosen.
std::vector<PhysicalDisk> disksOf(int count) {
    std::vector<PhysicalDisk> disks;
    for (int i = 0; i < count; ++i) {
        disks.push_back(smartDisk("disk" + std::to_string(i), "Disk " + std::to_string(i)));
    }
    return disks;
}

// Each case lays out a new strip and walks its cards from left to right, so a wrong width or gap
// also shows up in every later card's left edge. Three cards at 928 have 884 pixels between them,
// which integer division makes 294 each. At 1200 the share would be 385, so the cap of 320
// applies. Four cards at 248 need 1044 with gaps and padding, more than 928, so the row scrolls.
TEST(DiskStripView, UpToThreeCardsShareARowOfAtMost320MoreScrollAt248) {
    struct Case {
        int disks;
        int stripWidth;
        int cardWidth;
        bool scrolls;
    };
    // Room for cards: width - 2 * 14 padding - 8 between cards.
    const Case cases[] = {
        {1, 928, 320, false},
        {2, 928, 320, false},
        {3, 928, (928 - 28 - 16) / 3, false},
        {3, 1200, 320, false},
        {2, 500, (500 - 28 - 8) / 2, false},
        {4, 928, 248, true},
        {7, 928, 248, true},
    };
    testing::ViewWorld world;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.disks) + " disks at " + std::to_string(c.stripWidth));
        DiskStripView strip(world.settings);
        strip.resize(c.stripWidth, strip.sizeHint().height());
        strip.setDisks(disksOf(c.disks));
        strip.show();
        // Card rectangles are only measured once the window is exposed, because the layout needs
        // the strip's real size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
        ASSERT_EQ(strip.cards().size(), static_cast<std::size_t>(c.disks));
        // This running edge is where the next card must start: 14 for the first, then one card
        // width plus one gap further each time.
        int expectedLeft = DiskStripView::kPaddingX;
        for (DiskTabCard* card : strip.cards()) {
            const QRect r = strip.cardRect(card);
            EXPECT_EQ(r.width(), c.cardWidth);
            EXPECT_EQ(r.left(), expectedLeft);
            EXPECT_EQ(r.top(), DiskStripView::kPaddingY);
            expectedLeft += c.cardWidth + DiskStripView::kCardSpacing;
        }
        EXPECT_EQ(strip.isScrolling(), c.scrolls);
        // The hidden bar still holds the scroll range. A maximum above zero means the content is
        // wider than the viewport, which has to agree with isScrolling().
        EXPECT_EQ(strip.scrollArea()->horizontalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(strip.scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
}

TEST(DiskStripView, CardTextsFollowTheDiskTheUnitAndTheLanguage) {
    testing::ViewWorld world;
    PhysicalDisk plain = testing::diskNamed("disk0", "Plain");  // no SMART, no volumes
    // The third argument is wear used and the fourth a temperature in kelvin: 2 gives 98% left,
    // and 233 - 273 gives -40 °C. Together with 423 (150 °C) in the next disk, this marks the ends
    // of the range that is still displayed.
    PhysicalDisk cold = smartDisk("disk1", "Cold", 2, 233);
    cold.mountedVolumes = {MountedVolume{"/", "System", "/", "APFS", "c", 1, 1, true},
                           MountedVolume{"/data", "Data", "/data", "APFS", "c", 1, 1, false}};
    cold.location = DiskLocation::external;
    const PhysicalDisk hot = smartDisk("disk2", "Hot", 30, 423);
    // One kelvin beyond the range on either side, 424 here and 232 below, must show a dash in
    // place of the temperature while the health percentage stays. The two disks also share a model
    // name on purpose, which brings the serial ending into their texts.
    PhysicalDisk tooHot = smartDisk("disk3", "Broken sensor", 0, 424);
    tooHot.serialNumber = "S5GXNF0R812345";
    PhysicalDisk tooCold = smartDisk("disk4", "Broken sensor", 0, 232);
    tooCold.serialNumber = "S5GXNF0R867890";
    const PhysicalDisk worn = smartDisk("disk5", "Worn", 95);

    DiskStripView strip(world.settings);
    strip.resize(1400, strip.sizeHint().height());
    strip.setDisks(testing::published({plain, cold, hot, tooHot, tooCold, worn}));
    // These card pointers are kept for the whole test. The later checks read them after a settings
    // change without another setDisks, so the strip has to update existing cards in place.
    auto cards = strip.cards();
    EXPECT_EQ(cards[0]->healthText(), "Unsupported");
    // What tells the disks apart: kernel name, size, first volume.
    EXPECT_EQ(cards[0]->volumeText(), QString::fromUtf8("disk0 \u00B7 Not mounted"));
    EXPECT_EQ(cards[0]->locationText(), "Unknown");
    EXPECT_EQ(cards[1]->healthText(), QString::fromUtf8("98% \u00B7 -40 \u00B0C"));
    // Two volumes are mounted, but only the first one, System, is named on the card.
    EXPECT_EQ(cards[1]->volumeText(), QString::fromUtf8("disk1 \u00B7 512.1 GB \u00B7 System"));
    EXPECT_EQ(cards[1]->locationText(), "External");
    EXPECT_EQ(cards[1]->toolTip(), "Cold");
    EXPECT_EQ(cards[2]->healthText(), QString::fromUtf8("70% \u00B7 150 \u00B0C"));
    EXPECT_EQ(cards[3]->healthText(), QString::fromUtf8("100% \u00B7 \u2014"));
    EXPECT_EQ(cards[4]->healthText(), QString::fromUtf8("100% \u00B7 \u2014"));
    // A worn-out disk shows its verdict, not its wear figure.
    EXPECT_EQ(cards[5]->healthText(), QString::fromUtf8("Bad \u00B7 41 \u00B0C"));
    // Two of one model: the end of the serial too, but not while masked.
    EXPECT_EQ(cards[3]->volumeText(),
              QString::fromUtf8("disk3 \u00B7 512.1 GB \u00B7 Not mounted \u00B7 \u20262345"));
    EXPECT_EQ(cards[4]->volumeText(),
              QString::fromUtf8("disk4 \u00B7 512.1 GB \u00B7 Not mounted \u00B7 \u20267890"));
    // Changing the setting alone must drop the serial ending from the card that is already
    // displayed.
    world.settings->setMaskSerialNumber(true);
    EXPECT_EQ(cards[3]->volumeText(),
              QString::fromUtf8("disk3 \u00B7 512.1 GB \u00B7 Not mounted"));
    world.settings->setMaskSerialNumber(false);

    // Device texts are made safe to show: a bidirectional override and a
    // control character become U+FFFD.
    PhysicalDisk spoofed = smartDisk("disk0", "Evil\u202E DSS\x07");
    spoofed.mountedVolumes = {MountedVolume{"/", "Vol\nume", "/", "APFS", "c", 1, 1, true}};
    // A second strip on the same settings leaves the first one and its cards untouched for the
    // unit and language checks below.
    DiskStripView other(world.settings);
    other.setDisks(testing::published(std::vector<PhysicalDisk>{spoofed}));
    EXPECT_EQ(other.cards()[0]->text(), QString::fromUtf8("Evil\uFFFD DSS\uFFFD"));
    EXPECT_EQ(other.cards()[0]->volumeText(),
              QString::fromUtf8("disk0 \u00B7 512.1 GB \u00B7 Vol\uFFFDume"));

    world.settings->setTemperatureUnit(TemperatureUnit::fahrenheit);
    // 150 °C * 9 / 5 + 32 = 302 °F, from the same reading of 423 kelvin.
    EXPECT_EQ(cards[2]->healthText(), QString::fromUtf8("70% \u00B7 302 \u00B0F"));
    world.settings->setLanguage(AppLanguage::zhHans);
    // This stops the test if the cards were replaced, since the lines below go on using the old
    // pointers.
    ASSERT_EQ(strip.cards(), cards);  // the same cards, rebuilt texts
    EXPECT_EQ(cards[0]->healthText(), QString::fromUtf8("不支持"));
    EXPECT_EQ(cards[0]->volumeText(), QString::fromUtf8("disk0 \u00B7 未挂载"));
    EXPECT_EQ(cards[1]->locationText(), QString::fromUtf8("外置"));
}

// An ATA disk without a wear figure shows its verdict in words; one whose
// source gave nothing is unsupported.
TEST(DiskStripView, AtaCardsShowTheVerdictAndTheTemperatureOfTheirAttributes) {
    testing::ViewWorld world;
    PhysicalDisk failing = testing::diskNamed("sda", "Failing HDD");
    AtaHealthSnapshot ata;
    ata.dataAvailable = true;
    // The failing flag alone has to produce "Bad"; no wear figure exists to derive it from.
    ata.overallFailing = true;
    AtaAttribute temperature;
    temperature.id = 194;
    temperature.current = 41;
    // The worst value differs from the current and raw ones, so a card showing 50 instead of 41
    // would fail the check.
    temperature.worst = 50;
    temperature.raw = 41;
    ata.attributes = {temperature};
    failing.ata = ata;
    PhysicalDisk silent = testing::diskNamed("sdb", "Silent HDD");
    // The snapshot is present but holds only an error message, so having one must not be enough to
    // count as supported.
    silent.ata = AtaHealthSnapshot{};
    silent.ata->errorMessage = "no answer";

    DiskStripView strip(world.settings);
    strip.resize(928, strip.sizeHint().height());
    strip.setDisks(testing::published({failing, silent}));
    const auto cards = strip.cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->healthText(), QString::fromUtf8("Bad \u00B7 41 \u00B0C"));
    EXPECT_EQ(cards[1]->healthText(), "Unsupported");
    world.settings->setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(cards[0]->healthText(), QString::fromUtf8("危险 \u00B7 41 \u00B0C"));
}

TEST(DiskStripView, ArrowKeysMoveTheSelectionAndTheFocusAndScrollItIntoView) {
    testing::ViewWorld world;
    DiskStripView strip(world.settings);
    // Eight cards need 8 * 248 + 7 * 8 + 28 = 2068 pixels, so at 800 most of the row starts out of
    // view.
    strip.resize(800, strip.sizeHint().height());
    strip.setDisks(disksOf(8));
    std::vector<std::string> selected;
    // Like the main window: the choice goes round through the owner.
    strip.onSelect = [&](const std::string& id) {
        selected.push_back(id);
        strip.setSelectedDiskID(id);
    };
    // Selecting from code must not call onSelect: the list is still expected to be empty after the
    // first key press. The handler above also calls this setter, so a callback from it would
    // recurse.
    strip.setSelectedDiskID(std::string("disk0"));
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    // A widget only reports hasFocus() in the active window, so activation comes before the focus
    // checks.
    strip.activateWindow();
    strip.cards()[0]->setFocus();
    QScrollBar* bar = strip.scrollArea()->horizontalScrollBar();
    EXPECT_EQ(bar->value(), 0);

    QTest::keyClick(strip.cards()[0], Qt::Key_Left);  // already first: nothing
    EXPECT_TRUE(selected.empty());
    QTest::keyClick(strip.cards()[0], Qt::Key_Right);
    EXPECT_EQ(selected, std::vector<std::string>{"disk1"});
    EXPECT_TRUE(strip.cards()[1]->hasFocus());
    EXPECT_TRUE(strip.cards()[1]->isSelected());
    EXPECT_FALSE(strip.cards()[0]->isSelected());

    QTest::keyClick(strip.cards()[1], Qt::Key_End);
    EXPECT_EQ(selected.back(), "disk7");
    EXPECT_TRUE(strip.cards()[7]->hasFocus());
    EXPECT_GT(bar->value(), 0);
    const QRect last = strip.cardRect(strip.cards()[7]);
    EXPECT_LE(last.right(), strip.width());
    EXPECT_GE(last.left(), 0);

    // Up steps back like Left, here from disk7 to disk6.
    QTest::keyClick(strip.cards()[7], Qt::Key_Up);
    EXPECT_EQ(selected.back(), "disk6");
    QTest::keyClick(strip.cards()[6], Qt::Key_Home);
    EXPECT_EQ(selected.back(), "disk0");
    // The first card starts 14 pixels in, so a value of 0 means the left padding is back in view
    // too. It also gives the wheel check below a known start.
    EXPECT_EQ(bar->value(), 0);

    // An ordinary vertical wheel scrolls the row sideways.
    QWidget* viewport = strip.scrollArea()->viewport();
    // One notch down: an angle delta of -120 on the vertical axis only, with no pixel delta, so
    // any sideways movement has to come from the strip translating it.
    QWheelEvent wheel(QPointF(50, 20), viewport->mapToGlobal(QPointF(50, 20)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    EXPECT_GT(bar->value(), 0);
}

// A window that opens on a disk far along the row (chosen in the popover, or
// kept from before) shows that disk's card, not the start of the row.
TEST(DiskStripView, ASelectionMadeBeforeTheFirstLayoutIsBroughtIntoView) {
    testing::ViewWorld world;
    DiskStripView strip(world.settings);
    strip.setDisks(disksOf(8));
    // Both the disks and the selection are set before the strip has its size, so scrolling at this
    // moment cannot be relied on; the request has to survive until the layout is done.
    strip.setSelectedDiskID(std::string("disk7"));
    strip.resize(800, strip.sizeHint().height());
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    // Polls for up to two seconds, since the scroll may happen after the window is exposed. Both
    // edges are checked so that a partly visible card does not pass.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect last = strip.cardRect(strip.cards()[7]);
            return last.left() >= 0 && last.right() <= strip.width();
        },
        2000));
}

TEST(DiskStripView, AClickAnywhereOnACardSelectsItAndHoverIsClearedOnHide) {
    testing::ViewWorld world;
    DiskStripView strip(world.settings);
    strip.resize(928, strip.sizeHint().height());
    strip.setDisks(disksOf(2));
    std::vector<std::string> selected;
    // This handler only records the id and never sets the selection, so the second click on the
    // same card is reported again and the list holds "disk1" twice.
    strip.onSelect = [&](const std::string& id) { selected.push_back(id); };
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    DiskTabCard* second = strip.cards()[1];
    // Between the texts, and at the edge of the card.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() / 2, 6));
    QTest::mouseClick(second, Qt::LeftButton, {},
                      QPoint(second->width() - 4, second->height() - 4));
    EXPECT_EQ(selected, (std::vector<std::string>{"disk1", "disk1"}));

    // The enter event is sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(second, &enter);
    EXPECT_TRUE(second->isHovered());
    // No leave event is sent here; hiding the strip has to clear the hover state by itself, or the
    // card would still look hovered when shown again.
    strip.hide();
    EXPECT_FALSE(second->isHovered());
}

}  // namespace
}  // namespace korvane
