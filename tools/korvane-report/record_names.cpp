/*
 * Turns enum values into the fixed English words that the outputs carry, whatever the report
 * language. Each function is a plain switch returning a view of a string literal, so the view
 * stays valid for the whole run. The last enumerator breaks out to the return after the switch,
 * which also answers a value outside the enum. There is no default label, so a compiler can warn
 * about an enumerator without a case.
 */
#include "tools/korvane-report/record_names.h"

namespace korvane::cli {

std::string_view kindName(DiskInterconnect::Kind kind) {
    switch (kind) {
        case DiskInterconnect::Kind::appleFabricNVMe:
            return "appleFabricNVMe";
        case DiskInterconnect::Kind::pcieThunderbolt:
            return "pcieThunderbolt";
        case DiskInterconnect::Kind::pcieExternal:
            return "pcieExternal";
        case DiskInterconnect::Kind::pcieInternal:
            return "pcieInternal";
        case DiskInterconnect::Kind::usb:
            return "usb";
        case DiskInterconnect::Kind::other:
            break;
    }
    return "other";
}

std::string_view locationName(DiskLocation location) {
    switch (location) {
        case DiskLocation::internal:
            return "internal";
        case DiskLocation::external:
            return "external";
        case DiskLocation::unknown:
            break;
    }
    return "unknown";
}

std::string_view warningSourceName(WarningTemperatureSource source) {
    switch (source) {
        case WarningTemperatureSource::disk:
            return "disk";
        case WarningTemperatureSource::standard:
            // The word differs from the enumerator: standard is written as "default".
            return "default";
        case WarningTemperatureSource::chosen:
            break;
    }
    return "chosen";
}

std::string_view levelName(TemperatureLevel level) {
    switch (level) {
        case TemperatureLevel::normal:
            return "normal";
        case TemperatureLevel::warm:
            return "warm";
        case TemperatureLevel::high:
            return "high";
        case TemperatureLevel::unavailable:
            break;
    }
    return "unavailable";
}

}  // namespace korvane::cli
