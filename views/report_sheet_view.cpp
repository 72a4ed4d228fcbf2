/*
 * Shows a disk's report as read-only text in a sheet, copies it to the clipboard and saves it to a
 * file. The text is made from the disk, the settings and the current time, and kept in
 * reportText_, which the text box, the copy and the save all use. It is rebuilt only while the
 * sheet is visible; changes made while it is hidden are picked up by showEvent. Saving swaps the
 * report area and the footer for a file dialog embedded in the same layout, and closing the dialog
 * brings them back.
 */
#include "views/report_sheet_view.h"
#include "views/metrics.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include "settings/atomic_file.h"
#include "settings/localization.h"
#include "store/report.h"
#include "views/sheet_close_button.h"
#include "views/sheet_overlay.h"
#include "views/text_label.h"
#include "views/theme_line.h"
#include "views/themed_scroll_bar.h"
#include "views/vell_button.h"
#include "views/view_fonts.h"

#include "views/view_text.h"

namespace korvane {

namespace {

QString rgba(const QColor& color) {
    // The alpha is written as a fraction, so an opaque black gives rgba(0,0,0,1.000).
    // QString::number ignores the locale, which keeps the decimal sign a point, as a comma would
    // read as one more argument.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

}  // namespace

// The rounded box behind the report text: `background` with a `border`
// outline, radius 8, 16 points of `surface` around it.
class ReportTextFrame : public Themed<QWidget> {
  public:
    static constexpr int kPadding = 16;
    static constexpr qreal kRadius = 8;

    explicit ReportTextFrame(QWidget* parent) : Themed(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF box = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme().background());
        painter.drawRoundedRect(box, kRadius, kRadius);
        painter.setPen(QPen(theme().border(), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-point pen is centred on its path, so the path moves in by half a point to keep the
        // line whole inside the box. The radius shrinks by the same half, which keeps the corners
        // concentric with the fill.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    }
};

// Builds the children from top to bottom, then subscribes, labels and colours them. relabel and
// themeChanged use the child pointers, so they must stay last. The settings are read here and must
// not be null; a null clipboard only turns copying off.
ReportSheetView::ReportSheetView(std::shared_ptr<AppSettings> settings,
                                 std::shared_ptr<Clipboard> clipboard, QWidget* parent)
    : Themed(parent), settings_(std::move(settings)), clipboard_(std::move(clipboard)) {
    setFixedWidth(metrics::fontScaled(kWidth));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(16, 12, 16, 12);
    title_ =
        new TextLabel(viewFont(TypeRole::sheetTitle, QFont::DemiBold), TextRole::primary, header_);
    closeSymbol_ = new SheetCloseButton(header_);
    markSheetAction(closeSymbol_, SheetAction::cancel);
    headerRow->addWidget(title_, 1);
    headerRow->addWidget(closeSymbol_);
    root->addWidget(header_);

    topLine_ = new ThemeLine(ThemeLine::Color::border, QSize(0, 1), this);
    root->addWidget(topLine_);

    frame_ = new ReportTextFrame(this);
    auto* frameLayout = new QVBoxLayout(frame_);
    // One point inside the box, so the text area leaves its outline visible.
    const int inset = ReportTextFrame::kPadding + 1;
    frameLayout->setContentsMargins(inset, inset, inset, inset);
    text_ = new QPlainTextEdit(frame_);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control; otherwise the text box could hold the keyboard focus.
    text_->setTabChangesFocus(true);
    followKeyboardUse(text_);
    text_->setFocusPolicy(Qt::StrongFocus);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The text box takes ownership of a scroll bar set on it and deletes the one it had.
    text_->setVerticalScrollBar(new ThemedScrollBar(Qt::Vertical, ReportTextFrame::kRadius, text_));
    text_->setHorizontalScrollBar(
        new ThemedScrollBar(Qt::Horizontal, ReportTextFrame::kRadius, text_));
    text_->setFont(viewFont(TypeRole::detail, QFont::Normal, FontDesign::monospaced));
    text_->document()->setDocumentMargin(12);
    // Left unfilled so that the rounded background painted by the frame shows through.
    text_->viewport()->setAutoFillBackground(false);
    // The 2 makes up for the extra point of inset above and below. For a scaled height of 400 the
    // text box is 398, the frame adds 17 on both sides to make 432, and the painted box, 16 in
    // from each edge, is 400 again.
    text_->setFixedHeight(metrics::fontScaled(kReportAreaHeight) - 2);
    frameLayout->addWidget(text_);
    root->addWidget(frame_);

    bottomLine_ = new ThemeLine(ThemeLine::Color::border, QSize(0, 1), this);
    root->addWidget(bottomLine_);

    footer_ = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(16, 11, 16, 11);
    footerRow->setSpacing(8);
    save_ = new VellButton(VellButton::Style::secondary, footer_);
    close_ = new VellButton(VellButton::Style::secondary, footer_);
    copy_ = new VellButton(VellButton::Style::primary, footer_);
    markSheetAction(copy_, SheetAction::defaultAction);
    footerRow->addWidget(save_);
    footerRow->addStretch(1);
    footerRow->addWidget(close_);
    footerRow->addWidget(copy_);
    root->addWidget(footer_);

    connect(closeSymbol_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(copy_, &QAbstractButton::clicked, this, [this] { copyReport(); });
    connect(save_, &QAbstractButton::clicked, this, [this] { openSaveDialog(); });

    // Everything the report reads makes a new report while the sheet shows.
    for (auto property :
         {AppSettings::Property::language, AppSettings::Property::temperatureUnit,
          AppSettings::Property::rawValueFormat, AppSettings::Property::maskSerialNumber,
          AppSettings::Property::warningTempCelsius}) {
        // The callback holds this, so the subscription is kept with the sheet and must not outlive
        // it. The property is captured by value because the loop variable is gone when the
        // callback runs. Labels change even while hidden; the report waits for the next show.
        subscriptions_.push_back(settings_->observe(property, [this, property] {
            if (property == AppSettings::Property::language) {
                relabel();
            }
            if (isVisible()) {
                rebuildReport();
            }
        }));
    }
    relabel();
    themeChanged();
}

ReportSheetView::~ReportSheetView() = default;

QSize ReportSheetView::sizeHint() const {
    return {metrics::fontScaled(kWidth), layout()->sizeHint().height()};
}

void ReportSheetView::setDisk(const PhysicalDisk& disk) {
    // An equal disk returns before any text is made. A different one is stored even when hidden,
    // and showEvent makes its report later.
    if (disk_ && *disk_ == disk) {
        return;
    }
    disk_ = disk;
    if (isVisible()) {
        rebuildReport();
    }
}

// The report text is a Qt text box: its colours go through its palette and
// style sheet.
void ReportSheetView::themeChanged() {
    const VellTheme& theme = this->theme();
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Text, theme.textPrimary());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, theme.accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    text_->setPalette(palette);
    // Each call replaces the whole style sheet, so the colours of an earlier theme do not pile up.
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1;"
                                        " selection-background-color: %2; selection-color: white; }"
                                        "QAbstractScrollArea::corner { background: transparent; }")
                             .arg(rgba(theme.textPrimary()), rgba(theme.accent())));
    update();
}

void ReportSheetView::relabel() {
    const L10n l10n = settings_->l10n();
    title_->setText(toQString(localizedText(l10n, "report.sheet.title")));
    closeSymbol_->setAccessibleName(toQString(localizedText(l10n, "report.btn.close")));
    save_->setText(toQString(localizedText(l10n, "report.btn.save")));
    close_->setText(toQString(localizedText(l10n, "report.btn.close")));
    copy_->setText(toQString(localizedText(l10n, "report.btn.copy")));
    text_->setAccessibleName(toQString(localizedText(l10n, "report.sheet.title")));
    // Labels differ in length between languages, so the layout has to ask for sizes again.
    updateGeometry();
}

std::chrono::system_clock::time_point ReportSheetView::now() const {
    // A clock that is set replaces the system time for both the report text and the proposed file
    // name.
    return clock ? clock() : std::chrono::system_clock::now();
}

void ReportSheetView::rebuildReport() {
    if (!disk_) {
        reportText_.clear();
        text_->clear();
        return;
    }
    std::string text = makeReportText(*disk_, *settings_, now());
    // Setting the same text again would lose the reader's selection and scroll position, so an
    // unchanged report leaves the text box alone.
    if (text == reportText_) {
        return;
    }
    reportText_ = std::move(text);
    text_->setPlainText(toQString(reportText_));
}

void ReportSheetView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuildReport();
}

void ReportSheetView::toast(const char* key) {
    if (onToast) {
        // The key is translated when the message is sent, so it follows the language in use at
        // that moment.
        onToast(localizedText(settings_->l10n(), key));
    }
}

void ReportSheetView::dismiss() {
    if (onDismiss) {
        onDismiss();
    }
}

void ReportSheetView::copyReport() {
    if (clipboard_ == nullptr) {
        return;
    }
    clipboard_->clear();
    // Copies the stored report rather than the text box's contents, so a partial selection does
    // not matter.
    clipboard_->setPlainText(reportText_);
    toast("toast.report_copied");
}

void ReportSheetView::openSaveDialog() {
    // One dialog at a time: saveDialog_ stays set until closeSaveDialog clears it.
    if (!disk_ || saveDialog_ != nullptr) {
        return;
    }
    // The name carries the time the button was pressed.
    const QString name = toQString(makeReportFileName(*disk_, now()));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder can be unset or not exist yet; the home folder takes its place then.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    // Inside the sheet, in place of the report, rather than a window of its
    // own: the main window draws its own frame, and a dialog framed by the
    // window manager beside it would mix two kinds.
    auto* dialog = new QFileDialog(this);
    // A QDialog is a window of its own even with a parent. Plain widget flags make it a child that
    // the layout can hold.
    dialog->setWindowFlags(Qt::Widget);
    // A native dialog could not be embedded, and the search for the name field below relies on the
    // child widgets of Qt's own dialog.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Named by hand: the MIME type's own list brings RCS's "*,v" and more.
    dialog->setNameFilter(toQString(localizedText(settings_->l10n(), "report.save_filter")));
    // Added to a name typed without a suffix: "disk" is saved as "disk.txt".
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty()) {
            saveReport(path);
        }
    });
    // finished comes after accepting and after cancelling alike, so the report returns either way.
    connect(dialog, &QDialog::finished, this, [this] { closeSaveDialog(); });
    saveDialog_ = dialog;
    // The cast holds because the constructor installs a QVBoxLayout. With the header at 0 and the
    // line at 1, the dialog goes in at 2 and pushes the hidden frame to 3.
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(topLine_) + 1, dialog);
    for (QWidget* part :
         {static_cast<QWidget*>(frame_), static_cast<QWidget*>(bottomLine_), footer_}) {
        part->hide();
    }
    dialog->show();
    // The proposed name ready to type over, as a dialog of its own has it.
    if (auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        nameEdit->setFocus(Qt::OtherFocusReason);
        nameEdit->selectAll();
    }
}

QFileDialog* ReportSheetView::saveDialog() const {
    return saveDialog_;
}

void ReportSheetView::closeSaveDialog() {
    // Makes a second call harmless, since the pointer is cleared below.
    if (saveDialog_ == nullptr) {
        return;
    }
    saveDialog_->hide();
    // This runs from the dialog's own finished signal, so deleting it at once would destroy an
    // object still executing. Hiding it first frees its place in the layout right away.
    saveDialog_->deleteLater();
    saveDialog_ = nullptr;
    for (QWidget* part :
         {static_cast<QWidget*>(frame_), static_cast<QWidget*>(bottomLine_), footer_}) {
        part->show();
    }
    // Hands the focus back to the button that opened the dialog, as the focused field is going
    // away.
    save_->setFocus(Qt::OtherFocusReason);
}

// Writes reportText_ as it stands at this moment, reports the outcome in a toast and returns
// whether the file was written.
bool ReportSheetView::saveReport(const QString& path) {
    // Whole or not at all: a failed save leaves a file already there as it was.
    const std::filesystem::path target(QFile::encodeName(path).toStdString());
    AtomicReplaceOptions options;
    // Hidden beside the target while it is written, as korvane-report's.
    options.temporaryName = {".", "."};
    // Octal: the owner may read and write the file, everyone else may only read it.
    options.mode = 0644;
    // The result tests true on failure, hence the negation.
    const bool saved = !replaceFileAtomically(target, reportText_, options);
    toast(saved ? "toast.report_saved" : "toast.report_save_failed");
    return saved;
}

void ReportSheetView::keyPressEvent(QKeyEvent* event) {
    // Keys that the focused child leaves unhandled arrive here. A key that triggers a sheet action
    // stops; the others go on to the parent.
    if (triggerSheetAction(this, event)) {
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReportSheetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // While the save dialog is open the footer is hidden, and an empty rectangle is passed in
    // place of its area.
    paintSheetCard(painter, rect(), footer_->isVisible() ? footer_->geometry() : QRect(), theme());
}

}  // namespace korvane
