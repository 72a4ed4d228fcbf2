// The feature tags under the specification panel: small chips with a
// capability or kind of storage, in a row that shows as many whole tags as its
// width holds and sums up the rest in a "+N" tag.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "views/themed.h"

namespace korvane {

// One small tag (chip) with a capability or kind of storage.
class FeatureTagView : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit FeatureTagView(std::string text, QWidget* parent = nullptr);
    void setText(std::string text);
    const std::string& text() const { return text_; }
    QSize sizeHint() const override;
    // The width a tag with `text` takes.
    static int widthFor(const std::string& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string text_;
};

class FeatureTagRow : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit FeatureTagRow(QWidget* parent = nullptr);

    // Rebuilds the chips only when the texts differ.
    void setTags(const std::vector<std::string>& tags);
    const std::vector<std::string>& tags() const { return texts_; }
    // How many tags are shown whole, from the first; the others are counted
    // in the "+N" tag.
    int shownCount() const { return shown_; }
    const FeatureTagView* moreTag() const { return more_; }

    // Every tag; the least is the first tag with a "+N" for the rest.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutTags();

    std::vector<std::string> texts_;
    std::vector<FeatureTagView*> tags_;
    FeatureTagView* more_;
    int shown_ = 0;
};

}  // namespace korvane
