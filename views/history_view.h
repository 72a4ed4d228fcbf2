// The History view of one disk: a row with the way back, the title and the
// disk, then three charts: the temperature over the last 24 hours, 7 or 30
// days against the warning temperature (the span chosen on that chart), the
// wear over all recorded time with the projected date of 100 % used, and the
// data written per day over 30 days, with the events marked. Axes tick at
// round values and calendar dates; a chart with nothing to show says so
// instead of drawing empty axes. The pointer or the arrow keys move a cursor
// over a chart, which reads out the value under it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "settings/localization.h"
#include "settings/preferences.h"
#include "store/history_recorder.h"
#include "store/history_series.h"
#include "views/history_ticks.h"
#include "views/painted_button.h"
#include "views/themed.h"
#include "views/vell_theme.h"

namespace korvane {

class SegmentedControl;
class TextButton;
class TextLabel;

// One chart on its card. Values come in the unit shown; the view that owns
// the chart says how to name them.
class HistoryChart : public Themed<QWidget> {
    Q_OBJECT
  public:
    enum class Style { line, band, bars };

    explicit HistoryChart(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Right of the title: a note (the warning line, the projection); a
    // widget placed there (the span control) stands left of it.
    void setNote(const QString& note, bool warningTone = false);
    const QString& note() const { return note_; }
    void setTitleWidget(QWidget* widget);
    // What the card says where it has no points.
    void setEmptyText(const QString& text);

    struct Content {
        Style style = Style::line;
        std::vector<SeriesPoint> points;
        HistoryTime from = 0;
        HistoryTime to = 1;
        // The values the value axis must hold (the warning line too) and at
        // most how many steps it takes; fewer where the plot is low.
        double low = 0;
        double high = 1;
        int steps = 4;
        // A tick's label, with the axis' step for its decimals.
        std::function<QString(double value, double step)> tickLabel;
        // The readout of a point under the cursor.
        std::function<QString(const SeriesPoint&)> pointText;
        std::optional<double> warningLine;
        // A dashed line from (time, value) to (time, value).
        std::optional<std::pair<SeriesPoint, SeriesPoint>> projection;
        // A small text in the plot's top left (how the projection is made).
        QString method;
        std::vector<std::pair<HistoryTime, StatusSeverity>> events;
    };
    void setContent(Content content);
    const Content& content() const { return content_; }

    // The point under the cursor, if any, and what it reads out.
    std::optional<std::size_t> cursor() const { return cursor_; }
    QString cursorText() const;
    // The value axis at the chart's height: round steps, one a label's
    // height or more apart.
    ValueAxis axis() const;
    // The plot's rectangle and a time's x in it, for tests.
    QRectF plotRect() const;
    double xOf(HistoryTime time) const;
    std::vector<TimeTick> timeTicks() const;

    QSize sizeHint() const override { return {740, 190}; }
    QSize minimumSizeHint() const override { return {480, 140}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void setCursor(std::optional<std::size_t> index);
    std::optional<std::size_t> nearestPoint(double x) const;
    double yOf(double value) const;
    void placeTitleWidget();
    void updateAxis();

    QString title_;
    QString note_;
    bool warningTone_ = false;
    QString emptyText_;
    QWidget* titleWidget_ = nullptr;
    Content content_;
    ValueAxis axis_;
    std::optional<std::size_t> cursor_;
};

class HistoryView : public Themed<QWidget> {
    Q_OBJECT
  public:
    enum class Span { day, week, month };
    enum class Chart { temperature, wear, written };

    explicit HistoryView(QWidget* parent = nullptr);

    void setL10n(const L10n& l10n);
    void setTemperature(std::int64_t warningCelsius, TemperatureUnit unit);
    std::int64_t warningCelsius() const { return warningCelsius_; }
    // The disk's name beside the title.
    void setDiskTitle(const QString& title);
    // `now` is where the spans end.
    void setHistory(DiskHistory history, HistoryTime now);
    void setSpan(Span span);
    Span span() const { return span_; }

    // What the charts show now, for tests and the window title.
    const std::vector<SeriesPoint>& temperaturePoints() const { return temperature_; }
    const std::vector<SeriesPoint>& wearPoints() const { return wear_; }
    const std::vector<SeriesPoint>& writtenPoints() const { return written_; }
    const WearForecast& forecast() const { return forecast_; }
    HistoryChart* chart(Chart chart) const;
    SegmentedControl* spanControl() const { return spanControl_; }
    TextButton* backButton() const { return back_; }
    // What the chart under the pointer or the keyboard cursor reads out now;
    // empty when there is none.
    QString hoverText() const;

    // The back button; Escape on the view does the same.
    std::function<void()> onBack;

    QSize sizeHint() const override { return {780, 660}; }
    QSize minimumSizeHint() const override { return {560, 520}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void rebuild();
    void relabel();
    QString text(const char* key) const;

    L10n l10n_;
    std::int64_t warningCelsius_ = 60;
    TemperatureUnit unit_ = TemperatureUnit::celsius;
    QString diskTitle_;
    DiskHistory history_;
    HistoryTime now_ = 0;
    Span span_ = Span::day;
    std::vector<SeriesPoint> temperature_;
    std::vector<SeriesPoint> wear_;
    std::vector<SeriesPoint> written_;
    WearForecast forecast_;

    TextButton* back_ = nullptr;
    TextLabel* title_ = nullptr;
    TextLabel* disk_ = nullptr;
    SegmentedControl* spanControl_ = nullptr;
    std::array<HistoryChart*, 3> charts_{};
};

// A small text button in the style of the title row's status text, to open
// the History view.
class HistoryEntryButton : public PaintedButton {
    Q_OBJECT
  public:
    explicit HistoryEntryButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    qreal baseline() const;

    std::function<void()> onClicked;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvane
