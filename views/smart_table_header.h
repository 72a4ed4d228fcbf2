// The attribute table's card title and column header, and the column
// edges the header and the rows share.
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
#include "views/paint_helpers.h"
#include "views/painted_button.h"
#include "views/themed.h"

namespace korvane {

// Where the columns lie in a row of the given width; the header and the rows
// share them. Each rectangle is the cell without its padding. NVMe rows have
// one value column (the interpreted value), ATA rows three (current, worst,
// threshold).
struct SmartColumns {
    QRectF status;
    QRectF number;
    QRectF name;
    std::vector<QRectF> values;
    QRectF raw;
    static SmartColumns forWidth(qreal width, qreal top, qreal height,
                                 std::size_t valueColumns = 1);
};

// The title of the card: "S.M.A.R.T. Attributes (17)" or the status title,
// with an optional second line (where the data came from, a sleeping disk).
class SmartTitleView : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit SmartTitleView(QWidget* parent = nullptr);
    void setTitle(std::string title);
    const std::string& title() const { return title_; }
    // Empty for none.
    void setSubtitle(std::string subtitle);
    const std::string& subtitle() const { return subtitle_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string title_;
    std::string subtitle_;
};

class SmartTableHeader : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit SmartTableHeader(QWidget* parent = nullptr);
    // Number, name, the value columns' and the raw column's titles.
    void setTitles(std::vector<std::string> titles);
    const std::vector<std::string>& titles() const { return titles_; }
    // The width the rows below have for their cells (less than the header's
    // own while a scroll bar takes room beside them); 0 for the header's.
    void setColumnsWidth(int width);
    // Where the header puts its columns: the same edges as the rows'.
    SmartColumns columns() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<std::string> titles_ = std::vector<std::string>(4);
    int columnsWidth_ = 0;
};

}  // namespace korvane
