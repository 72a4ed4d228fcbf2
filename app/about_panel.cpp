/*
 * Builds a small dialog that stacks the painted icon, a name label and a version label; the
 * version is set once, while setLanguage can rewrite the window title and name at any time.
 */
#include "app/about_panel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "views/app_icon.h"
#include "views/view_fonts.h"

namespace korvane {

namespace {

constexpr int kIconSize = 64;

// Painted rather than a pixmap, so it is sharp at any device-pixel ratio.
class IconView : public QWidget {
  public:
    // A bare QWidget has no size hint, so the layout relies on this fixed size.
    explicit IconView(QWidget* parent) : QWidget(parent) { setFixedSize(kIconSize, kIconSize); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // rect() is in logical pixels: at a ratio of 2 these 64 cover 128 device pixels.
        paintApplicationIcon(painter, QRectF(rect()));
    }
};

}  // namespace

AboutPanel::AboutPanel(QWidget* parent)
    : QDialog(parent), name_(new QLabel(this)), version_(new QLabel(this)) {
    setWindowIcon(applicationIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(8);
    layout->addWidget(new IconView(this), 0, Qt::AlignHCenter);
    name_->setFont(viewFont(TypeRole::emptyTitle, QFont::Bold));
    name_->setAlignment(Qt::AlignHCenter);
    version_->setFont(viewFont(TypeRole::caption));
    version_->setAlignment(Qt::AlignHCenter);
    version_->setText(QStringLiteral(KORVANE_VERSION));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(name_);
    layout->addWidget(version_);
    // Ties the dialog to its size hint: the user can't resize it, and it refits when setLanguage
    // changes the name's width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Writes through name_, so the label must exist by now.
    setLanguage(L10n{});
}

void AboutPanel::setLanguage(const L10n& l10n) {
    setWindowTitle(QString::fromStdString(localizedText(l10n, "menu.about")));
    name_->setText(QString::fromStdString(localizedText(l10n, "app.name")));
}

QString AboutPanel::nameText() const {
    return name_->text();
}

QString AboutPanel::versionText() const {
    return version_->text();
}

}  // namespace korvane
