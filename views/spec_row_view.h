// One label/value line of the details panel, with a tooltip showing
// the whole value and copy actions in its context menu.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QWidget>
#include <string>

#include "settings/localization.h"
#include "views/copy_menu.h"
#include "views/paint_helpers.h"
#include "views/themed.h"
#include "views/view_text.h"

class QPainter;

namespace korvane {

// One label/value line of the details panel, as the specification rows and
// the volumes row draw it: the key leading in `textSecondary`, the value
// trailing in `valueColor`, cut with an ellipsis when room is short. The
// row is wider than its text by kFocusRoom on each side, so that the focus
// ring along its edge stays clear of the first and last letters; the panel
// lets the rows reach that far into its margins, so the text sits where it
// would without the room.
// A text cut short to a width at its end, but before its tail, which stays
// whole ("Macintosh H… +3 more").
QString elidedKeepingTail(const QFontMetricsF& metrics, const QString& text, const QString& tail,
                          qreal available);

struct SpecLine {
    // The room between the key and the value: spacing, the least gap, spacing.
    static constexpr qreal kKeyToValue = 10 + 8 + 10;
    static constexpr qreal kMinHeight = 29;
    static constexpr int kFocusRoom = 6;
    static QFont keyFont();
    // Where the text goes in a row.
    static QRectF textBox(const QRectF& row);
    // A value too long for the row is cut short at the end, before its
    // keptTail where it ends with one.
    static void paint(QPainter& painter, const QRectF& row, const QString& key,
                      const QString& value, const QFont& valueFont, const QColor& valueColor,
                      const VellTheme& theme, const QString& keptTail = {});
};

class SpecRowView : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit SpecRowView(QWidget* parent = nullptr);

    // Repaints only when something differs.
    void setRow(std::string key, std::string value, bool isMono, bool showDivider);
    void setL10n(const L10n& l10n) { l10n_ = l10n; }

    const std::string& key() const { return key_; }
    const std::string& value() const { return value_; }
    bool isMono() const { return isMono_; }
    bool showsDivider() const { return showDivider_; }
    // The menu items the row offers now (none for a missing value).
    std::vector<CopyMenuEntry> copyItems() const;

    CopyCallback onCopy;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QFont valueFont() const;
    QRectF valueRect() const;

    std::string key_;
    std::string value_;
    bool isMono_ = false;
    bool showDivider_ = false;
    L10n l10n_;
};

}  // namespace korvane
