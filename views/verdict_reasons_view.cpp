/*
 * Shows a title over a bulleted, selectable list of reasons on a rounded card, and hides itself
 * while there is nothing to list. setReasons joins the reasons into the single label text_, so one
 * selection can span several of them. The card is painted here straight from the theme, whereas
 * the label draws itself from its palette, which themeChanged has to rewrite for each new theme.
 */
#include "views/verdict_reasons_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

#include "views/metrics.h"
#include "views/text_label.h"
#include "views/view_fonts.h"

namespace korvane {

SelectableText::SelectableText(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    // Plain text shows a < or & in a reason as it stands instead of reading it as markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    followKeyboardUse(this);
}

void SelectableText::copy() {
    // With nothing selected the whole text is copied, bullets included.
    const QString chosen = hasSelectedText() ? selectedText() : text();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(chosen);
    }
}

void SelectableText::selectAll() {
    setSelection(0, static_cast<int>(text().size()));
}

VerdictReasonsView::VerdictReasonsView(QWidget* parent)
    : Themed(parent),
      title_(new TextLabel(viewFont(TypeRole::control, QFont::DemiBold), TextRole::primary, this)),
      text_(new SelectableText(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 11);
    column->setSpacing(4);
    column->addWidget(title_);
    text_->setFont(viewFont(TypeRole::control));
    column->addWidget(text_);
    hide();
    // Needs text_ to exist already, as it gives the label its first colours.
    themeChanged();
}

void VerdictReasonsView::setReasons(const QString& title, const QStringList& reasons) {
    if (reasons == reasons_ && title == title_->text()) {
        return;
    }
    reasons_ = reasons;
    title_->setText(title);
    QStringList lines;
    for (const QString& reason : reasons) {
        lines << QStringLiteral("\u2022 ") + reason;
    }
    text_->setText(lines.join(QLatin1Char('\n')));
    text_->setAccessibleName(title);
    setVisible(!reasons.isEmpty());
    updateGeometry();
}

void VerdictReasonsView::themeChanged() {
    // The text is a Qt label: its colours go through its palette.
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, theme().textSecondary());
    palette.setColor(QPalette::Highlight, theme().accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    text_->setPalette(palette);
}

void VerdictReasonsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(theme().surface());
    // The pen is centred on the path: half a pixel inward keeps the line inside the widget, and
    // the radius shrinks by as much so that the outer edge keeps kCardRadius.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                            metrics::kCardRadius - 0.5, metrics::kCardRadius - 0.5);
}

}  // namespace korvane
