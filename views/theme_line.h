#pragma once

#include <QSize>
#include <QWidget>

#include "views/themed.h"

namespace korvane {

// A filled rectangle of one theme colour: the one-point lines between bands
// and rows. A length given as 0 stretches.
class ThemeLine : public Themed<QWidget> {
    Q_OBJECT
  public:
    enum class Color { border, borderStrong };
    ThemeLine(Color color, QSize size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }
    void setOpacity(qreal opacity);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Color color_;
    qreal opacity_ = 1.0;
};

}  // namespace korvane
