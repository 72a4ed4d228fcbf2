/*
 * Shows the disks as a compact list between a header with their count and a footer with the
 * refresh interval and two buttons. Each observed change of the store or the settings runs
 * refresh, which turns the disks into plain row values and hands them to the list. The list keeps
 * one row widget for each value: the rows paint themselves and take the keyboard, while the list
 * takes the mouse and decides which row is hovered. Both kinds of input end in activate, which
 * reports a disk id; the popover passes it on through a callback that may be unset.
 */
#include "views/menubar_popover_view.h"
#include "views/metrics.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/formatting.h"
#include "model/health.h"
#include "model/labels.h"
#include "model/text_rules.h"
#include "settings/localization.h"
#include "views/text_button.h"
#include "views/text_label.h"
#include "views/theme_line.h"
#include "views/themed_scroll_bar.h"
#include "views/view_fonts.h"

#include "views/tooltip_text.h"
#include "views/view_text.h"

namespace korvane {

namespace {

// Row metrics.
constexpr qreal kRowPadX = 12;
constexpr qreal kRowPadY = 9;
// paintEvent uses this once after the dot and three times between the text columns.
constexpr qreal kRowSpacing = 8;
constexpr qreal kDot = 9;
// Used for the height in preferredHeight and for the text positions in paintEvent; the two have to
// agree or the second line would not fit the row.
constexpr qreal kLineGap = 2;
constexpr qreal kEmptyPadY = 20;

QFont modelFont() {
    return viewFont(TypeRole::control, QFont::DemiBold);
}
QFont volumeFont() {
    return viewFont(TypeRole::caption);
}
// Digits of equal width keep the right column steady: 41 turning into 38 does not change its
// width.
QFont healthFont() {
    return viewFont(TypeRole::control, QFont::DemiBold, FontDesign::monospacedDigits);
}
QFont temperatureFont() {
    return viewFont(TypeRole::caption, QFont::Normal, FontDesign::monospacedDigits);
}
QFont emptyFont() {
    return viewFont(TypeRole::control);
}

const char* intervalKey(RefreshIntervalOption option) {
    // There is no default case, so a compiler that checks enum switches can point out an option
    // added later. The return at the end covers a value that matches no case.
    switch (option) {
        case RefreshIntervalOption::oneMinute:
            return "menubar.interval.1m";
        case RefreshIntervalOption::fiveMinutes:
            return "menubar.interval.5m";
        case RefreshIntervalOption::tenMinutes:
            return "menubar.interval.10m";
        case RefreshIntervalOption::manual:
            return "menubar.interval.manual";
    }
    return "menubar.interval.5m";
}

// `now` is the time the ages of an asleep disk's values count to; disks of
// one model (`serialTail`) show the end of their serial too.
PopoverRow makeRow(const PhysicalDisk& disk, const AppSettings& settings, const L10n& l10n,
                   std::int64_t now, bool serialTail) {
    PopoverRow row;
    // The id is kept as it is, since hovering and selecting compare and report it; the text meant
    // for display is prepared separately.
    row.id = disk.id;
    row.severity = disk.verdict.severity;
    row.model = toQString(safeDisplayText(disk.model));
    // The end of the serial is asked for when another disk has the same model and masking is off.
    // With masking on, two disks of one model get no serial tail, or the mask would be undone
    // here.
    row.volumeLine =
        toQString(distinguishingLine(disk, serialTail && !settings.maskSerialNumber(), l10n) +
                  " \u00B7 " + locationLabel(disk.location, l10n));
    const StatusWords words = statusWords(disk, settings.temperatureUnit(), now, l10n);
    row.health = toQString(words.verdict);
    row.temperature = toQString(words.temperature);
    // An asleep disk's last temperature carries its age; it is no reading of now.
    if (words.oldTemperature && words.age) {
        row.temperature = toQString(*words.oldTemperature + " \u00B7 " + *words.age);
    }
    return row;
}

// The header and footer bands: one theme colour behind their row.
class Band : public Themed<QWidget> {
  public:
    enum class Fill { surface, surfaceMuted };
    Band(Fill fill, QWidget* parent) : Themed(parent), fill_(fill) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(),
                         fill_ == Fill::surface ? theme().surface() : theme().surfaceMuted());
    }

  private:
    Fill fill_;
};

}  // namespace

// PopoverDiskRow

PopoverDiskRow::PopoverDiskRow(QWidget* parent) : PaintedButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Mouse events pass through to the list behind, which handles hovering and clicks for all its
    // rows. The row stays a real button for the keyboard, with focus and a clicked signal.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// An unchanged row stops here, so a refresh that brings the same values causes no repaint.
void PopoverDiskRow::setRow(const PopoverRow& row) {
    if (row_ == row) {
        return;
    }
    row_ = row;
    setText(row.model);
    // The row is painted by hand, so a screen reader gets its words from here: the model as the
    // name, the other three texts joined by commas as the description.
    setAccessibleName(row.model);
    setAccessibleDescription(row.volumeLine + QStringLiteral(", ") + row.health +
                             QStringLiteral(", ") + row.temperature);
    // The painted model may be cut to the column's width; the tooltip has it whole.
    setToolTip(wrappingToolTip(row.model));
    update();
}

// The taller column sets the height. With text lines of 16 and 13 on the left and 15 and 13 on the
// right, the columns are 31 and 30 high, so the row is 31 + 2 * 9 = 49. Fractions round up so that
// no text is cut.
int PopoverDiskRow::preferredHeight() {
    const qreal left =
        QFontMetricsF(modelFont()).height() + kLineGap + QFontMetricsF(volumeFont()).height();
    const qreal right =
        QFontMetricsF(healthFont()).height() + kLineGap + QFontMetricsF(temperatureFont()).height();
    return ceilToInt(std::max({left, right, kDot}) + 2 * kRowPadY);
}

// Lays out from the right: the health and temperature take the width they need, and the model and
// volume line share what is left and are elided to it.
void PopoverDiskRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), isHovered() ? theme().rowHover() : theme().surface());

    const QFontMetricsF modelMetrics(modelFont());
    const QFontMetricsF volumeMetrics(volumeFont());
    const QFontMetricsF healthMetrics(healthFont());
    const QFontMetricsF temperatureMetrics(temperatureFont());
    const QRectF content = QRectF(rect()).adjusted(kRowPadX, kRowPadY, -kRowPadX, -kRowPadY);
    const qreal midY = content.center().y();

    // Smoothing is wanted for the round dot and is switched off again after it.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().statusColor(row_.severity));
    painter.drawEllipse(QRectF(content.left(), midY - kDot / 2, kDot, kDot));
    painter.setRenderHint(QPainter::Antialiasing, false);

    const qreal rightWidth = std::max(healthMetrics.horizontalAdvance(row_.health),
                                      temperatureMetrics.horizontalAdvance(row_.temperature));
    // In a row 300 wide the content runs from 12 to 288 and the left text starts at 12 + 9 + 8 =
    // 29. A right column of 60 leaves 288 - 60 - 24 - 29 = 175 for it. In a very narrow row the
    // width stops at 0 and does not turn negative.
    const qreal leftX = content.left() + kDot + kRowSpacing;
    // Between the columns: spacing, a flexible space of at least 8, spacing.
    const qreal leftWidth = std::max(0.0, content.right() - rightWidth - 3 * kRowSpacing - leftX);
    // Each column is centred on the row's middle by its own height, so the two stay balanced even
    // where their fonts differ in height.
    const qreal leftHeight = modelMetrics.height() + kLineGap + volumeMetrics.height();
    const qreal leftTop = midY - leftHeight / 2;
    painter.setFont(modelFont());
    painter.setPen(theme().textPrimary());
    // The extra half point when eliding keeps a small rounding difference from cutting a text that
    // just fits.
    painter.drawText(QRectF(leftX, leftTop, leftWidth, modelMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     modelMetrics.elidedText(row_.model, Qt::ElideRight, leftWidth + 0.5));
    painter.setFont(volumeFont());
    painter.setPen(theme().textTertiary());
    painter.drawText(QRectF(leftX, leftTop + modelMetrics.height() + kLineGap, leftWidth,
                            volumeMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     volumeMetrics.elidedText(row_.volumeLine, Qt::ElideRight, leftWidth + 0.5));

    const qreal rightHeight = healthMetrics.height() + kLineGap + temperatureMetrics.height();
    const qreal rightTop = midY - rightHeight / 2;
    const qreal rightX = content.right() - rightWidth;
    painter.setFont(healthFont());
    painter.setPen(theme().textPrimary());
    painter.drawText(QRectF(rightX, rightTop, rightWidth, healthMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row_.health);
    painter.setFont(temperatureFont());
    painter.setPen(theme().textTertiary());
    painter.drawText(QRectF(rightX, rightTop + healthMetrics.height() + kLineGap, rightWidth,
                            temperatureMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row_.temperature);

    paintFocusRingIfDue(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 4);
}

// PopoverDiskList

PopoverDiskList::PopoverDiskList(QWidget* parent) : Themed(parent) {
    // Without tracking, Qt sends move events only while a button is held, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Takes the new rows and fits the widgets to them by position. Past the two loops below, rows_ and
// rowWidgets_ have the same length, which setHoveredID and the loop over the rows rely on.
void PopoverDiskList::setRows(std::vector<PopoverRow> rows) {
    if (rows_ == rows) {
        return;
    }
    rows_ = std::move(rows);
    // A press is remembered as an index. After the rows change that index may mean another disk,
    // so the press is dropped and its release selects nothing.
    pressedRow_ = -1;
    while (rowWidgets_.size() > rows_.size()) {
        delete rowWidgets_.back();
        rowWidgets_.pop_back();
    }
    while (rowWidgets_.size() < rows_.size()) {
        auto* row = new PopoverDiskRow(this);
        // The index belongs to the widget's place and not to a disk. Going from two rows to three
        // adds a widget with index 2, and activate looks up whichever disk is in that place at the
        // time.
        const auto index = static_cast<int>(rowWidgets_.size());
        connect(row, &QAbstractButton::clicked, this, [this, index] { activate(index); });
        rowWidgets_.push_back(row);
        // A child made after its parent was shown stays hidden until it is shown itself.
        row->show();
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rowWidgets_[i]->setRow(rows_[i]);
        // Hover follows the disk id, so it moves along when the disk changes place. With nothing
        // hovered the empty optional equals no id, and each row is set to false.
        rowWidgets_[i]->setHovered(hoveredID_ == rows_[i].id);
    }
    // A change in the number of rows need not resize the list at once, so the widgets are placed
    // here as well as in resizeEvent.
    placeRows();
    updateGeometry();
    update();
    // Other rows may now lie under a pointer that did not move, so the hovered row is worked out
    // again from its position.
    updateHoverFromCursor();
}

// Gives null for an index outside the present rows.
PopoverDiskRow* PopoverDiskList::rowWidget(int index) const {
    return index >= 0 && index < static_cast<int>(rowWidgets_.size())
               ? rowWidgets_[static_cast<std::size_t>(index)]
               : nullptr;
}

void PopoverDiskList::setEmptyText(const QString& text) {
    if (emptyText_ == text) {
        return;
    }
    emptyText_ = text;
    // The text is stored in any case, but it is visible just when there are no rows, so otherwise
    // nothing needs measuring or painting again.
    if (rows_.empty()) {
        updateGeometry();
        update();
    }
}

QRect PopoverDiskList::rowRect(int index) const {
    // Each row is followed by its one-point line.
    const int height = PopoverDiskRow::preferredHeight();
    // With rows 49 high the step is 50, so row 2 starts at 100. rowAt and sizeHint count with the
    // same step and must change together with this.
    return {0, index * (height + 1), width(), height};
}

void PopoverDiskList::placeRows() {
    for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
        rowWidgets_[i]->setGeometry(rowRect(static_cast<int>(i)));
    }
}

void PopoverDiskList::resizeEvent(QResizeEvent* event) {
    placeRows();
    QWidget::resizeEvent(event);
}

// The width of 0 makes no demand: the scroll area stretches the list to its own width. Three rows
// of 49 ask for 3 * 50 = 150, the line under the last one included. An empty list asks for one
// text line with its padding.
QSize PopoverDiskList::sizeHint() const {
    if (rows_.empty()) {
        return {0, ceilToInt(QFontMetricsF(emptyFont()).height() + 2 * kEmptyPadY)};
    }
    return {0, static_cast<int>(rows_.size()) * (PopoverDiskRow::preferredHeight() + 1)};
}

int PopoverDiskList::rowAt(const QPoint& pos) const {
    // The test against the rectangle also keeps out negative positions: -1 divided by 50 is 0 in
    // whole numbers and would count as the first row.
    if (rows_.empty() || !rect().contains(pos)) {
        return -1;
    }
    // The line under a row belongs to that row. With a step of 50, y = 49 gives row 0 and y = 50
    // gives row 1. Space below the last row gives -1.
    const int index = pos.y() / (PopoverDiskRow::preferredHeight() + 1);
    return index < static_cast<int>(rows_.size()) ? index : -1;
}

// An empty optional means that no row is hovered. The loop reads rows_ by the widgets' index, so
// it must run when both have the same length, as setRows leaves them.
void PopoverDiskList::setHoveredID(std::optional<std::string> id) {
    if (hoveredID_ == id) {
        return;
    }
    hoveredID_ = std::move(id);
    for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
        rowWidgets_[i]->setHovered(hoveredID_ == rows_[i].id);
    }
}

void PopoverDiskList::updateHoverFromCursor() {
    // With the list hidden or the pointer elsewhere, the hover is left as it is; leaveEvent and
    // hideEvent are what clear it.
    if (!isVisible() || !underMouse()) {
        return;
    }
    const int row = rowAt(mapFromGlobal(QCursor::pos()));
    setHoveredID(row >= 0 ? std::optional(rows_[static_cast<std::size_t>(row)].id) : std::nullopt);
}

void PopoverDiskList::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    setHoveredID(row >= 0 ? std::optional(rows_[static_cast<std::size_t>(row)].id) : std::nullopt);
}

void PopoverDiskList::leaveEvent(QEvent* event) {
    setHoveredID(std::nullopt);
    QWidget::leaveEvent(event);
}

// Clears the hover and a press that has not ended, so the list does not open again with an old
// highlight or finish a click begun before it was hidden.
void PopoverDiskList::hideEvent(QHideEvent* event) {
    setHoveredID(std::nullopt);
    pressedRow_ = -1;
    QWidget::hideEvent(event);
}

void PopoverDiskList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Becomes -1 when the press is below the last row, and the release then selects nothing.
        pressedRow_ = rowAt(event->position().toPoint());
    }
}

void PopoverDiskList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int row = rowAt(event->position().toPoint());
    // The press is used up whether or not it leads to a selection. Pressing row 1 and letting go
    // over row 2 selects nothing, as with an ordinary button.
    const int pressed = std::exchange(pressedRow_, -1);
    if (row >= 0 && row == pressed) {
        activate(row);
    }
}

// Reached from a mouse release on the list and from a row widget's clicked signal, which the
// keyboard can cause. An index outside the rows is ignored.
void PopoverDiskList::activate(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.size())) {
        return;
    }
    if (onSelect) {
        // A copy: the callback may replace the rows.
        const std::string id = rows_[static_cast<std::size_t>(index)].id;
        onSelect(id);
    }
}

// The rows are child widgets and paint themselves; the list adds the background, the lines between
// them and the text for an empty list.
void PopoverDiskList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().surface());
    if (rows_.empty()) {
        painter.setFont(emptyFont());
        painter.setPen(theme().textSecondary());
        const QRectF box = QRectF(rect()).adjusted(kRowPadX, 0, -kRowPadX, 0);
        const QString shown =
            QFontMetricsF(emptyFont()).elidedText(emptyText_, Qt::ElideRight, box.width() + 0.5);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
        return;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const QRect bounds = rowRect(static_cast<int>(i));
        // QRect's bottom is its last line of pixels: row 0 with height 49 ends at 48, so the line
        // is drawn at 49, in the gap that rowRect leaves.
        painter.fillRect(QRect(0, bounds.bottom() + 1, width(), 1), theme().border());
    }
}

// MenubarPopoverView

MenubarPopoverView::MenubarPopoverView(std::shared_ptr<DiskMonitorStore> store, QWidget* parent)
    : Themed(parent), store_(std::move(store)) {
    // The width grows with the font scale and is fixed; sizeHint and the scroll area's width use
    // the same value.
    setFixedWidth(metrics::fontScaled(metrics::kPopoverWidth));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    // A one-point edge all round, painted by the view itself, so that the
    // popover stands out with or without a compositor.
    column->setContentsMargins(kEdge, kEdge, kEdge, kEdge);
    column->setSpacing(0);

    auto* header = new Band(Band::Fill::surface, this);
    header_ = header;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 10, 12, 10);
    appName_ = new TextLabel(viewFont(TypeRole::body, QFont::DemiBold), TextRole::primary, header);
    count_ = new TextLabel(viewFont(TypeRole::detail, QFont::Medium, FontDesign::monospacedDigits),
                           TextRole::tertiary, header);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(appName_, 1);
    headerRow->addWidget(count_);
    column->addWidget(header);

    headerLine_ = new ThemeLine(ThemeLine::Color::border, QSize(0, 1), this);
    column->addWidget(headerLine_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area give the list the full width of its viewport, which the list's own hint
    // does not ask for.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBar(new ThemedScrollBar(Qt::Vertical, 0, scroll_));
    scroll_->setFixedWidth(metrics::fontScaled(metrics::kPopoverWidth) - 2 * kEdge);
    // Made without a parent, since setWidget hands it to the scroll area, which then owns it.
    list_ = new PopoverDiskList();
    scroll_->setWidget(list_);
    column->addWidget(scroll_);

    auto* footer = new Band(Band::Fill::surfaceMuted, this);
    footer_ = footer;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 9, 12, 9);
    footerRow->setSpacing(10);
    // The interval is read whole: it wraps rather than lose its end.
    interval_ = new TextLabel(viewFont(TypeRole::detail), TextRole::secondary, footer);
    interval_->setWrapping(true);
    open_ = new TextButton(viewFont(TypeRole::detail, QFont::DemiBold), TextRole::accent, footer);
    footerSeparator_ = new ThemeLine(ThemeLine::Color::borderStrong, QSize(1, 11), footer);
    quit_ = new TextButton(viewFont(TypeRole::detail, QFont::Medium), TextRole::secondary, footer);
    footerRow->addWidget(interval_, 1);
    footerRow->addWidget(open_);
    footerRow->addWidget(footerSeparator_, 0, Qt::AlignVCenter);
    footerRow->addWidget(quit_);
    column->addWidget(footer);

    // A scroll under a pointer that stands still moves another row under it.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, list_,
            [this] { list_->updateHoverFromCursor(); });
    // The callback is looked up at the time of the click, so the owner may set it after
    // construction. The two footer buttons do the same.
    list_->onSelect = [this](const std::string& id) {
        if (onSelectDisk) {
            onSelectDisk(id);
        }
    };
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (onOpenMainWindow) {
            onOpenMainWindow();
        }
    });
    connect(quit_, &QAbstractButton::clicked, this, [this] {
        if (onQuit) {
            onQuit();
        }
    });

    // Every refresh: the ages of an asleep disk's values grow with the time.
    for (auto property :
         {DiskMonitorStore::Property::disks, DiskMonitorStore::Property::lastUpdated}) {
        subscriptions_.push_back(store_->observe(property, [this] { refresh(); }));
    }
    const std::shared_ptr<AppSettings> settings = store_->sharedSettings();
    for (auto property :
         {AppSettings::Property::language, AppSettings::Property::temperatureUnit,
          AppSettings::Property::refreshInterval, AppSettings::Property::maskSerialNumber}) {
        subscriptions_.push_back(settings->observe(property, [this] { refresh(); }));
    }
    refresh();
    handThemeDown(this, VellTheme::fromPalette(palette()));
    // The scroll area gets its colour in themeChanged alone, so that is run once here for the
    // first showing.
    themeChanged();
}

MenubarPopoverView::~MenubarPopoverView() = default;

QSize MenubarPopoverView::sizeHint() const {
    // The interval label wraps, so the height depends on the width. The layout is asked for its
    // height at the popover's real width; its plain hint could allow for a different number of
    // text lines.
    const int height =
        layout()->hasHeightForWidth()
            ? layout()->totalHeightForWidth(metrics::fontScaled(metrics::kPopoverWidth))
            : layout()->sizeHint().height();
    return {metrics::fontScaled(metrics::kPopoverWidth), height};
}

// Counts the rows the list has now, so refresh must ask after setRows and not before.
bool MenubarPopoverView::isScrolling() const {
    return list_->rows().size() >= kScrollFrom;
}

// Builds everything again from the store and the settings, whichever of them changed. The list
// compares the new rows with the old ones, so equal rows cost no repaint.
void MenubarPopoverView::refresh() {
    const AppSettings& settings = store_->settings();
    const L10n l10n = settings.l10n();
    const auto& disks = store_->disks();

    appName_->setText(toQString(localizedText(l10n, "app.name")));
    // Exactly one disk takes the singular text; none or several take the other.
    const auto count = static_cast<std::int64_t>(disks.size());
    count_->setText(toQString(localizedFormat(
        l10n, count == 1 ? "menubar.disk_count_one" : "menubar.disk_count_many", {count})));

    std::vector<PopoverRow> rows;
    rows.reserve(disks.size());
    // Ages count to the last refresh, or to the store's wall clock before there was one, so all
    // rows of one refresh share the same moment.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(
            store_->lastUpdated().value_or(store_->wallTime()).time_since_epoch())
            .count();
    // Has one entry for each disk in the same order, which is why the loop goes by index.
    const std::vector<bool> sameModel = sharesModel(disks);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        rows.push_back(makeRow(disks[i], settings, l10n, now, sameModel[i]));
    }
    list_->setRows(std::move(rows));
    list_->setEmptyText(toQString(localizedText(l10n, "empty.no_disks.title")));
    // The count text doubles as the list's name for screen readers, so count_ has to be set before
    // this.
    list_->setAccessibleName(count_->text());

    // From kScrollFrom rows on, the area keeps a fixed height and its scroll bar. Below that it is
    // exactly as high as the list, so no bar is needed. Both branches set the policy and the
    // height, so the popover can go either way as disks come and go.
    if (isScrolling()) {
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll_->setFixedHeight(kScrollHeight);
    } else {
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setFixedHeight(list_->sizeHint().height());
    }

    interval_->setText(toQString(localizedText(l10n, intervalKey(settings.refreshInterval()))));
    open_->setText(toQString(localizedText(l10n, "menubar.open_main")));
    quit_->setText(toQString(localizedText(l10n, "menubar.quit")));
    // The new labels may be wider or narrower, for example after a language change, so the
    // footer's layout is told to measure the buttons again.
    open_->updateGeometry();
    quit_->updateGeometry();
}

// The scroll area is Qt's own: its colours go through its style sheet.
void MenubarPopoverView::themeChanged() {
    const QColor surface = theme().surface();
    // The rule names QScrollArea, so it colours the scroll area and leaves the list and the scroll
    // bar to paint with the theme.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: rgb(%1,%2,%3); }")
                               .arg(surface.red())
                               .arg(surface.green())
                               .arg(surface.blue()));
}

void MenubarPopoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The surface goes first, so an edge colour that is partly transparent blends with it. The
    // children cover all but the margin of kEdge, and there the edge colour stays visible as the
    // outline.
    painter.fillRect(rect(), theme().surface());
    painter.fillRect(rect(), theme().floatingEdge());
}

void MenubarPopoverView::changeEvent(QEvent* event) {
    // A change of the widget's own palette and of the application's both mean new colours, so
    // either one rebuilds the theme and hands it to the children.
    if (event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ApplicationPaletteChange) {
        handThemeDown(this, VellTheme::fromPalette(palette()));
    }
    Themed::changeEvent(event);
}

}  // namespace korvane
