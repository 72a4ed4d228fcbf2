/*
 * Forwards reads and writes to an inner store. After each write or repeated save it compares the
 * inner store's problem text with the last one seen and calls the hook only if they differ, so the
 * same failure repeated is announced once.
 */
#include "settings/watched_defaults_store.h"

#include <utility>

namespace korvane {

// inner must not be null. A problem already there becomes the starting point and is not announced.
WatchedDefaultsStore::WatchedDefaultsStore(std::shared_ptr<DefaultsStore> inner)
    : inner_(std::move(inner)), problem_(inner_->saveProblem()) {}

std::optional<DefaultsValue> WatchedDefaultsStore::objectForKey(std::string_view key) const {
    return inner_->objectForKey(key);
}

bool WatchedDefaultsStore::boolForKey(std::string_view key) const {
    return inner_->boolForKey(key);
}

std::int64_t WatchedDefaultsStore::integerForKey(std::string_view key) const {
    return inner_->integerForKey(key);
}

std::optional<std::string> WatchedDefaultsStore::stringForKey(std::string_view key) const {
    return inner_->stringForKey(key);
}

void WatchedDefaultsStore::setBool(bool value, std::string_view key) {
    inner_->setBool(value, key);
    checkAfterWrite();
}

void WatchedDefaultsStore::setInteger(std::int64_t value, std::string_view key) {
    inner_->setInteger(value, key);
    checkAfterWrite();
}

void WatchedDefaultsStore::setObject(const std::string& value, std::string_view key) {
    inner_->setObject(value, key);
    checkAfterWrite();
}

bool WatchedDefaultsStore::saveAgain() {
    const bool saved = inner_->saveAgain();
    checkAfterWrite();
    return saved;
}

void WatchedDefaultsStore::checkAfterWrite() {
    std::string problem = inner_->saveProblem();
    if (problem == problem_) {
        return;
    }
    // Stored before the hook runs, so saveProblem() gives the new text inside it and a write made
    // there compares against it.
    problem_ = std::move(problem);
    if (onSaveProblemChanged) {
        onSaveProblemChanged(problem_);
    }
}

}  // namespace korvane
