// The one scroll bar look of the views: a thin grey capsule on no track,
// darker while hovered or dragged, kept clear of the rounded ends of the box
// it scrolls. The report text, the popover's list and the attribute table
// use it.
#pragma once

#include <QScrollBar>

#include "views/themed.h"

namespace korvane {

class ThemedScrollBar : public Themed<QScrollBar> {
    Q_OBJECT

  public:
    // `endGap` keeps the capsule this far from both ends (a card's corner).
    explicit ThemedScrollBar(Qt::Orientation orientation, qreal endGap = 0,
                             QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    qreal endGap_;
    bool hovered_ = false;
};

}  // namespace korvane
