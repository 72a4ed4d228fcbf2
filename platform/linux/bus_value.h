// One D-Bus value read whole out of a message, so that what a service
// answered can be decoded (and tested, and fuzzed) apart from the bus. The
// reader follows the message's own signature; sd-bus has already checked
// that the message is well formed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sd_bus_message;

namespace korvane::linux_platform {

struct BusValue {
    // The D-Bus type code: a basic type ('y', 'b', 'n', 'q', 'i', 'u', 'x',
    // 't', 'h', 'd', 's', 'o', 'g'), or 'a' array, 'v' variant, 'r' struct,
    // 'e' dict entry; items hold the contents of the last four.
    char type = 0;
    std::int64_t integer = 0;        // signed types, booleans; unsigned ones below 2^63
    std::uint64_t unsignedBits = 0;  // unsigned types as read
    double real = 0;
    std::string text;  // 's', 'o', 'g'
    std::vector<BusValue> items;

    static BusValue makeSigned(char type, std::int64_t value);
    static BusValue makeUnsigned(char type, std::uint64_t value);
    static BusValue makeBool(bool value) { return makeSigned('b', value ? 1 : 0); }
    static BusValue makeDouble(double value);
    static BusValue makeText(char type, std::string value);
    static BusValue makeContainer(char type, std::vector<BusValue> items);
    static BusValue makeVariant(BusValue inner) { return makeContainer('v', {std::move(inner)}); }

    bool isContainer() const { return type == 'a' || type == 'v' || type == 'r' || type == 'e'; }
    // The value inside any number of variants.
    const BusValue& unwrapped() const;
    // Integer types (not booleans) whose value fits.
    std::optional<std::int64_t> asSigned() const;
    std::optional<std::uint64_t> asUnsigned() const;
    std::optional<bool> asBool() const;
    // 'd', or an integer type.
    std::optional<double> asDouble() const;
    // 's' or 'o'.
    const std::string* asText() const;
    // The key and value of a dict entry; nothing for anything else.
    const BusValue* entryKey() const;
    const BusValue* entryValue() const;
    // An 'ay' as text, up to its first NUL (udisks ends paths with one).
    std::optional<std::string> asByteString() const;
};

struct SdBus;

// Reads every remaining value of the message's body with the calls of sd.
// Returns 0 or a negative errno from sd-bus.
int readBusValues(const SdBus& sd, sd_bus_message* message, std::vector<BusValue>& values);
// Reads the next value of the message. Returns 0 or a negative errno.
int readBusValue(const SdBus& sd, sd_bus_message* message, BusValue& value);

}  // namespace korvane::linux_platform
