// The band of disk cards across the top of the main window's content. Up to
// three cards share one row; more scroll sideways at a fixed width.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "views/themed.h"

class QScrollArea;

namespace korvane {

class DiskTabCard;

class DiskStripView : public Themed<QWidget> {
    Q_OBJECT
  public:
    static constexpr int kMaxRowCards = 3;
    static constexpr int kMaxCardWidth = 320;
    static constexpr int kScrollingCardWidth = 248;
    static constexpr int kCardSpacing = 8;
    static constexpr int kPaddingX = 14;
    static constexpr int kPaddingY = 10;

    explicit DiskStripView(std::shared_ptr<AppSettings> settings, QWidget* parent = nullptr);
    ~DiskStripView() override;

    // Each setter does nothing when the value is unchanged.
    void setDisks(const std::vector<PhysicalDisk>& disks);
    void setSelectedDiskID(const std::optional<std::string>& id);
    // The time the cards' ages count to (the last refresh).
    void setNow(std::int64_t now);

    const std::vector<PhysicalDisk>& disks() const { return disks_; }
    const std::optional<std::string>& selectedDiskID() const { return selectedDiskID_; }
    // The cards in the order of the disks.
    std::vector<DiskTabCard*> cards() const { return cards_; }
    // The card's shape in the strip's coordinates (without the halo room).
    QRect cardRect(const DiskTabCard* card) const;
    bool isScrolling() const { return disks_.size() > kMaxRowCards; }
    QScrollArea* scrollArea() const { return scrollArea_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::function<void(std::string)> onSelect;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    class ScrollArea;

    void rebuildCards();
    void layoutCards();
    void applySelection();
    void revealSelected();
    void moveSelection(int step);

    std::shared_ptr<AppSettings> settings_;
    std::vector<PhysicalDisk> disks_;
    std::optional<std::string> selectedDiskID_;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* row_ = nullptr;
    std::vector<DiskTabCard*> cards_;
    std::int64_t now_ = 0;
    Subscription languageSubscription_;
    Subscription unitSubscription_;
    Subscription maskSubscription_;
};

}  // namespace korvane
