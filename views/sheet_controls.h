// Small painted pieces of the sheets and the popover: text lines, the xmark
// close button, the switch, the pop-up choice menu and the plain text button.
// Each is painted from the VellTheme its parent hands down.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "views/detail_support.h"
#include "views/painted_button.h"

class QMenu;

class QPainter;

namespace korvane {

// Which theme colour a painted text takes; resolved at paint time so that a
// new theme recolours it without the parent naming colours again.
enum class TextRole { primary, secondary, tertiary, accent };

QColor textColor(const VellTheme& theme, TextRole role);

// One line of text, elided at the end when it does not fit, or, with
// setWrapping(true), wrapped onto as many lines as the width needs.
class TextLabel : public Themed<QWidget> {
    Q_OBJECT
  public:
    TextLabel(QFont font, TextRole role, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setWrapping(bool wrapping);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrapping_; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont font_;
    TextRole role_;
    QString text_;
    bool wrapping_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// The header's close button: the xmark symbol, 11 points, in a 24 x 24 frame,
// without chrome.
class SheetCloseButton : public PaintedButton {
    Q_OBJECT
  public:
    explicit SheetCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
};

// An on/off switch at the small control size.
class ToggleSwitch : public PaintedButton {
    Q_OBJECT
  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
};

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

// A text button without chrome (the popover's footer actions).
class TextButton : public PaintedButton {
    Q_OBJECT
  public:
    TextButton(QFont font, TextRole role, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont font_;
    TextRole role_;
};

// A filled rectangle of one theme colour: the one-point lines between bands.
class ThemeLine : public Themed<QWidget> {
    Q_OBJECT
  public:
    enum class Color { border, borderStrong };
    ThemeLine(Color color, QSize size, QWidget* parent = nullptr);
    void setOpacity(qreal opacity);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Color color_;
    qreal opacity_ = 1.0;
};

// A sheet's card: the surface with rounded corners, its footer band in
// surfaceMuted inside the same corners.
void paintSheetCard(QPainter& painter, const QRect& card, const QRect& footer,
                    const VellTheme& theme);

}  // namespace korvane
