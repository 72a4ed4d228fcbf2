// What the window shows without disks: a drive symbol, a title and, once no
// scan is running, a line on what to do.
#pragma once

#include <QWidget>

#include "views/themed.h"

namespace korvane {

class EmptyStateView : public Themed<QWidget> {
    Q_OBJECT
  public:
    explicit EmptyStateView(QWidget* parent = nullptr);

    // An empty description is not drawn.
    void setTexts(const QString& title, const QString& description);

    QString title() const { return title_; }
    QString description() const { return description_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString title_;
    QString description_;
};

}  // namespace korvane
