// The part of the attribute card that shows a disk's self-tests: the bar
// above the self-test table that says what runs or happened and holds the
// buttons that start or abort a test.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "store/self_test_controller.h"
#include "views/themed.h"

class QHBoxLayout;

namespace korvane {

class TextLabel;
class VellButton;

class SelfTestBar : public Themed<QWidget> {
    Q_OBJECT

  public:
    struct Button {
        std::string label;
        SelfTestCommand command = SelfTestCommand::startShort;
        bool enabled = true;
        bool operator==(const Button&) const = default;
    };
    struct Content {
        std::string status;  // what runs, the last answer, or udisks' last result
        bool statusIsError = false;
        std::vector<Button> buttons;
        bool operator==(const Content&) const = default;
    };

    explicit SelfTestBar(QWidget* parent = nullptr);
    void setContent(Content content);
    const Content& content() const { return content_; }
    const std::vector<VellButton*>& buttons() const { return buttons_; }

    std::function<void(SelfTestCommand)> onCommand;

  private:
    Content content_;
    TextLabel* status_;
    TextLabel* error_;
    QHBoxLayout* buttonRow_;
    std::vector<VellButton*> buttons_;
};

}  // namespace korvane
