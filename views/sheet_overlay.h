// The in-window modal panel of the main window: a layer over the whole window
// content that dims it, holds one sheet centred on a rounded surface card,
// keeps Tab inside the sheet and routes Escape to the sheet's cancel action
// and Return to its default action.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "views/themed.h"

class QAbstractButton;
class QPainter;
class QKeyEvent;

namespace korvane {

// Corner radius of a sheet's card; the sheets round their own bands to it.
inline constexpr qreal kSheetCornerRadius = 10;
// Opacity of the black layer over the window behind a sheet.
inline constexpr qreal kSheetDimOpacity = 0.25;

// A sheet names its buttons for Escape and Return with these; Escape and
// Return that reach the sheet (or the overlay) press them.
enum class SheetAction { cancel, defaultAction };
void markSheetAction(QAbstractButton* button, SheetAction action);
// Presses the button of `sheet` marked for the key of `event` and accepts the
// event; false (event untouched) when the key is neither or no button is
// marked.
bool triggerSheetAction(QWidget* sheet, QKeyEvent* event);

// A sheet's card: the surface with rounded corners, its footer band in
// surfaceMuted inside the same corners.
void paintSheetCard(QPainter& painter, const QRect& card, const QRect& footer,
                    const VellTheme& theme);

class SheetOverlay : public Themed<QWidget> {
    Q_OBJECT
  public:
    explicit SheetOverlay(QWidget* parentWindowContent);

    // Shows `sheet` (taking it over; a sheet shown before is deleted) and
    // moves the keyboard focus into it.
    void present(QWidget* sheet);
    // Hides the layer and deletes the sheet (later, so a sheet may dismiss
    // itself from its own button); the focus goes back where it was.
    void dismiss();
    bool isPresented() const { return sheet_ != nullptr; }
    QWidget* sheet() const { return sheet_; }

    // A sibling that stays stacked above the layer whenever the layer rises
    // (the passing message must stay readable over the dimmed window).
    void keepAbove(QWidget* sibling);
    // Escape when the sheet has no marked cancel button.
    std::function<void()> onDismiss;

    // The rectangle the sheet takes, centred in the layer.
    QRect sheetGeometry() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void placeSheet();
    void raiseLayer();

    QPointer<QWidget> sheet_;
    QPointer<QWidget> focusBefore_;
    std::vector<QPointer<QWidget>> above_;
};

}  // namespace korvane
