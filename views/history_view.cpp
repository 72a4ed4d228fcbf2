/*
 * Shows a disk's recorded history as three charts: temperature, wear and data written per day.
 * HistoryView keeps the history, the time it was asked for, the span, the unit and the language; a
 * change to one of them ends in a rebuild that derives the series anew and hands each chart a
 * complete Content. HistoryChart picks a value axis from that Content, maps times and values to
 * pixels through one plot rectangle, and serves mouse, keyboard and assistive tools with a single
 * cursor index. HistoryEntryButton stands apart and only forwards its click.
 */
#include "views/history_view.h"

#include <QAccessible>
#include <QDateTime>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/formatting.h"
#include "views/metrics.h"
#include "views/paint_helpers.h"
#include "views/segmented_control.h"
#include "views/text_button.h"
#include "views/text_label.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {
namespace {

constexpr HistoryTime kDay = 24 * 3600;
constexpr HistoryTime kHour = 3600;
// The title band and the time axis hold text: they grow with the desktop's
// font size.
constexpr int kTitleHeight = 34;
constexpr int kAxisHeight = 22;
int titleHeight() {
    return metrics::fontScaled(kTitleHeight);
}
int axisHeight() {
    return metrics::fontScaled(kAxisHeight);
}
constexpr int kPlotRightPad = 18;
constexpr int kCardPadX = 14;
// The projection stretches the wear chart's axis at most this far ahead;
// past it the note says the date lies beyond the chart.
constexpr HistoryTime kLongestProjectionShown = 5 * 365 * kDay;
// The room one time label takes on the axis.
constexpr int kTimeLabelRoom = 84;

// The keys and the seconds run in parallel and are both indexed by the Span value, as are the
// control's segments, so a new span has to go into the same place in each.
constexpr std::array<const char*, 3> kSpanKeys{"history.range.24h", "history.range.7d",
                                               "history.range.30d"};
constexpr std::array<HistoryTime, 3> kSpanSeconds{kDay, 7 * kDay, 30 * kDay};

QString dateTimeText(HistoryTime time, const char* format) {
    return QDateTime::fromSecsSinceEpoch(time).toString(QString::fromLatin1(format));
}

QFont axisFont() {
    return viewFont(TypeRole::axis);
}

}  // namespace

HistoryChart::HistoryChart(QWidget* parent) : Themed(parent) {
    // Tracking brings move events without a pressed button, which the hover cursor lives on.
    // Strong focus lets both Tab and a click lead to the arrow keys.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void HistoryChart::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
    update();
}

void HistoryChart::setNote(const QString& note, bool warningTone) {
    note_ = note;
    warningTone_ = warningTone;
    // The title widget stands left of the note, so a longer or shorter note moves it.
    placeTitleWidget();
    update();
}

// The chart becomes the widget's parent: the geometry is then in the chart's coordinates, and the
// widget is deleted with the chart. The pointer must not be null, as it is used at once.
void HistoryChart::setTitleWidget(QWidget* widget) {
    titleWidget_ = widget;
    widget->setParent(this);
    placeTitleWidget();
}

void HistoryChart::setEmptyText(const QString& text) {
    emptyText_ = text;
    update();
}

void HistoryChart::setContent(Content content) {
    content_ = std::move(content);
    // Keeps the span at one second or more: the bars divide by it when painting, and calendarTicks
    // gives no ticks for an empty one.
    if (content_.to <= content_.from) {
        content_.to = content_.from + 1;
    }
    // The index belongs to the old points and could now name another sample or lie past the end.
    // The description repeats the cursor's text, so it is cleared with it.
    cursor_.reset();
    setAccessibleDescription({});
    updateAxis();
    update();
}

// Chooses the axis from the content and the height, so it runs after a change of either. It cannot
// ask plotRect for the height, because that measures the labels of the very axis chosen here.
void HistoryChart::updateAxis() {
    // The plot's height without the labels' room, as plotRect has it.
    const qreal plotHeight = height() - titleHeight() - axisHeight();
    const qreal labelRoom = 2 * lineHeight(axisFont());
    // Two text lines of height for each step: a plot 150 px high with 14 px lines has room for 150
    // / 28 = 5 steps, which a content limit of 4 cuts to 4. A very low or negative height still
    // gives 1, and the content's limit must itself be at least 1 for the clamp to hold.
    const int fitting = static_cast<int>(plotHeight / std::max<qreal>(1, labelRoom));
    axis_ = niceValueAxis(content_.low, content_.high, std::clamp(fitting, 1, content_.steps));
}

ValueAxis HistoryChart::axis() const {
    return axis_;
}

void HistoryChart::placeTitleWidget() {
    if (titleWidget_ == nullptr) {
        return;
    }
    const QSize size = titleWidget_->sizeHint();
    const int noteWidth =
        note_.isEmpty()
            ? 0
            : ceilToInt(QFontMetricsF(viewFont(TypeRole::detail)).horizontalAdvance(note_)) + 12;
    // The note is painted flush right, so the widget ends 12 px before it. In a 600 px chart with
    // a 100 px note and a 150 px widget, x is 600 - 14 - 112 - 150 = 324.
    titleWidget_->setGeometry(width() - kCardPadX - noteWidth - size.width(),
                              (titleHeight() - size.height()) / 2 + 2, size.width(), size.height());
}

void HistoryChart::resizeEvent(QResizeEvent*) {
    placeTitleWidget();
    updateAxis();
}

// The area inside the axes. It is computed on demand from the current size, font and axis, so xOf,
// yOf, the hit test and the painted grid share one geometry. The axis has to be up to date before,
// since its labels set the left edge.
QRectF HistoryChart::plotRect() const {
    // The value labels' room: the widest of them.
    const QFontMetricsF metrics(axisFont());
    qreal labels = 0;
    if (content_.tickLabel) {
        for (const double tick : axisTicks(axis_)) {
            labels =
                std::max(labels, metrics.horizontalAdvance(content_.tickLabel(tick, axis_.step)));
        }
    }
    // Labels 40 px wide give 40 + 14 + 8 = 62, the 8 being the gap between label and plot. The
    // minimum of 44 holds when labels are narrow or no label callback is set.
    const qreal left = std::max<qreal>(44, std::ceil(labels) + kCardPadX + 8);
    return QRectF(rect()).adjusted(left, titleHeight(), -kPlotRightPad, -axisHeight());
}

double HistoryChart::xOf(HistoryTime time) const {
    const QRectF plot = plotRect();
    // In doubles: times a damaged history brings would overflow as integers.
    const double from = static_cast<double>(content_.from);
    const double span = std::max(1.0, static_cast<double>(content_.to) - from);
    // Linear from the left edge: a time a quarter into the span lands at 62 + 125 = 187 in a plot
    // that starts at 62 and is 500 wide. Times outside the span land outside the plot, which the
    // callers have to clip or skip.
    return plot.left() + (static_cast<double>(time) - from) / span * plot.width();
}

// Pixels grow downwards, so the share of the axis is taken off the bottom edge. On an axis of 30
// to 70 a value of 40 lies a quarter of the height above the bottom.
double HistoryChart::yOf(double value) const {
    const QRectF plot = plotRect();
    const double span = std::max(1e-9, axis_.to - axis_.from);
    return plot.bottom() - (value - axis_.from) / span * plot.height();
}

std::vector<TimeTick> HistoryChart::timeTicks() const {
    // A plot 600 px wide has room for 7 labels of 84 px. Two ticks stay allowed in a narrower plot
    // than that would give.
    const int room = static_cast<int>(plotRect().width()) / metrics::fontScaled(kTimeLabelRoom);
    return calendarTicks(content_.from, content_.to, std::max(2, room));
}

QString HistoryChart::cursorText() const {
    // Empty without a cursor, with an index past the points, or when the content brought no text
    // callback.
    if (!cursor_ || *cursor_ >= content_.points.size() || !content_.pointText) {
        return {};
    }
    return content_.pointText(content_.points[*cursor_]);
}

// Takes the index of a point, or nothing to clear the readout; it is not QWidget's setCursor for
// the pointer's shape. Mouse, keyboard and focus handling all go through here, so repaint and
// accessibility stay in step.
void HistoryChart::setCursor(std::optional<std::size_t> index) {
    // Mouse moves that stay nearest to the same point end here; otherwise each of them would
    // announce the description again and repaint.
    if (index == cursor_) {
        return;
    }
    // Has to come before the description, as cursorText reads the index from this field.
    cursor_ = index;
    // What the cursor reads out reaches assistive tools as the chart's
    // description.
    setAccessibleDescription(cursorText());
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    update();
}

std::optional<std::size_t> HistoryChart::nearestPoint(double x) const {
    const auto& points = content_.points;
    if (points.empty()) {
        return std::nullopt;
    }
    // A bar stands for the day that starts at its left edge.
    const HistoryTime shift = content_.style == Style::bars ? kDay / 2 : 0;
    std::size_t best = 0;
    double distance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = std::abs(xOf(points[i].time + shift) - x);
        // Distances are compared in pixels, and only a smaller one replaces the best, so on a tie
        // the earlier point stays.
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // Four pixels of margin let points on the very edge of the plot be reached from just outside.
    const QRectF plot = plotRect().adjusted(-4, -4, 4, 4);
    setCursor(plot.contains(at) ? nearestPoint(at.x()) : std::nullopt);
}

void HistoryChart::leaveEvent(QEvent*) {
    // With keyboard focus the last readout stays when the mouse leaves the chart; focusOutEvent
    // clears it later.
    if (!hasFocus()) {
        setCursor(std::nullopt);
    }
}

void HistoryChart::focusOutEvent(QFocusEvent* event) {
    setCursor(std::nullopt);
    Themed::focusOutEvent(event);
}

void HistoryChart::keyPressEvent(QKeyEvent* event) {
    const std::size_t count = content_.points.size();
    if (count == 0) {
        // Without points there is nothing to step through, so the key goes to the base class
        // instead of being swallowed.
        Themed::keyPressEvent(event);
        return;
    }
    const std::size_t last = count - 1;
    // A tenth of the points, at least one: 720 points move by 72, 5 points by 1.
    const std::size_t page = std::max<std::size_t>(1, count / 10);
    std::optional<std::size_t> next;
    switch (event->key()) {
        case Qt::Key_Right:
            // Without a cursor the first key press enters at the end it moves away from: Right and
            // Page Down start at the first point, Left and Page Up at the last.
            next = cursor_ ? std::min(last, *cursor_ + 1) : 0;
            break;
        case Qt::Key_Left:
            next = cursor_ ? (*cursor_ > 0 ? *cursor_ - 1 : 0) : last;
            break;
        case Qt::Key_PageDown:
            next = cursor_ ? std::min(last, *cursor_ + page) : 0;
            break;
        case Qt::Key_PageUp:
            // Compared before subtracting, because the unsigned index would wrap round below zero.
            next = cursor_ ? (*cursor_ > page ? *cursor_ - page : 0) : last;
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = last;
            break;
        default:
            // Other keys are not consumed here, so that Escape can travel on to the HistoryView
            // around the chart, which goes back on it.
            Themed::keyPressEvent(event);
            return;
    }
    setCursor(next);
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 px wide is centred on its path; half a pixel inwards puts the outline on whole
    // pixels and keeps it inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(theme().surface());
    painter.drawRoundedRect(card, metrics::kCardRadius, metrics::kCardRadius);
    paintFocusRingIfDue(painter, QRectF(rect()), metrics::kCardRadius);

    const QRectF titleRect(kCardPadX, 0, width() - 2 * kCardPadX, titleHeight());
    painter.setPen(theme().textPrimary());
    painter.setFont(viewFont(TypeRole::heading, QFont::DemiBold));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title_);
    painter.setFont(viewFont(TypeRole::detail));
    painter.setPen(warningTone_ ? theme().warning() : theme().textSecondary());
    painter.drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, note_);

    const auto& points = content_.points;
    // Without points the card shows its title, note and empty text only; the grid, warning line,
    // events and cursor below are left out.
    if (points.empty()) {
        painter.setPen(theme().textTertiary());
        painter.setFont(viewFont(TypeRole::control));
        painter.drawText(QRectF(rect()).adjusted(kCardPadX, titleHeight(), -kCardPadX, -8),
                         Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
        return;
    }

    const QRectF plot = plotRect();
    // Value grid and labels.
    painter.setFont(axisFont());
    for (const double tick : axisTicks(axis_)) {
        // Rounded to a pixel's middle so the thin line does not blur over two rows.
        const double y = std::round(yOf(tick)) + 0.5;
        // Ticks are computed in floating point, so the lowest one is found with a tolerance of a
        // thousandth of a step. It alone gets a solid line, as the base of the plot.
        const bool base = std::abs(tick - axis_.from) < axis_.step / 1000;
        painter.setPen(QPen(theme().border(), 1, base ? Qt::SolidLine : Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(theme().textTertiary());
        // The box ends at plot.left() - 8, the gap that plotRect reserves beside the widest label.
        painter.drawText(QRectF(kCardPadX - 4, y - 8, plot.left() - kCardPadX - 4, 16),
                         Qt::AlignRight | Qt::AlignVCenter,
                         content_.tickLabel ? content_.tickLabel(tick, axis_.step) : QString());
    }
    // Time labels on calendar dates, each kept inside the card.
    const QFontMetricsF axisMetrics(axisFont());
    for (const TimeTick& tick : timeTicks()) {
        const double x = xOf(tick.time);
        painter.setPen(QPen(theme().border(), 1));
        painter.drawLine(QPointF(std::round(x) + 0.5, plot.bottom()),
                         QPointF(std::round(x) + 0.5, plot.bottom() + 3));
        const qreal labelWidth = axisMetrics.horizontalAdvance(tick.label);
        // Centred under its tick unless that would leave the card. In a 600 px card a 60 px label
        // for a tick at x = 582 would start at 552 and end past the edge; it is moved to 600 - 4 -
        // 60 = 536.
        const qreal left = std::clamp(x - labelWidth / 2, 4.0, width() - 4.0 - labelWidth);
        painter.setPen(theme().textTertiary());
        painter.drawText(QRectF(left, plot.bottom() + 4, labelWidth + 1, 16),
                         Qt::AlignLeft | Qt::AlignTop, tick.label);
    }

    painter.save();
    // Keeps what lies beyond the axis or the span away from labels and title. The few pixels added
    // leave room for the width of lines that run along the edges.
    painter.setClipRect(plot.adjusted(-1, -6, 1, 1));
    const QColor accent = theme().accent();
    switch (content_.style) {
        case Style::bars: {
            // The width of one day in pixels: 30 days over 600 px give 20, so a bar is 14 wide
            // with 3 free on each side.
            const double dayWidth = plot.width() * static_cast<double>(kDay) /
                                    static_cast<double>(content_.to - content_.from);
            painter.setPen(Qt::NoPen);
            for (std::size_t p = 0; p < points.size(); ++p) {
                const double x = xOf(points[p].time);
                const double y = yOf(points[p].value);
                QColor fill = accent;
                // An empty cursor compares unequal to an index, so without one each bar gets the
                // paler fill.
                fill.setAlphaF(cursor_ == p ? 1.0f : 0.6f);
                painter.setBrush(fill);
                painter.drawRoundedRect(
                    QRectF(x + dayWidth * 0.15, y, dayWidth * 0.7, plot.bottom() - y), 2, 2);
            }
            break;
        }
        case Style::band: {
            // The lowest to the highest reading of each bucket, the mean as a line.
            QPainterPath band;
            // The outline runs forward along the highest readings and then back along the lowest,
            // which makes one closed shape to fill.
            for (std::size_t p = 0; p < points.size(); ++p) {
                const QPointF top(xOf(points[p].time), yOf(points[p].high));
                p == 0 ? band.moveTo(top) : band.lineTo(top);
            }
            // The test comes before the decrement, so the unsigned index visits the last point
            // down to 0 and then stops without wrapping.
            for (std::size_t p = points.size(); p-- > 0;) {
                band.lineTo(xOf(points[p].time), yOf(points[p].low));
            }
            band.closeSubpath();
            painter.fillPath(band, theme().accentSoft());
            // The band goes on into the line case, which draws the means on top of the fill.
            [[fallthrough]];
        }
        case Style::line: {
            QPainterPath line;
            for (std::size_t p = 0; p < points.size(); ++p) {
                const QPointF at(xOf(points[p].time), yOf(points[p].value));
                p == 0 ? line.moveTo(at) : line.lineTo(at);
            }
            painter.setPen(QPen(accent, 1.6));
            // The card's brush is still set at this point, and drawPath would fill the area under
            // the line with it.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(line);
            // A path of one point has no segment to stroke, so a single reading is drawn as a dot.
            if (points.size() == 1) {
                painter.setBrush(accent);
                painter.drawEllipse(QPointF(xOf(points[0].time), yOf(points[0].value)), 2.5, 2.5);
            }
            break;
        }
    }
    if (content_.warningLine) {
        const double y = yOf(*content_.warningLine);
        painter.setPen(QPen(theme().warning(), 1.5, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    if (content_.projection) {
        const auto& [from, to] = *content_.projection;
        painter.setPen(QPen(theme().statusColor(StatusSeverity::caution), 1.5, Qt::DashLine));
        painter.drawLine(QPointF(xOf(from.time), yOf(from.value)),
                         QPointF(xOf(to.time), yOf(to.value)));
    }
    if (!content_.method.isEmpty()) {
        painter.setPen(theme().textTertiary());
        painter.setFont(axisFont());
        painter.drawText(plot.adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignTop,
                         content_.method);
    }
    // Ends the clipping before the event dots: they are centred on the bottom edge, and their
    // lower half would be cut off.
    painter.restore();

    for (const auto& [time, severity] : content_.events) {
        // The charts get the events of the whole history, so each one leaves out those beyond its
        // own span.
        if (time < content_.from || time > content_.to) {
            continue;
        }
        painter.setPen(QPen(theme().surface(), 1.5));
        painter.setBrush(theme().statusColor(severity));
        painter.drawEllipse(QPointF(xOf(time), plot.bottom()), 4, 4);
    }

    // The cursor: a guide, a dot and what it reads out.
    if (cursor_ && *cursor_ < points.size()) {
        const SeriesPoint& point = points[*cursor_];
        double x = xOf(point.time);
        // A bar's time is its left edge, so the guide moves half a day to the bar's middle.
        // nearestPoint makes the same shift, which keeps the chosen bar and the guide together.
        if (content_.style == Style::bars) {
            x += plot.width() * static_cast<double>(kDay) /
                 static_cast<double>(content_.to - content_.from) / 2;
        }
        const double y = yOf(point.value);
        painter.setPen(QPen(theme().borderStrong(), 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(QPen(theme().surface(), 2));
        painter.setBrush(accent);
        painter.drawEllipse(QPointF(x, y), 4, 4);
        const QStringList lines = cursorText().split(QLatin1Char('\n'));
        painter.setFont(viewFont(TypeRole::detail, QFont::Medium));
        const QFontMetrics metrics(painter.font());
        int boxWidth = 0;
        for (const auto& line : lines) {
            boxWidth = std::max(boxWidth, metrics.horizontalAdvance(line));
        }
        // The extra 20 and 12 are the insets of 10 at the sides and 6 above and below that the
        // text is drawn with.
        const QSizeF box(boxWidth + 20, static_cast<double>(metrics.height() * lines.size() + 12));
        double left = x + 10;
        // Changes to the left of the guide where the right has no room: with x = 560, a box of 120
        // and the plot ending at 582, 570 + 120 is too far, so the box starts at 560 - 10 - 120 =
        // 430.
        if (left + box.width() > plot.right()) {
            left = x - 10 - box.width();
        }
        const QRectF boxRect(left, plot.top() + 4, box.width(), box.height());
        painter.setPen(QPen(theme().border(), 1));
        painter.setBrush(theme().surface());
        painter.drawRoundedRect(boxRect, 6, 6);
        painter.setPen(theme().textPrimary());
        painter.drawText(boxRect.adjusted(10, 6, -10, -6), Qt::AlignLeft | Qt::AlignTop,
                         lines.join(QLatin1Char('\n')));
    }
}

HistoryView::HistoryView(QWidget* parent) : Themed(parent) {
    // Tells Qt not to clear the background first; in return paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    back_ = new TextButton(viewFont(TypeRole::heading, QFont::Medium), TextRole::accent, this);
    title_ = new TextLabel(viewFont(TypeRole::viewTitle, QFont::DemiBold), TextRole::primary, this);
    disk_ = new TextLabel(viewFont(TypeRole::heading), TextRole::secondary, this);
    // The title keeps its own width, so the disk's name, added with stretch 1, takes up the rest
    // of the header.
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(back_, 0, Qt::AlignVCenter);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    header->addWidget(disk_, 1, Qt::AlignVCenter);
    column->addLayout(header);
    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (onBack) {
            onBack();
        }
    });

    // The shares of the height, in hundredths: 500 px to divide give 200, 155 and 145.
    const std::array<int, 3> stretch{40, 31, 29};
    for (std::size_t i = 0; i < charts_.size(); ++i) {
        charts_[i] = new HistoryChart(this);
        column->addWidget(charts_[i], stretch[i]);
    }
    // The span belongs to the temperature chart, the one it governs.
    spanControl_ = new SegmentedControl(this);
    charts_[0]->setTitleWidget(spanControl_);
    spanControl_->onChosen = [this](int index) { setSpan(static_cast<Span>(index)); };
    // Needs the header, the charts and the span control to exist, since it writes texts to all of
    // them, and runs before the control's segments are counted for the tab order.
    relabel();
    // Tab in reading order: the way back, the span the first chart shows,
    // then the charts.
    QWidget* previous = back_;
    for (int i = 0; i < spanControl_->count(); ++i) {
        setTabOrder(previous, spanControl_->segment(i));
        previous = spanControl_->segment(i);
    }
    for (HistoryChart* chart : charts_) {
        setTabOrder(previous, chart);
        previous = chart;
    }
    // There is no history yet; this gives each chart its empty text and a valid span.
    rebuild();
}

// The Chart value is used as an index, so its order must match the charts as relabel and rebuild
// fill them: temperature, wear, written.
HistoryChart* HistoryView::chart(Chart chart) const {
    return charts_[static_cast<std::size_t>(chart)];
}

QString HistoryView::text(const char* key) const {
    return toQString(localizedText(l10n_, key));
}

void HistoryView::setL10n(const L10n& l10n) {
    l10n_ = l10n;
    relabel();
    // Notes, empty texts and readouts are put together in rebuild, so new titles alone would leave
    // them in the old language.
    rebuild();
}

void HistoryView::setTemperature(std::int64_t warningCelsius, TemperatureUnit unit) {
    // Unchanged values skip the rebuild, which would also clear the cursor of each chart.
    if (warningCelsius_ == warningCelsius && unit_ == unit) {
        return;
    }
    warningCelsius_ = warningCelsius;
    unit_ = unit;
    rebuild();
}

void HistoryView::setDiskTitle(const QString& title) {
    diskTitle_ = title;
    disk_->setText(title);
    disk_->setToolTip(title);
}

// The time is kept with the history, so a later change of span or language draws the same stretch
// again instead of moving on with the clock.
void HistoryView::setHistory(DiskHistory history, HistoryTime now) {
    history_ = std::move(history);
    now_ = now;
    rebuild();
}

void HistoryView::setSpan(Span span) {
    span_ = span;
    spanControl_->setSelectedIndex(static_cast<int>(span));
    rebuild();
}

void HistoryView::relabel() {
    back_->setText(text("history.back"));
    title_->setText(text("history.title"));
    QStringList spans;
    for (const char* key : kSpanKeys) {
        spans << text(key);
    }
    // The titles are listed in the order of the Span values, as setSpan selects a segment by that
    // number.
    spanControl_->setTitles(spans);
    charts_[0]->setTitle(text("history.temperature"));
    charts_[1]->setTitle(text("history.wear"));
    charts_[2]->setTitle(text("history.written"));
}

// The readout of the topmost chart that has a cursor; more than one can have it, for instance one
// by focus and one by the mouse.
QString HistoryView::hoverText() const {
    for (const HistoryChart* chart : charts_) {
        if (chart->cursor()) {
            return chart->cursorText();
        }
    }
    return {};
}

// Derives the three series from the stored history and replaces the content of each chart, which
// also clears its cursor. The steps depend only on fields, so it can run after a change to any of
// them.
void HistoryView::rebuild() {
    // Tells a disk without any recorded rows from one whose rows give this chart no points.
    const QString emptyText = text(history_.rows.empty() ? "history.empty" : "history.empty_span");
    const auto eventsOf = [this] {
        std::vector<std::pair<HistoryTime, StatusSeverity>> events;
        for (const HistoryEvent& event : history_.events) {
            if (!isHistoryTime(event.time)) {
                continue;  // no clock gives it: nowhere on a chart
            }
            // Kinds other than the two below keep this value. A changed verdict brings its own
            // severity, or unknown where the event carries none.
            StatusSeverity severity = StatusSeverity::good;
            if (event.kind == HistoryEventKind::newWarning) {
                severity = StatusSeverity::bad;
            } else if (event.kind == HistoryEventKind::verdictChanged) {
                severity = event.verdict.value_or(StatusSeverity::unknown);
            }
            events.emplace_back(event.time, severity);
        }
        return events;
    };

    // Temperature: every reading of a day, hourly bands over a week, daily
    // bands over a month, in the unit shown.
    const std::size_t span = static_cast<std::size_t>(span_);
    const HistoryTime spanFrom = now_ - kSpanSeconds[span];
    temperature_ = span_ == Span::day ? temperatureSeries(history_.rows, spanFrom)
                                      : temperatureBands(history_.rows, spanFrom,
                                                         span_ == Span::week ? kHour : kDay);
    {
        HistoryChart::Content content;
        content.style = span_ == Span::day ? HistoryChart::Style::line : HistoryChart::Style::band;
        const TemperatureUnit unit = unit_;
        const double warning = inUnit(static_cast<double>(warningCelsius_), unit);
        // The range starts at the warning temperature and is widened by the readings, so the
        // warning line lies on the axis even when the disk stays cool: readings of 31 to 45 with a
        // warning at 70 give 31 to 70, and with 4 steps an axis of 30 to 70.
        double low = warning;
        double high = warning;
        for (const SeriesPoint& point : temperature_) {
            // Converted before the axis is chosen, so its steps are round numbers in the unit
            // shown and not converted Celsius steps.
            SeriesPoint shown{point.time, inUnit(point.value, unit), inUnit(point.low, unit),
                              inUnit(point.high, unit)};
            if (content.style == HistoryChart::Style::line) {
                // The line style draws the value alone, so a spread that is not visible must not
                // widen the axis.
                shown.low = shown.high = shown.value;
            }
            low = std::min(low, shown.low);
            high = std::max(high, shown.high);
            content.points.push_back(shown);
        }
        content.from = spanFrom;
        content.to = now_;
        content.low = low;
        content.high = high;
        content.steps = 4;
        const QString symbol = QString::fromUtf8(unitSymbol(unit));
        // The chart stores this callback beyond the end of this method, so it holds a copy of the
        // symbol; the other callbacks capture by value for the same reason.
        content.tickLabel = [symbol](double value, double step) {
            return tickNumber(value, step) + QLatin1Char(' ') + symbol;
        };
        const bool band = content.style == HistoryChart::Style::band;
        // Half of this is taken off a band's time in the readout: an hourly bucket centred on
        // 14:30 is named 14:00. The line style does not use it.
        const HistoryTime bucket = span_ == Span::week ? kHour : kDay;
        const char* timeFormat = span_ == Span::month ? "yyyy-MM-dd" : "yyyy-MM-dd HH:mm";
        content.pointText = [symbol, band, bucket, timeFormat](const SeriesPoint& point) {
            const auto degrees = [&symbol](double value) {
                return QString::number(std::lround(value)) + QLatin1Char(' ') + symbol;
            };
            QString value = degrees(point.value);
            // Lowest and highest are added only where they differ; a bucket with one temperature
            // reads as a single value.
            if (band && point.high != point.low) {
                value += QStringLiteral("  (%1 – %2)").arg(degrees(point.low), degrees(point.high));
            }
            // A band's time is its middle; the readout names its start.
            const HistoryTime start = band ? point.time - bucket / 2 : point.time;
            return value + QLatin1Char('\n') + dateTimeText(start, timeFormat);
        };
        content.warningLine = warning;
        content.events = eventsOf();
        charts_[0]->setContent(std::move(content));
        charts_[0]->setEmptyText(emptyText);
        charts_[0]->setNote(
            toQString(localizedFormat(
                l10n_, "history.warning_line",
                {FormatArg(formatTemperature(static_cast<int>(warningCelsius_), unit_))})),
            true);
    }

    // Wear over all recorded time, and where the straight line reaches 100 %.
    wear_ = wearSeries(history_.rows);
    forecast_ = projectWear(wear_);
    {
        HistoryChart::Content content;
        content.points = wear_;
        content.from = wear_.empty() ? now_ - kDay : wear_.front().time;
        // At least a day wide, so that a first reading taken just now does not collapse the axis.
        content.to = std::max(now_, content.from + kDay);
        QString note;
        // The axis reaches 100 % even at low wear, and further if a reading lies above it. With 5
        // steps, 100 gives steps of 20; 104 would need 6 of those, so it gets 0 to 150 in steps of
        // 50.
        double top = 100;
        for (const SeriesPoint& point : wear_) {
            top = std::max(top, point.value);
        }
        if (forecast_.projection && !wear_.empty()) {
            const WearProjection& projection = *forecast_.projection;
            const HistoryTime reaches = projection.reachesFullWear;
            // Stretching the axis to a date many years off would press the recorded part into a
            // sliver at the left.
            const bool shown = reaches - now_ <= kLongestProjectionShown;
            if (shown) {
                content.to = std::max(content.to, reaches);
            }
            // The fitted line: the percentage at the origin plus the daily rate times the days
            // since then. An intercept of 10 and 0.1 a day give 15 after 50 days.
            const auto lineAt = [&projection](HistoryTime t) {
                return projection.intercept + projection.percentPerDay *
                                                  static_cast<double>(t - projection.origin) /
                                                  static_cast<double>(kDay);
            };
            // The dashed line starts at the last reading's time but at the fitted value, so it may
            // begin slightly above or below the recorded line. It ends at full wear, or at the
            // chart's right edge when that date lies beyond it.
            const HistoryTime start = wear_.back().time;
            const HistoryTime end = shown ? reaches : content.to;
            content.projection = std::pair{SeriesPoint{start, lineAt(start), 0, 0},
                                           SeriesPoint{end, lineAt(end), 0, 0}};
            content.method = text("history.projection.method");
            note = toQString(
                localizedFormat(l10n_, shown ? "history.projection" : "history.projection.beyond",
                                {FormatArg(dateTimeText(reaches, "yyyy-MM").toStdString())}));
        } else {
            // Without a projection the note gives the reason: wear that does not rise, or else a
            // record that is too short.
            note = text(forecast_.outcome == ProjectionOutcome::notRising
                            ? "history.projection.not_rising"
                            : "history.projection.too_short");
        }
        content.low = 0;
        content.high = top;
        content.steps = 5;
        content.tickLabel = [](double value, double step) {
            return tickNumber(value, step) + QStringLiteral(" %");
        };
        content.pointText = [](const SeriesPoint& point) {
            return QStringLiteral("%1 %\n").arg(std::lround(point.value)) +
                   dateTimeText(point.time, "yyyy-MM-dd");
        };
        content.events = eventsOf();
        charts_[1]->setContent(std::move(content));
        charts_[1]->setEmptyText(emptyText);
        // Without wear readings the empty text stands alone and the note chosen above is dropped.
        charts_[1]->setNote(wear_.empty() ? QString() : note);
    }

    // Data written per day over the last 30 days, in the unit its largest
    // day needs.
    written_ = writtenPerDay(history_.rows, now_ - 30 * kDay);
    {
        HistoryChart::Content content;
        content.style = HistoryChart::Style::bars;
        double largest = 0;
        for (const SeriesPoint& point : written_) {
            largest = std::max(largest, point.value);
        }
        // One unit for the whole chart, taken from its largest day: 2.5e9 bytes choose GB, and a
        // day of 400 MB is then plotted as 0.4.
        const ByteUnit unit = byteUnitFor(largest);
        for (const SeriesPoint& point : written_) {
            content.points.push_back(
                {point.time, point.value / unit.bytes, 0, point.value / unit.bytes});
        }
        content.from = now_ - 30 * kDay;
        content.to = now_;
        content.low = 0;
        // If nothing was written this is 0, and niceValueAxis makes an axis of 0 to 1 out of it.
        content.high = largest / unit.bytes;
        content.steps = 4;
        content.tickLabel = [name = unit.name](double value, double step) {
            return tickNumber(value, step) + QLatin1Char(' ') + QLatin1String(name);
        };
        // Goes back from the plotted unit to bytes for formatByteSize. The lower bound of 0
        // matters because converting a negative double to an unsigned integer is undefined.
        content.pointText = [bytes = unit.bytes](const SeriesPoint& point) {
            return toQString(formatByteSize(
                       static_cast<std::uint64_t>(std::max(0.0, point.value * bytes)))) +
                   QLatin1Char('\n') + dateTimeText(point.time, "yyyy-MM-dd");
        };
        charts_[2]->setContent(std::move(content));
        charts_[2]->setEmptyText(emptyText);
        charts_[2]->setNote(text("history.written.span"));
    }
}

void HistoryView::keyPressEvent(QKeyEvent* event) {
    // Only a plain Escape with a handler set is consumed; in other cases the key goes on to the
    // base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onBack) {
        onBack();
        return;
    }
    Themed::keyPressEvent(event);
}

void HistoryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().background());
}

HistoryEntryButton::HistoryEntryButton(QWidget* parent) : PaintedButton(parent) {
    // Reached with Tab only; a click presses the button without moving the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClicked) {
            onClicked();
        }
    });
}

QSize HistoryEntryButton::sizeHint() const {
    const QFontMetrics metrics(viewFont(TypeRole::control, QFont::Medium));
    // Leaves 8 px at each side and 3 above and below the text; the hover fill and the focus ring
    // use this room.
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
}

qreal HistoryEntryButton::baseline() const {
    const QFontMetrics metrics(viewFont(TypeRole::control, QFont::Medium));
    // The 3 is the upper half of the 6 px that sizeHint adds, so the result fits the centred text
    // as long as the button has its hinted height.
    return 3 + metrics.ascent();
}

void HistoryEntryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme().accentSoft());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    painter.setPen(theme().accent());
    painter.setFont(viewFont(TypeRole::control, QFont::Medium));
    painter.drawText(rect(), Qt::AlignCenter, text());
    paintFocusRingIfDue(painter, QRectF(rect()), 6);
}

}  // namespace korvane
