#pragma once

#include "views/painted_button.h"

namespace korvane {

// An on/off switch at the small control size.
class ToggleSwitch : public PaintedButton {
    Q_OBJECT
  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace korvane
