// korvane-yardstick: one window of the application's initial size with one
// label, nothing else. Its start-up time and memory are what Qt Widgets costs
// on its own on this machine.
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Korvane Yardstick"));
    window.resize(928, 760);
    // The application's light window background, so the measuring script
    // looks for the same colour in both windows.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(245, 246, 248));
    window.setPalette(palette);
    window.setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Yardstick"), &window), 0, Qt::AlignCenter);

    window.show();
    return QApplication::exec();
}
