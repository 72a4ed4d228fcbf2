// What Qt draws and says on the application's behalf, made to match the
// window: tooltips and menus (the tray's, the views', a text field's) in the
// theme's colours in both appearances, and Qt's own texts (the save dialog,
// standard buttons, a text field's menu) in the application's language.
// Follows the application palette and the language preference while it
// lives; installed by the delegate at launch.
#pragma once

#include <QObject>
#include <QPalette>
#include <QString>
#include <QTranslator>

#include <memory>

#include "settings/app_settings.h"
#include "settings/localization.h"
#include "settings/observable.h"
#include "views/vell_theme.h"

namespace korvane {

// The palette of tooltips and menus in a theme: its surface and text, its
// accent for the chosen line, its borders for the frame.
QPalette chromePalette(const VellTheme& theme);

// The file of Qt's own translations for a language (empty for English, the
// language Qt's texts are written in), e.g. "qtbase_zh_CN".
QString qtTranslationName(LanguageCode code);

class ApplicationChrome : public QObject {
    Q_OBJECT

  public:
    explicit ApplicationChrome(std::shared_ptr<AppSettings> settings, QObject* parent = nullptr);
    ~ApplicationChrome() override;
    ApplicationChrome(const ApplicationChrome&) = delete;
    ApplicationChrome& operator=(const ApplicationChrome&) = delete;

    // Whether Qt's translations for the current language were found and
    // installed (always false in English).
    bool hasQtTranslation() const { return translatorInstalled_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applyTheme();
    void applyLanguage();

    std::shared_ptr<AppSettings> settings_;
    QTranslator translator_;
    bool translatorInstalled_ = false;
    QString translationName_;
    // Setting the menus' palette announces a palette change of its own.
    bool applyingTheme_ = false;
    Subscription languageSubscription_;
};

}  // namespace korvane
