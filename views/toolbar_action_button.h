// The small header button of the main window: an optional symbol and a
// title, a soft fill while hovered and an accent look while active.
#pragma once

#include <QAbstractButton>
#include <optional>

#include "views/painted_button.h"
#include "views/symbols.h"

namespace korvane {

class ToolbarActionButton : public PaintedButton {
    Q_OBJECT
  public:
    static constexpr int kHeight = 28;

    explicit ToolbarActionButton(QWidget* parent = nullptr);

    // Each setter repaints only on a real change.
    void setTitle(const QString& title);
    void setSymbol(std::optional<Symbol> symbol);
    void setActive(bool active);

    bool isActive() const { return isActive_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<Symbol> symbol_;
    bool isActive_ = false;
};

}  // namespace korvane
