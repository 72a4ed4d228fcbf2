#include "views/history_view.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "model/formatting.h"
#include "views/view_fonts.h"

namespace korvane {
namespace {

constexpr HistoryTime kDay = 24 * 3600;
constexpr int kMargin = 20;
constexpr int kGap = 12;
constexpr int kHeaderHeight = 44;
constexpr int kCardRadius = 10;
constexpr int kCardTitleHeight = 34;
constexpr int kAxisWidth = 66;
constexpr int kAxisHeight = 22;
constexpr int kSpanButtonWidth = 76;
constexpr int kSpanButtonHeight = 26;
// The projection is drawn at most this far ahead; past it the text still
// names the date.
constexpr HistoryTime kLongestProjectionShown = 5 * 365 * kDay;

constexpr std::array<const char*, 3> kSpanKeys{"history.range.24h", "history.range.7d",
                                               "history.range.30d"};
constexpr std::array<HistoryTime, 3> kSpanSeconds{kDay, 7 * kDay, 30 * kDay};
constexpr std::array<const char*, 3> kChartKeys{"history.temperature", "history.wear",
                                                "history.written"};

// In doubles: times a damaged history brings would overflow as integers.
double xOf(const QRectF& plot, HistoryTime t, HistoryTime t0, HistoryTime t1) {
    const double span = std::max(1.0, static_cast<double>(t1) - static_cast<double>(t0));
    return plot.left() + (static_cast<double>(t) - static_cast<double>(t0)) / span * plot.width();
}
double yOf(const QRectF& plot, double value, double v0, double v1) {
    const double span = std::max(1e-9, v1 - v0);
    return plot.bottom() - (value - v0) / span * plot.height();
}

// The temperature axis: whole steps of five degrees around the values and
// the warning line.
std::pair<double, double> temperatureRange(const std::vector<SeriesPoint>& points, double warning) {
    double low = warning;
    double high = warning;
    for (const auto& point : points) {
        low = std::min(low, point.low);
        high = std::max(high, point.high);
    }
    // Four grid steps of whole multiples of five degrees.
    const double from = std::floor((low - 2) / 5) * 5;
    const double steps = std::ceil((high + 2 - from) / 20);
    return {from, from + steps * 20};
}

QColor eventColor(const VellTheme& theme, const HistoryEvent& event) {
    switch (event.kind) {
        case HistoryEventKind::firstSeen:
            return theme.accent();
        case HistoryEventKind::newWarning:
            return theme.statusColor(StatusSeverity::bad);
        case HistoryEventKind::verdictChanged:
            return theme.statusColor(event.verdict.value_or(StatusSeverity::unknown));
    }
    return theme.accent();
}

}  // namespace

HistoryView::HistoryView(QWidget* parent) : Themed(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HistoryView::setL10n(const L10n& l10n) {
    l10n_ = l10n;
    update();
}

void HistoryView::setTemperature(std::int64_t warningCelsius, TemperatureUnit unit) {
    if (warningCelsius_ == warningCelsius && unit_ == unit) {
        return;
    }
    warningCelsius_ = warningCelsius;
    unit_ = unit;
    update();
}

void HistoryView::setDiskTitle(const QString& title) {
    if (diskTitle_ == title) {
        return;
    }
    diskTitle_ = title;
    update();
}

void HistoryView::setHistory(DiskHistory history, HistoryTime now) {
    history_ = std::move(history);
    now_ = now;
    hover_.reset();
    rebuildSeries();
    update();
}

void HistoryView::setSpan(Span span) {
    if (span_ == span) {
        return;
    }
    span_ = span;
    hover_.reset();
    rebuildSeries();
    update();
}

void HistoryView::rebuildSeries() {
    const HistoryTime from = now_ - kSpanSeconds[static_cast<std::size_t>(span_)];
    temperature_ = temperatureSeries(history_.rows, from);
    wear_ = wearSeries(history_.rows);
    written_ = writtenPerDay(history_.rows, now_ - 30 * kDay);
    forecast_ = projectWear(wear_);
}

QString HistoryView::text(const char* key) const {
    return QString::fromStdString(localizedText(l10n_, key));
}

QString HistoryView::timeText(HistoryTime time, bool withDate) const {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(time);
    return at.toString(withDate ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("HH:mm"));
}

std::pair<HistoryTime, HistoryTime> HistoryView::timeRange(Chart chart) const {
    switch (chart) {
        case Chart::temperature:
            return {now_ - kSpanSeconds[static_cast<std::size_t>(span_)], now_};
        case Chart::wear: {
            const HistoryTime first = wear_.empty() ? now_ - kDay : wear_.front().time;
            HistoryTime last = std::max(now_, first + kDay);
            if (forecast_.projection) {
                last = std::max(last, std::min(forecast_.projection->reachesFullWear,
                                               now_ + kLongestProjectionShown));
            }
            return {first, last};
        }
        case Chart::written:
            return {now_ - 30 * kDay, now_};
    }
    return {now_ - kDay, now_};
}

const std::vector<SeriesPoint>& HistoryView::pointsOf(Chart chart) const {
    switch (chart) {
        case Chart::temperature:
            return temperature_;
        case Chart::wear:
            return wear_;
        case Chart::written:
            return written_;
    }
    return temperature_;
}

HistoryView::Layout HistoryView::layoutFor(QSize size) const {
    Layout layout;
    const int width = size.width() - 2 * kMargin;
    layout.header = QRect(kMargin, kMargin / 2, width, kHeaderHeight);
    int x = layout.header.right() - 3 * kSpanButtonWidth + 1;
    for (auto& button : layout.spanButtons) {
        button = QRect(x, layout.header.center().y() - kSpanButtonHeight / 2, kSpanButtonWidth,
                       kSpanButtonHeight);
        x += kSpanButtonWidth;
    }
    const int top = layout.header.bottom() + kGap;
    const int available = size.height() - top - kMargin - 2 * kGap;
    const std::array<double, 3> shares{0.40, 0.31, 0.29};
    int y = top;
    for (std::size_t i = 0; i < 3; ++i) {
        const int height = static_cast<int>(available * shares[i]);
        layout.cards[i] = QRect(kMargin, y, width, height);
        layout.plots[i] = layout.cards[i].adjusted(kAxisWidth, kCardTitleHeight, -18, -kAxisHeight);
        y += height + kGap;
    }
    return layout;
}

std::optional<HistoryView::Hover> HistoryView::hoverAt(QPoint position) const {
    const Layout layout = layoutFor(size());
    for (std::size_t i = 0; i < 3; ++i) {
        const auto chart = static_cast<Chart>(i);
        const QRect plot = layout.plots[i].adjusted(-4, -4, 4, 4);
        const auto& points = pointsOf(chart);
        if (!plot.contains(position) || points.empty()) {
            continue;
        }
        const auto [t0, t1] = timeRange(chart);
        const double fraction =
            std::clamp((position.x() - layout.plots[i].left()) /
                           std::max(1.0, static_cast<double>(layout.plots[i].width())),
                       0.0, 1.0);
        HistoryTime at = t0 + static_cast<HistoryTime>(fraction * static_cast<double>(t1 - t0));
        if (chart == Chart::written) {
            at -= kDay / 2;  // a bar stands for the day that starts at its left edge
        }
        const auto next = std::lower_bound(
            points.begin(), points.end(), at,
            [](const SeriesPoint& point, HistoryTime time) { return point.time < time; });
        std::size_t index = static_cast<std::size_t>(next - points.begin());
        if (index == points.size() ||
            (index > 0 && at - points[index - 1].time < points[index].time - at)) {
            index = index == 0 ? 0 : index - 1;
        }
        return Hover{chart, index};
    }
    return std::nullopt;
}

QString HistoryView::hoverText() const {
    if (!hover_) {
        return {};
    }
    const auto& points = pointsOf(hover_->chart);
    if (hover_->index >= points.size()) {
        return {};
    }
    const SeriesPoint& point = points[hover_->index];
    switch (hover_->chart) {
        case Chart::temperature: {
            QString value = QString::fromStdString(
                formatTemperature(static_cast<int>(std::lround(point.value)), unit_));
            if (point.high != point.low) {
                value += QStringLiteral("  (%1 – %2)")
                             .arg(QString::fromStdString(formatTemperature(
                                      static_cast<int>(std::lround(point.low)), unit_)),
                                  QString::fromStdString(formatTemperature(
                                      static_cast<int>(std::lround(point.high)), unit_)));
            }
            return value + QLatin1Char('\n') + timeText(point.time, true);
        }
        case Chart::wear:
            return QStringLiteral("%1 %\n").arg(std::lround(point.value)) +
                   timeText(point.time, true).left(10);
        case Chart::written:
            return QString::fromStdString(
                       formatByteSize(static_cast<std::uint64_t>(std::max(0.0, point.value)))) +
                   QLatin1Char('\n') + timeText(point.time, true).left(10);
    }
    return {};
}

void HistoryView::mouseMoveEvent(QMouseEvent* event) {
    const auto hover = hoverAt(event->position().toPoint());
    if (hover != hover_) {
        hover_ = hover;
        update();
    }
}

void HistoryView::mousePressEvent(QMouseEvent* event) {
    const Layout layout = layoutFor(size());
    for (std::size_t i = 0; i < layout.spanButtons.size(); ++i) {
        if (layout.spanButtons[i].contains(event->position().toPoint())) {
            setSpan(static_cast<Span>(i));
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void HistoryView::keyPressEvent(QKeyEvent* event) {
    const int span = static_cast<int>(span_);
    if (event->key() == Qt::Key_Left && span > 0) {
        setSpan(static_cast<Span>(span - 1));
    } else if (event->key() == Qt::Key_Right && span < 2) {
        setSpan(static_cast<Span>(span + 1));
    } else {
        QWidget::keyPressEvent(event);
    }
}

void HistoryView::leaveEvent(QEvent*) {
    if (hover_) {
        hover_.reset();
        update();
    }
}

void HistoryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), theme().background());
    const Layout layout = layoutFor(size());

    // Header: the title and the disk at the left, the span choice at the right.
    painter.setPen(theme().textPrimary());
    painter.setFont(viewFont(TypeRole::viewTitle, QFont::DemiBold));
    const QFontMetrics titleMetrics(painter.font());
    const QString title = text("history.title");
    painter.drawText(layout.header, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(theme().textSecondary());
    painter.setFont(viewFont(TypeRole::heading));
    const QRect diskRect = layout.header.adjusted(titleMetrics.horizontalAdvance(title) + 12, 0,
                                                  -3 * kSpanButtonWidth - 12, 0);
    painter.drawText(
        diskRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(painter.font()).elidedText(diskTitle_, Qt::ElideRight, diskRect.width()));
    const QRect segments = layout.spanButtons[0].united(layout.spanButtons[2]);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(theme().surfaceMuted());
    painter.drawRoundedRect(QRectF(segments).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.setFont(viewFont(TypeRole::control, QFont::Medium));
    for (std::size_t i = 0; i < 3; ++i) {
        const QRectF button = QRectF(layout.spanButtons[i]).adjusted(2.5, 2.5, -2.5, -2.5);
        const bool selected = static_cast<std::size_t>(span_) == i;
        if (selected) {
            painter.setPen(QPen(theme().border(), 1));
            painter.setBrush(theme().surface());
            painter.drawRoundedRect(button, 5, 5);
        }
        painter.setPen(selected ? theme().accent() : theme().textSecondary());
        painter.drawText(button, Qt::AlignCenter, text(kSpanKeys[i]));
    }

    const QFont axisFont = viewFont(TypeRole::axis);
    const QFont cardTitleFont = viewFont(TypeRole::heading, QFont::DemiBold);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto chart = static_cast<Chart>(i);
        const QRectF card = QRectF(layout.cards[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        const QRectF plot = layout.plots[i];
        painter.setPen(QPen(theme().border(), 1));
        painter.setBrush(theme().surface());
        painter.drawRoundedRect(card, kCardRadius, kCardRadius);
        painter.setPen(theme().textPrimary());
        painter.setFont(cardTitleFont);
        const QRectF titleRect(card.left() + 14, card.top(), card.width() - 28, kCardTitleHeight);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, text(kChartKeys[i]));

        const auto& points = pointsOf(chart);
        const auto [t0, t1] = timeRange(chart);
        double v0 = 0;
        double v1 = 100;
        if (chart == Chart::temperature) {
            std::tie(v0, v1) = temperatureRange(points, static_cast<double>(warningCelsius_));
        } else if (chart == Chart::written) {
            double top = 1e9;
            for (const auto& point : points) {
                top = std::max(top, point.value);
            }
            v1 = top * 1.15;
        }

        // Right of the title: the warning line's value, or the projection.
        painter.setFont(viewFont(TypeRole::detail));
        if (chart == Chart::temperature) {
            painter.setPen(theme().warning());
            painter.drawText(
                titleRect, Qt::AlignRight | Qt::AlignVCenter,
                QString::fromStdString(localizedFormat(
                    l10n_, "history.warning_line",
                    {FormatArg(formatTemperature(static_cast<int>(warningCelsius_), unit_))})));
        } else if (chart == Chart::wear) {
            QString note;
            if (forecast_.projection) {
                note = QString::fromStdString(
                    localizedFormat(l10n_, "history.projection",
                                    {FormatArg(timeText(forecast_.projection->reachesFullWear, true)
                                                   .left(7)
                                                   .toStdString())}));
            } else {
                note = text(forecast_.outcome == ProjectionOutcome::notRising
                                ? "history.projection.not_rising"
                                : "history.projection.too_short");
            }
            painter.setPen(theme().textSecondary());
            painter.drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, note);
        }

        // Grid and value labels: four steps.
        painter.setFont(axisFont);
        for (int step = 0; step <= 4; ++step) {
            const double value = v0 + (v1 - v0) * step / 4.0;
            const double y = std::round(yOf(plot, value, v0, v1)) + 0.5;
            painter.setPen(QPen(theme().border(), 1, step == 0 ? Qt::SolidLine : Qt::DotLine));
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            QString label;
            if (chart == Chart::temperature) {
                label = QString::fromStdString(
                    formatTemperature(static_cast<int>(std::lround(value)), unit_));
            } else if (chart == Chart::wear) {
                label = QStringLiteral("%1 %").arg(std::lround(value));
            } else {
                label = QString::fromStdString(
                    formatByteSize(static_cast<std::uint64_t>(std::max(0.0, value))));
            }
            painter.setPen(theme().textTertiary());
            painter.drawText(QRectF(card.left() + 4, y - 8, kAxisWidth - 10, 16),
                             Qt::AlignRight | Qt::AlignVCenter, label);
        }
        // Time labels: five along the axis.
        for (int step = 0; step <= 4; ++step) {
            const auto t = static_cast<HistoryTime>(
                static_cast<double>(t0) +
                (static_cast<double>(t1) - static_cast<double>(t0)) * step / 4);
            const double x = xOf(plot, t, t0, t1);
            const bool dateOnly = chart != Chart::temperature || span_ != Span::day;
            const QString label = dateOnly ? timeText(t, true).left(10) : timeText(t, false);
            const Qt::Alignment align = step == 0   ? Qt::AlignLeft
                                        : step == 4 ? Qt::AlignRight
                                                    : Qt::AlignHCenter;
            const double left = step == 0 ? x : step == 4 ? x - 120 : x - 60;
            painter.drawText(QRectF(left, plot.bottom() + 4, 120, 16),
                             static_cast<int>(align | Qt::AlignTop), label);
        }

        if (points.empty()) {
            painter.setPen(theme().textTertiary());
            painter.setFont(viewFont(TypeRole::control));
            painter.drawText(plot, Qt::AlignCenter, text("history.empty"));
            continue;
        }

        painter.save();
        painter.setClipRect(plot.adjusted(-1, -6, 1, 1));
        if (chart == Chart::written) {
            const double dayWidth =
                plot.width() * static_cast<double>(kDay) / static_cast<double>(t1 - t0);
            painter.setPen(Qt::NoPen);
            for (std::size_t p = 0; p < points.size(); ++p) {
                const double x = xOf(plot, points[p].time, t0, t1);
                const double y = yOf(plot, points[p].value, v0, v1);
                const bool hovered = hover_ && hover_->chart == chart && hover_->index == p;
                QColor fill = theme().accent();
                fill.setAlpha(hovered ? 255 : 150);
                painter.setBrush(fill);
                painter.drawRoundedRect(
                    QRectF(x + dayWidth * 0.15, y, dayWidth * 0.7, plot.bottom() - y), 2, 2);
            }
        } else {
            if (chart == Chart::temperature) {
                // The hours' ranges as a band under the line.
                QPainterPath band;
                bool anyRange = false;
                for (const auto& point : points) {
                    if (point.high != point.low) {
                        anyRange = true;
                    }
                }
                if (anyRange) {
                    for (std::size_t p = 0; p < points.size(); ++p) {
                        const QPointF top(xOf(plot, points[p].time, t0, t1),
                                          yOf(plot, points[p].high, v0, v1));
                        p == 0 ? band.moveTo(top) : band.lineTo(top);
                    }
                    for (std::size_t p = points.size(); p-- > 0;) {
                        band.lineTo(xOf(plot, points[p].time, t0, t1),
                                    yOf(plot, points[p].low, v0, v1));
                    }
                    band.closeSubpath();
                    painter.fillPath(band, theme().accentSoft());
                }
                const double warningY = yOf(plot, static_cast<double>(warningCelsius_), v0, v1);
                painter.setPen(QPen(theme().warning(), 1.5, Qt::DashLine));
                painter.drawLine(QPointF(plot.left(), warningY), QPointF(plot.right(), warningY));
            }
            QPainterPath line;
            for (std::size_t p = 0; p < points.size(); ++p) {
                const QPointF at(xOf(plot, points[p].time, t0, t1),
                                 yOf(plot, points[p].value, v0, v1));
                p == 0 ? line.moveTo(at) : line.lineTo(at);
            }
            painter.setPen(QPen(theme().accent(), 1.6));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(line);
            if (chart == Chart::wear && forecast_.projection) {
                const WearProjection& projection = *forecast_.projection;
                const auto lineAt = [&](HistoryTime t) {
                    return projection.intercept + projection.percentPerDay *
                                                      static_cast<double>(t - projection.origin) /
                                                      static_cast<double>(kDay);
                };
                const HistoryTime from = points.back().time;
                const HistoryTime to = std::min(projection.reachesFullWear, t1);
                painter.setPen(
                    QPen(theme().statusColor(StatusSeverity::caution), 1.5, Qt::DashLine));
                painter.drawLine(QPointF(xOf(plot, from, t0, t1), yOf(plot, lineAt(from), v0, v1)),
                                 QPointF(xOf(plot, to, t0, t1), yOf(plot, lineAt(to), v0, v1)));
                painter.setPen(theme().textTertiary());
                painter.setFont(viewFont(TypeRole::axis));
                painter.drawText(plot.adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignTop,
                                 text("history.projection.method"));
            }
        }
        painter.restore();

        // Events on the time axis of the temperature and wear charts.
        if (chart != Chart::written) {
            for (const HistoryEvent& event : history_.events) {
                if (event.time < t0 || event.time > t1) {
                    continue;
                }
                const double x = xOf(plot, event.time, t0, t1);
                painter.setPen(QPen(theme().surface(), 1.5));
                painter.setBrush(eventColor(theme(), event));
                painter.drawEllipse(QPointF(x, plot.bottom()), 4, 4);
            }
        }

        // The hovered point: a guide, a dot and the value box.
        if (hover_ && hover_->chart == chart && hover_->index < points.size()) {
            const SeriesPoint& point = points[hover_->index];
            double x = xOf(plot, point.time, t0, t1);
            if (chart == Chart::written) {
                x += plot.width() * static_cast<double>(kDay) / static_cast<double>(t1 - t0) / 2;
            }
            const double y = yOf(plot, point.value, v0, v1);
            painter.setPen(QPen(theme().borderStrong(), 1));
            painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            painter.setPen(QPen(theme().surface(), 2));
            painter.setBrush(theme().accent());
            painter.drawEllipse(QPointF(x, y), 4, 4);
            const QStringList lines = hoverText().split(QLatin1Char('\n'));
            painter.setFont(viewFont(TypeRole::detail, QFont::Medium));
            const QFontMetrics metrics(painter.font());
            int boxWidth = 0;
            for (const auto& l : lines) {
                boxWidth = std::max(boxWidth, metrics.horizontalAdvance(l));
            }
            const QSizeF box(boxWidth + 20,
                             static_cast<double>(metrics.height() * lines.size() + 12));
            double left = x + 10;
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
}

HistoryEntryButton::HistoryEntryButton(QWidget* parent) : PaintedButton(parent) {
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
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
}

qreal HistoryEntryButton::baseline() const {
    const QFontMetrics metrics(viewFont(TypeRole::control, QFont::Medium));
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
