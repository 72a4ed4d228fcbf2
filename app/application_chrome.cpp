/*
 * Recolours tooltips and menus and switches the language of Qt's own texts. A proxy style paints
 * the panels and edges, while chromePalette() turns a theme into the colours that applyTheme()
 * hands to QToolTip and the QMenu class. The constructor applies language and theme once; after
 * that a settings observer calls applyLanguage(), and an event filter on the application queues
 * applyTheme() when the palette changes. applyingTheme_ keeps that filter from answering the
 * change applyTheme() itself causes.
 */
#include "app/application_chrome.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>

#include <utility>

namespace korvane {

namespace {

// Tooltips and menus as the theme's panels: the surface with a one-point edge
// in the strong border, which stands out against the window in both
// appearances. Square, so they need no compositor. Everything else is the
// style's own.
class ChromeStyle : public QProxyStyle {
  public:
    explicit ChromeStyle(const QString& base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_PanelTipLabel && element != PE_PanelMenu && element != PE_FrameMenu) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The theme comes from the palette of what is being painted, so the style stores no
        // colours that could go stale when the appearance changes.
        const VellTheme theme = VellTheme::fromPalette(option->palette);
        painter->save();
        // PE_FrameMenu is the edge alone; the two panel elements are filled first.
        if (element != PE_FrameMenu) {
            painter->fillRect(option->rect, theme.surface());
        }
        painter->setPen(QPen(theme.borderStrong(), 1));
        painter->setBrush(Qt::NoBrush);
        // A one-point pen straddles its path, so the path moves in by half a point: for a
        // rectangle 100 wide at 0 it runs from 0.5 to 99.5, and the line stays inside.
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }

    // An etched disabled text is a white shadow, a glare on a dark menu.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_EtchDisabledText) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

// Roles outside the table stay unset, and a widget given this palette resolves them from the one
// it inherits. Inactive takes the enabled colours, so a menu looks the same in a window without
// focus.
QPalette chromePalette(const VellTheme& theme) {
    struct Role {
        QPalette::ColorRole role;
        QColor enabled;
        QColor disabled;
    };
    const Role roles[] = {
        {QPalette::Window, theme.surface(), theme.surface()},
        {QPalette::Base, theme.surface(), theme.surface()},
        {QPalette::Button, theme.surface(), theme.surface()},
        {QPalette::Light, theme.surface(), theme.surface()},
        {QPalette::WindowText, theme.textPrimary(), theme.textTertiary()},
        {QPalette::Text, theme.textPrimary(), theme.textTertiary()},
        {QPalette::ButtonText, theme.textPrimary(), theme.textTertiary()},
        {QPalette::Highlight, theme.accent(), theme.surfaceMuted()},
        {QPalette::HighlightedText, QColor(Qt::white), theme.textTertiary()},
        {QPalette::ToolTipBase, theme.surface(), theme.surface()},
        {QPalette::ToolTipText, theme.textPrimary(), theme.textTertiary()},
        {QPalette::PlaceholderText, theme.textTertiary(), theme.textTertiary()},
        {QPalette::Mid, theme.borderStrong(), theme.borderStrong()},
        {QPalette::Dark, theme.borderStrong(), theme.borderStrong()},
    };
    QPalette palette;
    for (const Role& r : roles) {
        palette.setColor(QPalette::Active, r.role, r.enabled);
        palette.setColor(QPalette::Inactive, r.role, r.enabled);
        palette.setColor(QPalette::Disabled, r.role, r.disabled);
    }
    return palette;
}

// A new LanguageCode needs its own case: without one it gets the empty name, which applyLanguage()
// takes as nothing to load.
QString qtTranslationName(LanguageCode code) {
    switch (code) {
        case LanguageCode::zhHans:
            return QStringLiteral("qtbase_zh_CN");
        case LanguageCode::en:
            break;
    }
    return {};
}

ApplicationChrome::ApplicationChrome(std::shared_ptr<AppSettings> settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // The check keeps a second chrome from stacking one proxy on another. The base goes in by
    // name, so the proxy makes its own instance rather than holding the current style object,
    // which setStyle() may delete.
    if (dynamic_cast<ChromeStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new ChromeStyle(QApplication::style()->name()));
    }
    languageSubscription_ =
        settings_->observe(AppSettings::Property::language, [this] { applyLanguage(); });
    applyLanguage();
    applyTheme();
    qApp->installEventFilter(this);
}

ApplicationChrome::~ApplicationChrome() {
    if (translatorInstalled_) {
        QCoreApplication::removeTranslator(&translator_);
    }
}

bool ApplicationChrome::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp && !applyingTheme_) {
        // Queued: a new application palette drops the menus' palette only
        // after announcing itself.
        QMetaObject::invokeMethod(this, &ApplicationChrome::applyTheme, Qt::QueuedConnection);
    }
    return false;
}

void ApplicationChrome::applyTheme() {
    // Read from the application's general palette, not the QMenu one, which holds this method's
    // own earlier result.
    const QPalette palette = chromePalette(VellTheme::fromPalette(QGuiApplication::palette()));
    QToolTip::setPalette(palette);
    // Tooltips are set before this check, so they are updated even when the menus already match.
    if (QApplication::palette("QMenu") == palette) {
        return;
    }
    applyingTheme_ = true;
    QApplication::setPalette(palette, "QMenu");
    // Menus made before (the tray's) are windows, which the class palette
    // does not reach by itself.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            menu->setPalette(palette);
        }
    }
    applyingTheme_ = false;
}

void ApplicationChrome::applyLanguage() {
    const QString name = qtTranslationName(settings_->l10n().code());
    // The stored name starts empty, so English at launch returns here. It is stored before
    // loading, so a missing file is not looked for again until the language changes.
    if (name == translationName_) {
        return;
    }
    translationName_ = name;
    // One translator object serves each language in turn, so it is taken out before load()
    // replaces its contents. Going from zhHans to en stops after this step, as the name is empty.
    if (translatorInstalled_) {
        QCoreApplication::removeTranslator(&translator_);
        translatorInstalled_ = false;
    }
    // Without Debian's qt6-translations-l10n Qt's texts stay in English.
    if (!name.isEmpty() &&
        translator_.load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        translatorInstalled_ = QCoreApplication::installTranslator(&translator_);
    }
}

}  // namespace korvane
