/*
 * Turns the tool's command line into ScreenshotOptions and those options into one image.
 * parseScreenshotArguments checks and stores the choices; renderScreenshot then sets the
 * application's font, loads the data, sets the palette, builds the view and paints it. The data is
 * either a history file, shown by a HistoryView alone, or a recorded machine, read into a store
 * with a manual scheduler and a fixed clock. Both ways end in renderOffscreen. Errors travel back
 * as the other alternative of a variant, so the caller prints them and picks the exit status.
 */
#include "tools/korvane-screenshot/screenshot.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "probe/drive_database_loader.h"
#include "probe/recorded/recorded_machine.h"
#include "settings/app_settings.h"
#include "settings/memory_defaults_store.h"
#include "store/disk_monitor_store.h"
#include "store/main_window_controller_state.h"
#include "store/manual_scheduler.h"
#include "views/about_sheet_view.h"
#include "views/history_view.h"
#include "views/main_window_view.h"
#include "views/menubar_popover_view.h"
#include "views/smart_attributes_view.h"

namespace korvane {

namespace {

// 2027-01-04 09:41:00 UTC: the "updated at" of every picture, after the
// recorded machines' readings (the asleep disk's is 17 days old then).
constexpr std::chrono::seconds kFixedTime(1799055660);

// The whole text must be a number: std::stoi stops at the first character it cannot use, so "12px"
// gives used 2 against a length of 4 and is refused. Empty text and values beyond int make stoi
// throw, which also ends as no value. Leading blanks and a sign pass, so callers check the range.
std::optional<int> parseInt(const std::string& text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        return used == text.size() ? std::optional<int>(value) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// Splits at the first x: "928x760" gives 928 and 760, while "928x760x2" leaves "760x2" for the
// height, which parseInt refuses. Both sides must lie between 1 and 8192, which also bounds the
// image made from them, at most 16384 pixels a side at scale 2.
std::optional<QSize> parseSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) {
        return std::nullopt;
    }
    const auto w = parseInt(text.substr(0, x));
    const auto h = parseInt(text.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > 8192 || *h > 8192) {
        return std::nullopt;
    }
    return QSize(*w, *h);
}

}  // namespace

// A repeated option overwrites its earlier value, and the first mistake ends the parse. No file is
// opened here, so a wrong input path or disk shows only in renderScreenshot.
std::variant<ScreenshotOptions, ScreenshotUsage> parseScreenshotArguments(
    std::span<const std::string> arguments) {
    ScreenshotOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Moves i on to the value, so the loop's own increment then lands on the next option.
        // option was bound before the move and still names the option in messages.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                return std::nullopt;
            }
            return arguments[++i];
        };
        const auto bad = [&](const std::string& what) {
            return ScreenshotUsage{"korvane-screenshot: " + option + " " + what};
        };
        // The one option without a value, so it is handled before value() would take the next
        // argument.
        if (option == "--mask-serial") {
            options.maskSerial = true;
            continue;
        }
        const std::optional<std::string> v = value();
        if (!v) {
            return ScreenshotUsage{"korvane-screenshot: " + option + " needs a value"};
        }
        if (option == "--save-problem") {
            options.saveProblem = *v;
        } else if (option == "--machine") {
            options.machine = QString::fromStdString(*v);
        } else if (option == "--out") {
            options.out = QString::fromStdString(*v);
        } else if (option == "--disk") {
            options.disk = *v;
        } else if (option == "--appearance") {
            if (*v != "light" && *v != "dark") {
                return bad("takes light or dark");
            }
            options.appearance = *v == "dark" ? ColorScheme::dark : ColorScheme::light;
        } else if (option == "--language") {
            if (*v != "en" && *v != "zh-Hans") {
                return bad("takes en or zh-Hans");
            }
            options.language = *v == "en" ? AppLanguage::en : AppLanguage::zhHans;
        } else if (option == "--unit") {
            if (*v != "C" && *v != "F") {
                return bad("takes C or F");
            }
            options.unit = *v == "C" ? TemperatureUnit::celsius : TemperatureUnit::fahrenheit;
        } else if (option == "--raw") {
            if (*v != "hex" && *v != "dec") {
                return bad("takes hex or dec");
            }
            options.raw = *v == "hex" ? RawValueFormat::hex : RawValueFormat::dec;
        } else if (option == "--warn") {
            if (*v != "55" && *v != "60" && *v != "65") {
                return bad("takes 55, 60 or 65");
            }
            options.warn = *parseInt(*v);
        } else if (option == "--scale") {
            if (*v != "1" && *v != "2") {
                return bad("takes 1 or 2");
            }
            options.scale = *parseInt(*v);
        } else if (option == "--font-scale") {
            if (*v != "1" && *v != "1.25" && *v != "1.5") {
                return bad("takes 1, 1.25 or 1.5");
            }
            options.fontScale = *v == "1" ? 1.0 : *v == "1.25" ? 1.25 : 1.5;
        } else if (option == "--size") {
            const auto size = parseSize(*v);
            if (!size) {
                return bad("takes WIDTHxHEIGHT");
            }
            options.size = *size;
        } else if (option == "--view") {
            if (*v == "main") {
                options.view = ScreenshotView::main;
            } else if (*v == "popover") {
                options.view = ScreenshotView::popover;
            } else if (*v == "report") {
                options.view = ScreenshotView::report;
            } else if (*v == "settings") {
                options.view = ScreenshotView::settings;
            } else if (*v == "history") {
                options.view = ScreenshotView::history;
            } else if (*v == "about") {
                options.view = ScreenshotView::about;
            } else {
                return bad("takes main, popover, report, settings, history or about");
            }
        } else if (option == "--table") {
            if (*v != "attributes" && *v != "selftests" && *v != "errors") {
                return ScreenshotUsage{
                    "korvane-screenshot: --table takes attributes, selftests or errors"};
            }
            options.table = *v == "attributes" ? 0 : *v == "selftests" ? 1 : 2;
        } else if (option == "--history") {
            options.history = QString::fromStdString(*v);
        } else if (option == "--span") {
            if (*v != "24h" && *v != "7d" && *v != "30d") {
                return bad("takes 24h, 7d or 30d");
            }
            // Cast to HistoryView::Span in makeHistoryView, so these numbers must follow that
            // enum's order.
            options.span = *v == "24h" ? 0 : *v == "7d" ? 1 : 2;
        } else if (option == "--drive-database") {
            options.driveDatabase = *v;
        } else {
            return ScreenshotUsage{"korvane-screenshot: unknown option " + option};
        }
    }
    // Checked after the loop because --view may stand after the files: the history view needs
    // --history and ignores --machine, the other views the reverse, and both kinds need --out.
    const bool needsMachine = options.view != ScreenshotView::history;
    const bool needsHistory = options.view == ScreenshotView::history;
    if ((needsMachine && options.machine.isEmpty()) ||
        (needsHistory && options.history.isEmpty()) || options.out.isEmpty()) {
        return ScreenshotUsage{
            "usage: korvane-screenshot --machine FILE --out FILE.png [--disk ID] "
            "[--appearance light|dark] [--language en|zh-Hans] [--unit C|F] [--raw hex|dec] "
            "[--mask-serial] [--warn 55|60|65] [--scale 1|2] [--font-scale 1|1.25|1.5] "
            "[--size WxH] [--view main|popover|report|settings|history|about] "
            "[--table attributes|selftests|errors] [--history FILE] [--span 24h|7d|30d] "
            "[--drive-database FILE]"};
    }
    return options;
}

// Qt derives the remaining roles from the colours given to the constructor: the button colour
// alone for light, button and window for dark. setColor without a group writes the active,
// inactive and disabled groups alike, so in dark the three text roles keep one colour in each
// state.
QPalette screenshotPalette(ColorScheme scheme) {
    if (scheme == ColorScheme::light) {
        QPalette palette(QColor(239, 239, 239));
        palette.setColor(QPalette::Window, QColor(245, 246, 248));
        return palette;
    }
    QPalette palette(QColor(53, 53, 53), QColor(26, 29, 35));
    palette.setColor(QPalette::WindowText, QColor(241, 245, 249));
    palette.setColor(QPalette::Text, QColor(241, 245, 249));
    palette.setColor(QPalette::ButtonText, QColor(241, 245, 249));
    palette.setColor(QPalette::Base, QColor(34, 38, 46));
    return palette;
}

namespace {

QImage renderOffscreen(QWidget& view, QSize size, int scale) {
    // Must be set before show(): the widget then gets its show and layout events, but no window
    // appears.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    // The window as the user sees it: active, its buttons in colour.
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    QApplication::processEvents();
    // Animations (the toast) settle before the picture.
    QApplication::sendPostedEvents();

    // The image has size times scale device pixels, and the ratio set on it lets the painter keep
    // logical coordinates: 928 by 760 at scale 2 is 1856 by 1520 pixels, with text and lines drawn
    // at the finer resolution rather than enlarged.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised memory, so whatever the view leaves unpainted would
    // otherwise show as noise.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.render(&painter);
    painter.end();
    return image;
}

// The history view of one disk of a history file, read as the export reads it.
std::variant<std::unique_ptr<QWidget>, std::string> makeHistoryView(
    const ScreenshotOptions& options) {
    const std::filesystem::path file = options.history.toStdString();
    auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readOnly);
    if (!opened.database) {
        return "cannot read the history " + file.string() + " (" +
               std::string(rawValue(opened.problem)) + ")";
    }
    const auto disks = opened.database->disks();
    // Without --disk the test holds for the first entry, so the first disk is taken; otherwise
    // either the key or the id may match. A file with no disks gives end() in both cases and so
    // the error below.
    const auto chosen = std::find_if(disks.begin(), disks.end(), [&](const HistoryDisk& disk) {
        return !options.disk || disk.key == *options.disk || disk.diskId == *options.disk;
    });
    if (chosen == disks.end()) {
        return "no disk " + options.disk.value_or("") + " in " + file.string();
    }
    DiskHistory history;
    history.diskKey = chosen->key;
    history.rows = opened.database->rows(chosen->key, std::nullopt);
    history.events = opened.database->events(chosen->key);
    L10n l10n{options.language, {}};
    auto view = std::make_unique<HistoryView>();
    view->setTheme(VellTheme::fromPalette(screenshotPalette(options.appearance)));
    view->setL10n(l10n);
    view->setTemperature(options.warn.value_or(AppSettings::kDefaultWarningTempCelsius),
                         options.unit);
    view->setDiskTitle(QString::fromStdString(chosen->model + " · " + chosen->key));
    // The disk's own last-seen time goes along rather than the clock's, so the picture does not
    // depend on the day it is made.
    view->setHistory(std::move(history), chosen->lastSeen);
    view->setSpan(static_cast<HistoryView::Span>(options.span));
    return std::unique_ptr<QWidget>(std::move(view));
}

}  // namespace

std::variant<QImage, std::string> renderScreenshot(const ScreenshotOptions& options) {
    // Multiplies the application's current size, 9 points at 1.25 becoming 11.25, before a view is
    // built, so that constructors which measure text meet the final font.
    if (options.fontScale != 1) {
        QFont desktop = QApplication::font();
        desktop.setPointSizeF(desktop.pointSizeF() * options.fontScale);
        QApplication::setFont(desktop);
    }
    // Finished here without a machine, store or settings, which is why the switch below names
    // history only to cover the enum.
    if (options.view == ScreenshotView::history) {
        QApplication::setPalette(screenshotPalette(options.appearance));
        auto made = makeHistoryView(options);
        if (auto* error = std::get_if<std::string>(&made)) {
            return *error;
        }
        auto view = std::get<std::unique_ptr<QWidget>>(std::move(made));
        return renderOffscreen(*view, options.size.isValid() ? options.size : view->sizeHint(),
                               options.scale);
    }
    MachineLoadResult loaded = loadRecordedMachine(options.machine.toStdString());
    if (auto* error = std::get_if<MachineLoadError>(&loaded)) {
        return error->message;
    }
    auto machine =
        std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(loaded)));

    auto settings = std::make_shared<AppSettings>(std::make_shared<InMemoryDefaultsStore>());
    settings->setLanguage(options.language);
    settings->setTemperatureUnit(options.unit);
    settings->setRawValueFormat(options.raw);
    settings->setMaskSerialNumber(options.maskSerial);
    if (options.warn) {
        settings->setWarningTempCelsius(*options.warn);
    }

    auto scheduler = std::make_shared<ManualScheduler>();
    DiskMonitorStore::Services services;
    services.scheduler = scheduler;
    services.wallClock = [] { return WallTime(kFixedTime); };
    DriveKnowledgeLookup knowledge;
    if (!options.driveDatabase.empty()) {
        knowledge = driveKnowledgeLookup(
            std::make_shared<DriveDatabaseLoader>(DriveDatabasePlaces{},
                                                  NamedDriveDatabase{options.driveDatabase, false},
                                                  std::nullopt),
            [](const std::string& warning) { std::fprintf(stderr, "%s\n", warning.c_str()); });
    }
    auto store = DiskMonitorStore::create(
        settings, makeRecordedDiskProvider(machine, std::move(knowledge)), services);
    // The order matters: refresh asks for a read, runBackground carries out the queued background
    // part, and run then the work left for the foreground. The list must be filled by then,
    // because --disk is matched against store->disks() next and the view is built on the same
    // store.
    store->refresh(false);
    scheduler->runBackground();
    scheduler->run();
    if (options.disk) {
        // A disk by its identifier or its device name.
        std::optional<std::string> chosen;
        for (const PhysicalDisk& disk : store->disks()) {
            if (disk.id == *options.disk || disk.bsdName == *options.disk) {
                // The identifier is kept even when the device name matched, because the selection
                // is made by identifier.
                chosen = disk.id;
                break;
            }
        }
        if (!chosen) {
            return "no disk " + *options.disk + " in " + options.machine.toStdString();
        }
        store->setSelectedDiskID(chosen);
    }

    QApplication::setPalette(screenshotPalette(options.appearance));
    auto uiState = std::make_shared<MainWindowControllerState>();

    std::unique_ptr<QWidget> view;
    QSize size = options.size;
    switch (options.view) {
        case ScreenshotView::popover: {
            view = std::make_unique<MenubarPopoverView>(store);
            if (!size.isValid()) {
                view->adjustSize();
                size = view->sizeHint();
            }
            break;
        }
        case ScreenshotView::history:  // made above
        case ScreenshotView::main:
        case ScreenshotView::report:
        case ScreenshotView::settings:
        case ScreenshotView::about: {
            // Report, settings and about are sheets over the main window, so one MainWindowView
            // serves them all; a sheet is opened through the shared state or directly on the view,
            // before the picture is taken.
            auto main = std::make_unique<MainWindowView>(store, settings, uiState);
            main->setSaveProblem(options.saveProblem);
            if (options.table != 0) {
                main->attributesView()->setTab(options.table == 1
                                                   ? SmartAttributesView::Tab::selfTests
                                                   : SmartAttributesView::Tab::errorLog);
            }
            if (options.view == ScreenshotView::report) {
                uiState->setShowReportSheet(true);
            } else if (options.view == ScreenshotView::settings) {
                uiState->setShowSettingsSheet(true);
            } else if (options.view == ScreenshotView::about) {
                main->presentAboutSheet(aboutFacts(), {});
            }
            // The sheets fall back to the main window's first size too, as their picture includes
            // the window beneath.
            if (!size.isValid()) {
                size = metrics::kWindowInitialSize;
            }
            view = std::move(main);
            break;
        }
    }
    // The view was declared after the store, settings and state it uses, so it is also destroyed
    // before this function drops its shares in them.
    return renderOffscreen(*view, size, options.scale);
}

}  // namespace korvane
