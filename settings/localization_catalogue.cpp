/*
 * Holds the fixed list of text keys, each with the kinds of arguments its text is formatted with.
 * The rows are compile-time constants, and a second array with just the keys is derived from them,
 * so the two cannot drift apart. Callers get views of these arrays or a small copy of one row;
 * since the arrays, the argument lists and the key literals live as long as the program, the
 * results stay valid for any caller.
 */
#include "settings/localization_catalogue.h"

#include <algorithm>
#include <array>

#include "settings/localization.h"

namespace korvane {
namespace {

// Argument lists shared by the rows below. Each row stores only a span, that is a pointer and a
// length, so these arrays need static storage: a temporary list inside a row would leave the span
// dangling.
constexpr std::array<PlaceholderKind, 1> kInteger{PlaceholderKind::integer};
constexpr std::array<PlaceholderKind, 1> kText{PlaceholderKind::text};
constexpr std::array<PlaceholderKind, 2> kTextText{PlaceholderKind::text, PlaceholderKind::text};
constexpr std::array<PlaceholderKind, 2> kIntegerInteger{PlaceholderKind::integer,
                                                         PlaceholderKind::integer};
// Order is part of the meaning: this list says integer first, text second. A text whose arguments
// come the other way round needs a list of its own.
constexpr std::array<PlaceholderKind, 2> kIntegerText{PlaceholderKind::integer,
                                                      PlaceholderKind::text};

// A row with a key alone takes no arguments; a second value names its argument list. For example
// "table.title.count" takes one integer, "volume.used_summary" an integer and then a text, and
// "app.name" none. The kind is that of the argument passed, not of what it means: "unit.hours" is
// listed with a text, so its amount is expected as a string. More rows than kCatalogueSize do not
// compile, so that constant has to grow with the list. The notification group at the end starts
// the alphabet again, so the list as a whole is not sorted.
constexpr std::array<CatalogueEntry, kCatalogueSize> kEntries{{
    {"app.name"},
    {"context.copy_device_path", kText},
    {"context.copy_health_summary"},
    {"context.copy_interpreted"},
    {"context.copy_item"},
    {"context.copy_model"},
    {"context.copy_raw"},
    {"context.copy_row"},
    {"context.copy_temperature"},
    {"context.copy_value", kText},
    {"empty.no_disks.desc"},
    {"empty.no_disks.title"},
    {"feature.basic_storage"},
    {"feature.usb_external_storage"},
    {"header.scanning"},
    {"header.updated_at", kText},
    {"interconnect.pcie_external"},
    {"interconnect.pcie_thunderbolt"},
    {"location.external"},
    {"location.internal"},
    {"location.unknown"},
    {"menu.about"},
    {"menu.close"},
    {"menu.copy"},
    {"menu.edit"},
    {"menu.export_report"},
    {"menu.hide"},
    {"menu.hide_others"},
    {"menu.mask_serial"},
    {"menu.minimize"},
    {"menu.quit"},
    {"menu.refresh"},
    {"menu.select_all"},
    {"menu.settings"},
    {"menu.show_all"},
    {"menu.view"},
    {"menu.window"},
    {"menu.zoom"},
    {"menubar.disk_count_many", kInteger},
    {"menubar.disk_count_one", kInteger},
    {"menubar.interval.10m"},
    {"menubar.interval.1m"},
    {"menubar.interval.5m"},
    {"menubar.interval.manual"},
    {"menubar.open_main"},
    {"menubar.quit"},
    {"report.btn.close"},
    {"report.btn.copy"},
    {"report.btn.save"},
    {"report.field.device"},
    {"report.field.features"},
    {"report.field.firmware"},
    {"report.field.generated"},
    {"report.field.health"},
    {"report.field.interface"},
    {"report.field.model"},
    {"report.field.power_cycles"},
    {"report.field.power_hours"},
    {"report.field.serial"},
    {"report.field.temperature"},
    {"report.field.total_read"},
    {"report.field.total_write"},
    {"report.field.volumes"},
    {"report.header_title"},
    {"report.section.smart"},
    {"report.sheet.title"},
    {"settings.close"},
    {"settings.done"},
    {"settings.interval.10m"},
    {"settings.interval.1m"},
    {"settings.interval.5m"},
    {"settings.interval.manual"},
    {"settings.interval.title"},
    {"settings.language.en"},
    {"settings.language.system"},
    {"settings.language.title"},
    {"settings.language.zh_hans"},
    {"settings.menubar.note"},
    {"settings.menubar.note_no_tray"},
    {"settings.menubar.title"},
    {"settings.save_failed.note", kText},
    {"settings.temp_unit.c"},
    {"settings.temp_unit.f"},
    {"settings.temp_unit.title"},
    {"settings.title"},
    {"settings.warn_temp.title"},
    {"smart.attr.01"},
    {"smart.attr.02"},
    {"smart.attr.03"},
    {"smart.attr.04"},
    {"smart.attr.05"},
    {"smart.attr.06"},
    {"smart.attr.07"},
    {"smart.attr.08"},
    {"smart.attr.09"},
    {"smart.attr.0A"},
    {"smart.attr.0B"},
    {"smart.attr.0C"},
    {"smart.attr.0D"},
    {"smart.attr.0E"},
    {"smart.attr.0F"},
    {"smart.attr.10"},
    {"smart.attr.11"},
    {"smart.critical_none"},
    {"spec.firmware"},
    {"spec.interface"},
    {"spec.medium"},
    {"spec.power_cycles"},
    {"spec.power_hours"},
    {"spec.serial"},
    {"spec.standard"},
    {"spec.total_read"},
    {"spec.total_write"},
    {"spec.volume"},
    {"spec.volumes"},
    {"standard.usb_mass_storage"},
    {"status.bad"},
    {"status.caution"},
    {"status.good"},
    {"status.unsupported"},
    {"table.col.id"},
    {"table.col.name"},
    {"table.col.raw_dec"},
    {"table.col.raw_hex"},
    {"table.col.readable"},
    {"table.format.dec"},
    {"table.format.hex"},
    {"table.title.count", kInteger},
    {"table.title.status"},
    {"temp.high"},
    {"temp.normal"},
    {"temp.unavailable"},
    {"temp.warm"},
    {"tile.health.basic_only"},
    {"tile.health.title"},
    {"tile.temp.title"},
    {"toast.copied_generic"},
    {"toast.copied_value", kText},
    {"toast.refreshed_many", kInteger},
    {"toast.refreshed_one", kInteger},
    {"toast.report_copied"},
    {"toast.report_save_failed"},
    {"toast.report_saved"},
    {"toast.settings_kept_aside", kText},
    {"toast.settings_not_saved"},
    {"toolbar.export_report"},
    {"toolbar.export_report.help"},
    {"toolbar.mask_serial"},
    {"toolbar.mask_serial.help"},
    {"toolbar.mask_serial_active"},
    {"toolbar.refresh"},
    {"toolbar.refresh.help"},
    {"toolbar.settings"},
    {"toolbar.settings.help"},
    {"unit.cycles", kText},
    {"unit.hours", kText},
    {"unit.minutes", kText},
    {"unit.times", kText},
    {"unsupported.other.desc"},
    {"unsupported.other.title"},
    {"unsupported.usb.desc"},
    {"unsupported.usb.title"},
    {"value.not_provided"},
    {"volume.more_suffix", kInteger},
    {"volume.not_mounted"},
    {"volume.popover_title"},
    {"volume.used_summary", kIntegerText},
    // Desktop notifications and start at login.
    {"notify.action.dismiss"},
    {"notify.heat.title", kText},
    {"notify.health.title", kTextText},
    {"notify.reason.critical_warning", kText},
    {"notify.reason.hot_minutes", kTextText},
    {"notify.reason.media_errors", kText},
    {"notify.reason.spare", kIntegerInteger},
    {"notify.reason.temperature", kTextText},
    {"notify.reason.temperature_critical", kTextText},
    {"notify.reason.wear", kInteger},
    {"notify.volumes", kText},
    {"settings.login.note"},
    {"settings.login.title"},
    {"settings.notifications.note"},
    {"settings.notifications.note_no_service"},
    {"settings.notifications.title"},
}};

// localizationCatalogue() returns a span of bare keys, and a span needs them side by side in
// memory, which the key fields inside kEntries are not. This copies the views, not the characters,
// at compile time, keeping the index: kKeys[i] is the key of kEntries[i], so both lists have the
// same order.
constexpr std::array<std::string_view, kCatalogueSize> kKeys = [] {
    std::array<std::string_view, kCatalogueSize> keys{};
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        keys[i] = kEntries[i].key;
    }
    return keys;
}();

}  // namespace

// The span refers to the constant array itself, so calling this repeatedly costs nothing and the
// result may be kept.
std::span<const CatalogueEntry> catalogueEntries() {
    return kEntries;
}

// Returns a copy of the row, whose key and argument span still point at static data. A found row
// with empty arguments differs from no row: "app.name" gives an entry with zero arguments, while
// "app.nam" gives nothing. Callers have to test the optional before reading the arguments.
std::optional<CatalogueEntry> catalogueEntry(std::string_view key) {
    // A linear search, because the rows are not in sorted order throughout; a binary search could
    // miss keys such as "notify.volumes", which stands after "volume.used_summary". The comparison
    // is exact and case-sensitive, and if a key were listed twice the first row would win.
    const auto it = std::find_if(kEntries.begin(), kEntries.end(),
                                 [key](const CatalogueEntry& entry) { return entry.key == key; });
    if (it == kEntries.end()) {
        return std::nullopt;
    }
    return *it;
}

// Declared in localization.h rather than in the catalogue's own header, so code that needs only
// the key names can do without the argument kinds.
std::span<const std::string_view> localizationCatalogue() {
    return kKeys;
}

}  // namespace korvane
