/*
 * Forwards the store's clipboard calls to Qt, reading the text as UTF-8; without a clipboard
 * object both calls do nothing.
 */
#include "platform/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace korvane {

void QtClipboard::clear() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
    }
}

void QtClipboard::setPlainText(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString::fromStdString(text));
    }
}

}  // namespace korvane
