// Disks of the recorded machines for the detail view tests and pictures.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "settings/memory_defaults_store.h"

namespace korvane::testing {

// The sorted disks of a fixture in tests/fixtures (empty when it cannot be read).
std::vector<PhysicalDisk> fixtureDisks(std::string_view fixture);

inline std::shared_ptr<AppSettings> makeSettings(AppLanguage language = AppLanguage::en) {
    auto settings = std::make_shared<AppSettings>(std::make_shared<InMemoryDefaultsStore>());
    settings->setLanguage(language);
    return settings;
}

}  // namespace korvane::testing
