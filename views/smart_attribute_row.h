// One row of the attribute table.
#pragma once

#include <QAbstractButton>
#include <QRectF>
#include <QScrollBar>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/localization.h"
#include "settings/preferences.h"
#include "views/copy_menu.h"
#include "views/painted_button.h"
#include "views/smart_table_header.h"
#include "views/themed.h"

namespace korvane {

// One attribute row: status dot, number, name, the value cells (the
// interpreted value of an NVMe row; current, worst and threshold of an ATA
// row) and the raw value.
class SmartAttributeRowView : public Themed<QWidget> {
    Q_OBJECT

  public:
    struct Content {
        std::string id;
        std::string name;
        StatusSeverity status = StatusSeverity::good;
        std::vector<std::string> values;
        std::string rawText;
        std::string interpreted;  // what "copy interpreted" copies; empty for none
        bool alternate = false;   // odd position: drawn on rowAlternate
        bool lastRow = false;     // no separator below
        bool operator==(const Content&) const = default;
    };

    // `card` is the rounded card whose corners the row stays inside.
    SmartAttributeRowView(QWidget* card, QWidget* parent);
    void setContent(Content content);
    const Content& content() const { return content_; }
    void setHovered(bool hovered);
    bool isHovered() const { return hovered_; }
    void setL10n(const L10n& l10n) { l10n_ = l10n; }
    std::vector<CopyMenuEntry> copyItems() const;

    CopyCallback onCopy;
    std::function<void(const std::string&)> onEnter;
    std::function<void(const std::string&)> onLeave;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QWidget* card_;
    Content content_;
    bool hovered_ = false;
    L10n l10n_;
};

}  // namespace korvane
