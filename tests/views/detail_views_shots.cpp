// Renders the overview and the attribute table of recorded disks to PNG
// files, to look at them: detail_views_shots OUT_DIR.
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "tests/views/detail_views_support.h"
#include "views/overview_grid_view.h"
#include "views/smart_attribute_row.h"
#include "views/smart_attributes_view.h"
#include "views/spec_panel_view.h"
#include "views/spec_row_view.h"
#include "views/volume_usage_view.h"
#include "views/volumes_popover.h"

namespace {

using namespace korvane;

// Stands in for the main window's detail area.
class Canvas : public QWidget {
  public:
    explicit Canvas(const VellTheme& theme) : theme_(theme) {}

  protected:
    // Fills the margins and the gaps between the views, which would otherwise not show the theme's
    // background in the picture.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme_.background());
    }

  private:
    VellTheme theme_;
};

}  // namespace

// Goes through every disk of every fixture in both colour schemes and both languages, so one disk
// gives four main pictures plus the close-ups its rows allow. The first picture that cannot be
// written ends the run with 1.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        // Must come before the QApplication is made, since Qt picks its platform then. A platform
        // already chosen in the environment is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots");
    // Makes missing parent directories too. If it fails, the first save reports it.
    QDir().mkpath(out);
    struct Shot {
        const char* fixture;
        const char* name;
    };
    const Shot shots[] = {{"laptop-internal-nvme-apfs.machine.json", "laptop"},
                          {"nvme-smart-failures.machine.json", "failures"},
                          {"usb-stick-card-reader-small-devices.machine.json", "usb"}};
    for (const Shot& shot : shots) {
        const std::vector<PhysicalDisk> disks = testing::fixtureDisks(shot.fixture);
        for (std::size_t d = 0; d < disks.size(); ++d) {
            for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
                    auto settings = testing::makeSettings(language);
                    const VellTheme theme(scheme);
                    // The canvas lives for one combination and, as their parent, deletes the
                    // layout and views made with new below.
                    Canvas canvas(theme);
                    // The scroll bar follows the palette, as in the running application.
                    canvas.setPalette(QPalette(theme.surfaceMuted(), theme.background()));
                    canvas.setFocusPolicy(Qt::StrongFocus);
                    auto* layout = new QVBoxLayout(&canvas);
                    layout->setContentsMargins(20, 16, 20, 16);
                    layout->setSpacing(14);
                    auto* overview = new OverviewGridView(settings, &canvas);
                    auto* table = new SmartAttributesView(settings, &canvas);
                    overview->setTheme(theme);
                    table->setTheme(theme);
                    overview->setDisk(disks[d]);
                    table->setDisk(disks[d]);
                    layout->addWidget(overview);
                    // The stretch of 1 gives the table the height the overview leaves over.
                    layout->addWidget(table, 1);
                    canvas.resize(890, 820);
                    canvas.show();
                    // Focus rests on the canvas itself, so that no row shows a ring in the main
                    // picture. Processing the events lets layout and painting settle before the
                    // grab.
                    canvas.setFocus();
                    QApplication::processEvents();
                    // The first fixture's first disk gives laptop-0-light-en.png. Each arg call
                    // fills the lowest markers still open: directory and name, then the disk's
                    // index, then scheme and language.
                    const QString file = QStringLiteral("%1/%2-%3-%4-%5.png")
                                             .arg(out, QString::fromLatin1(shot.name))
                                             .arg(d)
                                             .arg(scheme == ColorScheme::dark ? "dark" : "light",
                                                  language == AppLanguage::en ? "en" : "zh");
                    if (!canvas.grab().save(file)) {
                        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                        return 1;
                    }
                    // Pairs each picture with its disk's model, as the file name carries only an
                    // index.
                    std::printf("%s %s\n", qPrintable(file), disks[d].model.c_str());
                    // A detail row with the keyboard focus ring.
                    if (auto* row = canvas.findChild<SpecRowView*>()) {
                        // Rings show once the window is used from the keyboard.
                        QKeyEvent key(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier);
                        // sendEvent delivers at once, so the key has been handled before the focus
                        // moves to the row.
                        QCoreApplication::sendEvent(row, &key);
                        // The Tab reason marks the focus as coming from the keyboard rather than
                        // from a click.
                        row->setFocus(Qt::TabFocusReason);
                        QApplication::processEvents();
                        QString focusFile = file;
                        // laptop-0-light-en.png becomes laptop-0-light-en-focus.png, next to the
                        // main picture.
                        focusFile.replace(QStringLiteral(".png"), QStringLiteral("-focus.png"));
                        // Only the overview is grabbed here, not the whole canvas.
                        if (!overview->grab().save(focusFile)) {
                            std::fprintf(stderr, "cannot write %s\n", qPrintable(focusFile));
                            return 1;
                        }
                        // Takes the focus back, so this ring does not appear in the pictures that
                        // follow.
                        canvas.setFocus();
                    }
                    // An attribute row with the ring, for comparison.
                    if (auto* attribute = canvas.findChild<SmartAttributeRowView*>()) {
                        attribute->setFocus(Qt::TabFocusReason);
                        QApplication::processEvents();
                        QString focusFile = file;
                        focusFile.replace(QStringLiteral(".png"),
                                          QStringLiteral("-attribute-focus.png"));
                        // Only the table this time, as the row with the ring belongs to it.
                        if (!table->grab().save(focusFile)) {
                            std::fprintf(stderr, "cannot write %s\n", qPrintable(focusFile));
                            return 1;
                        }
                        canvas.setFocus();
                    }
                    // The list of volumes, where the row opens one.
                    auto* volumes = canvas.findChild<VolumesRowButton*>();
                    // The button can exist and yet be hidden. The canvas has been shown by now, so
                    // isVisible() tells whether this disk's overview really displays it.
                    if (volumes != nullptr && volumes->isVisible()) {
                        volumes->click();
                        QApplication::processEvents();
                        // Looked up only after the click, which is what opens it. A popover that
                        // did not appear ends the run just like a picture that could not be saved.
                        auto* popover = canvas.findChild<VolumesPopover*>();
                        QString popoverFile = file;
                        popoverFile.replace(QStringLiteral(".png"), QStringLiteral("-volumes.png"));
                        if (popover == nullptr || !popover->grab().save(popoverFile)) {
                            std::fprintf(stderr, "cannot write %s\n", qPrintable(popoverFile));
                            return 1;
                        }
                        // Closed before the canvas and its children are destroyed at the end of
                        // this pass.
                        popover->hide();
                    }
                }
            }
        }
    }
    return 0;
}
