// The report sheet: a preview of the selected disk's text report with copy and
// save. The one text built when the sheet is shown (and again when something
// it reads changes) is what is shown, copied and saved.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "settings/observable.h"
#include "store/platform_services.h"
#include "views/themed.h"

class QFileDialog;
class QPlainTextEdit;

namespace korvane {

class SheetCloseButton;
class TextLabel;
class ThemeLine;
class VellButton;
class ReportTextFrame;

class ReportSheetView : public Themed<QWidget> {
    Q_OBJECT
  public:
    static constexpr int kWidth = 650;
    static constexpr int kReportAreaHeight = 310;

    // Without a clipboard, copying does nothing (and announces nothing).
    ReportSheetView(std::shared_ptr<AppSettings> settings, std::shared_ptr<Clipboard> clipboard,
                    QWidget* parent = nullptr);
    ~ReportSheetView() override;

    void setDisk(const PhysicalDisk& disk);

    // The text now shown (and copied and saved); empty before the first show.
    const std::string& reportText() const { return reportText_; }

    // The actions of the buttons.
    void copyReport();
    // Shows the save dialog in the sheet, in place of the report, without
    // blocking; its answer goes to saveReport, and either answer brings the
    // report back.
    void openSaveDialog();
    QFileDialog* saveDialog() const;
    // Writes the shown text to `path` as UTF-8, atomically: a complete new
    // file or the old one untouched. Announces the result; the sheet stays.
    bool saveReport(const QString& path);

    std::function<void(const std::string&)> onToast;
    std::function<void()> onDismiss;
    // The time written into the report and its file name; the system clock
    // when empty (the store's clock in the window, a fixed one in pictures).
    std::function<std::chrono::system_clock::time_point()> clock;

    QSize sizeHint() const override;

  private:
    std::chrono::system_clock::time_point now() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  protected:
    void themeChanged() override;

  private:
    void rebuildReport();
    void closeSaveDialog();
    void relabel();
    void toast(const char* key);
    void dismiss();

    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<Clipboard> clipboard_;
    std::optional<PhysicalDisk> disk_;
    std::string reportText_;

    QWidget* header_ = nullptr;
    TextLabel* title_ = nullptr;
    SheetCloseButton* closeSymbol_ = nullptr;
    ThemeLine* topLine_ = nullptr;
    ReportTextFrame* frame_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    ThemeLine* bottomLine_ = nullptr;
    QWidget* footer_ = nullptr;
    VellButton* save_ = nullptr;
    VellButton* close_ = nullptr;
    VellButton* copy_ = nullptr;
    QPointer<QFileDialog> saveDialog_;

    std::vector<Subscription> subscriptions_;
};

}  // namespace korvane
