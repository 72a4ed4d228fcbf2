// A tinted tile showing one status (health or temperature): a small label, a
// large value and a sub line, coloured by a severity.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "views/copy_menu.h"
#include "views/paint_helpers.h"
#include "views/themed.h"
#include "views/view_text.h"

namespace korvane {

class StatusTileCard : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit StatusTileCard(QWidget* parent = nullptr);

    // Repaints only when something differs.
    void setContent(std::string label, std::string primaryText, std::string subText,
                    StatusSeverity status);
    // What the tile's context menu copies; the owner decides.
    void setCopyItems(std::vector<CopyMenuEntry> items);

    const std::string& label() const { return label_; }
    const std::string& primaryText() const { return primaryText_; }
    const std::string& subText() const { return subText_; }
    StatusSeverity status() const { return status_; }

    CopyCallback onCopy;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    std::string label_;
    std::string primaryText_;
    std::string subText_;
    StatusSeverity status_ = StatusSeverity::unknown;
    std::vector<CopyMenuEntry> copyItems_;
};

}  // namespace korvane
