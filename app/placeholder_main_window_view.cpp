/*
 * Paints the background over the whole widget and then the header band on top, so the order
 * matters; the colours are read from the widget's palette at each paint, and the constructor just
 * keeps the shared objects.
 */
#include "app/placeholder_main_window_view.h"

#include <QPainter>

#include <utility>

#include "views/vell_theme.h"

namespace korvane {

MainWindowView::MainWindowView(std::shared_ptr<DiskMonitorStore> store,
                               std::shared_ptr<AppSettings> settings,
                               std::shared_ptr<MainWindowControllerState> uiState, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      settings_(std::move(settings)),
      uiState_(std::move(uiState)) {}

void MainWindowView::paintEvent(QPaintEvent*) {
    const VellTheme theme = VellTheme::fromPalette(palette());
    QPainter painter(this);
    painter.fillRect(rect(), theme.background());
    painter.fillRect(headerRect(), theme.headerBackground());
}

}  // namespace korvane
