#include "views/disk_tab_card.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <cmath>

#include "model/array_status.h"
#include "model/formatting.h"
#include "model/health.h"
#include "model/labels.h"
#include "model/text_rules.h"
#include "views/metrics.h"
#include "views/tooltip_text.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {
constexpr qreal kRadius = 9;
constexpr qreal kHaloRadius = 11;
constexpr qreal kPaddingX = 12;
constexpr qreal kPaddingY = 8;
constexpr qreal kDotSize = 10;
constexpr qreal kDotSpacing = 10;
constexpr qreal kLineSpacing = 2;
constexpr qreal kTextSpacing = 8;
constexpr qreal kMinGap = 4;

QFont modelFont() {
    return viewFont(TypeRole::body, QFont::DemiBold);
}
QFont healthFont() {
    return viewFont(TypeRole::detail, QFont::DemiBold, FontDesign::monospacedDigits);
}
QFont captionFont() {
    return viewFont(TypeRole::caption);
}

// The first line holds two fonts on one baseline.
qreal firstLineAscent() {
    return std::max(QFontMetricsF(modelFont()).ascent(), QFontMetricsF(healthFont()).ascent());
}
// The largest ascent and the largest descent may come from different fonts, so the line can be
// taller than either font alone. With ascents 12 and 11 and descents 3 and 4 it is 16, though both
// fonts measure 15.
qreal firstLineHeight() {
    return firstLineAscent() +
           std::max(QFontMetricsF(modelFont()).descent(), QFontMetricsF(healthFont()).descent());
}
}  // namespace

DiskTabCard::DiskTabCard(std::shared_ptr<AppSettings> settings, QWidget* parent)
    : PaintedButton(parent), settings_(std::move(settings)) {
    setReturnClicksAtOnce(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onSelect) {
            onSelect();
        }
    });
}

// Depends on the fonts alone, so it can be asked before a card exists. A text column of 32.5 gives
// 32.5 + 2 * 8 = 48.5, rounded up to 49. The widget itself must be 2 * kHaloMargin taller, because
// paintEvent() insets the shape by that margin. The column sum is repeated there and has to stay
// the same.
int DiskTabCard::shapeHeight() {
    const qreal content = firstLineHeight() + kLineSpacing + QFontMetricsF(captionFont()).height();
    return static_cast<int>(std::ceil(std::max(content, kDotSize) + 2 * kPaddingY));
}

void DiskTabCard::setSelected(bool selected) {
    if (isSelected_ == selected) {
        return;
    }
    isSelected_ = selected;
    update();
}

// The unit lives in the settings, not in the card, so the comparisons in setDisk() and setL10n()
// cannot notice that it changed. This goes past them.
void DiskTabCard::refreshTexts() {
    rebuildTexts();
}

void DiskTabCard::setNow(std::int64_t now) {
    if (now_ == now) {
        return;
    }
    now_ = now;
    if (isAsleep(disk_)) {
        rebuildTexts();
    }
}

void DiskTabCard::setContent(const PhysicalDisk& disk, const L10n& l10n, std::int64_t now,
                             bool serialTail) {
    const bool sameL10n =
        l10n_.language == l10n.language && l10n_.preferredLanguages == l10n.preferredLanguages;
    // The time matters to an asleep disk only.
    const bool sameNow = now_ == now || (!isAsleep(disk_) && !isAsleep(disk));
    if (sameL10n && sameNow && serialTail_ == serialTail && disk_ == disk) {
        now_ = now;
        return;
    }
    l10n_ = l10n;
    now_ = now;
    serialTail_ = serialTail;
    disk_ = disk;
    rebuildTexts();
}

void DiskTabCard::rebuildTexts() {
    const QString model = toQString(safeDisplayText(disk_.model));
    const StatusWords words = statusWords(disk_, settings_->temperatureUnit(), now_, l10n_);
    // An asleep disk says so, with the age of what it last said; an
    // unsupported one has no temperature to give.
    QString health = toQString(words.verdict);
    if (words.age) {
        health += QStringLiteral(" \u00B7 ") + toQString(*words.age);
    } else if (!isAsleep(disk_) && !disk_.verdict.isUnsupported) {
        health += QStringLiteral(" \u00B7 ") + toQString(words.temperature);
    }
    const QString volume =
        toQString(distinguishingLine(disk_, serialTail_ && !settings_->maskSerialNumber(), l10n_));
    const QString location = toQString(locationLabel(disk_.location, l10n_));
    StatusSeverity arraySeverity = StatusSeverity::good;
    for (const DiskArray& array : disk_.arrays) {
        const StatusSeverity severity = arrayStatus(array).severity;
        if (severity == StatusSeverity::bad ||
            (severity == StatusSeverity::caution && arraySeverity == StatusSeverity::good)) {
            arraySeverity = severity;
        }
    }
    if (model == modelText_ && health == healthText_ && volume == volumeText_ &&
        location == locationText_ && arraySeverity == arraySeverity_) {
        return;
    }
    arraySeverity_ = arraySeverity;
    modelText_ = model;
    healthText_ = health;
    volumeText_ = volume;
    locationText_ = location;
    setToolTip(wrappingToolTip(model));
    setText(model);
    setAccessibleName(model);
    QString description = health + QStringLiteral(", ") + volume + QStringLiteral(", ") + location;
    if (arraySeverity_ != StatusSeverity::good) {
        description += QStringLiteral(", ") + toQString(localizedText(l10n_, "array.tab_mark"));
    }
    setAccessibleDescription(description);
    update();
}

void DiskTabCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // The strip moves the selection with the arrow keys.
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            event->ignore();
            return;
        default:
            PaintedButton::keyPressEvent(event);
    }
}

bool DiskTabCard::event(QEvent* event) {
    // Qt asks every card it shows to repaint later, also those scrolled out
    // of sight, and each card so marked is checked against every other one
    // when the row paints: with thousands of disks that was most of the
    // work. Out of sight there is nothing to repaint; the row paints a card
    // as it scrolls in.
    if (event->type() == QEvent::UpdateLater && visibleRegion().isEmpty()) {
        return true;
    }
    return PaintedButton::event(event);
}

void DiskTabCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF shape =
        QRectF(rect()).adjusted(kHaloMargin, kHaloMargin, -kHaloMargin, -kHaloMargin);

    // The halo: 1 point beyond the card, stroked 2 wide. Keyboard focus
    // shows as the same ring in the focus colour, apart from the selected
    // card's accent outline.
    const QRectF halo = shape.adjusted(-1, -1, 1, 1);
    if (showsFocusRing()) {
        painter.setPen(QPen(theme().focusRing(), metrics::kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(halo, kHaloRadius, kHaloRadius);
    } else if (isSelected_) {
        painter.setPen(QPen(theme().accentSoft(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(halo, kHaloRadius, kHaloRadius);
    }

    const QColor outline = isSelected_   ? theme().accent()
                           : isHovered() ? theme().borderStrong()
                                         : theme().border();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().surface());
    painter.drawRoundedRect(shape, kRadius, kRadius);
    // Half a pen inside, so the 1-point outline lands on whole pixels.
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);

    const QRectF content = shape.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    const QFontMetricsF captionMetrics(captionFont());
    const qreal columnHeight = firstLineHeight() + kLineSpacing + captionMetrics.height();
    const qreal top = content.top() + (content.height() - columnHeight) / 2;

    const HealthVerdict& verdict = disk_.verdict;
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().statusColor(verdict.severity));
    const QRectF dot(content.left(), content.center().y() - kDotSize / 2, kDotSize, kDotSize);
    painter.drawEllipse(dot);
    // A member of an array that lacks a member or is not whole wears a ring
    // in the array's colour.
    if (arraySeverity_ != StatusSeverity::good) {
        painter.setPen(QPen(theme().statusColor(arraySeverity_), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot.adjusted(-2.5, -2.5, 2.5, 2.5));
    }

    const qreal left = content.left() + kDotSize + kDotSpacing;
    const qreal right = content.right();

    // First line: the health text keeps its width, the model gives way.
    const QFontMetricsF modelMetrics(modelFont());
    const QFontMetricsF healthMetrics(healthFont());
    const qreal baseline = top + firstLineAscent();
    const qreal healthWidth = healthMetrics.horizontalAdvance(healthText_);
    const qreal modelRoom =
        std::max<qreal>(0, right - left - healthWidth - kMinGap - 2 * kTextSpacing);
    painter.setFont(modelFont());
    painter.setPen(theme().textPrimary());
    painter.drawText(QPointF(left, baseline),
                     modelMetrics.elidedText(modelText_, Qt::ElideRight, modelRoom));
    painter.setFont(healthFont());
    painter.setPen(theme().textSecondary());
    painter.drawText(QPointF(right - healthWidth, baseline), healthText_);

    // Second line: the location keeps its width, the volume gives way.
    const qreal secondTop = top + firstLineHeight() + kLineSpacing;
    const qreal secondBaseline = secondTop + captionMetrics.ascent();
    const qreal locationWidth = captionMetrics.horizontalAdvance(locationText_);
    const qreal volumeRoom =
        std::max<qreal>(0, right - left - locationWidth - kMinGap - 2 * kTextSpacing);
    painter.setFont(captionFont());
    painter.setPen(theme().textTertiary());
    painter.drawText(QPointF(left, secondBaseline),
                     captionMetrics.elidedText(volumeText_, Qt::ElideRight, volumeRoom));
    painter.drawText(QPointF(right - locationWidth, secondBaseline), locationText_);
}

}  // namespace korvane
