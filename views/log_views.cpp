/*
 * Shows one status message, plain or as an error, beside a line of buttons. The constructor makes
 * both labels and an empty button row; setContent then shows the label that fits and adjusts the
 * buttons by position. A click looks its command up in the stored content and hands it to
 * onCommand.
 */
#include "views/log_views.h"

#include <QBoxLayout>

#include "views/text_label.h"
#include "views/vell_button.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

SelfTestBar::SelfTestBar(QWidget* parent) : Themed(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(8);
    status_ = new TextLabel(viewFont(TypeRole::detail), TextRole::secondary, this);
    status_->setWrapping(true);
    layout->addWidget(status_, 1, Qt::AlignVCenter);
    // A request that failed says so in the stronger colour.
    error_ = new TextLabel(viewFont(TypeRole::detail, QFont::DemiBold), TextRole::primary, this);
    error_->setWrapping(true);
    layout->addWidget(error_, 1, Qt::AlignVCenter);
    buttonRow_ = new QHBoxLayout;
    buttonRow_->setSpacing(6);
    layout->addLayout(buttonRow_);
}

void SelfTestBar::setContent(Content content) {
    if (content == content_) {
        return;
    }
    content_ = std::move(content);
    status_->setText(content_.statusIsError ? QString() : toQString(content_.status));
    error_->setText(content_.statusIsError ? toQString(content_.status) : QString());
    status_->setVisible(!content_.statusIsError);
    error_->setVisible(content_.statusIsError);
    // Buttons are reused by position: going from two to one deletes the last and keeps the first.
    while (buttons_.size() > content_.buttons.size()) {
        delete buttons_.back();
        buttons_.pop_back();
    }
    while (buttons_.size() < content_.buttons.size()) {
        auto* button = new VellButton(VellButton::Style::secondary, this);
        // Taken before push_back, so the first button gets 0. The click reads content_ when it
        // happens, so a reused button sends the command of the newest content and not the one it
        // was made with.
        const std::size_t index = buttons_.size();
        QObject::connect(button, &QAbstractButton::clicked, this, [this, index] {
            if (onCommand && index < content_.buttons.size()) {
                onCommand(content_.buttons[index].command);
            }
        });
        buttonRow_->addWidget(button);
        buttons_.push_back(button);
    }
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setText(toQString(content_.buttons[i].label));
        buttons_[i]->setEnabled(content_.buttons[i].enabled);
    }
    updateGeometry();
}

}  // namespace korvane
