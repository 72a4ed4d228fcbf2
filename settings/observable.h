// Change-only notification for the observable state objects. Main thread only:
// nothing here is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace korvane {

// Ends an observation when destroyed (or reset). Move-only.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (cancel_) {
            std::exchange(cancel_, {})();
        }
    }

  private:
    std::function<void()> cancel_;
};

// Observers per property of an object. The owner calls notify() only when an
// assignment really changed the property.
template <typename Property>
class ChangeNotifier {
  public:
    ChangeNotifier() : state_(std::make_shared<State>()) {}

    [[nodiscard]] Subscription observe(Property property, std::function<void()> onChange) {
        const std::uint64_t id = state_->nextId++;
        state_->observers.emplace(id, Entry{property, std::move(onChange)});
        return Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) {
                state->observers.erase(id);
            }
        });
    }

    void notify(Property property) const {
        // Observers may subscribe or unsubscribe while being told.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, entry] : state_->observers) {
            if (entry.property == property) {
                ids.push_back(id);
            }
        }
        for (const auto id : ids) {
            auto it = state_->observers.find(id);
            if (it != state_->observers.end()) {
                auto callback = it->second.onChange;
                callback();
            }
        }
    }

  private:
    struct Entry {
        Property property;
        std::function<void()> onChange;
    };
    struct State {
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, Entry> observers;
    };
    std::shared_ptr<State> state_;
};

}  // namespace korvane
