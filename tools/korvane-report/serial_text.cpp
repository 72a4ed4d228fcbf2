/*
 * Trims a serial number before anything else, so one made of blanks comes back empty and never
 * reaches displaySerial.
 */
#include "tools/korvane-report/serial_text.h"

#include "model/formatting.h"
#include "model/text_rules.h"

namespace korvane::cli {

std::string machineSerial(std::string_view serial, bool mask, const L10n& l10n) {
    std::string trimmed = trimWhitespace(serial);
    if (trimmed.empty() || !mask) {
        return trimmed;
    }
    return displaySerial(trimmed, true, l10n);
}

}  // namespace korvane::cli
