// The small header button of the main window: an optional symbol and a
// title, a soft fill while hovered and an accent look while active.
#pragma once

#include <QAbstractButton>
#include <optional>

#include "views/symbols.h"
#include "views/themed.h"

namespace korvane {

class ToolbarActionButton : public Themed<QAbstractButton> {
    Q_OBJECT
  public:
    static constexpr int kHeight = 28;

    explicit ToolbarActionButton(QWidget* parent = nullptr);

    // Each setter repaints only on a real change.
    void setTitle(const QString& title);
    void setSymbol(std::optional<Symbol> symbol);
    void setActive(bool active);

    bool isActive() const { return isActive_; }
    bool isHovered() const { return isHovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void setHovered(bool hovered);

    std::optional<Symbol> symbol_;
    bool isActive_ = false;
    bool isHovered_ = false;
};

}  // namespace korvane
