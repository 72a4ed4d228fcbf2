#include "views/detail_support.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

namespace korvane {

QColor withAlpha(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(static_cast<qreal>(color.alphaF()) * opacity));
    return color;
}

void openCopyMenu(QWidget* owner, const QPoint& globalPos, const std::vector<CopyMenuEntry>& items,
                  const CopyCallback& onCopy) {
    if (items.empty()) {
        return;
    }
    // Not exec(): a nested event loop would let a refresh delete the owner,
    // and with it a menu on the stack, while the menu is open.
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CopyMenuEntry& item : items) {
        if (!item) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(toQString(item->title));
        // The text is taken now: the owner may be rebuilt while the menu is open.
        QObject::connect(action, &QAction::triggered, menu, [onCopy, text = item->text] {
            if (onCopy) {
                onCopy(text);
            }
        });
    }
    menu->popup(globalPos);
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
