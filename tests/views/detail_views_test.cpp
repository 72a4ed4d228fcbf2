// The overview and the attribute table as widgets: texts, copy menus,
// settings changes, repaint economy and the painted colours.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/ata_health.h"
#include "tests/store/store_fakes.h"
#include "tests/views/detail_views_support.h"
#include "tests/views/pixels.h"
#include "views/feature_tag_row.h"
#include "views/overview_grid_view.h"
#include "views/raw_format_control.h"
#include "views/smart_attribute_row.h"
#include "views/smart_attributes_view.h"
#include "views/smart_table_header.h"
#include "views/spec_panel_view.h"
#include "views/spec_row_view.h"
#include "views/status_tile_card.h"
#include "views/themed_scroll_bar.h"
#include "views/unsupported_smart_card.h"
#include "views/verdict_reasons_view.h"
#include "views/volume_usage_view.h"
#include "views/volumes_popover.h"

namespace korvane {
namespace {

using testing::makeSettings;

MountedVolume volume(std::string name, std::string mountPoint, std::string container,
                     std::uint64_t total, std::uint64_t available) {
    MountedVolume v;
    // The id copies the mount point, so this must come before the move below, which leaves the
    // parameter without its text.
    v.id = mountPoint;
    v.name = std::move(name);
    v.mountPoint = std::move(mountPoint);
    v.formatDescription = "APFS";
    v.containerKey = std::move(container);
    v.totalBytes = total;
    v.availableBytes = available;
    return v;
}

// A healthy NVMe disk at 318 K (45 °C) with two volumes.
PhysicalDisk smartDisk() {
    PhysicalDisk disk;
    disk.id = "disk0";
    disk.bsdName = "disk0";
    disk.model = "Test SSD";
    disk.sizeBytes = 1'000'000'000'000;
    disk.firmwareRevision = "1.2.3";
    disk.serialNumber = "S123456789";
    disk.mediumType = "Solid State";
    disk.interconnect = DiskInterconnect::pcieInternal();
    disk.location = DiskLocation::internal;
    disk.nvmeRevision = "1.4";
    // Each volume is half full (250 of 500 GB) and has its own container key, so the usage comes
    // to 50 % whichever way the two are added up. Two volumes also make the overview show the
    // clickable "Volumes" row in place of the plain one.
    disk.mountedVolumes = {volume("Data", "/data", "c1", 500'000'000'000, 250'000'000'000),
                           volume("Home", "/home", "c2", 500'000'000'000, 250'000'000'000)};
    NVMeSmartSnapshot smart;
    smart.temperatureKelvin = 318;
    smart.availableSpare = 100;
    smart.availableSpareThreshold = 10;
    // The views show what is left, not what is used: 100 - 3 gives the "97 %" the overview tests
    // expect.
    smart.percentageUsed = 3;
    smart.dataUnitsReadLo = 1000;
    smart.dataUnitsWrittenLo = 2000;
    smart.powerCyclesLo = 42;
    smart.powerOnHoursLo = 1234;
    smart.supportsTRIM = true;
    disk.smart = smart;
    return disk;
}

// Starts from the healthy disk so that the missing snapshot and the interconnect are what differ.
// Cutting the volumes to one leaves "Data" alone, so the overview shows the plain "Volume" row.
PhysicalDisk diskWithoutSmart(DiskInterconnect interconnect) {
    PhysicalDisk disk = smartDisk();
    disk.smart.reset();
    disk.interconnect = std::move(interconnect);
    disk.mountedVolumes.resize(1);
    return disk;
}

// Searches the whole tree below root, hidden widgets included, which is why callers check
// visibility separately. None or several is recorded as a failure without stopping the test: with
// none the result is null, with several it is the first found.
template <typename T>
T* only(QWidget* root) {
    const QList<T*> found = root->findChildren<T*>();
    EXPECT_EQ(found.size(), 1);
    return found.isEmpty() ? nullptr : found.front();
}

// Asks isVisibleTo(root), so a widget counts when neither it nor a parent below root is hidden,
// whether or not root itself is on screen. The result keeps the order of findChildren, and the
// table tests index rows by that order.
template <typename T>
std::vector<T*> visible(QWidget* root) {
    std::vector<T*> result;
    for (T* widget : root->findChildren<T*>()) {
        if (widget->isVisibleTo(root)) {
            result.push_back(widget);
        }
    }
    return result;
}

// The key is the label as shown, so it depends on the language: after a switch to Chinese the
// firmware row is found as "固件" and no longer as "Firmware". Hidden rows are not found. A miss
// records a failure and returns null, so assert the result where the test must stop.
SpecRowView* rowWithKey(QWidget* root, const std::string& key) {
    for (SpecRowView* row : visible<SpecRowView>(root)) {
        if (row->key() == key) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << key;
    return nullptr;
}

// Counts paint events per widget of a tree.
class PaintCounter : public QObject {
  public:
    // The filter goes on the widgets that exist now; one created later is not counted. The
    // fixtures show and settle their view in the constructor, so a counter built after them starts
    // without the first painting.
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
    int total() const {
        int sum = 0;
        for (const auto& [widget, count] : counts_) {
            sum += count;
        }
        return sum;
    }
    // A widget that was never painted has no entry and counts as 0. Looking it up with find keeps
    // this const and adds no entry.
    int of(const QObject* widget) const {
        const auto it = counts_.find(widget);
        return it == counts_.end() ? 0 : it->second;
    }
    void reset() { counts_.clear(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++counts_[watched];
        }
        // False lets the event go on to the widget, so counting does not stop the painting.
        return false;
    }

  private:
    // Keyed by address only; the pointers are compared and never followed.
    std::map<const QObject*, int> counts_;
};

// Showing and resizing queue layout and paint events. The second round takes up what the first one
// left queued, so that sizes are final and the first painting is over before a test measures or
// counts.
void settle(QWidget* widget) {
    widget->show();
    QApplication::processEvents();
    QApplication::processEvents();
}

struct MenuItem {
    std::string title;   // empty for a divider
    std::string copied;  // what triggering it handed to onCopy
};

// Opens the widget's context menu (as the Menu key does) once per item and
// triggers each item in turn, recording what reached `sink`.
std::vector<MenuItem> exerciseMenu(QWidget* widget, std::vector<std::string>& sink) {
    std::vector<MenuItem> items;
    // One opening per item, since the menu closes after each trigger. A menu of n items is opened
    // n + 1 times: the last opening finds index past the end and ends the loop. The loop therefore
    // relies on the menu being the same each time.
    for (int index = 0;; ++index) {
        bool opened = false;
        bool past = false;
        // Queued before the event is sent, so it runs in whichever event loop comes next: one the
        // menu might run itself, or the processEvents below. The captured locals are still alive
        // then, because both happen in this pass of the loop.
        QTimer::singleShot(0, widget, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            opened = true;
            const QList<QAction*> actions = menu->actions();
            if (index < actions.size()) {
                QAction* action = actions[index];
                // The size before the trigger tells a copy from no copy. Without it an item that
                // copies nothing would be credited with the text of the item before it.
                const std::size_t before = sink.size();
                // Dividers are recorded with two empty strings and not triggered, so that
                // positions in the result match positions in the menu.
                if (!action->isSeparator()) {
                    action->trigger();
                }
                items.push_back(
                    {action->isSeparator() ? std::string() : action->text().toStdString(),
                     sink.size() > before ? sink.back() : std::string()});
            } else {
                past = true;
            }
            menu->close();
        });
        const QPoint centre = widget->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &event);
        QApplication::processEvents();
        // A widget that opens no menu ends here in the first pass with an empty list; the tests
        // for missing values rest on that.
        if (!opened || past) {
            return items;
        }
    }
}

// Dividers stay in as empty strings, so index i here and in copies() means the same menu item.
std::vector<std::string> titles(const std::vector<MenuItem>& items) {
    std::vector<std::string> result;
    for (const MenuItem& item : items) {
        result.push_back(item.title);
    }
    return result;
}

std::vector<std::string> copies(const std::vector<MenuItem>& items) {
    std::vector<std::string> result;
    for (const MenuItem& item : items) {
        result.push_back(item.copied);
    }
    return result;
}

// Wires an overview to a recording onCopy and shows it with a disk already judged against the
// warning temperature in the settings at that moment. A later change of that temperature needs
// another setDisk. The callback holds the address of this object, so a fixture must stay where it
// was built.
struct OverviewFixture {
    explicit OverviewFixture(const PhysicalDisk& disk,
                             std::shared_ptr<AppSettings> s = makeSettings())
        : settings(std::move(s)), view(settings) {
        view.onCopy = [this](const std::string& text) { copied.push_back(text); };
        view.resize(890, 240);
        // The disk is set before the view is shown, so the first painting already has its
        // contents.
        view.setDisk(testing::published(disk, settings->warningTempCelsius()));
        settle(&view);
    }
    // Declared before the view because members are initialised in this order and the view is built
    // from it. The initialiser of the view also reads this member, not the parameter, which has
    // been moved from by then.
    std::shared_ptr<AppSettings> settings;
    OverviewGridView view;
    std::vector<std::string> copied;

    // The tiles are told apart by position alone: the health tile is the first found in the tree,
    // the temperature tile the second. Changing the order of the tiles in the view breaks every
    // test that uses these two.
    StatusTileCard* health() { return view.findChildren<StatusTileCard*>().at(0); }
    StatusTileCard* temperature() { return view.findChildren<StatusTileCard*>().at(1); }
};

// Does for the attribute table what OverviewFixture does for the overview, with the same rules on
// order and address. At a height of 700 the 17 rows of smartDisk() fit without the scroll bar;
// tests that want it resize the view.
struct TableFixture {
    explicit TableFixture(const PhysicalDisk& disk, std::shared_ptr<AppSettings> s = makeSettings())
        : settings(std::move(s)), view(settings) {
        view.onCopy = [this](const std::string& text) { copied.push_back(text); };
        view.resize(890, 700);
        view.setDisk(testing::published(disk, settings->warningTempCelsius()));
        settle(&view);
    }
    std::shared_ptr<AppSettings> settings;
    SmartAttributesView view;
    std::vector<std::string> copied;

    // Looked up anew at each call, so it gives the rows as they are after a refresh. Pointers kept
    // from an earlier call may belong to rows that a setDisk has removed.
    std::vector<SmartAttributeRowView*> rows() { return visible<SmartAttributeRowView>(&view); }
};

// --- without SMART data

TEST(DetailViewsWithoutSmart, ShowBasicTilesDashesTheStorageTagAndTheRightCard) {
    struct Case {
        DiskInterconnect interconnect;
        bool usb;
        std::string tag;
        std::string cardTitle;
    };
    // USB alone gets its own tag and card. The third case shows that any other interconnect, here
    // one known only by its name, falls back to the same texts as internal PCIe.
    const Case cases[] = {
        {DiskInterconnect::usb(), true, "USB External Storage", "No Health Data over USB"},
        {DiskInterconnect::pcieInternal(), false, "Basic Storage", "Health Data Not Available"},
        {DiskInterconnect::other("SATA"), false, "Basic Storage", "Health Data Not Available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cardTitle + " / " + c.tag);
        const PhysicalDisk disk = diskWithoutSmart(c.interconnect);
        OverviewFixture overview(disk);
        EXPECT_EQ(overview.health()->primaryText(), "Unsupported");
        EXPECT_EQ(overview.health()->subText(), "Basic info only");
        EXPECT_EQ(overview.health()->status(), StatusSeverity::unknown);
        EXPECT_EQ(overview.temperature()->primaryText(), "\u2014");
        EXPECT_EQ(overview.temperature()->subText(), "Unavailable");
        EXPECT_EQ(overview.temperature()->status(), StatusSeverity::unknown);
        for (const char* key : {"Total Read", "Total Written", "Power Cycles", "Power-On Hours"}) {
            // rowWithKey returns null on a miss, so this stops the test before the next line
            // follows the pointer.
            ASSERT_NE(rowWithKey(&overview.view, key), nullptr);
            EXPECT_EQ(rowWithKey(&overview.view, key)->value(), "\u2014") << key;
        }
        const std::vector<FeatureTagView*> tags = visible<FeatureTagView>(&overview.view);
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0]->text(), c.tag);

        // Only the summary, and it stops after the status.
        const std::vector<MenuItem> menu = exerciseMenu(overview.temperature(), overview.copied);
        EXPECT_EQ(titles(menu), std::vector<std::string>{"Copy Health Summary"});
        EXPECT_EQ(copies(menu), std::vector<std::string>{"Test SSD \u00b7 Unsupported"});

        TableFixture table(disk);
        UnsupportedSmartCard* card = only<UnsupportedSmartCard>(&table.view);
        ASSERT_NE(card, nullptr);
        // The card is found even while hidden, so finding it proves nothing about what the user
        // sees.
        EXPECT_TRUE(card->isVisibleTo(&table.view));
        EXPECT_EQ(card->isUSBVariant(), c.usb);
        EXPECT_EQ(card->title(), c.cardTitle);
        EXPECT_EQ(only<SmartTitleView>(&table.view)->title(), "S.M.A.R.T. Status");
        // The format switch and the header are still in the tree and merely hidden: only() would
        // record a failure if either had been removed.
        EXPECT_FALSE(only<RawFormatSegmentedControl>(&table.view)->isVisibleTo(&table.view));
        EXPECT_FALSE(only<SmartTableHeader>(&table.view)->isVisibleTo(&table.view));
        EXPECT_TRUE(table.rows().empty());
    }
}

TEST(DetailViewsWithoutSmart, RecordedUSBStickShowsTheUSBCard) {
    const std::vector<PhysicalDisk> disks =
        testing::fixtureDisks("usb-stick-card-reader-small-devices.machine.json");
    // An unreadable fixture gives an empty list, and front() on that is undefined, so the test has
    // to stop here.
    ASSERT_FALSE(disks.empty());
    const PhysicalDisk& stick = disks.front();
    // These two check the recording, not the views. If the fixture changes, the test stops here
    // and does not blame the card.
    ASSERT_EQ(stick.interconnect.kind(), DiskInterconnect::Kind::usb);
    ASSERT_FALSE(stick.hasSmartData());
    TableFixture table(stick);
    EXPECT_TRUE(only<UnsupportedSmartCard>(&table.view)->isUSBVariant());
    OverviewFixture overview(stick);
    ASSERT_EQ(visible<FeatureTagView>(&overview.view).size(), 1u);
    EXPECT_EQ(visible<FeatureTagView>(&overview.view)[0]->text(), "USB External Storage");
}

// --- the overview

TEST(OverviewGrid, ShowsTheDiskWithSmartData) {
    OverviewFixture f(smartDisk());
    EXPECT_EQ(f.health()->label(), "Health");
    EXPECT_EQ(f.health()->primaryText(), "Good");
    EXPECT_EQ(f.health()->subText(), "97 %");
    EXPECT_EQ(f.temperature()->primaryText(), "45 \u00b0C");
    EXPECT_EQ(f.temperature()->subText(), "Normal");
    EXPECT_EQ(rowWithKey(&f.view, "Firmware")->value(), "1.2.3");
    EXPECT_EQ(rowWithKey(&f.view, "Power Cycles")->value(), "42 cycles");
    EXPECT_EQ(rowWithKey(&f.view, "Power-On Hours")->value(), "1234 hours");
    // The last row of the panel has no line under it.
    EXPECT_FALSE(rowWithKey(&f.view, "Power-On Hours")->showsDivider());
    EXPECT_TRUE(rowWithKey(&f.view, "Firmware")->isMono());
    std::vector<std::string> tagTexts;
    for (FeatureTagView* tag : visible<FeatureTagView>(&f.view)) {
        tagTexts.push_back(tag->text());
    }
    // smartDisk() sets TRIM and none of the other optional features, so two tags are all there is.
    // The tag test below switches two more on.
    EXPECT_EQ(tagTexts, (std::vector<std::string>{"S.M.A.R.T.", "TRIM"}));
    VolumeUsageView* usage = only<VolumeUsageView>(&f.view);
    EXPECT_TRUE(usage->isVisibleTo(&f.view));
    EXPECT_EQ(usage->usedPercent(), 50);
}

// At the window's least width the feature tags give way whole: some tags and
// a "+N" for the rest, never a cut tag, and the gap to the usage text stays.
TEST(OverviewGrid, FeatureTagsGiveWayWholeAndKeepTheGapToTheUsage) {
    PhysicalDisk disk = smartDisk();
    // With these three flags the disk has four tags in all: the S.M.A.R.T. tag and one for each
    // feature. The 4 in the count of hidden tags below stands for them, so another flag here means
    // changing it there.
    disk.smart->supportsTRIM = true;
    disk.smart->supportsVolatileWriteCache = true;
    disk.smart->supportsFormatNVM = true;
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        auto settings = makeSettings();
        // Wrapped in a string_view because comparing two const char* would compare addresses and
        // not the letters.
        settings->setLanguage(std::string_view(language) == "en" ? AppLanguage::en
                                                                 : AppLanguage::zhHans);
        for (int width : {764, 560, 420}) {
            SCOPED_TRACE(width);
            OverviewFixture f(disk, settings);
            f.view.resize(width, 240);
            // The fixture has settled at its own width of 890. How many tags fit is decided by the
            // layout, so the new width needs its own round of events before anything is counted.
            settle(&f.view);
            FeatureTagRow* row = only<FeatureTagRow>(&f.view);
            const std::vector<FeatureTagView*> shown = visible<FeatureTagView>(&f.view);
            const int hidden = 4 - row->shownCount();
            // The "+N" tag is a FeatureTagView too and so is among those found, but only when
            // something is hidden. With two tags shown, two are hidden, three are visible and the
            // last reads "+2".
            ASSERT_EQ(static_cast<int>(shown.size()), row->shownCount() + (hidden > 0 ? 1 : 0));
            int right = 0;
            for (FeatureTagView* tag : shown) {
                // A tag as wide as its size hint has not been squeezed by the layout, so its text
                // cannot be cut.
                EXPECT_EQ(tag->width(), tag->sizeHint().width()) << tag->text();
                right = std::max(right, tag->mapTo(&f.view, QPoint(tag->width(), 0)).x());
            }
            // Makes sure that the narrowest width really hides tags; otherwise the check of the
            // "+N" text might never run.
            if (width == 420) {
                EXPECT_GT(hidden, 0);
            }
            if (hidden > 0) {
                EXPECT_EQ(row->moreTag()->text(), "+" + std::to_string(hidden));
            }
            VolumeUsageView* usage = only<VolumeUsageView>(&f.view);
            // Both edges are mapped to the coordinates of the view, since positions under
            // different parents cannot be compared directly. The usage must start at least 32 to
            // the right of the last tag.
            EXPECT_GE(usage->mapTo(&f.view, QPoint(0, 0)).x() - right, 12 + 8 + 12);
        }
    }
}

TEST(OverviewGrid, DeviceTextsAreMadeSafeToShowAndToCopy) {
    PhysicalDisk disk = smartDisk();
    // U+202E turns the text after it right to left, so the model would read differently from what
    // it is. The escape takes exactly four hex digits, so the D that follows already belongs to
    // the text.
    disk.model = "Evil\u202eDSS";
    disk.firmwareRevision = "1.0\n2";
    OverviewFixture f(disk);
    EXPECT_EQ(rowWithKey(&f.view, "Firmware")->value(), "1.0\ufffd2");
    const std::vector<MenuItem> menu = exerciseMenu(f.health(), f.copied);
    ASSERT_EQ(menu.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The rest
    // of the summary does not matter here; the copied model must carry the same replacement
    // character as a shown text.
    EXPECT_EQ(menu[0].copied.rfind("Evil\ufffdDSS \u00b7 ", 0), 0u) << menu[0].copied;
}

TEST(OverviewGrid, TemperatureStatusFollowsTheWarningTemperature) {
    struct Case {
        int kelvin;
        std::string primary;
        std::string status;
    };
    // The pairs sit on both sides of each limit for a warning temperature of 60 °C: Warm begins at
    // 48, High at 60 itself. The last two are readings of -41 °C and 151 °C, which count as no
    // temperature at all and give the dash, not a level.
    const Case cases[] = {{273 + 47, "47 \u00b0C", "Normal"}, {273 + 48, "48 \u00b0C", "Warm"},
                          {273 + 59, "59 \u00b0C", "Warm"},   {273 + 60, "60 \u00b0C", "High"},
                          {232, "\u2014", "Unavailable"},     {424, "\u2014", "Unavailable"}};
    auto settings = makeSettings();
    settings->setWarningTempCelsius(60);
    for (const Case& c : cases) {
        PhysicalDisk disk = smartDisk();
        disk.smart->temperatureKelvin = static_cast<std::uint16_t>(c.kelvin);
        OverviewFixture f(disk, settings);
        EXPECT_EQ(f.temperature()->primaryText(), c.primary) << c.kelvin;
        EXPECT_EQ(f.temperature()->subText(), c.status) << c.kelvin;
    }
}

// The temperature tile's tooltip says which warning temperature the level is
// judged against and whose it is.
TEST(OverviewGrid, TemperatureTooltipSaysWhichWarningTemperatureApplies) {
    auto settings = makeSettings();
    PhysicalDisk disk = smartDisk();
    disk.smart->warningCompositeTempKelvin = 273 + 70;
    OverviewFixture f(disk, settings);
    struct Case {
        WarningTemperature warning;
        int wctempKelvin;
        const char* tooltip;
    };
    // The order of precedence with a disk limit of 343 K, that is 70 °C: a temperature chosen in
    // Settings wins over it, an unchosen 60 gives way to it, and with 0, a disk that names no
    // limit, the unchosen 60 applies.
    const Case cases[] = {
        {{60, true}, 343, "Warning temperature 60 \u00b0C, chosen in Settings"},
        {{60, false},
         343,
         "Warning temperature 70 \u00b0C, the disk's own (until one is chosen in Settings)"},
        {{60, false}, 0, "Warning temperature 60 \u00b0C, the default (choose one in Settings)"},
    };
    for (const Case& c : cases) {
        disk.smart->warningCompositeTempKelvin = static_cast<std::uint16_t>(c.wctempKelvin);
        // Judged on a copy with assessDisk directly, because the cases need to say whether the
        // temperature was chosen, which the fixture's plain number cannot. The view takes its
        // tooltip from the judged disk.
        PhysicalDisk judged = disk;
        assessDisk(judged, c.warning);
        f.view.setDisk(judged);
        EXPECT_EQ(f.temperature()->toolTip().toStdString(), c.tooltip);
    }
    // No setDisk follows: the language change alone must write the tooltip again, for the last
    // case, the default of 60 °C, which is still in force.
    settings->setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(f.temperature()->toolTip().toStdString(),
              "警告温度 60 \u00b0C，默认值（可在设置中选定）");
}

TEST(OverviewGrid, EveryContextMenuCopiesItsDocumentedText) {
    PhysicalDisk disk = smartDisk();
    disk.firmwareRevision.clear();
    OverviewFixture f(disk);
    // The copied form has "97%" closed up, unlike the tile, and joins the parts with a middle dot.
    const std::string summary = "Test SSD \u00b7 Good 97% \u00b7 45 \u00b0C";

    std::vector<MenuItem> menu = exerciseMenu(f.health(), f.copied);
    EXPECT_EQ(titles(menu), std::vector<std::string>{"Copy Health Summary"});
    EXPECT_EQ(copies(menu), std::vector<std::string>{summary});

    menu = exerciseMenu(f.temperature(), f.copied);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Copy Temperature", "Copy Health Summary"}));
    EXPECT_EQ(copies(menu), (std::vector<std::string>{"45 \u00b0C", summary}));

    menu = exerciseMenu(rowWithKey(&f.view, "Serial Number"), f.copied);
    EXPECT_EQ(titles(menu),
              (std::vector<std::string>{"Copy \u201cS123456789\u201d", "Copy Label and Value"}));
    EXPECT_EQ(copies(menu), (std::vector<std::string>{"S123456789", "Serial Number: S123456789"}));

    // An empty firmware shows the dash and offers nothing to copy.
    EXPECT_EQ(rowWithKey(&f.view, "Firmware")->value(), "\u2014");
    // The row offers no menu at all, so exerciseMenu returns on its first pass.
    EXPECT_TRUE(exerciseMenu(rowWithKey(&f.view, "Firmware"), f.copied).empty());

    VolumesRowButton* volumes = only<VolumesRowButton>(&f.view);
    ASSERT_TRUE(volumes->isVisibleTo(&f.view));
    EXPECT_EQ(volumes->key(), "Volumes");
    menu = exerciseMenu(volumes, f.copied);
    ASSERT_EQ(menu.size(), 2u);
    // Compared with the row's own value, so this test does not fix how the volumes are worded,
    // only that the menu copies what is shown.
    EXPECT_EQ(menu[0].copied, volumes->value());
    EXPECT_EQ(menu[1].copied, "Volumes: " + volumes->value());
    // The row is a button, so asking for its context menu must not count as a press that opens the
    // list.
    EXPECT_FALSE(f.view.isVolumesPopoverShown());
}

TEST(OverviewGrid, VolumesRowOpensAndClosesTheListOfVolumes) {
    OverviewFixture f(smartDisk());
    VolumesRowButton* row = only<VolumesRowButton>(&f.view);
    // The popover exists from the start, hidden. It is a window of its own on screen but still a
    // child in the object tree, which is why only() finds it.
    VolumesPopover* popover = only<VolumesPopover>(&f.view);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->isVisible());
    // click() activates the button without any mouse event, so the popup sees no click outside
    // itself. These steps test the toggle alone; the mouse click further down tests both together.
    row->click();
    EXPECT_TRUE(f.view.isVolumesPopoverShown());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(popover->title(), "Mounted Volumes");
    ASSERT_EQ(popover->entries().size(), 2u);
    EXPECT_EQ(popover->entries()[0].name, "Data");
    EXPECT_EQ(popover->entries()[1].detail, "/home \u00b7 250.0 GB / 500.0 GB");
    EXPECT_GE(popover->width(), 260);
    // As a window the popover has its geometry in screen coordinates, so the lower edge of the row
    // is mapped to the screen as well.
    EXPECT_GE(popover->geometry().top(), row->mapToGlobal(QPoint(0, row->height())).y());
    row->click();
    EXPECT_FALSE(f.view.isVolumesPopoverShown());
    EXPECT_FALSE(popover->isVisible());

    // A real click on the row while the list is open closes it and leaves it closed.
    row->click();
    ASSERT_TRUE(popover->isVisible());
    // A mouse press outside a popup can close it before the button handles the same click. A plain
    // toggle would then find the list closed and open it again, so the list must still be closed
    // after the events have run.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    QApplication::processEvents();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(f.view.isVolumesPopoverShown());

    // Closed from outside (an outside click): the state follows.
    row->click();
    // Closed without the row taking part. The view has to notice it, or the next click would act
    // on a stale state.
    popover->close();
    EXPECT_FALSE(f.view.isVolumesPopoverShown());

    // One volume: a plain row labelled in the singular.
    PhysicalDisk one = smartDisk();
    one.mountedVolumes.resize(1);
    f.view.setDisk(testing::published(one));
    // The row button is hidden and not deleted, so the pointer taken at the start is still good
    // here.
    EXPECT_FALSE(row->isVisibleTo(&f.view));
    EXPECT_NE(rowWithKey(&f.view, "Volume"), nullptr);
}

// The keyboard focus ring of a detail row runs clear of its text: no ring
// pixel lies on a letter or next to one, and the letters stay as they were.
TEST(SpecRow, TheFocusRingNeverTouchesTheText) {
    OverviewFixture f(smartDisk());
    // Keyboard focus reaches a widget only in the active window, and activation is asynchronous on
    // most platforms, hence the wait.
    f.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.view));
    struct Case {
        const char* name;
        QWidget* row;
    };
    const Case cases[] = {
        {"specification row", rowWithKey(&f.view, "Serial Number")},
        {"specification row with a divider", rowWithKey(&f.view, "Firmware")},
        {"volumes row", only<VolumesRowButton>(&f.view)},
    };
    // Sums the differences of the three channels and ignores up to 24: a colour off by 8 in each
    // channel counts as equal, one off by 9 in each (27) as different.
    const auto differ = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) >
               24;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.row, nullptr);
        // Takes the focus off the rows first, so the plain picture has no ring left from the case
        // before.
        f.view.setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        // Both pictures get the same format without alpha, so that their pixels can be compared
        // one to one.
        const QImage plain = c.row->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A key nothing answers: the window is now used from the keyboard.
        QTest::keyClick(c.row, Qt::Key_F13);
        c.row->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // Checked before the second picture: without a ring the two would be equal. The cast is
        // needed because the table of cases holds plain QWidget pointers.
        ASSERT_TRUE(dynamic_cast<ThemeReceiver*>(c.row)->showsFocusRing());
        const QImage ringed = c.row->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(plain.size(), ringed.size());

        // Letters: what differs from the row's ground, above any divider.
        const QColor ground = plain.pixelColor(plain.width() / 2, 1);
        const int ratio = static_cast<int>(std::ceil(plain.devicePixelRatio()));
        // Leaves out the lowest 2 points, where a divider would pass for letters. At a pixel ratio
        // of 2 that is 4 lines of the picture.
        const int textBottom = plain.height() - 2 * ratio;
        std::vector<QPoint> letters;
        std::vector<QPoint> ring;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (y < textBottom && differ(plain.pixelColor(x, y), ground)) {
                    letters.emplace_back(x, y);
                }
                // Every pixel that changed counts as ring. A letter pixel that changed lands in
                // both lists at distance 0 from itself and fails the clearance below; that is how
                // the test also proves that the letters stay as they were.
                if (differ(plain.pixelColor(x, y), ringed.pixelColor(x, y))) {
                    ring.emplace_back(x, y);
                }
            }
        }
        ASSERT_FALSE(letters.empty());
        // More pixels than two sides one pixel wide would have, so a few stray pixels cannot pass
        // for a ring.
        ASSERT_GT(ring.size(), static_cast<std::size_t>(2 * plain.height()));
        // At least 2 points between the ring and the nearest letter.
        const int clearance = 2 * ratio;
        // Every pair is compared, and both distances must be small for a failure, so each letter
        // pixel forbids a square around it. At ratio 1 the clearance is 2: with a letter at x = 10
        // on the same line, a ring pixel at 12 fails and one at 13 passes.
        for (const QPoint& r : ring) {
            for (const QPoint& l : letters) {
                ASSERT_FALSE(std::abs(r.x() - l.x()) <= clearance &&
                             std::abs(r.y() - l.y()) <= clearance)
                    << "ring at " << r.x() << "," << r.y() << " next to a letter at " << l.x()
                    << "," << l.y();
            }
        }
    }
}

TEST(SpecRow, MissingValuesOfferNothingAndALongValueIsElidedWithItsTooltip) {
    // An empty value and the dash that stands for one must behave alike: nothing to copy in either
    // case.
    for (const std::string value : {"", "\u2014"}) {
        SpecRowView row;
        std::vector<std::string> copied;
        row.onCopy = [&](const std::string& text) { copied.push_back(text); };
        row.setRow("Firmware", value, true, true);
        row.resize(300, row.sizeHint().height());
        settle(&row);
        EXPECT_TRUE(exerciseMenu(&row, copied).empty()) << value;
        EXPECT_TRUE(copied.empty());
    }

    // A value without a space, and one with spaces and markup characters:
    // the tooltip shows the whole text, wrapped at a readable width instead
    // of one line thousands of pixels long.
    for (const std::string& value :
         {std::string(200, 'x'), std::string("<b>Vendor</b> & model ") + std::string(30, 'A') +
                                     " padded with " + std::string(120, 'z') +
                                     " and more words after it to make several lines"}) {
        SpecRowView row;
        row.setRow("Serial Number", value, true, false);
        // Narrower than the value: the label keeps its width, the value is cut.
        EXPECT_LT(row.minimumSizeHint().width(), row.sizeHint().width());
        // Only 40 wider than the least the row asks for, which is too little for values this long.
        row.resize(row.minimumSizeHint().width() + 40, 29);
        settle(&row);
        const QPoint onValue(row.width() - 5, row.height() / 2);
        // Sent directly, so the test need not wait for the hover delay. The point lies 5 from the
        // right edge, on the value and not on the label.
        QHelpEvent help(QEvent::ToolTip, onValue, row.mapToGlobal(onValue));
        QApplication::sendEvent(&row, &help);
        // Reads the tooltip as rich text and takes back the plain text. Had the markup characters
        // not been escaped, "<b>" would be taken as a tag here and be missing from the comparison.
        QString shown = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
        // Zero-width spaces give a long word places to break and cannot be seen; they are no part
        // of the value, so they are dropped before comparing.
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown.toStdString(), value);
        QWidget* tip = nullptr;
        // Qt offers no public way to the tooltip window, so it is found by the name of its class
        // among the top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QTipLabel") && widget->isVisible()) {
                tip = widget;
            }
        }
        ASSERT_NE(tip, nullptr);
        const int line = QFontMetrics(tip->font()).lineSpacing();
        // The two limits belong together: at most 640 wide and at least three lines high means
        // that the text was wrapped and not just cut off.
        EXPECT_LE(tip->width(), 640) << value;
        EXPECT_GE(tip->height(), 3 * line) << value;
        QToolTip::hideText();
    }
}

// A count of further volumes stays whole when the name before it is cut.
TEST(SpecRow, ALongVolumeNameIsCutBeforeItsCountOfFurtherVolumes) {
    const QFontMetricsF metrics(SpecLine::keyFont());
    const QString tail = QStringLiteral("+3 more");
    const QString text = QStringLiteral("Macintosh HD Extended Backup (APFS) ") + tail;
    const qreal whole = metrics.horizontalAdvance(text);
    struct Case {
        qreal width;
        QString shown;
    };
    // The widths come from measuring the expected results with the same font, so the test holds
    // for whatever font is installed. The half point keeps rounding from taking one more letter.
    const Case cases[] = {
        {whole + 1, text},
        {metrics.horizontalAdvance(QStringLiteral("Macintosh H\u2026 +3 more")) + 0.5,
         QStringLiteral("Macintosh H\u2026 +3 more")},
        // No room for the name at all: the count still stands.
        {metrics.horizontalAdvance(tail), tail},
    };
    for (const Case& c : cases) {
        const QString shown = elidedKeepingTail(metrics, text, tail, c.width);
        EXPECT_EQ(shown.toStdString(), c.shown.toStdString()) << c.width;
    }
    // A text without that tail is cut at its end as any other.
    EXPECT_EQ(elidedKeepingTail(metrics, QStringLiteral("Macintosh HD"), tail, 0), QString());
}

// --- the attribute table

TEST(SmartAttributesTable, ShowsSeventeenRowsAndCopiesEachRowsTexts) {
    TableFixture f(smartDisk());
    EXPECT_EQ(only<SmartTitleView>(&f.view)->title(), "S.M.A.R.T. Attributes (17)");
    EXPECT_TRUE(only<RawFormatSegmentedControl>(&f.view)->isVisibleTo(&f.view));
    const std::vector<SmartAttributeRowView*> rows = f.rows();
    ASSERT_EQ(rows.size(), 17u);
    int separators = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->content().alternate, i % 2 == 1);
        // Every row but the last has a line under it, so 17 rows give 16.
        separators += rows[i]->content().lastRow ? 0 : 1;
    }
    EXPECT_EQ(separators, 16);

    SmartAttributeRowView* temperature = rows[1];
    ASSERT_EQ(temperature->content().id, "02");
    const std::vector<MenuItem> menu = exerciseMenu(temperature, f.copied);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Copy Interpreted Value", "Copy Raw Value",
                                                      "", "Copy Row"}));
    // The raw value is the reading in kelvin: 318 is 0x13E, padded with zeros. The row is copied
    // as its shown cells with two spaces between them, and the divider appears as an empty string.
    EXPECT_EQ(copies(menu), (std::vector<std::string>{
                                "45 \u00b0C (318 K)", "0000000000013E", "",
                                "02  Composite Temperature  45 \u00b0C (318 K)  0000000000013E"}));
}

TEST(SmartAttributesTable, RawFormatSwitchWritesThePreferenceAndRedrawsTheRawColumn) {
    TableFixture f(smartDisk());
    RawFormatSegmentedControl* control = only<RawFormatSegmentedControl>(&f.view);
    SmartTableHeader* header = only<SmartTableHeader>(&f.view);
    // Built after the fixture has settled, so what it counts comes from the switch.
    PaintCounter paints(&f.view);
    QTest::mouseClick(control->segment(RawValueFormat::dec), Qt::LeftButton);
    EXPECT_EQ(f.settings->rawValueFormat(), RawValueFormat::dec);
    EXPECT_EQ(f.settings->defaults().stringForKey(AppSettings::kRawFormatKey), "dec");
    // Titles are changed at once, while a repaint is only queued. That is why the paint counts are
    // read after processEvents and the titles need not wait for it.
    EXPECT_EQ(header->titles()[3], "Raw (Dec)");
    QApplication::processEvents();
    EXPECT_GT(paints.of(header), 0);
    // Looked up after the switch, so the test does not depend on whether the rows are kept or made
    // anew.
    SmartAttributeRowView* temperature = f.rows()[1];
    EXPECT_EQ(temperature->content().rawText, "318");
    EXPECT_GT(paints.of(temperature), 0);
    const std::vector<MenuItem> menu = exerciseMenu(temperature, f.copied);
    EXPECT_EQ(copies(menu),
              (std::vector<std::string>{"45 \u00b0C (318 K)", "318", "",
                                        "02  Composite Temperature  45 \u00b0C (318 K)  318"}));
    QTest::mouseClick(control->segment(RawValueFormat::hex), Qt::LeftButton);
    EXPECT_EQ(header->titles()[3], "Raw (Hex)");
    EXPECT_EQ(f.rows()[1]->content().rawText, "0000000000013E");
}

// Titles and cells share one set of column edges, also while the scroll bar
// takes room beside the rows.
TEST(SmartAttributesTable, HeaderAndCellsShareColumnEdgesWithAndWithoutTheScrollBar) {
    const std::vector<PhysicalDisk> ata = testing::fixtureDisks("ata-warm.machine.json");
    ASSERT_FALSE(ata.empty());
    struct Case {
        PhysicalDisk disk;
        int height;
        bool scrolls;
    };
    // The first two differ in height alone, which brings the scroll bar in. The ATA disk adds the
    // other column layout: three value columns in place of the one of an NVMe disk.
    const Case cases[] = {
        {smartDisk(), 700, false}, {smartDisk(), 300, true}, {ata.front(), 260, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk.model + " " + std::to_string(c.height));
        TableFixture f(c.disk);
        f.view.resize(890, c.height);
        settle(&f.view);
        EXPECT_EQ(only<ThemedScrollBar>(&f.view)->isVisible(), c.scrolls);
        SmartTableHeader* header = only<SmartTableHeader>(&f.view);
        SmartAttributeRowView* row = f.rows()[0];
        const SmartColumns titles = header->columns();
        // Worked out from the row's own width, which shrinks when the scroll bar takes its room,
        // and from its number of values. The header has to arrive at the same edges from its side.
        const SmartColumns cells =
            SmartColumns::forWidth(row->width(), 0, row->height(), row->content().values.size());
        // Header and rows have different parents and widths, so edges are compared in the
        // coordinates of the view that holds both.
        const auto x = [&](QWidget* from, qreal at) {
            return from->mapTo(&f.view, QPointF(at, 0)).x();
        };
        const auto same = [&](const QRectF& title, const QRectF& cell) {
            EXPECT_NEAR(x(header, title.left()), x(row, cell.left()), 0.01);
            EXPECT_NEAR(x(header, title.right()), x(row, cell.right()), 0.01);
        };
        // Pointers to members let one loop check the three single columns; the value columns vary
        // in number and are compared one by one below.
        for (auto column : {&SmartColumns::number, &SmartColumns::name, &SmartColumns::raw}) {
            same(titles.*column, cells.*column);
        }
        ASSERT_EQ(titles.values.size(), cells.values.size());
        for (std::size_t i = 0; i < titles.values.size(); ++i) {
            same(titles.values[i], cells.values[i]);
        }
    }
}

// The 17 rows are one Tab stop: Tab leaves the table, the arrow keys move
// between rows, and Tab back returns to the row last used.
TEST(SmartAttributesTable, TheRowsAreOneTabStopWalkedWithTheArrowKeys) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The buttons above and below give the focus somewhere to come from and to go to, so that
    // leaving the table can be seen.
    auto* before = new QPushButton("before", &window);
    auto settings = makeSettings();
    auto* view = new SmartAttributesView(settings, &window);
    view->setDisk(testing::published(smartDisk()));
    auto* after = new QPushButton("after", &window);
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    window.resize(890, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const std::vector<SmartAttributeRowView*> rows = visible<SmartAttributeRowView>(view);
    ASSERT_EQ(rows.size(), 17u);

    // Past the raw-format switch, the first row.
    before->setFocus(Qt::TabFocusReason);
    // The raw format switch comes first in the Tab order. The limit of 4 keeps a focus that never
    // reaches the rows from looping for ever; the assertion after it then reports the failure.
    for (int i = 0; i < 4 && QApplication::focusWidget() != rows[0]; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), rows[0]);
    // One Tab from the first row must reach the button below, not rows[1].
    QTest::keyClick(rows[0], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);

    QTest::keyClick(after, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), rows[0]);
    QTest::keyClick(rows[0], Qt::Key_Down);
    QTest::keyClick(rows[1], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    QTest::keyClick(rows[2], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    QTest::keyClick(rows[1], Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), rows[16]);
    // A row scrolled out of sight has an empty visible region, so this shows that End also brings
    // the last row into view.
    EXPECT_TRUE(rows[16]->visibleRegion().boundingRect().height() > 0);
    // Down on the last row stays there; the walk does not wrap round to the first.
    QTest::keyClick(rows[16], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[16]);

    QTest::keyClick(rows[16], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), rows[16]);
    // Shift+Tab from the last row has to leave the rows too. Landing on rows[15] would mean that
    // each row is a stop of its own in this direction.
    QTest::keyClick(rows[16], Qt::Key_Backtab);
    EXPECT_NE(dynamic_cast<SmartAttributeRowView*>(QApplication::focusWidget()), rows[15]);
}

TEST(SmartAttributesTable, ARefreshThatRemovesTheRowsClosesTheirOpenMenu) {
    TableFixture f(smartDisk());
    SmartAttributeRowView* row = f.rows()[0];
    const QPoint centre = row->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, row->mapToGlobal(centre));
    // Returns with the menu still open, so the test can change the disk underneath it.
    QApplication::sendEvent(row, &event);
    // A QPointer becomes null when its object is destroyed, so the check below shows that the menu
    // is gone and not merely hidden. A menu that outlived its row could still be triggered for a
    // row that no longer exists.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_FALSE(menu.isNull());
    f.view.setDisk(testing::published(diskWithoutSmart(DiskInterconnect::usb())));
    QApplication::processEvents();
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(f.rows().empty());
    EXPECT_TRUE(f.copied.empty());
}

TEST(SmartAttributesTable, HoverFollowsThePointerEvenWhenTheLeaveComesLate) {
    TableFixture f(smartDisk());
    const std::vector<SmartAttributeRowView*> rows = f.rows();
    // Enter and leave are sent by hand, so the test decides their order and the real pointer plays
    // no part.
    const auto enter = [](QWidget* row) {
        QEnterEvent event(QPointF(5, 5), row->mapTo(row->window(), QPointF(5, 5)),
                          row->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(row, &event);
    };
    const auto leave = [](QWidget* row) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(row, &event);
    };
    enter(rows[2]);
    EXPECT_EQ(f.view.hoveredRowID(), "03");
    enter(rows[3]);
    // The view may clear the hover only if the row that reports the leave is still the hovered
    // one. Clearing it on any leave would lose row "04" here.
    leave(rows[2]);  // reported after the entry into the next row
    EXPECT_EQ(f.view.hoveredRowID(), "04");
    EXPECT_TRUE(rows[3]->isHovered());
    EXPECT_FALSE(rows[2]->isHovered());
    leave(rows[3]);
    EXPECT_EQ(f.view.hoveredRowID(), std::nullopt);
    enter(rows[4]);
    // No leave is sent by the test this time: hiding the view must end the hover by itself, or the
    // row would still be lit when the view comes back.
    f.view.hide();
    EXPECT_EQ(f.view.hoveredRowID(), std::nullopt);
}

// --- settings changes

TEST(DetailViewsSettings, LanguageUnitWarningAndMaskRedrawEveryTextAtOnce) {
    // Both views share these settings, so one change has to reach both. Until the warning
    // temperature changes, no disk is set again: the new texts come from the settings alone.
    auto settings = makeSettings();
    OverviewFixture overview(smartDisk(), settings);
    TableFixture table(smartDisk(), settings);
    PaintCounter overviewPaints(&overview.view);
    PaintCounter tablePaints(&table.view);

    settings->setLanguage(AppLanguage::zhHans);
    QApplication::processEvents();
    EXPECT_EQ(overview.health()->label(), "健康度");
    EXPECT_EQ(overview.health()->primaryText(), "良好");
    EXPECT_EQ(overview.temperature()->subText(), "正常");
    EXPECT_GT(overviewPaints.of(overview.health()), 0);
    // Every label is in another language now, so each visible row must have been painted,
    // including those whose value stayed the same.
    for (SpecRowView* row : visible<SpecRowView>(&overview.view)) {
        EXPECT_GT(overviewPaints.of(row), 0) << row->key();
    }
    EXPECT_NE(rowWithKey(&overview.view, "固件"), nullptr);
    EXPECT_EQ(rowWithKey(&overview.view, "通电次数")->value(), "42 次");
    EXPECT_EQ(only<SmartTitleView>(&table.view)->title(), "S.M.A.R.T. 属性（17 项）");
    EXPECT_EQ(only<SmartTableHeader>(&table.view)->titles()[3], "原始值（十六进制）");
    for (SmartAttributeRowView* row : table.rows()) {
        EXPECT_GT(tablePaints.of(row), 0) << row->content().id;
    }
    EXPECT_EQ(table.rows()[1]->content().name, "综合温度");
    const std::vector<MenuItem> menu =
        exerciseMenu(rowWithKey(&overview.view, "固件"), overview.copied);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[1].copied, "固件: 1.2.3");

    settings->setLanguage(AppLanguage::en);
    settings->setTemperatureUnit(TemperatureUnit::fahrenheit);
    // 45 °C × 9 / 5 + 32 = 113 °F. The kelvin figure beside it in the table is the device's own
    // reading and does not change with the unit.
    EXPECT_EQ(overview.temperature()->primaryText(), "113 \u00b0F");
    EXPECT_EQ(exerciseMenu(overview.health(), overview.copied)[0].copied,
              "Test SSD \u00b7 Good 97% \u00b7 113 \u00b0F");
    EXPECT_EQ(table.rows()[1]->content().values[0], "113 \u00b0F (318 K)");

    // 45 °C is warm under a 55 °C warning temperature, once the store has
    // published the list judged against it.
    settings->setWarningTempCelsius(55);
    overview.view.setDisk(testing::published(smartDisk(), 55));
    EXPECT_EQ(overview.temperature()->subText(), "Warm");
    EXPECT_EQ(overview.temperature()->status(), StatusSeverity::caution);

    // Forgets the repaints of the earlier changes, so that the count below belongs to the mask.
    overviewPaints.reset();
    settings->setMaskSerialNumber(true);
    QApplication::processEvents();
    SpecRowView* serial = rowWithKey(&overview.view, "Serial Number");
    EXPECT_NE(serial->value(), "S123456789");
    // The mask must hide the start of the number, not just alter the text somewhere.
    EXPECT_EQ(serial->value().find("123456"), std::string::npos);
    EXPECT_GT(overviewPaints.of(serial), 0);
    // The menu copies the masked text as shown, so the full number does not reach the copy
    // callback.
    EXPECT_EQ(exerciseMenu(serial, overview.copied)[0].copied, serial->value());
}

// --- repaint economy

TEST(DetailViewsRepaint, AnEqualDiskPaintsNothingAndAnotherDiskRepaints) {
    auto settings = makeSettings();
    OverviewFixture overview(smartDisk(), settings);
    TableFixture table(smartDisk(), settings);
    PaintCounter overviewPaints(&overview.view);
    PaintCounter tablePaints(&table.view);

    // A separate object with the same contents: the views must compare by value, since a refresh
    // hands them a new disk each time.
    const PhysicalDisk copy = testing::published(smartDisk());
    overview.view.setDisk(copy);
    table.view.setDisk(copy);
    QApplication::processEvents();
    EXPECT_EQ(overviewPaints.total(), 0);
    EXPECT_EQ(tablePaints.total(), 0);

    PhysicalDisk warmer = smartDisk();
    warmer.smart->temperatureKelvin = 320;
    // Judged again after the change, because the verdict the disk carries belongs to its old
    // temperature.
    warmer = testing::published(warmer);
    overview.view.setDisk(warmer);
    table.view.setDisk(warmer);
    QApplication::processEvents();
    EXPECT_GT(overviewPaints.of(overview.temperature()), 0);
    // The repaint has to stay local: the temperature changed, so the firmware row and the first
    // table row must not be painted.
    EXPECT_EQ(overviewPaints.of(rowWithKey(&overview.view, "Firmware")), 0);
    EXPECT_GT(tablePaints.of(table.rows()[1]), 0);
    EXPECT_EQ(tablePaints.of(table.rows()[0]), 0);
}

// --- ATA disks

// The disk of a recorded machine with that model.
PhysicalDisk fixtureDisk(std::string_view fixture, std::string_view model) {
    // The loop keeps the list alive until it ends, and the match is moved out of it before that.
    // The cast is needed because disk is a reference, which a return would copy.
    for (PhysicalDisk& disk : testing::fixtureDisks(fixture)) {
        if (disk.model == model) {
            return std::move(disk);
        }
    }
    ADD_FAILURE() << "no disk " << model << " in " << fixture;
    // An empty disk lets the test run on; the failure recorded above names the disk that was not
    // found.
    return {};
}

// The health tile gives the first reason in a few words (with how many more),
// the reasons in full stand below the tiles and in the tooltip, one a line;
// an asleep disk says so, and its old values carry their age, never a level.
TEST(AtaOverview, TilesSpecRowsAndTagsShowTheVerdictItsReasonsAndTheTotals) {
    struct Case {
        const char* fixture;
        const char* model;
        std::string status;
        StatusSeverity severity;
        std::string sub;  // the health tile's sub line
        std::vector<std::string> reasons;
        std::string temperature;
        std::string temperatureSub;
        StatusSeverity temperatureSeverity;
        std::string standard;
        std::string written;
        std::string hours;
        // Before the reasons in the tooltip: how old an asleep disk's values are.
        std::string age = {};
    };
    // Two reasons, so the tile shows the first in short form and "+1" for the other. The wear list
    // below has one reason and no such suffix; the list of four gives "+3".
    const std::vector<std::string> failing{
        "The disk's own assessment says it is failing",
        "Reallocated Sectors Count (5): value 3 is at or below its threshold of 36"};
    const std::vector<std::string> wearOut{
        "Media Wearout Indicator (233): value 1 is at or below its threshold of 1"};
    const std::vector<std::string> warm{
        "Reallocated Sectors Count (5): raw value 8, above 0",
        "Reallocation Event Count (196): raw value 2, above 0",
        "Current Pending Sector Count (197): raw value 2, above 0",
        "Airflow Temperature (190): value 38 was at or below its threshold of 40"};
    using S = StatusSeverity;
    const Case cases[] = {
        {"ata-failing.machine.json", "ST2000DM001-1CH164", "Bad", S::bad, "Disk says failing +1",
         failing, "39 \u00b0C", "Normal", S::good, "ATA8-ACS, SATA 2.6", "\u2014", "52611 hours"},
        {"ata-failing.machine.json", "INTEL SSDSC2BB240G4", "Bad", S::bad, "Attribute 233 failing",
         wearOut, "29 \u00b0C", "Normal", S::good, "ACS-2, SATA 3.1", "3.69 GB", "40001 hours"},
        {"ata-warm.machine.json", "ST3000DM008-2DM166", "Caution", S::caution, "8 reallocated +3",
         warm, "55 \u00b0C", "Warm", S::caution, "ACS-4, SATA 3.2", "\u2014", "35210 hours"},
        {"ata-asleep.machine.json",
         "ST4000VN006-3CW104",
         "Good",
         S::good,
         "Asleep",
         {},
         "30 \u00b0C",
         "17 days ago",
         S::unknown,
         "\u2014",
         "\u2014",
         "12500 hours",
         "Asleep: the values shown were read 17 days ago"},
        {"ata-asleep.machine.json",
         "WDC WD80EFZZ-68BTXN0",
         "Asleep",
         S::unknown,
         "No earlier reading",
         {},
         "\u2014",
         "Asleep",
         S::unknown,
         "\u2014",
         "\u2014",
         "\u2014"},
        // Data that is not data says why, in place of the wear figure.
        {"ata-odd.machine.json",
         "CT500MX500SSD1",
         "Unsupported",
         S::unknown,
         "Data page checksum wrong",
         {"The SMART data page fails its checksum: none of its values is used"},
         "\u2014",
         "Unavailable",
         S::unknown,
         "ACS-3, SATA 3.2",
         "\u2014",
         "\u2014"},
    };
    // 17 days after the asleep disk's last reading (2026-12-18 10:00 UTC).
    constexpr std::int64_t kNow = 1799056800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        OverviewFixture f(fixtureDisk(c.fixture, c.model));
        // Fixes the time for the view, so "17 days ago" does not depend on the day the test runs.
        f.view.setNow(kNow);
        EXPECT_EQ(f.health()->primaryText(), c.status);
        EXPECT_EQ(f.health()->status(), c.severity);
        EXPECT_EQ(f.health()->subText(), c.sub);
        QStringList reasons;
        for (const std::string& reason : c.reasons) {
            reasons << QString::fromStdString(reason);
        }
        EXPECT_EQ(f.view.reasonsView()->reasons(), reasons);
        // Without reasons the list is hidden, so it takes no room below the tiles.
        EXPECT_EQ(f.view.reasonsView()->isVisibleTo(&f.view), !reasons.isEmpty());
        QStringList tooltip = reasons;
        // The age stands only in the tooltip, ahead of any reasons; the list below the tiles must
        // not contain it.
        if (!c.age.empty()) {
            tooltip.prepend(QString::fromStdString(c.age));
        }
        EXPECT_EQ(QTextDocumentFragment::fromHtml(f.health()->toolTip()).toPlainText(),
                  tooltip.join(QLatin1Char('\n')));
        EXPECT_EQ(f.temperature()->primaryText(), c.temperature);
        EXPECT_EQ(f.temperature()->subText(), c.temperatureSub);
        EXPECT_EQ(f.temperature()->status(), c.temperatureSeverity);
        EXPECT_EQ(rowWithKey(&f.view, "Interface")->value(), "SATA");
        EXPECT_EQ(rowWithKey(&f.view, "Standard")->value(), c.standard);
        EXPECT_EQ(rowWithKey(&f.view, "Total Written")->value(), c.written);
        EXPECT_EQ(rowWithKey(&f.view, "Power-On Hours")->value(), c.hours);
    }

    OverviewFixture ssd(fixtureDisk("ata-failing.machine.json", "INTEL SSDSC2BB240G4"));
    std::vector<std::string> tagTexts;
    for (FeatureTagView* tag : visible<FeatureTagView>(&ssd.view)) {
        tagTexts.push_back(tag->text());
    }
    EXPECT_EQ(tagTexts, (std::vector<std::string>{"S.M.A.R.T.", "TRIM", "NCQ"}));
    // The figure after the status is the 1 of attribute 233, the same value that made the verdict
    // bad.
    EXPECT_EQ(copies(exerciseMenu(ssd.health(), ssd.copied)),
              std::vector<std::string>{"INTEL SSDSC2BB240G4 \u00b7 Bad 1% \u00b7 29 \u00b0C"});
}

TEST(AtaTable, ShowsTheAttributeRowsTheirStatusAndTheSourceAndCopiesTheirTexts) {
    TableFixture f(fixtureDisk("ata-failing.machine.json", "ST2000DM001-1CH164"));
    SmartTitleView* title = only<SmartTitleView>(&f.view);
    EXPECT_EQ(title->title(), "S.M.A.R.T. Attributes (8)");
    EXPECT_EQ(title->subtitle(), "Direct ATA pass-through");
    EXPECT_FALSE(only<UnsupportedSmartCard>(&f.view)->isVisibleTo(&f.view));
    EXPECT_TRUE(only<RawFormatSegmentedControl>(&f.view)->isVisibleTo(&f.view));
    EXPECT_EQ(
        only<SmartTableHeader>(&f.view)->titles(),
        (std::vector<std::string>{"ID", "Attribute", "Current", "Worst", "Threshold", "Raw"}));

    const std::vector<SmartAttributeRowView*> rows = f.rows();
    ASSERT_EQ(rows.size(), 8u);
    const SmartAttributeRowView::Content& reallocated = rows[1]->content();
    EXPECT_EQ(reallocated.id, "0x05");
    EXPECT_EQ(reallocated.name, "Reallocated Sectors Count");
    // Current, worst and threshold in the order of the header. 3 is below the threshold of 36,
    // which makes this row bad while the first one stays good.
    EXPECT_EQ(reallocated.values, (std::vector<std::string>{"3", "3", "36"}));
    EXPECT_EQ(reallocated.rawText, "0x000000000F48");
    EXPECT_EQ(reallocated.status, StatusSeverity::bad);
    EXPECT_EQ(rows[0]->content().status, StatusSeverity::good);
    EXPECT_TRUE(rows[1]->content().alternate);
    EXPECT_TRUE(rows[7]->content().lastRow);

    // A directly read attribute has no interpreted value to copy.
    const std::vector<MenuItem> menu = exerciseMenu(rows[1], f.copied);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Copy Raw Value", "", "Copy Row"}));
    EXPECT_EQ(copies(menu), (std::vector<std::string>{
                                "0x000000000F48", "",
                                "0x05  Reallocated Sectors Count  3  3  36  0x000000000F48"}));
}

TEST(AtaTable, RawFormatSwitchChangesTheIDAndTheRawValue) {
    TableFixture f(fixtureDisk("ata-failing.machine.json", "ST2000DM001-1CH164"));
    RawFormatSegmentedControl* control = only<RawFormatSegmentedControl>(&f.view);
    PaintCounter paints(&f.view);
    QTest::mouseClick(control->segment(RawValueFormat::dec), Qt::LeftButton);
    EXPECT_EQ(f.settings->rawValueFormat(), RawValueFormat::dec);
    QApplication::processEvents();
    SmartAttributeRowView* row = f.rows()[1];
    EXPECT_EQ(row->content().id, "5");
    // 0xF48 in decimal: 15 × 256 + 4 × 16 + 8 = 3912. The ID follows the format as well, so 0xC2
    // below is 194.
    EXPECT_EQ(row->content().rawText, "3912");
    EXPECT_EQ(f.rows()[5]->content().id, "194");
    EXPECT_GT(paints.of(row), 0);
    // Unlike in the NVMe table the title does not name the format: the hexadecimal values here
    // already carry "0x".
    EXPECT_EQ(only<SmartTableHeader>(&f.view)->titles().back(), "Raw");
    QTest::mouseClick(control->segment(RawValueFormat::hex), Qt::LeftButton);
    EXPECT_EQ(f.rows()[1]->content().id, "0x05");
    EXPECT_EQ(f.rows()[5]->content().id, "0xC2");
}

TEST(AtaTable, AnAsleepDiskShowsItsLastValuesWithTheirTimeOrSaysWhyThereAreNone) {
    // The reading time is shown in local time.
    qputenv("TZ", "UTC");
    // Makes the C library read the changed variable. Both calls act on the whole process, not on
    // this test alone.
    tzset();
    TableFixture cached(fixtureDisk("ata-asleep.machine.json", "ST4000VN006-3CW104"));
    EXPECT_EQ(only<SmartTitleView>(&cached.view)->subtitle(),
              "Asleep: showing the values read at 2026-12-18 10:00 \u00b7 udisks");
    const std::vector<SmartAttributeRowView*> rows = cached.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]->content().values, (std::vector<std::string>{"88", "88", "0"}));
    // udisks' cache has no raw bytes: nothing in hexadecimal, its reading in decimal.
    EXPECT_EQ(rows[1]->content().rawText, "\u2014");
    // Changed through the settings and not with a click: the table must follow the preference
    // whoever sets it.
    cached.settings->setRawValueFormat(RawValueFormat::dec);
    QApplication::processEvents();
    EXPECT_EQ(cached.rows()[1]->content().rawText, "12500 hours");
    // Back to hexadecimal, where the raw cell is a dash. The interpreted value must still be there
    // to copy.
    cached.settings->setRawValueFormat(RawValueFormat::hex);
    QApplication::processEvents();
    const std::vector<MenuItem> menu = exerciseMenu(cached.rows()[1], cached.copied);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu[0].title, "Copy Interpreted Value");
    EXPECT_EQ(menu[0].copied, "12500 hours");

    struct Case {
        const char* fixture;
        const char* model;
        std::string description;
    };
    // Two different reasons for having no values: a disk that sleeps and was never read, and one
    // that answered with data that fails its checksum. Each must be explained in its own words.
    const Case cases[] = {
        {"ata-asleep.machine.json", "WDC WD80EFZZ-68BTXN0",
         "This disk is asleep (standby). Korvane does not wake a disk to read its health, and no "
         "earlier reading is at hand. Identity, size and volumes are still shown."},
        {"ata-odd.machine.json", "CT500MX500SSD1",
         "Direct ATA pass-through gave no SMART data for this disk (SMART data checksum "
         "mismatch). Identity, size and volumes are still shown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TableFixture f(fixtureDisk(c.fixture, c.model));
        UnsupportedSmartCard* card = only<UnsupportedSmartCard>(&f.view);
        EXPECT_TRUE(card->isVisibleTo(&f.view));
        EXPECT_EQ(card->description(), c.description);
        EXPECT_TRUE(f.rows().empty());
        // With no values shown there is no source or time to name, so the subtitle is empty.
        EXPECT_EQ(only<SmartTitleView>(&f.view)->subtitle(), "");
    }
}

TEST(AtaTable, VendorAttributesWithoutThresholdsShowADashAndTheChineseNames) {
    auto settings = makeSettings(AppLanguage::zhHans);
    TableFixture f(fixtureDisk("ata-odd.machine.json", "sdb"), settings);
    const std::vector<SmartAttributeRowView*> rows = f.rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2]->content().id, "0xA0");
    // A missing threshold is shown as a dash, so it cannot be taken for a threshold of 0.
    EXPECT_EQ(rows[2]->content().values, (std::vector<std::string>{"100", "100", "\u2014"}));
    // All 48 bits set, the largest raw value six bytes can hold, must come out whole and unsigned.
    EXPECT_EQ(rows[4]->content().rawText, "0xFFFFFFFFFFFF");
    // Compared with the function that supplies the name, so the wording may change. The next check
    // asks for the number 160 in it, which is 0xA0, the ID of this row.
    EXPECT_EQ(rows[2]->content().name, ataAttributeName(160, settings->l10n()));
    EXPECT_NE(rows[2]->content().name.find("160"), std::string::npos);
    EXPECT_EQ(only<SmartTableHeader>(&f.view)->titles()[2],
              settings->l10n().text("table.col.current"));
}

// --- painted colours

// Plain fills come out exact; dark rows differ from the surface by 3 steps.
bool near(QColor actual, QColor expected, int tolerance = 3) {
    // Each channel has to be within the tolerance by itself; a large difference in one is not made
    // up for by the others.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// What painting a translucent colour over an opaque one gives, channel by channel: 200 over 100 at
// an alpha of 0.5 gives 150. The alpha of the lower colour is not used, so it has to be opaque.
QColor over(const QColor& top, const QColor& below) {
    const double a = top.alphaF();
    const auto mix = [a](int t, int b) {
        return static_cast<int>(std::lround(t * a + b * (1 - a)));
    };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()),
                  mix(top.blue(), below.blue()));
}

std::string describe(const QColor& color) {
    return color.name().toStdString();
}

// A host painted in the window background, as the main window is.
class Backdrop : public QWidget {
  public:
    // The tile fills may be translucent, so their painted colour depends on what lies behind them.
    // This puts a known colour there, which the expected values are then mixed with. The theme is
    // kept as a copy.
    explicit Backdrop(const VellTheme& theme) : theme_(theme) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme_.background());
    }

  private:
    VellTheme theme_;
};

// Each TEST_P below runs once for every scheme listed at the end of the file; GetParam() gives the
// current one.
class DetailViewsColours : public ::testing::TestWithParam<ColorScheme> {};

TEST_P(DetailViewsColours, TileGradientEndsAtTopAndBottom) {
    const VellTheme theme(GetParam());
    for (const StatusSeverity severity : {StatusSeverity::good, StatusSeverity::caution,
                                          StatusSeverity::bad, StatusSeverity::unknown}) {
        Backdrop host(theme);
        host.resize(158, 200);
        auto* tile = new StatusTileCard(&host);
        // Without focus no ring can be drawn into the outline that is measured below.
        tile->setFocusPolicy(Qt::NoFocus);
        tile->setTheme(theme);
        tile->setContent("Health", "Good", "97 %", severity);
        tile->setGeometry(0, 0, 158, 200);
        const QImage image = host.grab().toImage();
        const VellTheme::Gradient gradient = theme.tileGradient(severity);
        // Away from the text and the rounded corners, inside the outline.
        const QColor top = testing::pixelAt(image, 79, 2);
        const QColor bottom = testing::pixelAt(image, 79, 197);
        EXPECT_TRUE(near(top, over(gradient.top, theme.background()), 4))
            << rawValue(severity) << " top " << describe(top);
        EXPECT_TRUE(near(bottom, over(gradient.bottom, theme.background()), 4))
            << rawValue(severity) << " bottom " << describe(bottom);
        // The outline lies over the left edge of the fill, which starts half
        // a point in: at ratio 1 it covers half of the first pixel column, at
        // ratio 2 none of the first device column. Dark outlines are
        // translucent.
        QColor middle((gradient.top.red() + gradient.bottom.red()) / 2,
                      (gradient.top.green() + gradient.bottom.green()) / 2,
                      (gradient.top.blue() + gradient.bottom.blue()) / 2);
        // Averaging the two alphas divides by 2, and covering half of the pixel column divides by
        // 2 again. Two opaque ends therefore give 0.5.
        middle.setAlphaF((gradient.top.alphaF() + gradient.bottom.alphaF()) / 4);
        const QColor underOutline =
            image.devicePixelRatio() > 1.0 ? theme.background() : over(middle, theme.background());
        // pixelColor counts device pixels, so the height of 100 is scaled by the ratio. It is the
        // middle of the tile, where the gradient is the average worked out above.
        EXPECT_TRUE(near(image.pixelColor(0, static_cast<int>(100 * image.devicePixelRatio())),
                         over(theme.tileBorder(severity), underOutline), 6))
            << rawValue(severity) << " outline "
            << describe(image.pixelColor(0, static_cast<int>(100 * image.devicePixelRatio())));
    }
}

TEST_P(DetailViewsColours, TableRowsAlternateAndTheHoveredRowStandsOut) {
    const VellTheme theme(GetParam());
    TableFixture f(smartDisk());
    f.view.setTheme(theme);
    const std::vector<SmartAttributeRowView*> rows = f.rows();
    // Row 4 is an even one and would have the plain surface colour, so its hover colour can come
    // only from the event.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), rows[4]->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(rows[4], &enter);
    QApplication::processEvents();
    const QImage image = f.view.grab().toImage();
    const auto sample = [&](SmartAttributeRowView* row) {
        // In the status column, clear of the dot.
        const QPoint at = row->mapTo(&f.view, QPoint(4, row->height() / 2));
        return testing::pixelAt(image, at);
    };
    EXPECT_TRUE(near(sample(rows[0]), theme.surface(), 1)) << describe(sample(rows[0]));
    EXPECT_TRUE(near(sample(rows[1]), theme.rowAlternate(), 1)) << describe(sample(rows[1]));
    EXPECT_TRUE(near(sample(rows[2]), theme.surface(), 1)) << describe(sample(rows[2]));
    EXPECT_TRUE(near(sample(rows[3]), theme.rowAlternate(), 1)) << describe(sample(rows[3]));
    EXPECT_TRUE(near(sample(rows[4]), theme.rowHover(), 1)) << describe(sample(rows[4]));
    // The row next to it shows that the hover colour stays on one row.
    EXPECT_FALSE(near(sample(rows[5]), theme.rowHover(), 1));
    // The separator under row 0 is the border over the surface.
    const QPoint line = rows[0]->mapTo(&f.view, QPoint(4, rows[0]->height() - 1));
    EXPECT_TRUE(near(testing::pixelAt(image, line), over(theme.border(), theme.surface())))
        << describe(testing::pixelAt(image, line));
}

TEST_P(DetailViewsColours, AtaRowDotsTakeTheColourOfTheirStatus) {
    const VellTheme theme(GetParam());
    TableFixture f(fixtureDisk("ata-failing.machine.json", "ST2000DM001-1CH164"));
    f.view.setTheme(theme);
    QApplication::processEvents();
    const std::vector<SmartAttributeRowView*> rows = f.rows();
    ASSERT_EQ(rows.size(), 8u);
    const QImage image = f.view.grab().toImage();
    // The centre of the 8-point dot in the 34-point status column.
    const auto dot = [&](SmartAttributeRowView* row) {
        // 17 is the middle of the 34 wide column. One is taken off the height because the lowest
        // point belongs to the separator, so the dot is centred in what is above it.
        return testing::pixelAt(image, row->mapTo(&f.view, QPoint(17, (row->height() - 1) / 2)));
    };
    const bool dark = GetParam() == ColorScheme::dark;
    // Written out and not taken from the theme, so that a changed theme colour is noticed here.
    const QColor bad = dark ? QColor(0xF8, 0x71, 0x71) : QColor(0xE5, 0x39, 0x35);
    const QColor good = dark ? QColor(0x38, 0x98, 0xFF) : QColor(0x0A, 0x84, 0xFF);
    EXPECT_TRUE(near(dot(rows[1]), bad, 6)) << describe(dot(rows[1]));
    EXPECT_TRUE(near(dot(rows[0]), good, 6)) << describe(dot(rows[0]));
}

TEST_P(DetailViewsColours, UsageBarTurnsToWarningAtNinetyPercent) {
    const VellTheme theme(GetParam());
    // 89 and 90 stand on both sides of the change of colour; 0 and 100 are the ends of the bar.
    for (const int percent : {0, 89, 90, 100}) {
        Backdrop host(theme);
        auto* usage = new VolumeUsageView(&host);
        usage->setTheme(theme);
        usage->setUsage("x", percent);
        usage->setGeometry(0, 0, 200, 20);
        host.resize(200, 20);
        const QImage image = host.grab().toImage();
        // The bar is the last 110 of the 200 points, so it starts at 90 and the samples lie at 91
        // and 197.
        const int barLeft = 200 - 110;
        const QColor start = testing::pixelAt(image, barLeft + 1, 10);
        const QColor end = testing::pixelAt(image, barLeft + 107, 10);
        const QColor fill = percent < 90 ? theme.accent() : theme.warning();
        // Holds for 0 percent too: the start of the bar shows the fill colour even then. The wide
        // tolerance allows for the blended pixels at the end of the bar.
        EXPECT_TRUE(near(start, fill, 40)) << percent << " " << describe(start);
        // Close to the right end only a full bar has the fill colour; at 90 percent the empty
        // track must still be seen there.
        EXPECT_TRUE(near(end, percent == 100 ? fill : theme.surfaceMuted(), 4))
            << percent << " " << describe(end);
    }
}

// The function at the end turns each scheme into a readable test name; without it the two runs
// would be told apart by number only.
INSTANTIATE_TEST_SUITE_P(BothAppearances, DetailViewsColours,
                         ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const ::testing::TestParamInfo<ColorScheme>& scheme) {
                             return scheme.param == ColorScheme::dark ? std::string("dark")
                                                                      : std::string("light");
                         });

}  // namespace
}  // namespace korvane
