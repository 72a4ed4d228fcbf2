#include "views/app_icon.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace korvane {

void paintApplicationIcon(QPainter& painter, const QRectF& box) {
    // The shorter side sets the scale and the tile is centred: a box of 40 by 24 gives s = 24,
    // with the tile starting 8 in from the left.
    const qreal s = std::min(box.width(), box.height());
    const QRectF tile(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0.0, QColor(56, 152, 255));
    fill.setColorAt(1.0, QColor(0, 98, 214));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, s * 0.225, s * 0.225);

    // The drive: a light body with a darker lower band, a slot and a light.
    const QRectF body(tile.left() + s * 0.16, tile.top() + s * 0.3, s * 0.68, s * 0.4);
    painter.setBrush(QColor(245, 248, 252));
    painter.drawRoundedRect(body, s * 0.08, s * 0.08);
    const QRectF band(body.left(), body.top() + body.height() * 0.55, body.width(),
                      body.height() * 0.45);
    painter.setBrush(QColor(214, 224, 236));
    QPainterPath bandPath;
    bandPath.addRoundedRect(body, s * 0.08, s * 0.08);
    // Filling the whole body shape through a clip gives the band the body's rounded lower corners
    // and a straight top edge. The inner save and restore confine the clip to this one fill.
    painter.save();
    painter.setClipRect(band);
    painter.drawPath(bandPath);
    painter.restore();
    const qreal mid = band.center().y();
    painter.setBrush(QColor(52, 199, 89));
    painter.drawEllipse(QPointF(body.right() - s * 0.1, mid), s * 0.038, s * 0.038);
    painter.setBrush(QColor(124, 133, 148));
    painter.drawRoundedRect(QRectF(body.left() + s * 0.08, mid - s * 0.018, s * 0.22, s * 0.036),
                            s * 0.018, s * 0.018);
    painter.restore();
}

namespace {

// Paints each size when it is asked for, and keeps none: made up front, the
// pixmaps (up to 512 pixels) were a large part of the start and stayed in
// memory for good.
class ApplicationIconEngine final : public QIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        paintApplicationIcon(*painter, QRectF(rect));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintApplicationIcon(painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return pixmap;
    }
    // What the window manager is handed: on X, Qt leaves out the sizes above
    // 128 pixels, which do not fit in one request (any size still paints).
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
            sizes.append(QSize(size, size));
        }
        return sizes;
    }
    QIconEngine* clone() const override { return new ApplicationIconEngine; }
    QString key() const override { return QStringLiteral("korvane-application-icon"); }
};

}  // namespace

QIcon applicationIcon() {
    return QIcon(new ApplicationIconEngine);
}

}  // namespace korvane
