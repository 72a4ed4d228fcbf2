// A private message bus (its own dbus-daemon) and a small stand-in for the
// udisks daemon on it, written on sd-bus: it owns org.freedesktop.UDisks2,
// answers GetManagedObjects and SmartGetAttributes with what the test
// builds, and counts every call, SmartUpdate included.
#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }  // empty when it did not start

  private:
    std::string folder_;
    std::string address_;
    pid_t pid_ = -1;
};

// Appends one property value as a variant.
using ValueWriter = std::function<int(sd_bus_message*)>;
ValueWriter boolValue(bool value);
ValueWriter uint64Value(std::uint64_t value);
ValueWriter int64Value(std::int64_t value);
ValueWriter int32Value(std::int32_t value);
ValueWriter doubleValue(double value);
ValueWriter stringValue(std::string value);
ValueWriter objectPathValue(std::string value);
ValueWriter byteStringValue(std::string value);  // 'ay' ended by a NUL, as udisks sends paths
ValueWriter byteStringListValue(std::vector<std::string> values);  // 'aay' of those (Symlinks)

struct FakeInterface {
    std::string name;
    std::vector<std::pair<std::string, ValueWriter>> properties;
};
struct FakeObject {
    std::string path;
    std::vector<FakeInterface> interfaces;
};
// The body of a GetManagedObjects answer: a{oa{sa{sv}}}.
int writeManagedObjects(sd_bus_message* reply, const std::vector<FakeObject>& objects);

struct FakeAttribute {
    std::uint8_t id;
    std::string name;
    std::uint16_t flags;
    std::int32_t value, worst, threshold;
    std::int64_t pretty;
    std::int32_t prettyUnit;
};
// The body of a SmartGetAttributes answer: a(ysqiiixia{sv}).
int writeAttributes(sd_bus_message* reply, const std::vector<FakeAttribute>& attributes);

class FakeUDisks {
  public:
    // Writes the body of a reply; a negative result sends the error
    // org.freedesktop.UDisks2.Error.Failed instead.
    using BodyWriter = std::function<int(sd_bus_message* reply)>;
    struct Script {
        BodyWriter managedObjects;
        std::map<std::string, BodyWriter> attributes;  // by drive object path
        bool silent = false;                           // never answers
        bool silentAttributes = false;                 // never answers SmartGetAttributes
        // SmartSelftestStart (with its type) and SmartSelftestAbort (type
        // empty): the error name to answer with, empty for success.
        std::function<std::string(const std::string& member, const std::string& type)> selfTest;
    };

    FakeUDisks(const std::string& address, Script script);
    ~FakeUDisks();
    FakeUDisks(const FakeUDisks&) = delete;
    FakeUDisks& operator=(const FakeUDisks&) = delete;
    bool ready() const { return ready_; }

    std::atomic<int> managedObjectCalls{0};
    std::atomic<int> attributeCalls{0};
    std::atomic<int> otherCalls{0};  // SmartUpdate and anything else
    // Each self-test call: "<member> <type> <path>", and whether it let polkit ask.
    std::vector<std::string> selfTestCalls() const;

  private:
    static int handle(sd_bus_message* call, void* self, sd_bus_error* error);
    void run(const std::string& address);

    Script script_;
    mutable std::mutex mutex_;
    std::vector<std::string> selfTestCalls_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> started_{false};
    std::thread thread_;
};

}  // namespace korvane::testing
