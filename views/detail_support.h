// Small pieces shared by the overview and the attribute table: copy menus,
// hairlines, focus rings and the text helpers of the painted views.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "views/themed.h"
#include "views/view_text.h"

class QPainter;

namespace korvane {

using CopyCallback = std::function<void(const std::string&)>;

// The placeholder of a missing value.
inline constexpr std::string_view kMissingValue = "\u2014";

QColor withAlpha(QColor color, qreal opacity);

// One item of a copy menu: its title and the text it hands to onCopy. An
// absent item is a divider.
struct CopyItem {
    std::string title;
    std::string text;
    bool operator==(const CopyItem&) const = default;
};
using CopyMenuEntry = std::optional<CopyItem>;

// Opens a menu of copy items at a global position and returns at once; an
// empty list opens nothing. The chosen item's text goes to onCopy.
void openCopyMenu(QWidget* owner, const QPoint& globalPos, const std::vector<CopyMenuEntry>& items,
                  const CopyCallback& onCopy);

// One line of `text` in `box`, cut with an ellipsis when it does not fit.
void drawElided(QPainter& painter, const QFont& font, const QColor& color, const QRectF& box,
                const std::string& text, Qt::Alignment align);

qreal textWidth(const QFont& font, const QString& text);
qreal lineHeight(const QFont& font);

// Drawing flags of a one-line text vertically centred in its box.
int singleLineFlags(Qt::Alignment alignment);

// The inner shape of a rounded card (inside its 1-point outline), in the
// coordinates of `target`, one of the card's descendants, so that children
// stay inside the card's corners.
QPainterPath cardClipPath(const QWidget* card, const QWidget* target, qreal radius);

}  // namespace korvane
