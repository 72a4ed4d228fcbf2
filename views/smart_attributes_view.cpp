/*
 * Shows one disk's health data as a card: a title bar with tabs, and below it either the table of
 * attributes, self-tests or logged errors, or a card for a disk without such data. The state is
 * the disk, the chosen tab, the settings and the self-test controller; a change to one of them
 * ends in rebuild(), which works out texts and rows afresh and hands them to the widgets. Row
 * widgets are reused by position, while the hovered row is remembered by id. An event filter on
 * the rows and the scroll viewport handles arrow keys, the single Tab stop and the header's width.
 */
#include "views/smart_attributes_view.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "model/ata_health.h"
#include "model/labels.h"
#include "model/log_tables.h"
#include "model/smart_table.h"
#include "model/text_rules.h"
#include "views/copy_menu.h"
#include "views/log_views.h"
#include "views/metrics.h"
#include "views/paint_helpers.h"
#include "views/raw_format_control.h"
#include "views/segmented_control.h"
#include "views/smart_attribute_row.h"
#include "views/smart_table_header.h"
#include "views/text_label.h"
#include "views/theme_line.h"
#include "views/themed_scroll_bar.h"
#include "views/unsupported_smart_card.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {
constexpr qreal kCardRadius = metrics::kCardRadius;
constexpr std::string_view kSubtitleSeparator = " \u00b7 ";
}  // namespace

// Creates the fixed widgets once; which of them show is decided in rebuild(). The call at the end
// puts them in a consistent state before the first setDisk().
SmartAttributesView::SmartAttributesView(std::shared_ptr<AppSettings> settings, QWidget* parent)
    : Themed(parent), settings_(std::move(settings)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    // Inside the card's 1-point outline, so no child covers it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    titleBar_ = new QWidget(this);
    auto* titleLayout = new QHBoxLayout(titleBar_);
    // The layout's own margin of 1 already insets the bar, so it is taken off at the left, top and
    // right to leave 14 and 8 from the card's edge. The bottom borders on the separator and needs
    // no correction.
    titleLayout->setContentsMargins(14 - 1, 8 - 1, 14 - 1, 8);
    titleLayout->setSpacing(0);
    title_ = new SmartTitleView(titleBar_);
    titleLayout->addWidget(title_, 1, Qt::AlignVCenter);
    // The tabs beside the table: attributes, self-tests, error log.
    tabs_ = new SegmentedControl(titleBar_);
    tabs_->onChosen = [this](int index) {
        // The index counts only the tabs this disk offers: without self-tests, index 1 is the
        // error log. The list is made anew at the click, and the check covers an index beyond it.
        const std::vector<Tab> tabs = availableTabs();
        if (index >= 0 && static_cast<std::size_t>(index) < tabs.size()) {
            setTab(tabs[static_cast<std::size_t>(index)]);
        }
    };
    titleLayout->addWidget(tabs_, 0, Qt::AlignVCenter);
    titleLayout->addSpacing(10);
    rawFormat_ = new RawFormatSegmentedControl(titleBar_);
    // Only writes the setting. The table follows through the observer registered below, so a
    // change made elsewhere takes the same path.
    rawFormat_->onSelect = [this](RawValueFormat format) { settings_->setRawValueFormat(format); };
    titleLayout->addWidget(rawFormat_, 0, Qt::AlignVCenter);
    layout->addWidget(titleBar_);

    titleSeparator_ = new ThemeLine(ThemeLine::Color::border, QSize(0, 1), this);
    layout->addWidget(titleSeparator_);

    selfTestBar_ = new SelfTestBar(this);
    // The disk is read when the button is pressed, so the command goes to the disk shown then.
    // Without a controller it does nothing.
    selfTestBar_->onCommand = [this](SelfTestCommand command) {
        if (selfTests_ != nullptr) {
            selfTests_->request(disk_, command);
        }
    };
    layout->addWidget(selfTestBar_);
    selfTestSeparator_ = new ThemeLine(ThemeLine::Color::border, QSize(0, 1), this);
    layout->addWidget(selfTestSeparator_);

    unsupported_ = new UnsupportedSmartCard(this);
    // This card and table_ both stretch over the rest of the height; rebuild() shows exactly one
    // of them.
    layout->addWidget(unsupported_, 1);

    table_ = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(table_);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    header_ = new SmartTableHeader(table_);
    tableLayout->addWidget(header_);
    headerSeparator_ = new ThemeLine(ThemeLine::Color::border, QSize(0, 1), table_);
    tableLayout->addWidget(headerSeparator_);
    scroll_ = new QScrollArea(table_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Tab goes row by row; the scroll area itself is no stop (it would be a
    // nameless one for assistive tools), and a focused row scrolls into view.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollBar_ = new ThemedScrollBar(Qt::Vertical, kCardRadius, scroll_);
    scroll_->setVerticalScrollBar(scrollBar_);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    // Created without a parent because setWidget() below makes the scroll area its owner.
    rowsHost_ = new QWidget;
    rowsHost_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // Takes up the height left over, so a few rows stay at the top instead of spreading out.
    // rebuild() inserts rows in front of it, so it must remain the last item.
    rowsLayout_->addStretch(1);
    scroll_->setWidget(rowsHost_);
    // The scroll area turns filling on for its widget; the rows paint their own fill.
    rowsHost_->setAutoFillBackground(false);
    tableLayout->addWidget(scroll_, 1);
    emptyLabel_ = new TextLabel(viewFont(TypeRole::body), TextRole::secondary, table_);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWrapping(true);
    // Shares the stretching space with the scroll area; rebuild() shows one or the other.
    tableLayout->addWidget(emptyLabel_, 1);
    // The rows lose the scroll bar's width while it shows; the header
    // follows, so titles and cells keep one set of column edges.
    scroll_->viewport()->installEventFilter(this);
    layout->addWidget(table_, 1);

    // These settings affect the texts or values shown, so a change to any of them rebuilds the
    // view. The subscriptions are kept as a member beside the widgets they refresh.
    for (const auto property :
         {AppSettings::Property::language, AppSettings::Property::temperatureUnit,
          AppSettings::Property::warningTempCelsius, AppSettings::Property::rawValueFormat}) {
        subscriptions_.push_back(settings_->observe(property, [this] { rebuild(); }));
    }
    rebuild();
}

// The rows are one Tab stop: the row last focused stays in the Tab chain,
// the others take the focus only by a click or the arrow keys.
void SmartAttributesView::setTabRow(std::size_t index) {
    // Kept across rebuilds, so the Tab stop stays at its position when fresh values arrive;
    // rebuild() brings it back into range when rows vanish.
    tabRow_ = index;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A row with ClickFocus is skipped by Tab but still accepts setFocus(), which the arrow
        // keys rely on.
        rows_[i]->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// Finds the row to go to from the position of the current one and stops at both ends instead of
// wrapping. With three rows, Down on the last gives min(2, 3) = 2. The key still counts as handled
// there, so it does not go on to another widget.
bool SmartAttributesView::moveRowFocus(const SmartAttributeRowView* from, int key) {
    const auto at = std::find(rows_.begin(), rows_.end(), from);
    if (at == rows_.end()) {
        return false;
    }
    // Signed, so that index - 1 on the first row is -1 and max() can bring it back to 0.
    const auto index = static_cast<std::ptrdiff_t>(at - rows_.begin());
    const auto last = static_cast<std::ptrdiff_t>(rows_.size()) - 1;
    std::ptrdiff_t target = index;
    switch (key) {
        case Qt::Key_Up:
            target = std::max<std::ptrdiff_t>(0, index - 1);
            break;
        case Qt::Key_Down:
            target = std::min(last, index + 1);
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = last;
            break;
        default:
            return false;
    }
    SmartAttributeRowView* row = rows_[static_cast<std::size_t>(target)];
    // Brings a FocusIn event back through eventFilter(), which makes the row the Tab stop; no
    // separate setTabRow() call is needed.
    row->setFocus(Qt::OtherFocusReason);
    scroll_->ensureWidgetVisible(row, 0, 0);
    return true;
}

bool SmartAttributesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        // The viewport, not the view, gives the usable width: it shrinks when the scroll bar
        // appears.
        header_->setColumnsWidth(scroll_->viewport()->width());
    }
    // Null for the viewport, so what follows applies to rows alone.
    if (auto* row = qobject_cast<SmartAttributeRowView*>(watched)) {
        if (event->type() == QEvent::FocusIn) {
            const auto at = std::find(rows_.begin(), rows_.end(), row);
            // Runs for focus by click, by key or by code, so the Tab stop follows the focus
            // however it moved.
            if (at != rows_.end()) {
                setTabRow(static_cast<std::size_t>(at - rows_.begin()));
            }
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier &&
                   moveRowFocus(row, static_cast<QKeyEvent*>(event)->key())) {
            return true;
        }
    }
    return Themed::eventFilter(watched, event);
}

// An equal disk changes nothing, so repeated readings without news cost no rebuild. A new reading
// of the same disk keeps scroll position and hover; another id drops both, and must be compared
// before disk_ is overwritten. The chosen tab is kept, as far as the new disk offers it.
void SmartAttributesView::setDisk(const PhysicalDisk& disk) {
    if (disk == disk_) {
        return;
    }
    if (disk.id != disk_.id) {
        hoveredRowID_.reset();
        scroll_->verticalScrollBar()->setValue(0);
    }
    disk_ = disk;
    rebuild();
}

void SmartAttributesView::setSelfTests(std::shared_ptr<SelfTestController> selfTests) {
    selfTests_ = std::move(selfTests);
    // Emptied first, so that with a null controller no subscription to the former one is left
    // here.
    selfTestState_ = {};
    if (selfTests_ != nullptr) {
        selfTestState_ =
            selfTests_->observe(SelfTestController::Property::state, [this] { rebuild(); });
    }
    rebuild();
}

// Does not check that the disk offers the tab: rebuild() falls back to the attributes if it does
// not. Hover and scroll position belong to the old table's rows and are reset.
void SmartAttributesView::setTab(Tab tab) {
    if (tab == tab_) {
        return;
    }
    tab_ = tab;
    hoveredRowID_.reset();
    scroll_->verticalScrollBar()->setValue(0);
    rebuild();
}

// The order matters: positions in this list are the indexes of the segmented control, both for its
// titles and for the choice it reports.
std::vector<SmartAttributesView::Tab> SmartAttributesView::availableTabs() const {
    std::vector<Tab> tabs{Tab::attributes};
    if (disk_.selfTests) {
        tabs.push_back(Tab::selfTests);
    }
    if (disk_.errorLog) {
        tabs.push_back(Tab::errorLog);
    }
    return tabs;
}

// Requires disk_.selfTests to be set, so rebuild() calls it only for the self-test tab. It
// composes one status text and the buttons that fit the state, then replaces the bar's content as
// a whole.
void SmartAttributesView::applySelfTestBar(const L10n& l10n) {
    SelfTestBar::Content content;
    const DiskSelfTests& tests = *disk_.selfTests;
    const SelfTestController::DiskState state =
        selfTests_ != nullptr ? selfTests_->state(disk_.id) : SelfTestController::DiskState{};
    // The first case that applies wins: a request under way, then the controller's message, then a
    // test the disk reports as running. The last result comes last, and only without a log, whose
    // rows would show it anyway.
    if (state.waiting) {
        content.status = l10n.text("selftest.waiting");
    } else if (state.message) {
        content.status = *state.message;
        content.statusIsError = state.failed;
    } else if (tests.running) {
        content.status =
            tests.running->percentComplete
                ? l10n.format("selftest.running", {std::int64_t{*tests.running->percentComplete}})
                : l10n.text("selftest.running_no_progress");
    } else if (!tests.log && tests.lastStatus) {
        content.status =
            l10n.format("selftest.last_status", {selfTestResultText(*tests.lastStatus, l10n)});
    }
    // udisks gives only a result, never the log: said where nothing else is.
    if (!tests.log && tests.statusFromUdisks && !state.waiting && !state.message) {
        // The separator is added only after an existing status, so the text never begins with a
        // dot.
        content.status += (content.status.empty() ? "" : std::string(kSubtitleSeparator)) +
                          l10n.text("selftest.udisks_only");
    }
    // While a request is waiting the buttons stay in place but are disabled, so a second command
    // cannot be sent meanwhile.
    const bool canAsk = tests.starter != SelfTestStarter::none && !state.waiting;
    // The duration goes into the label only when it is known; otherwise the button carries the
    // bare name of the test.
    const auto button = [&](SelfTestKind kind, std::optional<int> minutes,
                            SelfTestCommand command) {
        const std::string name = selfTestKindText(kind, l10n);
        const std::optional<std::string> duration = selfTestDurationText(minutes, l10n);
        content.buttons.push_back(
            {duration ? l10n.format("selftest.button_with_duration", {name, *duration})
                      : l10n.format("selftest.button", {name}),
             command, canAsk});
    };
    if (tests.starter != SelfTestStarter::none) {
        // A running test leaves abort as the only command, so another one is not offered on top of
        // it. Otherwise there is one button for each kind the disk reports as supported.
        if (tests.running) {
            content.buttons.push_back(
                {l10n.text("selftest.abort"), SelfTestCommand::abort, canAsk});
        } else {
            const SelfTestCapabilities& offer = tests.capabilities;
            if (offer.shortTest) {
                button(SelfTestKind::shortTest, offer.shortMinutes, SelfTestCommand::startShort);
            }
            if (offer.extended) {
                button(SelfTestKind::extended, offer.extendedMinutes,
                       SelfTestCommand::startExtended);
            }
            if (offer.conveyance) {
                button(SelfTestKind::conveyance, offer.conveyanceMinutes,
                       SelfTestCommand::startConveyance);
            }
        }
    }
    selfTestBar_->setContent(std::move(content));
}

namespace {

// When an asleep disk's values were read, in local time.
std::optional<std::string> readTimeText(const AtaHealthSnapshot& ata) {
    // Without a recorded time the result is empty, and rebuild() passes that on to
    // ataAsleepNote().
    if (!ata.updatedAt) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(*ata.updatedAt)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        .toStdString();
}

}  // namespace

// Works in two halves: first title, subtitle, rows and an optional "empty" text are collected for
// the chosen tab, then they are applied to the widgets. The first half must come first, since
// visibility and the number of row widgets depend on its result.
void SmartAttributesView::rebuild() {
    const L10n l10n = settings_->l10n();
    const RawValueFormat format = settings_->rawValueFormat();
    const bool hasSmart = disk_.hasSmartData();
    // The two sources exclude each other here: a disk that has SMART data is shown from that, even
    // if it also has ATA data.
    const bool hasAta = !hasSmart && disk_.hasAtaHealthData();
    const bool hasTable = hasSmart || hasAta;

    const std::vector<Tab> tabs = hasTable ? availableTabs() : std::vector<Tab>{Tab::attributes};
    // Makes sure the chosen tab exists, which the dereferences of disk_.selfTests and
    // disk_.errorLog below rely on. The fallback is stored, so the view stays on the attributes if
    // the log comes back later.
    if (std::find(tabs.begin(), tabs.end(), tab_) == tabs.end()) {
        tab_ = Tab::attributes;
    }
    std::vector<SmartAttributeRowView::Content> rows;
    std::string subtitle;
    std::string title;
    std::optional<std::string> empty;
    const auto logSubtitle = [&](const std::string& name, std::int64_t readAt) {
        return name + std::string(kSubtitleSeparator) +
               l10n.format("log.read_at", {QDateTime::fromSecsSinceEpoch(readAt)
                                               .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                               .toStdString()});
    };
    const auto logRows = [&](const std::vector<LogRow>& made) {
        for (const LogRow& row : made) {
            // The address takes the place of the raw value, and the empty interpreted text removes
            // that entry from the copy menu. Shading and last-row flag are filled in at the end,
            // when the number of rows is known.
            rows.push_back(
                {row.id, safeDisplayText(row.name), row.status, row.values, row.lba, {}});
        }
    };
    const auto titles = [&](const std::vector<std::string>& keys) {
        std::vector<std::string> texts;
        for (const std::string& key : keys) {
            texts.push_back(l10n.text(key));
        }
        header_->setTitles(std::move(texts));
    };
    if (tab_ == Tab::selfTests) {
        const DiskSelfTests& tests = *disk_.selfTests;
        titles(selfTestColumnKeys());
        if (tests.log) {
            subtitle =
                logSubtitle(selfTestLogName(*tests.log, tests.protocol, l10n), tests.log->readAt);
            // A log that could not be read properly shows its problem in place of rows. The check
            // for an empty log below leaves that text standing, so a failure is not reported as
            // "no tests".
            if (tests.log->problem) {
                empty = logProblemText(tests.log->problemKind, *tests.log->problem, l10n);
            } else {
                logRows(selfTestRows(*tests.log, format, l10n));
            }
        }
        if (!tests.log) {
            // udisks' word alone (the bar says it), or not read yet.
            empty = l10n.text("log.empty.not_read");
            title = l10n.text("log.tab.selftests");
        } else {
            if (rows.empty() && !empty) {
                empty = l10n.text("log.empty.selftests");
            }
            // Counts the rows shown, so it is 0 when the log has a problem.
            title = l10n.format("log.title.selftests", {static_cast<std::int64_t>(rows.size())});
        }
    } else if (tab_ == Tab::errorLog) {
        const ErrorLog& log = *disk_.errorLog;
        const LogProtocol protocol = logProtocol(disk_);
        titles(errorLogColumnKeys(protocol));
        subtitle = logSubtitle(errorLogName(log, protocol, l10n), log.readAt);
        if (log.count && *log.count > 0) {
            // This total comes from the log itself, while the title counts the rows shown, so the
            // two may differ. It is unsigned with 64 bits and is capped before the cast, because a
            // value above the signed maximum would turn negative.
            subtitle += std::string(kSubtitleSeparator) +
                        l10n.format("log.error_count",
                                    {static_cast<std::int64_t>(std::min<std::uint64_t>(
                                        *log.count, std::numeric_limits<std::int64_t>::max()))});
        }
        if (log.problem) {
            empty = logProblemText(log.problemKind, *log.problem, l10n);
        } else {
            logRows(errorLogRows(log, protocol, format));
            if (rows.empty()) {
                empty = l10n.text("log.empty.errors");
            }
        }
        title = l10n.format("log.title.errors", {static_cast<std::int64_t>(rows.size())});
    } else if (hasSmart) {
        for (const SmartAttributeRow& row : smartAttributeRows(
                 *disk_.smart, disk_.temperature,
                 settings_->temperatureUnit() == TemperatureUnit::fahrenheit, l10n)) {
            // The readable value serves twice, as the single value cell and as the text for "copy
            // interpreted".
            rows.push_back({row.id,
                            l10n.text(row.nameKey),
                            row.status,
                            {row.readableValue},
                            format == RawValueFormat::dec ? row.rawDecimal : row.rawHex,
                            row.readableValue});
        }
        // The titles stand in the order of the cells: id, name, one title for each value, raw. A
        // row kind with another number of values needs a list to match, as the six titles of the
        // ATA table do for its three.
        header_->setTitles(
            {l10n.text("table.col.id"), l10n.text("table.col.name"),
             l10n.text("table.col.readable"),
             l10n.text(format == RawValueFormat::dec ? "table.col.raw_dec" : "table.col.raw_hex")});
    } else if (hasAta) {
        const AtaHealthSnapshot& ata = *disk_.ata;
        // Taken by non-const reference so that the strings can be moved out; the rows are not used
        // again after the loop.
        for (AtaAttributeRow& row :
             ataAttributeRows(ata, format, settings_->temperatureUnit(), l10n)) {
            // Without raw bytes (udisks' cache) there is nothing to write in
            // hexadecimal: the column does not pass the reading off as raw;
            // the copy menu still has it.
            std::string raw = format == RawValueFormat::hex && !row.hasRawBytes
                                  ? std::string(kMissingValue)
                                  : std::move(row.raw);
            rows.push_back(
                {std::move(row.id),
                 safeDisplayText(row.name),
                 row.status,
                 {std::move(row.current), std::move(row.worst), std::move(row.threshold)},
                 std::move(raw),
                 std::move(row.interpreted)});
        }
        header_->setTitles({l10n.text("table.col.id"), l10n.text("table.col.name"),
                            l10n.text("table.col.current"), l10n.text("table.col.worst"),
                            l10n.text("table.col.threshold"), l10n.text("table.col.raw")});
        subtitle = ataSourceLabel(ata.source, l10n);
        // For a sleeping disk the note goes in front of the source, so it is read first.
        if (const std::optional<std::string> note = ataAsleepNote(disk_, readTimeText(ata), l10n)) {
            subtitle = *note + std::string(kSubtitleSeparator) + subtitle;
        }
    }

    // The log tabs have set their titles above. A disk without a table always ends up here,
    // because the attributes are then its only tab.
    if (tab_ == Tab::attributes) {
        title = hasTable
                    ? l10n.format("table.title.count", {static_cast<std::int64_t>(rows.size())})
                    : l10n.text("table.title.status");
    }
    title_->setTitle(std::move(title));
    title_->setSubtitle(std::move(subtitle));
    QStringList tabTitles;
    for (const Tab tab : tabs) {
        tabTitles.push_back(toQString(l10n.text(tab == Tab::attributes  ? "log.tab.attributes"
                                                : tab == Tab::selfTests ? "log.tab.selftests"
                                                                        : "log.tab.errors")));
    }
    tabs_->setTitles(tabTitles);
    // The search always succeeds, as tab_ was brought back into this list above.
    tabs_->setSelectedIndex(
        static_cast<int>(std::find(tabs.begin(), tabs.end(), tab_) - tabs.begin()));
    tabs_->setVisible(tabs.size() > 1);
    const bool selfTestTab = tab_ == Tab::selfTests;
    if (selfTestTab) {
        applySelfTestBar(l10n);
    }
    // The bar keeps its old content while another tab is shown, so the tab is tested before the
    // content. With neither status nor buttons, the bar and its line give up their space.
    const bool bar = selfTestTab && (!selfTestBar_->content().status.empty() ||
                                     !selfTestBar_->content().buttons.empty());
    selfTestBar_->setVisible(bar);
    selfTestSeparator_->setVisible(bar);
    // The text replaces header and rows together; the title bar with its tabs stays, so the user
    // can still leave an empty log.
    emptyLabel_->setText(empty ? toQString(*empty) : QString());
    emptyLabel_->setVisible(empty.has_value());
    header_->setVisible(!empty);
    headerSeparator_->setVisible(!empty);
    scroll_->setVisible(!empty);
    rawFormat_->setVisible(hasTable);
    rawFormat_->setL10n(l10n);
    rawFormat_->setSelection(format);

    unsupported_->setVisible(!hasTable);
    table_->setVisible(hasTable);
    if (!hasTable) {
        unsupported_->setDisk(disk_, l10n);
    }

    // Rows are matched to widgets by position and only the difference is deleted or created: going
    // from 30 rows to 22 removes the last eight. The others keep focus and place. Deleting a
    // widget also takes it out of its layout, and pop_back() follows at once so rows_ holds no
    // dead pointer.
    while (rows_.size() > rows.size()) {
        delete rows_.back();
        rows_.pop_back();
    }
    while (rows_.size() < rows.size()) {
        // The view is passed as the card whose corners clip the row, while rowsHost_ is the parent
        // that owns and scrolls it.
        auto* row = new SmartAttributeRowView(this, rowsHost_);
        // Looks at the view's onCopy only when something is copied, so the owner may set or change
        // it after the rows exist.
        row->onCopy = [this](const std::string& text) {
            if (onCopy) {
                onCopy(text);
            }
        };
        row->onEnter = [this](const std::string& id) { setHoveredRow(id); };
        row->onLeave = [this](const std::string& id) {
            // A late leave of the previous row must not clear the new one.
            if (hoveredRowID_ == id) {
                setHoveredRow(std::nullopt);
            }
        };
        row->installEventFilter(this);
        // The layout holds the rows and then the stretch, so the number of rows so far is the
        // position just before the stretch.
        rowsLayout_->insertWidget(static_cast<int>(rows_.size()), row);
        rows_.push_back(row);
    }
    // With the Tab stop on index 25 and only 22 rows left, it moves to 21. Without rows the step
    // is skipped, since size() - 1 would wrap to a huge number. New rows also get their focus
    // policy here.
    if (!rows_.empty()) {
        setTabRow(std::min(tabRow_, rows_.size() - 1));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SmartAttributeRowView::Content& row = rows[i];
        // Set from the final position, so the shading alternates whichever source the rows came
        // from: indexes 1, 3, 5 are shaded.
        row.alternate = i % 2 == 1;
        row.lastRow = i + 1 == rows.size();
        rows_[i]->setL10n(l10n);
        // Must come before setContent(), which moves the id out of the row. An empty hoveredRowID_
        // equals no id, so then no row is lit. A hovered id that has moved to another position
        // takes its highlight along.
        rows_[i]->setHovered(hoveredRowID_ == row.id);
        rows_[i]->setContent(std::move(row));
    }
}

// Tells each row whether its id is the hovered one, which clears the old highlight and sets the
// new one in the same pass. Rows whose state stays the same do not repaint.
void SmartAttributesView::setHoveredRow(std::optional<std::string> id) {
    if (id == hoveredRowID_) {
        return;
    }
    hoveredRowID_ = std::move(id);
    for (SmartAttributeRowView* row : rows_) {
        row->setHovered(hoveredRowID_ == row->content().id);
    }
}

void SmartAttributesView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(theme().surface());
    // The pen is one point wide and centred on its path, so an inset of 0.5 keeps the outline
    // inside the widget. The radius shrinks by the same 0.5, so the outer edge of the line has
    // exactly kCardRadius.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius - 0.5,
                            kCardRadius - 0.5);
}

void SmartAttributesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Cleared here rather than left to a leave event, so no row is still highlighted when the view
    // is shown again.
    setHoveredRow(std::nullopt);
}

}  // namespace korvane
