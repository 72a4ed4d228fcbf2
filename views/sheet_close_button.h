#pragma once

#include "views/painted_button.h"

namespace korvane {

// The header's close button: the xmark symbol, 11 points, in a 24 x 24 frame,
// without chrome.
class SheetCloseButton : public PaintedButton {
    Q_OBJECT
  public:
    explicit SheetCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvane
