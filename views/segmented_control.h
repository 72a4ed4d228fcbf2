// The project's segmented control: a row of segments in a trough, one of them
// selected (the raw-value format of the table, the span of the History view).
// Each segment is a button of its own, so the keyboard reaches and names each
// one, and Left and Right move the choice along the row.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "views/painted_button.h"
#include "views/themed.h"

namespace korvane {

class Segment : public PaintedButton {
    Q_OBJECT

  public:
    explicit Segment(QWidget* parent = nullptr);
    // Shown as the checked state, so assistive tools say which is chosen.
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A click never unchecks: the control's owner says what is selected.
    void nextCheckState() override {}
};

class SegmentedControl : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // One segment a title, in order; the selection stays where it was.
    void setTitles(const QStringList& titles);
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    Segment* segment(int index) const;
    int count() const { return static_cast<int>(segments_.size()); }

    // A segment pressed (also the one already selected), or moved to with
    // the arrow keys.
    std::function<void(int)> onChosen;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void choose(int index);

    std::vector<Segment*> segments_;
    int selected_ = 0;
};

}  // namespace korvane
