// The volumes row of a disk with several volumes and the pop-up list it
// opens.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "model/labels.h"
#include "settings/localization.h"
#include "views/copy_menu.h"
#include "views/paint_helpers.h"
#include "views/painted_button.h"
#include "views/themed.h"

namespace korvane {

// The volumes row of a disk with two or more volumes: drawn like a
// detail row with its value in the accent colour; a click opens the
// list of volumes.
class VolumesRowButton : public PaintedButton {
    Q_OBJECT

  public:
    explicit VolumesRowButton(QWidget* parent = nullptr);
    // keptTail: the end of the value kept whole when it is cut short.
    void setRow(std::string key, std::string value, std::string keptTail = {});
    void setL10n(const L10n& l10n) { l10n_ = l10n; }
    const std::string& key() const { return key_; }
    const std::string& value() const { return value_; }
    std::vector<CopyMenuEntry> copyItems() const;

    CopyCallback onCopy;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    std::string key_;
    std::string value_;
    std::string keptTail_;
    L10n l10n_;
};

// The pop-up list of a disk's mounted volumes, opened below the volumes row.
// Closes on a click outside it, as pop-ups do.
class VolumesPopover : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit VolumesPopover(QWidget* parent);
    struct Entry {
        std::string id;
        std::string name;
        std::string format;
        std::string detail;  // mount point · available / total
        std::string stack;   // what it stands on ("LUKS → LVM vg0/home"); empty when nothing
        bool operator==(const Entry&) const = default;
    };
    void setContent(std::string title, std::vector<Entry> entries);
    const std::string& title() const { return title_; }
    const std::vector<Entry>& entries() const { return entries_; }

    // Shows the list centred below `anchor` (above it near the bottom of the
    // screen), kept on the screen.
    void openBelow(QWidget* anchor);
    // Called when the list closed, by whatever means.
    std::function<void()> onClosed;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::string title_;
    std::vector<Entry> entries_;
    QWidget* anchor_ = nullptr;
};

}  // namespace korvane
