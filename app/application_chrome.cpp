/*
 * Gives Qt's tooltips, menus and built-in texts the colours and language of the application. A
 * proxy style measures and paints the menu lines and panels, taking its colours from the palette
 * in each style option. A QObject feeds it: it derives that palette from the application's, hands
 * it to QToolTip and QMenu, and swaps one translator when the language preference changes. Its
 * constructor puts the style in place, applies language and theme once, and only then starts
 * watching the application for palette changes. Measuring and painting share the same constants
 * and column helper, so a change to one must be matched in the other.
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

#include <algorithm>
#include <utility>

namespace korvane {

namespace {

// A menu's lines: the text inset from the edges, the chosen line in the
// accent with rounded ends, the shortcut right-aligned in the quieter text.
// A column for check marks or icons only in a menu that has one (Fusion
// keeps an empty one in every menu).
constexpr int kMenuPadX = 12;
constexpr int kMenuPadY = 4;
constexpr int kMenuMarginY = 4;
// Smaller than kMenuPadX, so the text starts 8 points inside the coloured shape (12 - 4).
constexpr int kMenuChosenInset = 4;
constexpr qreal kMenuChosenRadius = 4;
constexpr int kMenuShortcutGap = 24;
// Added to the width in sizeFromContents and taken off the text box in drawMenuLine; the two must
// agree or a long label is cut short.
constexpr int kMenuArrowWidth = 26;  // with the gap before it
constexpr int kMenuColumnGap = 6;
// Odd, so the line has a true middle: in a row from 0 to 8 it is drawn at 4, with 4 points free on
// either side.
constexpr int kMenuSeparatorHeight = 9;

// Menus only: a combo box's list draws its lines with the same element.
bool isMenuLine(const QStyleOption* option, const QWidget* widget) {
    // The cast gives null for a null option or one of another type. Callers rely on this check and
    // dereference their own cast without testing it again.
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item == nullptr || qobject_cast<const QMenu*>(widget) == nullptr) {
        return false;
    }
    // Other kinds, such as a scroller or a tear-off line, stay with the base style for both size
    // and drawing.
    switch (item->menuItemType) {
        case QStyleOptionMenuItem::Normal:
        case QStyleOptionMenuItem::DefaultItem:
        case QStyleOptionMenuItem::SubMenu:
        case QStyleOptionMenuItem::Separator:
            return true;
        default:
            return false;
    }
}

// Width of the column before the text, gap included, or 0 when the menu has neither icons nor
// checkable lines. With icons 16 wide, a font 18 high and a checkable line it is 18 + 6 = 24. It
// depends on menu-wide values rather than on this line's own icon or mark, so that all labels line
// up.
int menuColumn(const QStyleOptionMenuItem& item) {
    const int column =
        std::max(item.maxIconWidth, item.menuHasCheckableItems ? item.fontMetrics.height() : 0);
    return column > 0 ? column + kMenuColumnGap : 0;
}

// Draws a chevron or a check mark scaled to the box. It leaves its pen and brush set on the
// painter, so the caller must set its own pen afterwards and restore the painter at the end.
void drawMenuMark(QPainter* painter, const QRectF& box, const QColor& color, bool chevron) {
    QPen pen(color, chevron ? 1.5 : 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    // Half the shorter side is the unit: in a box of 16 by 16 it is 8, and the chevron becomes
    // about 3.5 wide and 7.2 high.
    const qreal u = std::min(box.width(), box.height()) / 2;
    if (chevron) {
        const QPointF points[] = {{c.x() - u * 0.22, c.y() - u * 0.45},
                                  {c.x() + u * 0.22, c.y()},
                                  {c.x() - u * 0.22, c.y() + u * 0.45}};
        painter->drawPolyline(points, 3);
    } else {
        const QPointF points[] = {{c.x() - u * 0.55, c.y()},
                                  {c.x() - u * 0.15, c.y() + u * 0.4},
                                  {c.x() + u * 0.6, c.y() - u * 0.45}};
        painter->drawPolyline(points, 3);
    }
}

// Tooltips and menus as the theme's panels: the surface with a one-point edge
// in the strong border, which stands out against the window in both
// appearances. Square, so they need no compositor. Everything else is the
// style's own.
class ChromeStyle : public QProxyStyle {
  public:
    explicit ChromeStyle(const QString& base) : QProxyStyle(base) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element != CE_MenuItem || !isMenuLine(option, widget)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        drawMenuLine(*qstyleoption_cast<const QStyleOptionMenuItem*>(option), painter, widget);
    }

    // Turns the measured content into the size of a whole line. A label 100 wide with 40 reserved
    // for shortcuts and no column gives 12 + 100 + 12 + 24 + 40 = 188; a submenu line adds 26 for
    // its arrow.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type != CT_MenuItem || !isMenuLine(option, widget)) {
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
        const auto& item = *qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item.menuItemType == QStyleOptionMenuItem::Separator) {
            return {2 * kMenuPadX, kMenuSeparatorHeight};
        }
        int width = kMenuPadX + menuColumn(item) + size.width() + kMenuPadX;
        if (item.reservedShortcutWidth > 0) {
            width += kMenuShortcutGap + item.reservedShortcutWidth;
        }
        if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
            width += kMenuArrowWidth;
        }
        // The font's height is the least a line may have, whatever the content's; a font 18 high
        // over content 16 high gives 18 + 8 = 26.
        return {width, std::max(size.height(), item.fontMetrics.height()) + 2 * kMenuPadY};
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Room above the first line and below the last, so the chosen one
        // keeps clear of the edge.
        if (metric == PM_MenuVMargin) {
            return kMenuMarginY;
        }
        // The lines carry their own side spacing in kMenuPadX and kMenuChosenInset; a menu margin
        // would come on top of it.
        if (metric == PM_MenuHMargin) {
            return 0;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_PanelTipLabel && element != PE_PanelMenu && element != PE_FrameMenu) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Worked out at each paint, so the style holds no theme that could go stale after a
        // palette change.
        const VellTheme theme = VellTheme::fromPalette(option->palette);
        painter->save();
        // A frame gets the edge alone: filling its rectangle would cover the contents already
        // drawn inside.
        if (element != PE_FrameMenu) {
            painter->fillRect(option->rect, theme.surface());
        }
        painter->setPen(QPen(theme.borderStrong(), 1));
        painter->setBrush(Qt::NoBrush);
        // A pen one wide straddles its path. Moved in by half a point, the path of a rectangle 100
        // wide runs from 0.5 to 99.5 and the edge covers exactly the outermost pixels.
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

  private:
    // Paints from left to right: the chosen background, the icon or mark, the label, then the
    // shortcut and arrow at the right. Expects an option that passed isMenuLine, and every way out
    // must restore the painter.
    void drawMenuLine(const QStyleOptionMenuItem& item, QPainter* painter,
                      const QWidget* widget) const {
        const VellTheme theme = VellTheme::fromPalette(item.palette);
        const QRect r = item.rect;
        painter->save();
        if (item.menuItemType == QStyleOptionMenuItem::Separator) {
            painter->fillRect(
                QRect(r.left() + kMenuPadX, r.center().y(), r.width() - 2 * kMenuPadX, 1),
                theme.border());
            painter->restore();
            return;
        }
        painter->setRenderHint(QPainter::Antialiasing);
        const bool enabled = (item.state & State_Enabled) != 0;
        // A disabled line can still be selected; it gets no accent background, and its text stays
        // in the tertiary colour.
        const bool chosen = enabled && (item.state & State_Selected) != 0;
        if (chosen) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme.accent());
            painter->drawRoundedRect(QRectF(r).adjusted(kMenuChosenInset, 0, -kMenuChosenInset, 0),
                                     kMenuChosenRadius, kMenuChosenRadius);
        }
        const QColor text = !enabled ? theme.textTertiary()
                            : chosen ? QColor(Qt::white)
                                     : theme.textPrimary();
        const QColor quiet = !enabled ? theme.textTertiary()
                             : chosen ? QColor(Qt::white)
                                      : theme.textSecondary();
        // The left edge of whatever comes next; with a column of 24 and a line starting at 0, the
        // label begins at 36.
        int x = r.left() + kMenuPadX;
        if (const int column = menuColumn(item); column > 0) {
            const QRect box(x, r.top(), column - kMenuColumnGap, r.height());
            // The icon wins: a checked line that has one shows no check mark.
            if (!item.icon.isNull()) {
                item.icon.paint(painter, box, Qt::AlignCenter,
                                enabled ? QIcon::Normal : QIcon::Disabled);
            } else if (item.checked) {
                const int side = std::min(box.width(), item.fontMetrics.height());
                drawMenuMark(painter, QRectF(box.left(), box.center().y() - side / 2.0, side, side),
                             text, false);
            }
            x += column;
        }
        const bool submenu = item.menuItemType == QStyleOptionMenuItem::SubMenu;
        const QRect textBox(x, r.top(),
                            r.right() + 1 - kMenuPadX - (submenu ? kMenuArrowWidth : 0) - x,
                            r.height());
        QString label = item.text;
        QString shortcut;
        // A menu text carries its shortcut after a tab: "Open\tCtrl+O" splits into "Open" and
        // "Ctrl+O". The shortcut must be copied before the label is cut.
        if (const qsizetype tab = label.indexOf(QLatin1Char('\t')); tab >= 0) {
            shortcut = label.mid(tab + 1);
            label.truncate(tab);
        }
        int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
        // Asked through proxy(), so a style wrapped around this one can still decide. Hiding drops
        // only the underline; the ampersand itself is not shown either way.
        if (proxy()->styleHint(SH_UnderlineShortcut, &item, widget) == 0) {
            flags |= Qt::TextHideMnemonic;
        }
        painter->setFont(item.font);
        painter->setPen(text);
        painter->drawText(textBox, flags | Qt::AlignLeft, label);
        if (!shortcut.isEmpty()) {
            painter->setPen(quiet);
            // Shares the label's box from the other end; the gap and reserved width added in
            // sizeFromContents keep the two apart.
            painter->drawText(textBox, flags | Qt::AlignRight, shortcut);
        }
        if (submenu) {
            const int side = item.fontMetrics.height();
            drawMenuMark(painter,
                         QRectF(r.right() + 1 - kMenuPadX - side, r.center().y() + 0.5 - side / 2.0,
                                side, side),
                         quiet, true);
        }
        painter->restore();
    }
};

}  // namespace

// Built from a table with one colour for enabled and one for disabled. Active and Inactive are set
// alike, so a menu or tooltip looks the same whether or not its window is active. Disabled text
// falls back to the tertiary colour, and a disabled highlight to the muted surface.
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

QString qtTranslationName(LanguageCode code) {
    // Without a default, a compiler can warn about a language that has no case here; such a
    // language would end in the empty name, which applyLanguage takes as nothing to load.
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
    // The style belongs to the application and outlives this object, so a later instance finds it
    // in place and does not wrap it a second time. The base is passed by name because setStyle may
    // delete the style it replaces.
    if (dynamic_cast<ChromeStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new ChromeStyle(QApplication::style()->name()));
    }
    languageSubscription_ =
        settings_->observe(AppSettings::Property::language, [this] { applyLanguage(); });
    // Sets up the current language at once instead of waiting for a change; a repeated call with
    // the same language does nothing.
    applyLanguage();
    applyTheme();
    qApp->installEventFilter(this);
}

ApplicationChrome::~ApplicationChrome() {
    if (translatorInstalled_) {
        QCoreApplication::removeTranslator(&translator_);
    }
}

// Only listens: returning false lets every event go on to its receiver.
bool ApplicationChrome::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, hence the test of
    // the receiver. The flag keeps applyTheme's own palette change from queuing another run.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp && !applyingTheme_) {
        // Queued: a new application palette drops the menus' palette only
        // after announcing itself.
        QMetaObject::invokeMethod(this, &ApplicationChrome::applyTheme, Qt::QueuedConnection);
    }
    return false;
}

// Starts from the application's palette, not the menus', so its own result is never its input.
// Tooltips are set before the early return and are therefore refreshed on every call.
void ApplicationChrome::applyTheme() {
    const QPalette palette = chromePalette(VellTheme::fromPalette(QGuiApplication::palette()));
    QToolTip::setPalette(palette);
    // A second stop against endless runs: once the menus have this palette, a further announcement
    // changes nothing.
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
    // The stored name starts empty, so a launch in English returns here without touching the
    // translator.
    if (name == translationName_) {
        return;
    }
    // Stored before loading: if the file cannot be loaded, the same language is not tried again
    // until another has been chosen in between.
    translationName_ = name;
    // The one translator is reused, so the old language is taken out before load replaces its
    // contents. Going from Chinese to English ends after this step, with none installed.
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
