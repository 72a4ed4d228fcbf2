// The About panel: the application's icon, name and version.
#pragma once

#include <QDialog>

#include "settings/localization.h"

class QLabel;

namespace korvane {

class AboutPanel : public QDialog {
    Q_OBJECT

  public:
    explicit AboutPanel(QWidget* parent = nullptr);

    // Titles in the language of `l10n`.
    void setLanguage(const L10n& l10n);
    QString nameText() const;
    QString versionText() const;

  private:
    QLabel* name_;
    QLabel* version_;
};

}  // namespace korvane
