/*
 * Shows one disk as two status tiles, the full reasons for its verdict, a two-column specification
 * panel, feature tags and a volume usage figure. The constructor creates the widgets once and
 * keeps pointers to those that change. After that, a new disk, a new time for a sleeping disk or a
 * changed preference leads to rebuild(), which rewrites the texts from disk_, now_ and the
 * settings. The volumes popover has its own open flag, set when the button opens it and cleared by
 * the popover's close callback, so code that closes it only calls hide().
 */
#include "views/overview_grid_view.h"

#include <QBoxLayout>
#include <QSpacerItem>
#include <cstdint>
#include <iterator>

#include "model/array_status.h"
#include "model/formatting.h"
#include "model/health.h"
#include "model/labels.h"
#include "model/text_rules.h"
#include "views/copy_menu.h"
#include "views/feature_tag_row.h"
#include "views/metrics.h"
#include "views/spec_panel_view.h"
#include "views/spec_row_view.h"
#include "views/status_tile_card.h"
#include "views/theme_line.h"
#include "views/tooltip_text.h"
#include "views/verdict_reasons_view.h"
#include "views/view_text.h"
#include "views/volume_usage_view.h"
#include "views/volumes_popover.h"

namespace korvane {

namespace {

constexpr std::string_view kMiddleDot = " \u00b7 ";

// The fixed part of a row. Its value comes from the entry with the same index in the values array
// of rebuild().
struct RowSpec {
    const char* labelKey;
    bool isMono;
    bool showDivider;
};
// The left column (the volumes row follows it), then the right column. The
// model family row is there for ATA disks only.
constexpr std::size_t kLeftRowCount = 5;
// These three index both kRows and rows_, so a row inserted above them must shift them. Counting
// from 0, 4 is spec.model_family, 5 is spec.total_read and 6 is spec.total_write.
constexpr std::size_t kFamilyRow = 4;
constexpr std::size_t kTotalReadRow = 5;
constexpr std::size_t kTotalWrittenRow = 6;
// The order is shared with values in rebuild(), and the first kLeftRowCount entries form the left
// column. Only the last entry goes without a divider, as it ends the right column; the left column
// ends with the volumes row instead.
constexpr RowSpec kRows[] = {
    {"spec.firmware", true, true},      {"spec.serial", true, true},
    {"spec.interface", false, true},    {"spec.standard", false, true},
    {"spec.model_family", false, true}, {"spec.total_read", true, true},
    {"spec.total_write", true, true},   {"spec.medium", false, true},
    {"spec.power_cycles", true, true},  {"spec.power_hours", true, false},
};

}  // namespace

OverviewGridView::OverviewGridView(std::shared_ptr<AppSettings> settings, QWidget* parent)
    : Themed(parent), settings_(std::move(settings)) {
    // Maximum makes the size hint the upper limit of the height, so spare room in the parent does
    // not stretch the tiles and panel apart.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto* outer = new QHBoxLayout();
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(14);
    stack->addLayout(outer);
    reasons_ = new VerdictReasonsView(this);
    stack->addWidget(reasons_);

    auto* tileColumn = new QVBoxLayout;
    tileColumn->setSpacing(10);
    tileColumn->setContentsMargins(0, 0, 0, 0);
    healthTile_ = new StatusTileCard(this);
    temperatureTile_ = new StatusTileCard(this);
    for (StatusTileCard* tile : {healthTile_, temperatureTile_}) {
        // fontScaled rounds up: at a desktop font scale of 1.25, 158 becomes 197.5 and then 198.
        tile->setFixedWidth(metrics::fontScaled(metrics::kTileColumnWidth));
        // Goes through copy() instead of taking onCopy now, so the owner can set onCopy after
        // construction.
        tile->onCopy = [this](const std::string& text) { copy(text); };
        tileColumn->addWidget(tile);
    }
    outer->addLayout(tileColumn);

    panel_ = new SpecPanelView(this);
    panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The panel takes the width the tiles leave. AlignTop keeps it at its own height when the tile
    // column is taller.
    outer->addWidget(panel_, 1, Qt::AlignTop);

    auto* panelLayout = new QVBoxLayout(panel_);
    // The rows reach into the 14-point margin by the room their focus ring
    // needs; the divider and the bottom line keep the whole margin.
    constexpr int kRowRoom = SpecLine::kFocusRoom;
    panelLayout->setContentsMargins(14 - kRowRoom, 12, 14 - kRowRoom, 12);
    panelLayout->setSpacing(10);

    auto* columns = new QHBoxLayout;
    // Both neighbouring columns reach into the gap by kRowRoom, so it is taken off twice. With a
    // room of 4, the spacing would be 14 and the texts would still stand 14 + 4 + 4 = 22 apart.
    columns->setSpacing(22 - 2 * kRowRoom);
    columns->setContentsMargins(0, 0, 0, 0);
    // Appends its rows to rows_ as it goes, so the left column must be made first for rows_[i] to
    // match kRows[i]. The volumes row and button stay out of rows_ and are filled separately.
    const auto makeColumn = [&](std::size_t rowCount, bool withVolumes) {
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->setContentsMargins(0, 0, 0, 0);
        for (std::size_t i = 0; i < rowCount; ++i) {
            auto* row = new SpecRowView(panel_);
            row->onCopy = [this](const std::string& text) { copy(text); };
            column->addWidget(row);
            rows_.push_back(row);
        }
        // Two widgets share this place in the column: a plain row for no volume or one, a button
        // for several. rebuild() shows one and hides the other.
        if (withVolumes) {
            volumeRow_ = new SpecRowView(panel_);
            volumeRow_->onCopy = [this](const std::string& text) { copy(text); };
            column->addWidget(volumeRow_);
            volumesButton_ = new VolumesRowButton(panel_);
            volumesButton_->onCopy = [this](const std::string& text) { copy(text); };
            volumesButton_->hide();
            column->addWidget(volumesButton_);
        }
        // Takes up the spare height, so the rows of the shorter column stay at the top instead of
        // spreading out.
        column->addStretch(1);
        columns->addLayout(column, 1);
    };
    makeColumn(kLeftRowCount, true);
    makeColumn(std::size(kRows) - kLeftRowCount, false);
    panelLayout->addLayout(columns);

    divider_ = new ThemeLine(ThemeLine::Color::border, QSize(0, 1), panel_);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(kRowRoom, 0, kRowRoom, 0);
    dividerRow->addWidget(divider_);
    panelLayout->addLayout(dividerRow);

    auto* bottom = new QHBoxLayout;
    // Spacing is set by hand: a layout adds none next to a spacer or a hidden usage.
    bottom->setSpacing(0);
    bottom->setContentsMargins(kRowRoom, 0, kRowRoom, 0);
    tags_ = new FeatureTagRow(panel_);
    bottom->addWidget(tags_, 0, Qt::AlignVCenter);
    // 12 on each side of a flexible gap of at least 8: the tags give way
    // (whole, with a "+N") before the gap does.
    bottom->addSpacerItem(new QSpacerItem(12 + 8 + 12, 0, QSizePolicy::Fixed));
    // The fixed spacer before it holds the minimum of 32; this stretch takes the surplus width and
    // pushes the usage to the right edge.
    bottom->addStretch(1);
    usage_ = new VolumeUsageView(panel_);
    bottom->addWidget(usage_, 0, Qt::AlignVCenter);
    panelLayout->addLayout(bottom);

    popover_ = new VolumesPopover(this);
    // The flag goes back to false here; toggleVolumesPopover(), setDisk() and rebuild() only hide
    // the popover and leave the flag to this callback.
    popover_->onClosed = [this] { showVolumesPopover_ = false; };
    QObject::connect(volumesButton_, &QAbstractButton::clicked, this,
                     [this] { toggleVolumesPopover(); });

    for (const auto property :
         {AppSettings::Property::language, AppSettings::Property::temperatureUnit,
          AppSettings::Property::warningTempCelsius, AppSettings::Property::maskSerialNumber}) {
        subscriptions_.push_back(settings_->observe(property, [this] { rebuild(); }));
    }
    // Must stay last: rebuild() uses the tiles, rows, tags, usage and popover without null checks.
    // Until setDisk() is called it shows the default disk_.
    rebuild();
}

OverviewGridView::~OverviewGridView() {
    // The popover is a child widget, destroyed by the QWidget base after this class's own members
    // are gone. Without this, a close reported at that point would write to a flag that no longer
    // exists.
    popover_->onClosed = nullptr;
}

// An equal disk costs no rebuild. A new reading of the same disk keeps an open popover open, and
// rebuild() refreshes its entries.
void OverviewGridView::setDisk(const PhysicalDisk& disk) {
    if (disk == disk_) {
        return;
    }
    // Compared before disk_ is overwritten; afterwards the ids would always match and the popover
    // would stay open across disks.
    const bool otherDisk = disk.id != disk_.id;
    disk_ = disk;
    if (otherDisk && showVolumesPopover_) {
        popover_->hide();
    }
    rebuild();
}

void OverviewGridView::setNow(std::int64_t now) {
    if (now_ == now) {
        return;
    }
    now_ = now;
    // The age of the reading is shown for a sleeping disk only, so others need no rebuild. now_ is
    // stored in either case, ready for the next one.
    if (isAsleep(disk_)) {
        rebuild();
    }
}

// Does nothing while no onCopy is set.
void OverviewGridView::copy(const std::string& text) const {
    if (onCopy) {
        onCopy(text);
    }
}

void OverviewGridView::toggleVolumesPopover() {
    if (showVolumesPopover_) {
        popover_->hide();
        return;
    }
    // Set before opening, so that a close reported during openBelow() is not overwritten with
    // true.
    showVolumesPopover_ = true;
    popover_->openBelow(volumesButton_);
}

// Writes each text and visibility anew from disk_, now_ and the settings, so it can run at any
// time after construction. Both outcomes of a condition must be written, or a widget keeps what
// the previous disk left there.
void OverviewGridView::rebuild() {
    const L10n l10n = settings_->l10n();
    const std::string missing(kMissingValue);
    const PhysicalDisk& disk = disk_;

    const HealthVerdict& verdict = disk.verdict;
    const std::optional<int>& celsius = disk.temperature.celsius;
    const std::string temperature = formatTemperature(celsius, settings_->temperatureUnit());
    const TemperatureLevel level = disk.temperature.level;
    const std::string statusText = l10n.text(verdict.labelKey);
    const std::string percent = std::to_string(verdict.healthPercent);

    // The line offered for copying. Model M with status S and 98 percent gives "M · S 98%", then a
    // dot and the temperature unless the verdict is unsupported. It keeps the verdict's own status
    // text even where the tile says the disk is asleep.
    std::string summary = safeDisplayText(disk.model) + std::string(kMiddleDot) + statusText;
    if (verdict.hasHealthPercent) {
        summary += " " + percent + "%";
    }
    if (!verdict.isUnsupported) {
        summary += std::string(kMiddleDot) + temperature;
    }

    // The sub line: why the verdict is what it is (the first reason in a few
    // words), else the wear figure, else where the data came from. An asleep
    // disk says so, with the age of the values it shows.
    const std::optional<std::string> age = lastReadingAge(disk, now_, l10n);
    const bool asleep = isAsleep(disk);
    // Tells a sleeping disk with older values from one that has none. The first keeps its verdict
    // and severity with a sub line saying it sleeps; the second shows asleep as its value, with
    // unknown severity.
    const bool asleepWithoutReading = asleep && !disk.hasHealthData();
    std::string healthValue = statusText;
    std::string healthSub = l10n.text("tile.health.basic_only");
    StatusSeverity healthSeverity = verdict.severity;
    if (asleepWithoutReading) {
        healthValue = l10n.text("status.asleep");
        healthSub = l10n.text("tile.health.asleep_no_reading");
        healthSeverity = StatusSeverity::unknown;
    } else if (asleep) {
        healthSub = l10n.text("status.asleep");
    } else if (!verdict.reasons.empty()) {
        // The order of the branches is the priority: an awake disk with a reason and 98 percent
        // shows the reason here, and the percentage appears only in the copied summary.
        healthSub = reasonsShortLine(verdict, l10n);
    } else if (verdict.hasHealthPercent) {
        healthSub = percent + " %";
    } else if (disk.hasAtaHealthData()) {
        healthSub = ataSourceLabel(disk.ata->source, l10n);
    }
    healthTile_->setContent(l10n.text("tile.health.title"), healthValue, healthSub, healthSeverity);
    // The reasons in full: below the tiles, and in the tooltip wrapped.
    QStringList reasons;
    for (const VerdictReason& reason : verdict.reasons) {
        reasons << toQString(reasonText(reason, l10n));
    }
    // Passed on before the age is prepended below, so the age appears in the tooltip but not in
    // this list.
    reasons_->setReasons(toQString(l10n.text("report.field.reasons")), reasons);
    // An asleep disk's verdict is that of its last reading: how old it is.
    if (asleep && age && !asleepWithoutReading) {
        reasons.prepend(toQString(l10n.format("tile.asleep_values_age", {*age})));
    }
    // Compared first because QWidget::setToolTip sends a change event even when the text is the
    // same.
    if (const QString tip = wrappingToolTip(reasons.join(QLatin1Char('\n')));
        tip != healthTile_->toolTip()) {
        healthTile_->setToolTip(tip);
    }
    const CopyItem copySummary{l10n.text("context.copy_health_summary"), summary};
    healthTile_->setCopyItems({copySummary});
    // An asleep disk's temperature is an old one: its age, never a level.
    if (asleep) {
        temperatureTile_->setContent(l10n.text("tile.temp.title"), temperature,
                                     celsius && age ? *age : l10n.text("status.asleep"),
                                     StatusSeverity::unknown);
    } else {
        temperatureTile_->setContent(l10n.text("tile.temp.title"), temperature,
                                     l10n.text(labelKey(level)), severity(level));
    }
    // Which warning temperature the level is judged against, and whose it is.
    QString warningTip;
    // Without a current reading there is no level to explain, so the tip stays empty and clears
    // the one set earlier.
    if (celsius && !asleep) {
        const char* key = disk.temperature.warningSource == WarningTemperatureSource::disk
                              ? "tile.temp.warning.disk"
                          : disk.temperature.warningSource == WarningTemperatureSource::standard
                              ? "tile.temp.warning.standard"
                              : "tile.temp.warning.chosen";
        warningTip = toQString(
            l10n.format(key, {formatTemperature(static_cast<int>(disk.temperature.warningCelsius),
                                                settings_->temperatureUnit())}));
    }
    if (warningTip != temperatureTile_->toolTip()) {
        temperatureTile_->setToolTip(warningTip);
    }
    std::vector<CopyMenuEntry> temperatureItems;
    // The temperature can be copied only when there is one; the summary is offered in both cases.
    if (celsius) {
        temperatureItems.push_back(CopyItem{l10n.text("context.copy_temperature"), temperature});
    }
    temperatureItems.push_back(copySummary);
    temperatureTile_->setCopyItems(std::move(temperatureItems));

    const DiskTotals totals = diskTotals(disk, l10n);
    const std::optional<std::string> family = ataModelFamily(disk, l10n);
    // One value per entry of kRows, in the same order. The loop below runs to the size of kRows
    // and the size of this array is deduced, so the compiler does not report a missing entry,
    // which would be read past the end.
    const std::string values[] = {
        disk.firmwareRevision.empty() ? missing : safeDisplayText(disk.firmwareRevision),
        displaySerial(safeDisplayText(disk.serialNumber), settings_->maskSerialNumber(), l10n),
        safeDisplayText(interfaceLabel(disk.interconnect, l10n)),
        safeDisplayText(standardLabel(disk, l10n)),
        family ? safeDisplayText(*family) : missing,
        totals.totalRead,
        totals.totalWritten,
        safeDisplayText(mediumLabel(disk.mediumType)),
        totals.powerCycles,
        totals.powerOnHours,
    };
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        rows_[i]->setL10n(l10n);
        rows_[i]->setRow(l10n.text(kRows[i].labelKey), values[i], kRows[i].isMono,
                         kRows[i].showDivider);
    }
    // Hidden rather than removed, so the indices of the rows after it stay the same.
    rows_[kFamilyRow]->setVisible(family.has_value());
    // The family is the database's text, in English whatever the language;
    // the totals say which unit the drive counts them in.
    const auto setTip = [](SpecRowView* row, const std::optional<std::string>& tip) {
        const QString text = tip ? toQString(*tip) : QString();
        if (row->toolTip() != text) {
            row->setToolTip(text);
        }
    };
    const std::optional<AtaDriveKnowledge> drive = disk.ata ? disk.ata->drive : std::nullopt;
    std::optional<std::string> familyTip;
    // Three outcomes: a family found in the drive database gets the note about English, a family
    // shown without the database having been read gets the note about that, and one shown although
    // the database was read but named no family gets no tip.
    if (family && drive && drive->family) {
        familyTip = l10n.text("family.english_note");
    } else if (family && !(drive && drive->databaseRead)) {
        familyTip = l10n.text("family.no_database_note");
    }
    setTip(rows_[kFamilyRow], familyTip);
    // The unit notes apply only when the totals do not come with SMART data. This also guards the
    // dereferences of disk.ata below; when false, both tips are cleared.
    const bool ata = !disk.hasSmartData() && disk.hasAtaHealthData();
    setTip(rows_[kTotalReadRow],
           ata ? ataDataUnitNote(ataDataReadUnit(*disk.ata), l10n) : std::nullopt);
    setTip(rows_[kTotalWrittenRow],
           ata ? ataDataUnitNote(ataDataWrittenUnit(*disk.ata), l10n) : std::nullopt);

    const std::string volumes = safeDisplayText(volumeSummary(disk, l10n));
    const bool manyVolumes = disk.mountedVolumes.size() >= 2;
    volumeRow_->setL10n(l10n);
    volumesButton_->setL10n(l10n);
    if (manyVolumes) {
        volumesButton_->setRow(l10n.text("spec.volumes"), volumes,
                               safeDisplayText(volumeMoreSuffix(disk, l10n)));
    } else {
        // A stacked volume says what it stands on; the volumes list and the
        // array card give it in full.
        std::string value = volumes;
        // The emptiness check must come first, since a disk without mounted volumes also takes
        // this branch and has no element 0.
        if (!disk.mountedVolumes.empty() && !disk.mountedVolumes[0].stack.layers.empty()) {
            value += std::string(kMiddleDot) +
                     safeDisplayText(stackKinds(disk.mountedVolumes[0].stack, disk.arrays));
        }
        volumeRow_->setRow(l10n.text("spec.volume"), value, false, false);
    }
    volumeRow_->setVisible(!manyVolumes);
    volumesButton_->setVisible(manyVolumes);

    std::vector<VolumesPopover::Entry> entries;
    // Filled even for a single volume, when the popover cannot be opened. The third text reads
    // mount point, dot, available size, slash, total size.
    for (const MountedVolume& volume : disk.mountedVolumes) {
        entries.push_back(
            {volume.id, safeDisplayText(volume.name), safeDisplayText(volume.formatDescription),
             safeDisplayText(volume.mountPoint) + std::string(kMiddleDot) +
                 formatByteSize(volume.availableBytes) + " / " + formatByteSize(volume.totalBytes),
             safeDisplayText(stackText(volume.stack, disk.arrays, l10n))});
    }
    popover_->setContent(l10n.text("volume.popover_title"), std::move(entries));
    // The popover opens below volumesButton_, which has just been hidden. This covers a disk that
    // drops from two volumes to one while the list is open.
    if (!manyVolumes && showVolumesPopover_) {
        popover_->hide();
    }

    tags_->setTags(featureList(disk, l10n));

    if (const std::optional<VolumeUsage> usage = volumeUsage(disk.mountedVolumes)) {
        // A file system on several disks counts whole on each: its free space
        // is what can be written, whichever disk holds the blocks.
        std::string used =
            l10n.format("volume.used_summary",
                        {std::int64_t{usage->usedPercent}, formatByteSize(usage->availableBytes)});
        // A width of 1 adds nothing; a width of 3 appends a dot and the text for 3 disks.
        if (const std::size_t disks = widestStack(disk.mountedVolumes); disks > 1) {
            used += std::string(kMiddleDot) +
                    l10n.format("volume.spans_disks", {static_cast<std::int64_t>(disks)});
        }
        usage_->setUsage(used, usage->usedPercent);
        // Needed because an earlier rebuild for a disk without usage may have hidden it.
        usage_->show();
    } else {
        usage_->hide();
    }
}

}  // namespace korvane
