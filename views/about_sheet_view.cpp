/*
 * A card that names the application, its version, licence, project address and libraries, with one
 * close button under them. aboutFacts gathers the facts that need no translation; the constructor
 * builds the widgets once, and relabel fills in the translated texts, first at the end of
 * construction and again when the language changes. The sheet neither opens the address nor
 * removes itself: clicks are passed to onOpenAddress and onDismiss. The keyboard closes it by way
 * of the same button, and paintEvent draws the card behind the child widgets.
 */
#include "views/about_sheet_view.h"
#include "views/metrics.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <sqlite3.h>
#include <unicode/uversion.h>
#include <nlohmann/json.hpp>

#include "settings/localization.h"
#include "views/app_icon.h"
#include "views/sheet_overlay.h"
#include "views/text_button.h"
#include "views/text_label.h"
#include "views/vell_button.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {

constexpr int kIconSize = 64;

// Painted rather than a pixmap, so it is sharp at any device-pixel ratio.
class IconView : public QWidget {
  public:
    explicit IconView(QWidget* parent) : QWidget(parent) { setFixedSize(kIconSize, kIconSize); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintApplicationIcon(painter, QRectF(rect()));
    }
};

// The parent owns the label. A wrapping label's height depends on its width, which is why sizeHint
// below asks for the height at the sheet's fixed width.
TextLabel* centredLabel(QFont font, TextRole role, bool wrapping, QWidget* parent) {
    auto* label = new TextLabel(std::move(font), role, parent);
    label->setWrapping(wrapping);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

}  // namespace

AboutFacts aboutFacts() {
    AboutFacts facts;
    facts.version = QStringLiteral(KORVANE_VERSION);
    facts.address = QStringLiteral(KORVANE_PROJECT_URL);
    // Qt and SQLite are asked at run time and name the library actually loaded; the ICU and
    // nlohmann/json numbers are macros, fixed when this was compiled.
    facts.libraries = {
        QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())),
        QStringLiteral("SQLite %1").arg(QString::fromLatin1(sqlite3_libversion())),
        QStringLiteral("ICU %1").arg(QStringLiteral(U_ICU_VERSION)),
        QStringLiteral("nlohmann/json %1.%2.%3")
            .arg(NLOHMANN_JSON_VERSION_MAJOR)
            .arg(NLOHMANN_JSON_VERSION_MINOR)
            .arg(NLOHMANN_JSON_VERSION_PATCH),
        QStringLiteral("libudev"),
        QStringLiteral("libsystemd"),
    };
    return facts;
}

AboutSheetView::AboutSheetView(std::shared_ptr<AppSettings> settings, AboutFacts facts,
                               QWidget* parent)
    : Themed(parent), settings_(std::move(settings)), facts_(std::move(facts)) {
    setFixedWidth(metrics::fontScaled(kWidth));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(28, 24, 28, 20);
    column->setSpacing(6);
    column->addWidget(new IconView(body), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    name_ =
        centredLabel(viewFont(TypeRole::emptyTitle, QFont::Bold), TextRole::primary, false, body);
    version_ = centredLabel(viewFont(TypeRole::control), TextRole::secondary, false, body);
    summary_ = centredLabel(viewFont(TypeRole::body), TextRole::primary, true, body);
    licence_ = centredLabel(viewFont(TypeRole::detail), TextRole::secondary, true, body);
    address_ = new TextButton(viewFont(TypeRole::detail, QFont::Medium), TextRole::accent, body);
    libraries_ = centredLabel(viewFont(TypeRole::caption), TextRole::tertiary, true, body);
    column->addWidget(name_);
    column->addWidget(version_);
    column->addSpacing(8);
    column->addWidget(summary_);
    column->addSpacing(8);
    column->addWidget(licence_);
    column->addWidget(address_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(libraries_);
    root->addWidget(body);

    footer_ = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(16, 10, 16, 10);
    close_ = new VellButton(VellButton::Style::primary, footer_);
    markSheetAction(close_, SheetAction::defaultAction);
    footerRow->addStretch(1);
    footerRow->addWidget(close_);
    root->addWidget(footer_);

    address_->setText(facts_.address);
    address_->setToolTip(facts_.address);
    // The callback is looked at when the click comes, so it may be set after construction; with
    // none set the click does nothing.
    connect(address_, &QAbstractButton::clicked, this, [this] {
        if (onOpenAddress) {
            onOpenAddress(facts_.address);
        }
    });
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onDismiss) {
            onDismiss();
        }
    });
    // The lambda holds this, so the subscription must not outlive the view and is kept as its
    // member.
    languageSubscription_ =
        settings_->observe(AppSettings::Property::language, [this] { relabel(); });
    relabel();
}

AboutSheetView::~AboutSheetView() = default;

void AboutSheetView::relabel() {
    const L10n l10n = settings_->l10n();
    name_->setText(toQString(localizedText(l10n, "app.name")));
    version_->setText(toQString(
        localizedFormat(l10n, "about.version", {FormatArg(facts_.version.toStdString())})));
    summary_->setText(toQString(localizedText(l10n, "about.summary")));
    licence_->setText(toQString(localizedText(l10n, "about.licence")));
    // A name and its version never part at a line end.
    QStringList libraries;
    for (const QString& library : facts_.libraries) {
        // Works on a copy, so facts_ keeps its plain spaces. The separator joined in below has
        // ordinary ones, which leaves the line breaks between libraries.
        libraries << QString(library).replace(QLatin1Char(' '), QChar(0x00A0));
    }
    libraries_->setText(toQString(
        localizedFormat(l10n, "about.libraries",
                        {FormatArg(libraries.join(QStringLiteral(" · ")).toStdString())})));
    close_->setText(toQString(localizedText(l10n, "about.close")));
    setAccessibleName(toQString(localizedText(l10n, "menu.about")));
    // New texts can wrap to another height, so the layout around the sheet has to ask for its size
    // again.
    updateGeometry();
}

QSize AboutSheetView::sizeHint() const {
    const int width = metrics::fontScaled(kWidth);
    return {width, heightForWidth(width)};
}

// Marked sheet actions go first, then a bare Escape; with a modifier held, Escape falls to QWidget
// as other keys do and can reach the parent.
void AboutSheetView::keyPressEvent(QKeyEvent* event) {
    if (triggerSheetAction(this, event)) {
        return;
    }
    // Escape closes it too: the one button is both the default and the cancel.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // click() emits clicked, so the key takes the same path to onDismiss as the mouse.
        close_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// footer_ is a direct child of the sheet, so its geometry is already in the coordinates painted
// here.
void AboutSheetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSheetCard(painter, rect(), footer_->geometry(), theme());
}

}  // namespace korvane
