// The reasons behind a Bad or Caution verdict in full, below the tiles: one
// line each, wrapped, and selectable, so that they can be read and copied
// (the tile has room only for a few words of the first).
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "views/themed.h"

namespace korvane {

class TextLabel;

// A label whose text can be selected with the mouse and the keyboard, and
// copied with the Edit menu (which asks the focused widget for copy()).
class SelectableText : public QLabel {
    Q_OBJECT
  public:
    explicit SelectableText(QWidget* parent = nullptr);

  public slots:
    void copy();
    void selectAll();
};

class VerdictReasonsView : public Themed<QWidget> {
    Q_OBJECT
  public:
    explicit VerdictReasonsView(QWidget* parent = nullptr);

    // A title ("Why Bad") and the reasons; none hides the view.
    void setReasons(const QString& title, const QStringList& reasons);
    const QStringList& reasons() const { return reasons_; }
    SelectableText* text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void themeChanged() override;

  private:
    TextLabel* title_;
    SelectableText* text_;
    QStringList reasons_;
};

}  // namespace korvane
