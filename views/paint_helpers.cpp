/*
 * Measures, cuts and draws single lines of text for the painted views, and builds the clip path of
 * a rounded card. Text too wide for its space is elided from widths taken with QFontMetricsF, so
 * measuring and drawing must use the same font. The drawing functions leave their font set on the
 * painter, and drawElided its pen too; drawValue paints with the pen the caller has set.
 */
#include "views/paint_helpers.h"

#include "views/view_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <utility>
#include <vector>

#include "views/view_text.h"

namespace korvane {

QColor withAlpha(QColor color, qreal opacity) {
    // Scales the alpha the colour already has instead of replacing it: 0.5 at opacity 0.5 becomes
    // 0.25.
    color.setAlphaF(static_cast<float>(static_cast<qreal>(color.alphaF()) * opacity));
    return color;
}

QFont valueFontFor(const QString& text, const QFont& font) {
    if (text != QStringLiteral("\u2014")) {
        return font;
    }
    // The standard design at the same size and weight.
    QFont standard = viewFont(TypeRole::body, static_cast<QFont::Weight>(font.weight()));
    standard.setPointSizeF(font.pointSizeF());
    return standard;
}

namespace {

// The Chinese words of a monospaced value: the standard design, at the
// height of the digits beside them.
constexpr qreal kUnitScale = 0.86;

QFont unitFont(const QFont& value) {
    QFont unit = viewFont(TypeRole::body, static_cast<QFont::Weight>(value.weight()));
    // The value font must be sized in points, since pointSizeF is -1 for a font set in pixels. A
    // 10-point value gets an 8.6-point unit.
    unit.setPointSizeF(value.pointSizeF() * kUnitScale);
    return unit;
}

}  // namespace

void drawValue(QPainter& painter, const QFont& font, const QString& text, qreal right,
               qreal baseline, qreal available) {
    // Runs of ASCII and of everything else, each in its font.
    std::vector<std::pair<QString, bool>> runs;
    // Any other font leaves the runs empty and so takes the one-font path below.
    if (font.styleHint() == QFont::Monospace) {
        for (const QChar c : text) {
            const bool ascii = c.unicode() < 0x80;
            // A new run starts where the kind changes: "12 次" gives "12 " and "次", the space
            // staying with the digits.
            if (runs.empty() || runs.back().second != ascii) {
                runs.emplace_back(QString(), ascii);
            }
            runs.back().first += c;
        }
    }
    const QFont unit = unitFont(font);
    qreal width = 0;
    for (const auto& [run, ascii] : runs) {
        width += QFontMetricsF(ascii ? font : unit).horizontalAdvance(run);
    }
    if (runs.size() < 2 || width > available) {
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        // The half point of slack keeps rounding from cutting a text that just fits.
        const QString shown = metrics.elidedText(text, Qt::ElideRight, available + 0.5);
        painter.drawText(QPointF(right - metrics.horizontalAdvance(shown), baseline), shown);
        return;
    }
    qreal x = right - width;
    for (const auto& [run, ascii] : runs) {
        const QFont& runFont = ascii ? font : unit;
        painter.setFont(runFont);
        painter.drawText(QPointF(x, baseline), run);
        x += QFontMetricsF(runFont).horizontalAdvance(run);
    }
}

qreal textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

qreal lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

int singleLineFlags(Qt::Alignment alignment) {
    return static_cast<int>((alignment | Qt::AlignVCenter).toInt()) | Qt::TextSingleLine;
}

QPainterPath cardClipPath(const QWidget* card, const QWidget* target, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(card->rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    // mapTo gives the target's origin inside the card: a target at (10, 20) gets the path moved by
    // (-10, -20).
    return path.translated(-QPointF(target->mapTo(card, QPoint(0, 0))));
}

void drawElided(QPainter& painter, const QFont& font, const QColor& color, const QRectF& box,
                const std::string& text, Qt::Alignment align) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, singleLineFlags(align),
                     QFontMetricsF(font).elidedText(toQString(text), Qt::ElideRight,
                                                    std::max<qreal>(0, box.width()) + 0.5));
}

}  // namespace korvane
