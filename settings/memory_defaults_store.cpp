/*
 * Keeps preferences in a map for the life of the object. Typed reads of booleans and integers
 * fetch the stored value and convert it, while the typed setters count the call and then share
 * setValue() for the actual store.
 */
#include "settings/memory_defaults_store.h"

#include "settings/defaults_values.h"

namespace korvane {

std::optional<DefaultsValue> InMemoryDefaultsStore::objectForKey(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool InMemoryDefaultsStore::boolForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value && defaultsBoolValue(*value);
}

std::int64_t InMemoryDefaultsStore::integerForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    // A missing key reads as 0, just like a stored 0; objectForKey() tells them apart.
    return value ? defaultsIntegerValue(*value) : 0;
}

std::optional<std::string> InMemoryDefaultsStore::stringForKey(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    // No conversion here: a stored number or boolean gives nothing rather than its text.
    if (const auto* text = std::get_if<std::string>(&it->second)) {
        return *text;
    }
    return std::nullopt;
}

void InMemoryDefaultsStore::setBool(bool value, std::string_view key) {
    // Counted even when the value is unchanged; setValue() called directly is not counted.
    ++writeCount_;
    setValue(key, value);
}

void InMemoryDefaultsStore::setInteger(std::int64_t value, std::string_view key) {
    ++writeCount_;
    setValue(key, value);
}

void InMemoryDefaultsStore::setObject(const std::string& value, std::string_view key) {
    ++writeCount_;
    setValue(key, value);
}

void InMemoryDefaultsStore::setValue(std::string_view key, DefaultsValue value) {
    // Replaces an existing value together with its kind.
    values_.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace korvane
