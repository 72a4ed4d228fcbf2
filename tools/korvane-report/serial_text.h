// The serial number as the machine-readable outputs carry it.
#pragma once

#include <string>
#include <string_view>

#include "settings/localization.h"

namespace korvane::cli {

// Trimmed; masked like the report when mask is on; the empty text when the
// disk reports none (never the "not provided" wording, which is for people).
std::string machineSerial(std::string_view serial, bool mask, const L10n& l10n);

}  // namespace korvane::cli
