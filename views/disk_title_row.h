// The title of the selected disk (model, size, device chip, with its copy
// menu) and the refresh status on the right, on one text baseline.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "model/disk_records.h"
#include "settings/localization.h"
#include "views/text_label.h"
#include "views/themed.h"

class QMenu;

namespace korvane {

// Model, size and chip of one disk. The whole rectangle carries the context
// menu, also between the texts.
class DiskTitleLabel : public Themed<QWidget> {
    Q_OBJECT
  public:
    explicit DiskTitleLabel(QWidget* parent = nullptr);

    void setDisk(const PhysicalDisk& disk);
    void setL10n(const L10n& l10n);

    const PhysicalDisk& disk() const { return disk_; }
    QString modelText() const { return model_; }
    QString sizeText() const { return size_; }
    QString chipText() const { return chip_; }

    // The copy menu of the title; its actions call onCopy.
    std::unique_ptr<QMenu> makeContextMenu();

    // Distance from the top to the text baseline.
    qreal baseline() const;
    // The width that shows every text whole.
    int naturalWidth() const;
    QSize sizeHint() const override;

    std::function<void(const std::string&)> onCopy;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void rebuildTexts();

    PhysicalDisk disk_;
    L10n l10n_;
    QString model_;
    QString size_;
    QString chip_;
};

class HistoryEntryButton;

class DiskTitleRow : public Themed<QWidget> {
    Q_OBJECT
  public:
    explicit DiskTitleRow(QWidget* parent = nullptr);

    DiskTitleLabel* title() const { return title_; }
    // "Updated 09:05:03" or the scanning text.
    TextLabel* status() const { return status_; }
    // The entry to the History view, left of the status; hidden while its
    // text is empty.
    HistoryEntryButton* historyButton() const { return history_; }
    void setHistoryText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void layoutParts();

    DiskTitleLabel* title_;
    TextLabel* status_;
    HistoryEntryButton* history_;
};

}  // namespace korvane
