/*
 * Implements the property value's less direct accessors, its comparison and the dictionary lookup,
 * all of which report a wrong kind or a missing key as nothing rather than as an error.
 */
#include "probe/probe_platform.h"

namespace korvane {

PropertyValue PropertyValue::dictionary(PropertyDictionary value) {
    // Copies of the value share this one dictionary, which is const and so cannot change under
    // them.
    return PropertyValue(Storage(std::make_shared<const PropertyDictionary>(std::move(value))));
}

std::optional<bool> PropertyValue::asBoolean() const {
    if (const bool* value = std::get_if<bool>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

// No conversion takes place: a Boolean or numeric text gives nothing.
std::optional<std::int64_t> PropertyValue::asNumber() const {
    if (const std::int64_t* value = std::get_if<std::int64_t>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

const PropertyDictionary* PropertyValue::asDictionary() const {
    if (const auto* value = std::get_if<std::shared_ptr<const PropertyDictionary>>(&value_)) {
        return value->get();
    }
    return nullptr;
}

bool operator==(const PropertyValue& a, const PropertyValue& b) {
    if (a.value_.index() != b.value_.index()) {
        return false;
    }
    const PropertyDictionary* left = a.asDictionary();
    const PropertyDictionary* right = b.asDictionary();
    if (left != nullptr && right != nullptr) {
        // Compared by content, because comparing the shared pointers would only tell whether both
        // are the same object. Nested dictionaries come back through this operator.
        return *left == *right;
    }
    return a.value_ == b.value_;
}

const PropertyValue* findProperty(const PropertyDictionary& dictionary, std::string_view key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

}  // namespace korvane
