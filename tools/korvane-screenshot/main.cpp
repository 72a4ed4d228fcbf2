// korvane-screenshot: a view of the application for a recorded machine as a
// PNG, rendered offscreen. Exit status 2 for a usage error or a refused
// machine file, 1 when the picture cannot be written.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/korvane-screenshot/screenshot.h"

int main(int argc, char** argv) {
    // Offscreen unless told otherwise, and one time zone for the update time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("TZ", "UTC");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = korvane::parseScreenshotArguments(arguments);
    if (const auto* usage = std::get_if<korvane::ScreenshotUsage>(&parsed)) {
        std::fprintf(stderr, "%s\n", usage->message.c_str());
        return 2;
    }
    const auto& options = std::get<korvane::ScreenshotOptions>(parsed);
    QApplication app(argc, argv);
    const auto rendered = korvane::renderScreenshot(options);
    if (const auto* error = std::get_if<std::string>(&rendered)) {
        std::fprintf(stderr, "korvane-screenshot: %s\n", error->c_str());
        return 2;
    }
    if (!std::get<QImage>(rendered).save(options.out, "PNG")) {
        std::fprintf(stderr, "korvane-screenshot: cannot write %s\n",
                     options.out.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
