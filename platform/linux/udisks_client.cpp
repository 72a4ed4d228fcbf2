/*
 * Asks udisks over the system bus for its drives, their SMART attributes and self-tests. One
 * exchange, normally on a thread of its own, connects, reads the managed objects, sends attribute
 * calls while still reading, and stores the results. The public calls join that thread before they
 * use the connection or the stored results, as no lock guards them. Answers become BusValue trees,
 * which the decoders turn into plain structs, passing over entries of unexpected shape. The
 * outcome of connecting and the stored attribute answers, failures included, are reused for the
 * life of the client.
 */
#include "platform/linux/udisks_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/linux/sd_bus_calls.h"

namespace korvane::linux_platform {
namespace {

using Properties = std::map<std::string_view, const BusValue*>;

void setProblem(std::string* problem, std::string text) {
    if (problem != nullptr) {
        *problem = std::move(text);
    }
}

// a{sv} into name -> value (variants unwrapped); entries of another shape
// are left out.
Properties propertiesOf(const BusValue& dictionary) {
    // Keys and values point into the dictionary passed in, so the map is usable only while that
    // tree lives unchanged. Of two entries with the same name the first stays, as emplace does not
    // overwrite.
    Properties properties;
    if (dictionary.type != 'a') {
        return properties;
    }
    for (const BusValue& entry : dictionary.items) {
        const BusValue* key = entry.entryKey();
        const BusValue* value = entry.entryValue();
        if (key == nullptr || key->type != 's' || value == nullptr) {
            continue;
        }
        properties.emplace(key->text, &value->unwrapped());
    }
    return properties;
}

const BusValue* find(const Properties& properties, std::string_view name) {
    const auto it = properties.find(name);
    return it == properties.end() ? nullptr : it->second;
}

// An absent property ends here as nothing, and an empty optional from read passes through
// unchanged, so callers cannot tell a missing property from one that read refused.
template <typename T, typename Read>
std::optional<T> property(const Properties& properties, std::string_view name, Read read) {
    const BusValue* value = find(properties, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return read(*value);
}

UDisksAtaProperties ataPropertiesOf(const Properties& p) {
    const auto boolean = [](const BusValue& v) { return v.asBool(); };
    const auto unsignedValue = [](const BusValue& v) { return v.asUnsigned(); };
    const auto signedValue = [](const BusValue& v) { return v.asSigned(); };
    UDisksAtaProperties ata;
    ata.smartSupported = property<bool>(p, "SmartSupported", boolean);
    ata.smartEnabled = property<bool>(p, "SmartEnabled", boolean);
    ata.smartFailing = property<bool>(p, "SmartFailing", boolean);
    ata.smartUpdated = property<std::uint64_t>(p, "SmartUpdated", unsignedValue);
    ata.smartPowerOnSeconds = property<std::uint64_t>(p, "SmartPowerOnSeconds", unsignedValue);
    ata.smartTemperature =
        property<double>(p, "SmartTemperature", [](const BusValue& v) { return v.asDouble(); });
    ata.smartNumAttributesFailing =
        property<std::int64_t>(p, "SmartNumAttributesFailing", signedValue);
    ata.smartNumAttributesFailedInThePast =
        property<std::int64_t>(p, "SmartNumAttributesFailedInThePast", signedValue);
    ata.smartNumBadSectors = property<std::int64_t>(p, "SmartNumBadSectors", signedValue);
    ata.smartSelftestStatus =
        property<std::string>(p, "SmartSelftestStatus", [](const BusValue& v) {
            return v.type == 's' ? std::optional<std::string>(v.text) : std::nullopt;
        });
    ata.smartSelftestPercentRemaining =
        property<std::int64_t>(p, "SmartSelftestPercentRemaining", signedValue);
    return ata;
}

// "/dev/sda" -> "sda"; nothing for other paths.
std::optional<std::string> kernelNameOf(const std::string& device) {
    constexpr std::string_view kDev = "/dev/";
    // A bare "/dev/" has no name after the prefix and "/dev/mapper/x" has a further slash, so both
    // give nothing.
    if (device.size() <= kDev.size() || device.compare(0, kDev.size(), kDev) != 0) {
        return std::nullopt;
    }
    std::string name = device.substr(kDev.size());
    if (name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

// A negative reading, or one above 65535, becomes unknown rather than a number; the bound also
// keeps the cast to int exact.
std::optional<int> knownValue(const BusValue& v) {
    const std::optional<std::int64_t> value = v.asSigned();
    if (!value || *value < 0 || *value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

}  // namespace

std::optional<UDisksObjects> decodeManagedObjects(std::span<const BusValue> body,
                                                  std::string* problem) {
    // Only a wrong outer shape fails the whole answer; a malformed object or interface further in
    // is passed over, so the rest still counts.
    if (body.size() != 1 || body[0].type != 'a') {
        setProblem(problem, "GetManagedObjects: not one array of objects");
        return std::nullopt;
    }
    UDisksObjects objects;
    for (const BusValue& object : body[0].items) {
        const BusValue* path = object.entryKey();
        const BusValue* interfaces = object.entryValue();
        if (path == nullptr || path->type != 'o' || interfaces == nullptr ||
            interfaces->type != 'a') {
            continue;
        }
        for (const BusValue& interface : interfaces->items) {
            const BusValue* name = interface.entryKey();
            const BusValue* dictionary = interface.entryValue();
            if (name == nullptr || name->type != 's' || dictionary == nullptr) {
                continue;
            }
            const Properties properties = propertiesOf(*dictionary);
            if (name->text == kUDisksBlockInterface) {
                const BusValue* device = find(properties, "Device");
                const BusValue* drive = find(properties, "Drive");
                const std::optional<std::string> devicePath =
                    device != nullptr ? device->asByteString() : std::nullopt;
                const std::optional<std::string> kernelName =
                    devicePath ? kernelNameOf(*devicePath) : std::nullopt;
                // A drive path of "/" is taken as no drive. Such a device, like one without a
                // usable name, stays out of the map, and later look-ups find no drive for it.
                if (kernelName && drive != nullptr && drive->type == 'o' && drive->text != "/") {
                    objects.driveOfDevice[*kernelName] = drive->text;
                }
            } else if (name->text == kUDisksDriveInterface) {
                // operator[] creates the drive or finds the one its other interface made, so Drive
                // and Drive.Ata of one path merge in either order.
                const BusValue* bus = find(properties, "ConnectionBus");
                objects.drives[path->text].connectionBus =
                    bus != nullptr && bus->type == 's' ? bus->text : std::string();
            } else if (name->text == kUDisksAtaInterface) {
                objects.drives[path->text].ata = ataPropertiesOf(properties);
            }
        }
    }
    return objects;
}

std::optional<std::vector<UDisksAttribute>> decodeSmartAttributes(std::span<const BusValue> body,
                                                                  std::string* problem) {
    if (body.size() != 1 || body[0].type != 'a') {
        setProblem(problem, "SmartGetAttributes: not one array of attributes");
        return std::nullopt;
    }
    std::vector<UDisksAttribute> attributes;
    for (const BusValue& entry : body[0].items) {
        const std::vector<BusValue>& f = entry.items;
        // The fields are used by position: id, name, flags, current, worst, threshold, pretty
        // value, unit. Extra fields at the end are tolerated, fewer than eight are not.
        if (entry.type != 'r' || f.size() < 8) {
            continue;
        }
        const std::optional<std::uint64_t> id = f[0].asUnsigned();
        const std::optional<std::uint64_t> flags = f[2].asUnsigned();
        // Id and flags must fit the 8 and 16 bits they are narrowed to below; id 0 is refused
        // along with anything above 255.
        if (!id || *id == 0 || *id > 0xFF || f[1].type != 's' || !flags || *flags > 0xFFFF) {
            continue;
        }
        UDisksAttribute attribute;
        attribute.id = static_cast<std::uint8_t>(*id);
        attribute.name = f[1].text;
        attribute.flags = static_cast<std::uint16_t>(*flags);
        attribute.current = knownValue(f[3]);
        attribute.worst = knownValue(f[4]);
        attribute.threshold = knownValue(f[5]);
        const std::optional<std::int64_t> unit = f[7].asSigned();
        // A unit outside 0 to 4 turns into 0, and 0 leaves the pretty value unset: a unit of 7
        // gives 0 and no value, while a unit of 3 stays and the value is read.
        attribute.prettyUnit = unit && *unit >= 0 && *unit <= 4 ? static_cast<int>(*unit) : 0;
        if (attribute.prettyUnit != 0) {
            attribute.pretty = f[6].asSigned();
        }
        attributes.push_back(std::move(attribute));
    }
    return attributes;
}

// ---------------------------------------------------------------------------

UDisksClient::UDisksClient(UDisksOptions options) : options_(std::move(options)) {}

UDisksClient::~UDisksClient() {
    // The thread uses the connection and the members, so it must end before the bus is closed and
    // they go. A set bus_ implies a set sd_, since connect fills bus_ last.
    finishExchange();
    if (bus_ != nullptr) {
        sd_->sd_bus_flush_close_unref(bus_);
    }
}

namespace {

// sd-bus reads a timeout of 0 as its own default, so zero and negative durations become 1
// microsecond. 1500 ms gives 1500000.
std::uint64_t microseconds(std::chrono::milliseconds duration) {
    return duration.count() <= 0 ? 1 : static_cast<std::uint64_t>(duration.count()) * 1000;
}

// The errno's name ("ECONNREFUSED"): the same whatever the process locale.
std::string errnoText(int error) {
    const char* name = ::strerrorname_np(error);
    return name != nullptr ? std::string(name) : "errno " + std::to_string(error);
}

// The failure of a call, from sd-bus' return value and error.
UDisksFailure failureOf(const SdBus& sd, int r, const sd_bus_error& error) {
    // r is a negative errno. A time-out may show as that errno or as a named error, so both are
    // looked at; what fits none of the groups below counts as a failed call.
    if (r == -ETIMEDOUT || sd.sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) ||
        sd.sd_bus_error_has_name(&error, SD_BUS_ERROR_TIMEOUT)) {
        return UDisksFailure::timedOut;
    }
    if (sd.sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        sd.sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
        return UDisksFailure::noService;
    }
    if (r == -ECONNRESET || r == -ENOTCONN || r == -ECONNREFUSED || r == -ENOENT) {
        return UDisksFailure::noBus;
    }
    return UDisksFailure::callFailed;
}

std::string detailOf(const SdBus& sd, int r, const sd_bus_error& error) {
    // The name goes first because requestSelfTest recognises a refusal by how this text begins.
    // Without a named error the errno is all there is.
    if (sd.sd_bus_error_is_set(&error)) {
        std::string text = error.name;
        if (error.message != nullptr) {
            text += ": ";
            text += error.message;
        }
        return text;
    }
    return errnoText(-r);
}

// A method call to udisks, with a text argument before the options where
// one is given; nothing (and r < 0) when it cannot be built. interactive lets
// polkit ask the user through the desktop's agent.
sd_bus_message* newRequest(const SdBus& sd, sd_bus* bus, const char* path, const char* interface,
                           const char* member, bool withOptions, int& r, const char* text = nullptr,
                           bool interactive = false) {
    sd_bus_message* request = nullptr;
    // Each later step runs only while r is not negative, so the first failure is the one reported,
    // and the single check at the end releases the half-built message.
    r = sd.sd_bus_message_new_method_call(bus, &request, kUDisksService, path, interface, member);
    // The daemon is not started for us: a fresh daemon has no health cached,
    // and starting it would cost a report seconds.
    if (r >= 0) {
        r = sd.sd_bus_message_set_auto_start(request, 0);
    }
    if (r >= 0 && interactive) {
        r = sd.sd_bus_message_set_allow_interactive_authorization(request, 1);
    }
    if (r >= 0 && text != nullptr) {
        r = sd.sd_bus_message_append(request, "s", text);
    }
    if (r >= 0 && withOptions) {
        // The 0 is the number of entries: an empty dictionary, which is still needed to match the
        // method's signature.
        r = sd.sd_bus_message_append(request, "a{sv}", 0);
    }
    if (r < 0) {
        sd.sd_bus_message_unref(request);
        return nullptr;
    }
    return request;
}

// Whether GetManagedObjects' answer keeps the property: what the decoder
// reads of the three interfaces it looks at.
bool keptProperty(std::string_view interface, std::string_view property) {
    // This choice has to match what decodeManagedObjects looks up: a property it reads but this
    // refuses would seem absent there. Drive.Ata is kept whole because ataPropertiesOf reads many
    // of its fields.
    if (interface == kUDisksAtaInterface) {
        return true;
    }
    if (interface == kUDisksBlockInterface) {
        return property == "Device" || property == "Drive";
    }
    return interface == kUDisksDriveInterface && property == "ConnectionBus";
}

int enter(const SdBus& sd, sd_bus_message* m, char type, const char* contents) {
    // sd-bus returns 0 when there is no container left to enter. Where one is required, that is a
    // malformed message; the loops over array entries call sd-bus directly, as 0 ends them.
    const int r = sd.sd_bus_message_enter_container(m, type, contents);
    return r == 0 ? -EBADMSG : r;
}

// Passes over a property's variant. Byte strings and lists of them (device
// paths, symlinks, mount points) are the bulk of an answer, and sd-bus walks
// a skipped array byte by byte: they are taken whole instead.
int skipVariant(const SdBus& sd, sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd.sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0 || type != 'v' || contents == nullptr) {
        return r < 0 ? r : -EBADMSG;
    }
    const std::string_view inner = contents;
    if (inner != "ay" && inner != "aay") {
        return sd.sd_bus_message_skip(m, "v");
    }
    // From here each container entered must be left again: the variant, and for "aay" the outer
    // array too, or the next read would start in the wrong place.
    r = enter(sd, m, 'v', contents);
    if (r >= 0 && inner == "aay") {
        r = enter(sd, m, 'a', "ay");
    }
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (r >= 0 && inner == "ay") {
        r = sd.sd_bus_message_read_array(m, 'y', &bytes, &size);
    } else {
        // read_array returns 0 once the outer array has no more byte strings; the bytes are not
        // looked at, just stepped over.
        while (r >= 0 && (r = sd.sd_bus_message_read_array(m, 'y', &bytes, &size)) > 0) {
        }
        if (r >= 0) {
            r = sd.sd_bus_message_exit_container(m);
        }
    }
    if (r >= 0) {
        r = sd.sd_bus_message_exit_container(m);
    }
    return r;
}

// An interface's a{sv}: the properties the decoder reads go into kept as
// entries, the others are passed over; with no kept, all are.
int readProperties(const SdBus& sd, sd_bus_message* m, std::string_view interface, BusValue* kept) {
    int r = enter(sd, m, 'a', "{sv}");
    while (r >= 0 && (r = sd.sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        r = sd.sd_bus_message_read_basic(m, 's', &name);
        if (r >= 0 && kept != nullptr && keptProperty(interface, name != nullptr ? name : "")) {
            BusValue value;
            r = readBusValue(sd, m, value);
            kept->items.push_back(
                BusValue::makeContainer('e', {BusValue::makeText('s', name), std::move(value)}));
        } else if (r >= 0) {
            r = skipVariant(sd, m);
        }
        if (r >= 0) {
            r = sd.sd_bus_message_exit_container(m);
        }
    }
    return r < 0 ? r : sd.sd_bus_message_exit_container(m);
}

// The Unix time of udisks' last reading in a Drive.Ata a{sv} as read; 0 when
// it has none.
std::uint64_t smartUpdatedIn(const BusValue& properties) {
    for (const BusValue& entry : properties.items) {
        const BusValue* key = entry.entryKey();
        const BusValue* value = entry.entryValue();
        if (key != nullptr && key->text == "SmartUpdated" && value != nullptr) {
            // A value that asUnsigned refuses counts as 0 as well, which the callers take as no
            // reading.
            return value->unwrapped().asUnsigned().value_or(0);
        }
    }
    return 0;
}

// Called with a drive's object path once its Drive.Ata says udisks has read it.
using DriveReadHook = std::function<void(const char* drivePath)>;

// GetManagedObjects' answer, a{oa{sa{sv}}}, read as values without the
// interfaces and properties nobody looks at: a machine's answer holds every
// partition, loop device and file system, and building all of it was most of
// a report's time. An answer of another shape is read whole (and refused by
// the decoder).
int readManagedObjects(const SdBus& sd, sd_bus_message* m, std::vector<BusValue>& body,
                       const DriveReadHook& onReadDrive) {
    const char* signature = sd.sd_bus_message_get_signature(m, 1);
    if (signature == nullptr || std::string_view(signature) != "a{oa{sa{sv}}}") {
        return readBusValues(sd, m, body);
    }
    BusValue objects;
    objects.type = 'a';
    int r = enter(sd, m, 'a', "{oa{sa{sv}}}");
    while (r >= 0 && (r = sd.sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        r = sd.sd_bus_message_read_basic(m, 'o', &path);
        BusValue interfaces;
        interfaces.type = 'a';
        if (r >= 0) {
            r = enter(sd, m, 'a', "{sa{sv}}");
        }
        while (r >= 0 && (r = sd.sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
            const char* name = nullptr;
            r = sd.sd_bus_message_read_basic(m, 's', &name);
            const std::string_view interface = name != nullptr ? name : "";
            const bool looked = interface == kUDisksBlockInterface ||
                                interface == kUDisksDriveInterface ||
                                interface == kUDisksAtaInterface;
            BusValue properties;
            properties.type = 'a';
            if (r >= 0) {
                // Interfaces that are not decoded still have to be walked, with a null
                // destination, so that the read position reaches the next entry.
                r = readProperties(sd, m, interface, looked ? &properties : nullptr);
            }
            if (r >= 0 && looked) {
                // The hook runs after the whole dictionary was read, as SmartUpdated may stand
                // anywhere in it. It can send on the same bus while this message is being read,
                // because the reply has arrived complete and reading it touches no socket.
                if (onReadDrive && interface == kUDisksAtaInterface && path != nullptr &&
                    smartUpdatedIn(properties) > 0) {
                    onReadDrive(path);
                }
                interfaces.items.push_back(BusValue::makeContainer(
                    'e', {BusValue::makeText('s', std::string(interface)), std::move(properties)}));
            }
            if (r >= 0) {
                r = sd.sd_bus_message_exit_container(m);
            }
        }
        if (r >= 0) {
            r = sd.sd_bus_message_exit_container(m);  // the interfaces
        }
        if (r >= 0) {
            r = sd.sd_bus_message_exit_container(m);  // the entry
        }
        if (r >= 0) {
            objects.items.push_back(BusValue::makeContainer(
                'e',
                {BusValue::makeText('o', path != nullptr ? path : ""), std::move(interfaces)}));
        }
    }
    if (r >= 0) {
        r = sd.sd_bus_message_exit_container(m);
    }
    if (r < 0) {
        return r;
    }
    // The objects are handed over only on success, so a message that breaks off midway does not
    // pass on part of them.
    body.push_back(std::move(objects));
    return 0;
}

// The result of a reply (a method return or an error), its body read by read.
template <typename T, typename Decode, typename Read = decltype(&readBusValues)>
UDisksResult<T> resultOf(const SdBus& sd, sd_bus_message* reply, Decode decode,
                         Read read = &readBusValues) {
    UDisksResult<T> result;
    // Answers to asynchronous calls arrive here as messages even when they are errors, so the
    // error is taken from the message; sd_bus_call reports such errors through its return value
    // instead.
    if (sd.sd_bus_message_is_method_error(reply, nullptr) > 0) {
        const sd_bus_error* error = sd.sd_bus_message_get_error(reply);
        const int r = error != nullptr ? -sd.sd_bus_error_get_errno(error) : -EIO;
        sd_bus_error none{};
        result.failure = failureOf(sd, r, error != nullptr ? *error : none);
        result.detail = detailOf(sd, r, error != nullptr ? *error : none);
        return result;
    }
    std::vector<BusValue> body;
    const int r = read(sd, reply, body);
    if (r < 0) {
        result.failure = UDisksFailure::malformedAnswer;
        result.detail = errnoText(-r);
        return result;
    }
    std::string problem;
    result.value = decode(body, &problem);
    if (!result.value) {
        result.failure = UDisksFailure::malformedAnswer;
        result.detail = problem;
    }
    return result;
}

// Sends a request built by newRequest (r its result) and waits for the
// answer up to the timeout.
template <typename T, typename Decode, typename Read = decltype(&readBusValues)>
UDisksResult<T> send(const SdBus& sd, sd_bus* bus, sd_bus_message* request, int r,
                     std::chrono::milliseconds timeout, Decode decode, Read read = &readBusValues) {
    UDisksResult<T> result;
    // The request is taken over from the caller: it is released here whether or not the call
    // succeeds. A null request means building it failed, and r tells why.
    if (request == nullptr) {
        result.failure = UDisksFailure::callFailed;
        result.detail = errnoText(-r);
        return result;
    }
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    r = sd.sd_bus_call(bus, request, microseconds(timeout), &error, &reply);
    sd.sd_bus_message_unref(request);
    if (r < 0) {
        result.failure = failureOf(sd, r, error);
        result.detail = detailOf(sd, r, error);
        sd.sd_bus_error_free(&error);
        return result;
    }
    result = resultOf<T>(sd, reply, decode, read);
    sd.sd_bus_message_unref(reply);
    return result;
}

// One method call with the timeout.
template <typename T, typename Decode, typename Read = decltype(&readBusValues)>
UDisksResult<T> call(const SdBus& sd, sd_bus* bus, const char* path, const char* interface,
                     const char* member, std::chrono::milliseconds timeout, bool withOptions,
                     Decode decode, Read read = &readBusValues) {
    int r = 0;
    sd_bus_message* request = newRequest(sd, bus, path, interface, member, withOptions, r);
    return send<T>(sd, bus, request, r, timeout, decode, read);
}

}  // namespace

sd_bus* UDisksClient::connect(std::string& detail, UDisksFailure& failure) {
    // There is one attempt per client: later calls get the first outcome back, a null bus and its
    // reason included, so an unreachable bus costs its delay just once.
    if (connectTried_) {
        detail = connectDetail_;
        failure = connectFailure_;
        return bus_;
    }
    connectTried_ = true;
    // Opened here, by the first refresh with a disk that udisks may know.
    sd_ = openSdBus(&connectDetail_);
    if (sd_ == nullptr) {
        connectFailure_ = UDisksFailure::noBus;
        detail = connectDetail_;
        failure = connectFailure_;
        return nullptr;
    }
    const SdBus& sd = *sd_;
    sd_bus* bus = nullptr;
    int r = sd.sd_bus_new(&bus);
    if (r >= 0) {
        // The address is the one in the options, else a non-empty environment variable, else the
        // standard system bus socket.
        r = options_.address.empty() ? [&] {
            const char* fromEnvironment = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
            return sd.sd_bus_set_address(bus, fromEnvironment != nullptr && *fromEnvironment != 0
                                               ? fromEnvironment
                                               : "unix:path=/run/dbus/system_bus_socket");
        }()
                                     : sd.sd_bus_set_address(bus, options_.address.c_str());
    }
    if (r >= 0) {
        // As a bus client, sd-bus sends the Hello that a message bus expects before other calls.
        // Address, client role and descriptor setting have to be in place before sd_bus_start.
        r = sd.sd_bus_set_bus_client(bus, 1);
    }
    if (r >= 0) {
        // No descriptors travel here: one round trip less while connecting.
        r = sd.sd_bus_negotiate_fds(bus, 0);
    }
    if (r >= 0) {
        // The Hello call on connecting is bounded too.
        r = sd.sd_bus_set_method_call_timeout(bus, microseconds(options_.callTimeout));
    }
    if (r >= 0) {
        r = sd.sd_bus_start(bus);
    }
    if (r < 0) {
        // Unref takes null too, for the case that sd_bus_new itself failed. bus_ stays null, which
        // is how later calls see the failure.
        sd.sd_bus_unref(bus);
        connectFailure_ = UDisksFailure::noBus;
        connectDetail_ = errnoText(-r);
        detail = connectDetail_;
        failure = connectFailure_;
        return nullptr;
    }
    bus_ = bus;
    return bus_;
}

void UDisksClient::startObjects() {
    if (started_) {
        return;
    }
    // Set before the thread exists, so a second call starts nothing, whether the exchange runs on
    // the thread or in the fallback.
    started_ = true;
    try {
        // The thread writes the members without a lock. That holds as long as the other methods
        // join it first, as objects, smartAttributes and selfTest do.
        exchange_ = std::thread([this] { exchange(); });
    } catch (...) {
        // No thread to be had: the same exchange, here and now.
        exchange();
    }
}

void UDisksClient::finishExchange() {
    // Not joinable means never started, already joined, or run in place, so repeated calls do
    // nothing. The join also makes the thread's writes visible to the caller.
    if (exchange_.joinable()) {
        exchange_.join();
    }
}

int readManagedObjectsAnswer(const SdBus& sd, sd_bus_message* answer, std::vector<BusValue>& body) {
    return readManagedObjects(sd, answer, body, {});
}

namespace {

// SmartGetAttributes calls sent while the managed objects are still being
// read, each answer kept until it is decoded.
class EarlyAttributeCalls {
  public:
    explicit EarlyAttributeCalls(const SdBus& sd) : sd_(sd) {}
    EarlyAttributeCalls(const EarlyAttributeCalls&) = delete;
    EarlyAttributeCalls& operator=(const EarlyAttributeCalls&) = delete;
    ~EarlyAttributeCalls() {
        for (const auto& call : calls_) {
            // Releasing a slot cancels a call still waiting, so no late reply is written into a
            // Call about to be freed. The reply is null for an unanswered call, which unref
            // accepts.
            sd_.sd_bus_slot_unref(call->slot);
            sd_.sd_bus_message_unref(call->reply);
        }
    }

    void send(sd_bus* bus, const char* drivePath, std::chrono::milliseconds timeout) {
        if (sd_.sd_bus_object_path_is_valid(drivePath) == 0) {
            return;  // asked again, and refused, later
        }
        int r = 0;
        sd_bus_message* request =
            newRequest(sd_, bus, drivePath, kUDisksAtaInterface, "SmartGetAttributes", true, r);
        if (request == nullptr) {
            return;
        }
        // sd-bus keeps this address until the reply comes, so the Call lives on the heap, where
        // growth of the vector does not move it.
        auto call = std::make_unique<Call>();
        call->path = drivePath;
        call->sd = &sd_;
        const auto onReply = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
            auto* answered = static_cast<Call*>(userdata);
            // The message is lent for the length of the callback; the extra reference keeps it for
            // collect to decode. Returning 1 marks it as handled.
            answered->reply = answered->sd->sd_bus_message_ref(reply);
            return 1;
        };
        r = sd_.sd_bus_call_async(bus, &call->slot, request, onReply, call.get(),
                                  microseconds(timeout));
        sd_.sd_bus_message_unref(request);
        // A call that could not be sent is not recorded, so no result is stored for its path and
        // fetchAttributes asks anew.
        if (r >= 0) {
            calls_.push_back(std::move(call));
        }
    }

    // Waits for every answer (sd-bus answers a call that overstays its
    // timeout with an error of its own; the margin only guards against a
    // clock that never fires) and hands each one over decoded.
    template <typename Take>
    void collect(sd_bus* bus, std::chrono::milliseconds timeout, Take take) {
        // The limit counts from here, after the calls were sent: a timeout of 2000 ms gives 2100
        // ms, enough for sd-bus to report its own time-out first.
        const auto giveUp =
            std::chrono::steady_clock::now() + timeout + std::chrono::milliseconds(100);
        const auto answered = [&] {
            return std::all_of(calls_.begin(), calls_.end(),
                               [](const auto& call) { return call->reply != nullptr; });
        };
        while (!answered()) {
            // This is where onReply gets run. A positive result means something was handled and
            // more may be queued, so the loop goes round without sleeping; 0 means nothing is
            // pending and waiting is due. With no calls the loop is not entered.
            const int r = sd_.sd_bus_process(bus, nullptr);
            if (r < 0) {
                break;
            }
            if (r > 0) {
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= giveUp) {
                break;
            }
            sd_.sd_bus_wait(
                bus,
                static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(giveUp - now).count()));
        }
        for (const auto& call : calls_) {
            UDisksResult<std::vector<UDisksAttribute>> result;
            if (call->reply != nullptr) {
                result = resultOf<std::vector<UDisksAttribute>>(
                    sd_, call->reply, [](std::span<const BusValue> body, std::string* problem) {
                        return decodeSmartAttributes(body, problem);
                    });
            } else {
                // Reached when processing the bus failed or the limit passed; both count as a
                // time-out, at which the loop over the drives in exchange stops.
                result.failure = UDisksFailure::timedOut;
                result.detail = "no answer to SmartGetAttributes";
            }
            take(call->path, std::move(result));
        }
    }

  private:
    struct Call {
        std::string path;
        const SdBus* sd = nullptr;
        sd_bus_slot* slot = nullptr;
        sd_bus_message* reply = nullptr;
    };
    const SdBus& sd_;
    std::vector<std::unique_ptr<Call>> calls_;
};

}  // namespace

void UDisksClient::exchange() noexcept {
    // An exception leaving the thread would end the process, so all of them are caught here.
    try {
        UDisksResult<UDisksObjects> result;
        sd_bus* bus = connect(result.detail, result.failure);
        if (bus != nullptr) {
            EarlyAttributeCalls early(*sd_);
            // A drive's attributes are asked for as soon as its Drive.Ata has
            // been read, so that the daemon answers while the rest is read.
            const DriveReadHook onReadDrive = [&](const char* drivePath) {
                early.send(bus, drivePath, options_.callTimeout);
            };
            result = call<UDisksObjects>(
                *sd_, bus, kUDisksRootPath, "org.freedesktop.DBus.ObjectManager",
                "GetManagedObjects", options_.callTimeout, false,
                [](std::span<const BusValue> body, std::string* problem) {
                    return decodeManagedObjects(body, problem);
                },
                [&](const SdBus& sd, sd_bus_message* m, std::vector<BusValue>& body) {
                    // The hook travels with the reader, so early calls go out while resultOf is
                    // still reading the answer.
                    return readManagedObjects(sd, m, body, onReadDrive);
                });
            // Collected whether or not the objects could be decoded. Failed answers are stored as
            // well, and a stored answer keeps fetchAttributes from asking again.
            early.collect(bus, options_.callTimeout, [&](const std::string& path, auto answer) {
                attributes_.insert_or_assign(path, std::move(answer));
            });
        }
        objects_ = std::move(result);
        if (!objects_->ok()) {
            return;
        }
        // Any drive the early calls missed: the probe asks for each one whose
        // health udisks has read, and here it waits for none.
        for (const auto& [path, drive] : objects_->value->drives) {
            // Drives whose SmartUpdated is absent or 0 are left alone; smartAttributes asks for
            // those on demand. For the others fetchAttributes returns at once if the early answer
            // is there.
            if (drive.ata && drive.ata->smartUpdated.value_or(0) > 0) {
                if (fetchAttributes(path).failure == UDisksFailure::timedOut) {
                    break;  // a daemon that stalls is not asked again and again
                }
            }
        }
    } catch (...) {
        // Out of memory: what was not read is asked again, or fails, later.
        if (!objects_) {
            objects_.emplace();
            objects_->failure = UDisksFailure::callFailed;
            objects_->detail = "out of memory";
        }
    }
}

const UDisksResult<UDisksObjects>& UDisksClient::objects() {
    startObjects();
    finishExchange();
    return *objects_;
}

const UDisksResult<std::vector<UDisksAttribute>>& UDisksClient::smartAttributes(
    const std::string& driveObjectPath) {
    startObjects();
    finishExchange();
    return fetchAttributes(driveObjectPath);
}

const UDisksResult<std::vector<UDisksAttribute>>& UDisksClient::fetchAttributes(
    const std::string& driveObjectPath) {
    // exchange calls this on its own thread, so it must not join that thread; smartAttributes does
    // the waiting instead. A stored answer, failure or not, is final for this client.
    if (const auto it = attributes_.find(driveObjectPath); it != attributes_.end()) {
        return it->second;
    }
    UDisksResult<std::vector<UDisksAttribute>> result;
    sd_bus* bus = connect(result.detail, result.failure);
    if (bus != nullptr && sd_->sd_bus_object_path_is_valid(driveObjectPath.c_str())) {
        result = call<std::vector<UDisksAttribute>>(
            *sd_, bus, driveObjectPath.c_str(), kUDisksAtaInterface, "SmartGetAttributes",
            options_.callTimeout, true, [](std::span<const BusValue> body, std::string* problem) {
                return decodeSmartAttributes(body, problem);
            });
    } else if (bus != nullptr) {
        result.failure = UDisksFailure::malformedAnswer;
        result.detail = "not an object path";
    }
    // A failure to connect is stored like an answer. The reference returned points into the cache,
    // not at the local result.
    return attributes_.emplace(driveObjectPath, std::move(result)).first->second;
}

UDisksResult<bool> UDisksClient::selfTest(const std::string& driveObjectPath,
                                          const std::optional<std::string>& type,
                                          std::chrono::milliseconds timeout) {
    // Waits for a running exchange, since both would use the one connection, but starts none: a
    // self-test needs the bus, not the objects.
    finishExchange();
    UDisksResult<bool> result;
    sd_bus* bus = connect(result.detail, result.failure);
    if (bus == nullptr) {
        return result;
    }
    const SdBus& sd = *sd_;
    if (!sd.sd_bus_object_path_is_valid(driveObjectPath.c_str())) {
        result.failure = UDisksFailure::malformedAnswer;
        result.detail = "not an object path";
        return result;
    }
    // Without an agent the daemon answers NotAuthorizedCanObtain at once.
    int r = 0;
    // With a type the call is a start carrying that text; without one it is an abort with options
    // alone. Interactive authorisation is on, so the time limit has to leave room for someone
    // answering a prompt.
    sd_bus_message* request = newRequest(sd, bus, driveObjectPath.c_str(), kUDisksAtaInterface,
                                         type ? "SmartSelftestStart" : "SmartSelftestAbort", true,
                                         r, type ? type->c_str() : nullptr, true);
    // Any normal reply is success, so the body is not looked at by the decoder.
    return send<bool>(sd, bus, request, r, timeout,
                      [](std::span<const BusValue>, std::string*) { return std::optional(true); });
}

UDisksSelfTestResult requestSelfTest(const std::string& diskName,
                                     const std::optional<std::string>& type,
                                     const UDisksOptions& options,
                                     std::chrono::milliseconds authTimeout) {
    UDisksClient client(options);
    const UDisksResult<UDisksObjects>& objects = client.objects();
    if (!objects.ok()) {
        return {UDisksSelfTestOutcome::failed, "udisks: " + objects.detail};
    }
    // Two steps, from kernel name to drive path to drive: "sda" gives an object path, which is
    // then looked up in drives. A miss in either gives the end of drives, so one check covers
    // both.
    const auto drive = objects.value->driveOfDevice.find(diskName);
    const auto found = drive == objects.value->driveOfDevice.end()
                           ? objects.value->drives.end()
                           : objects.value->drives.find(drive->second);
    if (found == objects.value->drives.end() || !found->second.ata) {
        return {UDisksSelfTestOutcome::noDrive, "udisks has no ATA drive for " + diskName};
    }
    const UDisksResult<bool> result = client.selfTest(found->first, type, authTimeout);
    if (result.ok()) {
        return {UDisksSelfTestOutcome::done, {}};
    }
    // udisks names polkit's answer in its error: ...CanObtain when
    // authorisation could be had but nobody could be asked.
    const std::string& detail = result.detail;
    // The longer name is tested first, since it begins with the shorter one and would match that
    // test as well. find() == 0 asks for a prefix, which detailOf provides by putting the error
    // name first.
    if (detail.find("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain") == 0) {
        return {UDisksSelfTestOutcome::noAgent, detail};
    }
    if (detail.find("org.freedesktop.UDisks2.Error.NotAuthorized") == 0) {
        return {UDisksSelfTestOutcome::notAuthorized, detail};
    }
    return {UDisksSelfTestOutcome::failed, detail};
}

}  // namespace korvane::linux_platform
