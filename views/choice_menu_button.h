#pragma once

#include <QFont>
#include <QStringList>
#include <functional>

#include "views/painted_button.h"

class QMenu;

namespace korvane {

// A pop-up menu button showing the chosen item; a click opens the items as a
// menu with the current one checked. Choosing an item calls onChosen with its
// index.
class ChoiceMenuButton : public PaintedButton {
    Q_OBJECT
  public:
    explicit ChoiceMenuButton(QWidget* parent = nullptr);

    void setItems(const QStringList& items, int current);
    const QStringList& items() const { return items_; }
    int currentIndex() const { return current_; }
    // The menu as it would open now: one checkable action per item.
    QMenu* buildMenu();
    // As if the user chose item `index` from the menu.
    void choose(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    std::function<void(int)> onChosen;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void openMenu();
    QFont labelFont() const;

    QStringList items_;
    int current_ = -1;
};

}  // namespace korvane
