// The History view of one disk: its temperature over the last 24 hours, 7 or
// 30 days against the warning temperature, its wear over all recorded time
// with the projected date of 100 % used, and the data written per day, with
// the events marked. Painted from VellTheme; hovering a chart shows the
// value and time of the nearest point.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "settings/localization.h"
#include "settings/preferences.h"
#include "store/history_recorder.h"
#include "store/history_series.h"
#include "views/painted_button.h"
#include "views/themed.h"
#include "views/vell_theme.h"

namespace korvane {

class HistoryView : public Themed<QWidget> {
    Q_OBJECT
  public:
    enum class Span { day, week, month };
    enum class Chart { temperature, wear, written };

    explicit HistoryView(QWidget* parent = nullptr);

    void setL10n(const L10n& l10n);
    void setTemperature(std::int64_t warningCelsius, TemperatureUnit unit);
    // The disk's name above the charts.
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
    // The text the hover box shows now; empty when nothing is hovered.
    QString hoverText() const;

    QSize sizeHint() const override { return {780, 660}; }
    QSize minimumSizeHint() const override { return {560, 520}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Left and Right step through the spans.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Hover {
        Chart chart;
        std::size_t index;
        bool operator==(const Hover&) const = default;
    };
    struct Layout {
        QRect header;
        std::array<QRect, 3> spanButtons;
        std::array<QRect, 3> cards;
        std::array<QRect, 3> plots;
    };
    Layout layoutFor(QSize size) const;
    void rebuildSeries();
    QString text(const char* key) const;
    QString timeText(HistoryTime time, bool withDate) const;
    // The x range of a chart.
    std::pair<HistoryTime, HistoryTime> timeRange(Chart chart) const;
    const std::vector<SeriesPoint>& pointsOf(Chart chart) const;
    std::optional<Hover> hoverAt(QPoint position) const;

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
    std::optional<Hover> hover_;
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
