/*
 * Turns a JSON description of a machine into a RecordedMachine, or into a MachineLoadError that
 * names the broken rule. Both entry points meet in readParsed, which parses the text and hands the
 * document to MachineReader; its static functions take the document apart section by section and
 * fill one machine. The checks carry a JSON Pointer along as they descend and throw a Refusal at
 * the first broken rule, so a machine comes out whole or not at all. ATA pages written as hex are
 * decoded here into records, while NVMe pages stay bytes.
 */
#include "probe/recorded/recorded_machine.h"
#include "model/text_rules.h"

#include <exception>
#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "probe/ata_pages.h"
#include "probe/log_pages.h"
#include "settings/bounded_file.h"

namespace korvane {

namespace {

using Json = nlohmann::json;

// Deeper property dictionaries than this are refused rather than followed.
constexpr int kMaxDictionaryDepth = 32;

// A broken rule, thrown inside the reader only and turned into a
// MachineLoadError at its edge.
struct Refusal {
    // JSON Pointer to the offending value, such as /entries/3/parent; empty for the document
    // itself, and then the message leaves the place out.
    std::string pointer;
    std::string problem;
};

// Escapes a key for a JSON Pointer, where / separates and ~ starts an escape: the key a/b~c
// becomes a~1b~0c. Each character is looked at once, so the ~ of an escape just written is not
// escaped again.
std::string pointerToken(std::string_view token) {
    std::string escaped;
    for (const char c : token) {
        if (c == '~') {
            escaped += "~0";
        } else if (c == '/') {
            escaped += "~1";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Keys come from the document and may hold a slash; joined on unescaped, it would read as one
// level more.
std::string child(const std::string& pointer, std::string_view key) {
    return pointer + "/" + pointerToken(key);
}

// Positions count from 0, so the second entry is /entries/1.
std::string child(const std::string& pointer, std::size_t index) {
    return pointer + "/" + std::to_string(index);
}

std::string inQuotes(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

// Names the kind in the words of the refusals. The parser stores integers without a minus sign as
// unsigned and negative ones as signed; to the writer of the document both are an integer.
std::string kindOf(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a Boolean";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a number with a fraction";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "an array";
        default:
            return "binary data";
    }
}

// Never returns, which lets requireUnsigned end in a call to it without a return value.
[[noreturn]] void wrongKind(const std::string& pointer, std::string_view expected,
                            const Json& value) {
    throw Refusal{pointer, "expected " + std::string(expected) + ", found " + kindOf(value)};
}

// Returns a reference into the document, not a copy, so it is good only as long as the document
// lives. An empty text passes; callers that need more, such as those for ids and class names, test
// for it themselves.
const std::string& requireText(const Json& value, const std::string& pointer) {
    if (!value.is_string()) {
        wrongKind(pointer, "a text", value);
    }
    return value.get_ref<const std::string&>();
}

bool requireBoolean(const Json& value, const std::string& pointer) {
    if (!value.is_boolean()) {
        wrongKind(pointer, "a Boolean", value);
    }
    return value.get<bool>();
}

// A value without a minus sign is held as unsigned and needs a range check of its own:
// 9223372036854775807 passes and 9223372036854775808 is refused, where a bare conversion would
// turn it negative.
std::int64_t requireSigned(const Json& value, const std::string& pointer) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw Refusal{pointer, "integer out of the signed 64-bit range"};
        }
        return static_cast<std::int64_t>(number);
    }
    // What is left here is a negative integer or another kind altogether; 1.0 counts as a number
    // with a fraction and is refused.
    if (!value.is_number_integer()) {
        wrongKind(pointer, "an integer", value);
    }
    return value.get<std::int64_t>();
}

std::uint64_t requireUnsigned(const Json& value, const std::string& pointer) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    // The library counts unsigned values as integers too, but those have returned above, so an
    // integer that gets here is negative.
    if (value.is_number_integer()) {
        throw Refusal{pointer, "a negative integer where none is allowed"};
    }
    wrongKind(pointer, "an integer", value);
}

// A 32-bit status code; platform codes are signed in places, so -536870201
// and 3758097095 (0xE00002C7) are both accepted.
PlatformStatus requireStatus(const Json& value, const std::string& pointer) {
    // Read as signed 64 bits first, since the accepted span, -2147483648 to 4294967295, fits
    // neither 32-bit type.
    const std::int64_t number = requireSigned(value, pointer);
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        throw Refusal{pointer, "status code out of the 32-bit range"};
    }
    // The mask gives both spellings of a code the same bits: -536870201 becomes 3758097095.
    return static_cast<PlatformStatus>(static_cast<std::uint64_t>(number) & 0xFFFFFFFFU);
}

// Both ends are allowed. Callers narrow the result with a cast right away, so the bounds they pass
// have to fit the type they cast to.
std::int64_t requireRange(const Json& value, const std::string& pointer, std::int64_t lowest,
                          std::int64_t highest) {
    const std::int64_t number = requireSigned(value, pointer);
    if (number < lowest || number > highest) {
        throw Refusal{pointer, "integer outside " + std::to_string(lowest) + " to " +
                                   std::to_string(highest)};
    }
    return number;
}

// Like requireText, this gives a reference into the document, which callers walk through without
// copying.
const Json::object_t& requireObject(const Json& value, const std::string& pointer) {
    if (!value.is_object()) {
        wrongKind(pointer, "an object", value);
    }
    return value.get_ref<const Json::object_t&>();
}

const Json::array_t& requireArray(const Json& value, const std::string& pointer) {
    if (!value.is_array()) {
        wrongKind(pointer, "an array", value);
    }
    return value.get_ref<const Json::array_t&>();
}

// Refuses fields the format does not know, so that a misspelt one is not
// silently read as missing. "description" is free text everywhere.
void onlyFields(const Json::object_t& object, const std::string& pointer,
                std::initializer_list<std::string_view> known) {
    // The library keeps members sorted by key, so of several unknown fields the first in that
    // order is reported, whatever their order in the text.
    for (const auto& [key, value] : object) {
        if (key == "description") {
            continue;
        }
        bool isKnown = false;
        for (const std::string_view name : known) {
            isKnown = isKnown || key == name;
        }
        if (!isKnown) {
            throw Refusal{child(pointer, key), "unknown field " + inQuotes(key)};
        }
    }
}

// Gives nullptr for a field that is not there. A field written as null is there, and the require
// functions refuse it, so null does not stand for absent unless the caller tests for it, as
// readEntries does for the parent.
const Json* field(const Json::object_t& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &found->second;
}

// Hex bytes, two digits each, white space allowed between bytes.
std::vector<std::uint8_t> parseHex(const std::string& text, const std::string& pointer) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    // White space is skipped only where a byte would start: "0A ff" gives two bytes, while "0 A"
    // is refused at character 1.
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        const int high = hexDigitValue(c);
        // The -1 stands for a text that ends after the first digit and takes the same path as a
        // bad digit.
        const int low = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        if (high < 0 || low < 0) {
            // Finds the first offender, counted from 0 with white space included. In 0G that is
            // the G at 1. ABC fails after its lone C: position 3 is past the end, so the message
            // speaks of a missing digit instead of quoting one.
            const std::size_t bad = high < 0 ? i : i + 1;
            const std::string what = bad < text.size()
                                         ? "bad hex digit " + inQuotes(text.substr(bad, 1))
                                         : std::string("a hex byte needs two digits");
            throw Refusal{pointer, what + " at character " + std::to_string(bad) + " of the text"};
        }
        bytes.push_back(static_cast<std::uint8_t>((high << 4) | low));
        i += 2;
    }
    return bytes;
}

// Reads hex into a page of a set size. Fewer bytes are filled up with zeros at the end, so a
// recording can leave off a page's empty tail: 01 02 for a size of 4 gives 01 02 00 00. More bytes
// are refused rather than cut.
template <std::size_t Size>
std::array<std::uint8_t, Size> parseFixedHex(const Json& value, const std::string& pointer) {
    const std::vector<std::uint8_t> bytes = parseHex(requireText(value, pointer), pointer);
    if (bytes.size() > Size) {
        throw Refusal{pointer, std::to_string(bytes.size()) + " bytes, at most " +
                                   std::to_string(Size) + " allowed"};
    }
    // The braces zero the bytes that the copy does not reach; without them the tail would be
    // indeterminate.
    std::array<std::uint8_t, Size> buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return buffer;
}

// Converts one property value and calls itself for the items of an object. Null, arrays and
// numbers with a fraction have no counterpart and are refused. depth is the number of dictionaries
// around the value; readEntries starts at 0, since an entry's own property list does not count.
PropertyValue toProperty(const Json& value, const std::string& pointer, int depth) {
    switch (value.type()) {
        case Json::value_t::string:
            return PropertyValue::text(value.get<std::string>());
        case Json::value_t::boolean:
            return PropertyValue::boolean(value.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return PropertyValue::number(requireSigned(value, pointer));
        case Json::value_t::object: {
            const Json::object_t& object = value.get_ref<const Json::object_t&>();
            // An object with a $data key is bytes, not a dictionary, so a recording cannot hold a
            // dictionary with a key of that name. The test comes before the depth limit because
            // data leads no deeper.
            if (const Json* data = field(object, "$data")) {
                if (object.size() != 1) {
                    throw Refusal{pointer, "a {\"$data\": ...} value has no other fields"};
                }
                const std::string dataPointer = child(pointer, "$data");
                return PropertyValue::data(parseHex(requireText(*data, dataPointer), dataPointer));
            }
            // Depths 0 to 31 pass, which allows 32 dictionaries inside each other; the 33rd is
            // refused. This bounds the recursion, and with it the use of the stack.
            if (depth >= kMaxDictionaryDepth) {
                throw Refusal{pointer, "dictionaries nested more than " +
                                           std::to_string(kMaxDictionaryDepth) + " deep"};
            }
            PropertyDictionary dictionary;
            for (const auto& [key, item] : object) {
                dictionary.emplace(key, toProperty(item, child(pointer, key), depth + 1));
            }
            return PropertyValue::dictionary(std::move(dictionary));
        }
        default:
            throw Refusal{pointer,
                          "expected a text, Boolean, integer, object or {\"$data\": hex}, "
                          "found " +
                              kindOf(value)};
    }
}

}  // namespace

// Builds a RecordedMachine from a parsed document, or refuses it.
class MachineReader {
  public:
    // Only format and entries have to be there. Another section left out leaves the machine's
    // member as constructed, apart from the superclasses, which get their built-in table. Unknown
    // top-level fields are refused before the format is compared, so a document of another format
    // may be refused for its fields first.
    static RecordedMachine read(const Json& document, std::string_view sourceName) {
        RecordedMachine machine;
        machine.sourceName_ = std::string(sourceName);
        const Json::object_t& top = requireObject(document, "");
        onlyFields(top, "",
                   {"format", "superclasses", "entries", "enumeration", "diskArbitration",
                    "volumes", "stacks", "arrays", "logsReadAt"});

        const Json* format = field(top, "format");
        if (format == nullptr) {
            throw Refusal{"", "no \"format\" field (expected " + inQuotes(kMachineFormat) + ")"};
        }
        if (requireText(*format, "/format") != kMachineFormat) {
            // The get cannot fail: requireText has just passed the same value.
            throw Refusal{"/format", "unknown format " + inQuotes(format->get<std::string>()) +
                                         " (expected " + inQuotes(kMachineFormat) + ")"};
        }
        // Called even when the field is absent, as the built-in classes are put in there.
        readSuperclasses(machine, field(top, "superclasses"));

        const Json* entries = field(top, "entries");
        if (entries == nullptr) {
            throw Refusal{"", "no \"entries\" field"};
        }
        readEntries(machine, requireArray(*entries, "/entries"));

        if (const Json* enumeration = field(top, "enumeration")) {
            machine.enumeration_ = requireBoolean(*enumeration, "/enumeration");
        }
        if (const Json* arbitration = field(top, "diskArbitration")) {
            machine.diskArbitration_ = requireBoolean(*arbitration, "/diskArbitration");
        }
        if (const Json* volumes = field(top, "volumes")) {
            readVolumes(machine, requireArray(*volumes, "/volumes"));
        }
        if (const Json* stacks = field(top, "stacks")) {
            for (const auto& [name, stack] : requireObject(*stacks, "/stacks")) {
                machine.stacks_.emplace(name, readStack(stack, child("/stacks", name)));
            }
        }
        if (const Json* arrays = field(top, "arrays")) {
            const Json::array_t& list = requireArray(*arrays, "/arrays");
            for (std::size_t i = 0; i < list.size(); ++i) {
                machine.arrays_.push_back(readArray(list[i], child("/arrays", i)));
            }
        }
        if (const Json* readAt = field(top, "logsReadAt")) {
            machine.logsReadAt_ = requireSigned(*readAt, "/logsReadAt");
        }
        return machine;
    }

  private:
    // Sets up the table from class to parent class: the built-in pairs first, then those of the
    // document, which may add classes or move a built-in one. The search for loops has to wait
    // until both are merged.
    static void readSuperclasses(RecordedMachine& machine, const Json* superclasses) {
        machine.superclasses_ = {
            {"IOMedia", "IOStorage"},
            {"AppleAPFSContainer", "IOStorage"},
            {"IOStorage", "IOService"},
            {"IOBlockStorageDevice", "IOService"},
            {"IONVMeBlockStorageDevice", "IOBlockStorageDevice"},
        };
        if (superclasses == nullptr) {
            return;
        }
        const Json::object_t& object = requireObject(*superclasses, "/superclasses");
        for (const auto& [name, parent] : object) {
            const std::string pointer = child("/superclasses", name);
            const std::string& parentName = requireText(parent, pointer);
            if (name.empty() || parentName.empty()) {
                throw Refusal{pointer, "class names are not empty"};
            }
            // An assignment rather than an emplace, so that the document's parent replaces a
            // built-in one.
            machine.superclasses_[name] = parentName;
        }
        // A loop would make every conformance test endless.
        for (const auto& [name, parent] : object) {
            // Starting from the document's names is enough: the built-in pairs have no loop, so a
            // loop has to pass through a name the document set. The walk follows the merged table
            // and so finds loops over built-in classes too: with IOService placed under IOMedia,
            // the way goes from IOMedia to IOStorage, IOService and back.
            std::string_view current = name;
            for (std::size_t steps = 0;; ++steps) {
                const auto found = machine.superclasses_.find(current);
                if (found == machine.superclasses_.end()) {
                    break;
                }
                // A chain without a loop meets each class at most once and so cannot have more
                // steps than the table has pairs. With six pairs, the walk is given up when steps
                // reaches 7.
                if (steps > machine.superclasses_.size()) {
                    throw Refusal{child("/superclasses", name),
                                  "the class hierarchy loops through " + inQuotes(name)};
                }
                // Only a view of text in the table, which stays valid because the table is no
                // longer changed in this loop.
                current = found->second;
            }
        }
    }

    // Goes over the entries twice. The first pass checks the ids and maps them to positions, so
    // that the second can tell a parent listed too late from one that does not exist, and can rely
    // on each entry being an object with a text id.
    static void readEntries(RecordedMachine& machine, const Json::array_t& entries) {
        TextMap<std::size_t> ids;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string pointer = child("/entries", i);
            const Json::object_t& entry = requireObject(entries[i], pointer);
            const Json* id = field(entry, "id");
            if (id == nullptr) {
                throw Refusal{pointer, "entry without \"id\""};
            }
            const std::string& text = requireText(*id, pointer + "/id");
            if (text.empty()) {
                throw Refusal{pointer + "/id", "empty id"};
            }
            // emplace leaves an id that is already there alone, so on a duplicate where points to
            // the earlier entry, whose position goes into the message.
            const auto [where, added] = ids.emplace(text, i);
            if (!added) {
                throw Refusal{pointer + "/id", "duplicate id " + inQuotes(text) + " (first at " +
                                                   child("/entries", where->second) + ")"};
            }
        }

        machine.entries_.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string pointer = child("/entries", i);
            // Neither this nor the id below is checked again, because the first pass has done so.
            const Json::object_t& object = entries[i].get_ref<const Json::object_t&>();
            onlyFields(object, pointer, {"id", "class", "parent", "properties", "nvme", "ata"});
            RecordedEntry entry;
            entry.id = field(object, "id")->get<std::string>();

            const Json* className = field(object, "class");
            if (className == nullptr) {
                throw Refusal{pointer, "entry without \"class\""};
            }
            entry.className = requireText(*className, pointer + "/class");
            if (entry.className.empty()) {
                throw Refusal{pointer + "/class", "empty class name"};
            }

            const Json* parent = field(object, "parent");
            // An explicit null is taken as no parent, just like an absent field.
            if (parent != nullptr && !parent->is_null()) {
                const std::string& parentID = requireText(*parent, pointer + "/parent");
                const auto found = ids.find(parentID);
                if (found == ids.end()) {
                    throw Refusal{pointer + "/parent", "unknown parent id " + inQuotes(parentID)};
                }
                // The parent needs a lower position, which also rules out an entry that names
                // itself: entry 4 may name 0 to 3. So no cycle can form, and the parent is already
                // in entries_ when its list of children is written to below.
                if (found->second >= i) {
                    throw Refusal{pointer + "/parent", "parent " + inQuotes(parentID) +
                                                           " is not listed before its child"};
                }
                entry.parent = found->second;
                // i is the position this entry will have, since each round of the loop appends
                // exactly one entry or throws. Children therefore stand in the order of the
                // document.
                machine.entries_[found->second].children.push_back(i);
            }

            if (const Json* properties = field(object, "properties")) {
                const std::string propertiesPointer = pointer + "/properties";
                for (const auto& [name, value] : requireObject(*properties, propertiesPointer)) {
                    entry.properties.emplace(name,
                                             toProperty(value, child(propertiesPointer, name), 0));
                }
            }
            if (const Json* nvme = field(object, "nvme")) {
                entry.nvme = readNVMe(*nvme, pointer + "/nvme");
            }
            if (const Json* ata = field(object, "ata")) {
                entry.ata = readAta(*ata, pointer + "/ata");
            }
            // Only a BSD Name that is a text goes into the index; one of another kind stays a
            // plain property of the entry.
            if (const PropertyValue* bsdName = findProperty(entry.properties, "BSD Name")) {
                if (const std::string* text = bsdName->asText()) {
                    machine.bsdNames_.emplace(*text, i);  // the first one keeps the name
                }
            }
            machine.entries_.push_back(std::move(entry));
        }
    }

    // Reads how a recorded NVMe disk answers: a status for each of open, query, read and identify,
    // and the bytes of its pages. A field left out keeps the default of RecordedNVMe. The pages
    // are stored as bytes, unlike the ATA pages in readAta.
    static std::shared_ptr<const RecordedNVMe> readNVMe(const Json& value,
                                                        const std::string& pointer) {
        const Json::object_t& object = requireObject(value, pointer);
        onlyFields(object, pointer,
                   {"open", "query", "read", "identify", "smartLog", "identifyData", "selfTestLog",
                    "errorLog"});
        auto nvme = std::make_shared<RecordedNVMe>();
        // Writes only when the key is present, so the default status survives an absent one.
        const auto status = [&](std::string_view key, PlatformStatus& into) {
            if (const Json* item = field(object, key)) {
                into = requireStatus(*item, child(pointer, key));
            }
        };
        status("open", nvme->openStatus);
        status("query", nvme->queryStatus);
        status("read", nvme->readStatus);
        status("identify", nvme->identifyStatus);
        if (const Json* log = field(object, "smartLog")) {
            nvme->smartLog = parseFixedHex<kSmartLogSize>(*log, pointer + "/smartLog");
        }
        if (const Json* identify = field(object, "identifyData")) {
            nvme->identifyData =
                parseFixedHex<kIdentifyDataSize>(*identify, pointer + "/identifyData");
        }
        if (const Json* log = field(object, "selfTestLog")) {
            // Goes through a page of fixed size, so the stored vector has the full
            // kNVMeSelfTestLogSize bytes however few were written down.
            const auto page = parseFixedHex<kNVMeSelfTestLogSize>(*log, pointer + "/selfTestLog");
            nvme->selfTestLog = std::vector<std::uint8_t>(page.begin(), page.end());
        }
        if (const Json* log = field(object, "errorLog")) {
            const std::string at = pointer + "/errorLog";
            // Kept at the length written, without filling up, so a short log does not gain entries
            // of zeros.
            nvme->errorLog = parseHex(requireText(*log, at), at);
            // The limit is counted in bytes, so a single byte beyond the last allowed entry is
            // already refused.
            if (nvme->errorLog.size() > kMaxErrorLogEntries * kNVMeErrorEntrySize) {
                throw Refusal{at, "more than " + std::to_string(kMaxErrorLogEntries) +
                                      " entries of 64 bytes"};
            }
        }
        return nvme;
    }

    // Builds an ATA health record from recorded pages, from a udisks section or from both. The
    // steps write over each other, so their order decides: first the pages, then udisks, then an
    // error, which has the last word on ok and the attributes. The logs come at the end because
    // they take the capabilities from the finished record.
    static std::shared_ptr<const VellRawAtaSmartData> readAta(const Json& value,
                                                              const std::string& pointer) {
        const Json::object_t& object = requireObject(value, pointer);
        onlyFields(object, pointer,
                   {"source", "error", "asleep", "updated", "failing", "identify", "smartData",
                    "thresholds", "udisks", "logs"});
        // A recording that names no source counts as read directly from the disk.
        std::string source = "direct";
        if (const Json* item = field(object, "source")) {
            source = requireText(*item, pointer + "/source");
            // The record holds the source as plain text, so a misspelt one has to be caught here.
            if (source != "direct" && source != "reader" && source != "udisks") {
                throw Refusal{pointer + "/source", "unknown source " + inQuotes(source) +
                                                       " (expected direct, reader or udisks)"};
            }
        }
        std::optional<bool> failing;
        if (const Json* item = field(object, "failing")) {
            failing = requireBoolean(*item, pointer + "/failing");
        }
        std::optional<std::array<std::uint8_t, kAtaPageSize>> identify;
        std::optional<std::array<std::uint8_t, kAtaPageSize>> data;
        std::optional<std::array<std::uint8_t, kAtaPageSize>> thresholds;
        // Sets the page only when its key is there, which keeps an absent page apart from one full
        // of zeros.
        const auto page = [&](std::string_view key,
                              std::optional<std::array<std::uint8_t, kAtaPageSize>>& into) {
            if (const Json* item = field(object, key)) {
                into = parseFixedHex<kAtaPageSize>(*item, child(pointer, key));
            }
        };
        page("identify", identify);
        page("smartData", data);
        page("thresholds", thresholds);
        // Carries the absence of a page over to ataRecordFromPages instead of handing it a blank
        // page.
        const auto asPage = [](const std::optional<std::array<std::uint8_t, kAtaPageSize>>& bytes)
            -> std::optional<AtaPage> {
            return bytes ? std::optional<AtaPage>(AtaPage(*bytes)) : std::nullopt;
        };

        auto record = std::make_shared<VellRawAtaSmartData>();
        const Json* udisks = field(object, "udisks");
        // The SMART data page decides the path: with it, ataRecordFromPages makes the whole
        // record, and the thresholds have a use only beside it. Without it, the record is put
        // together by hand from the source, the failing flag and the identify page.
        if (data) {
            *record =
                ataRecordFromPages(source, asPage(identify), *data, asPage(thresholds), failing);
        } else {
            record->source = source;
            record->overallFailing = failing;
            if (identify) {
                record->identify = parseAtaIdentify(*identify);
            }
            // Without a data page the read counts as successful only when a udisks section is
            // there to supply values; an identify page alone leaves ok false.
            record->ok = udisks != nullptr;
        }
        // Comes after the pages so that a list of attributes from udisks replaces the one decoded
        // from them.
        if (udisks != nullptr) {
            readUdisks(*udisks, pointer + "/udisks", *record);
        }
        // An error overrides what came before: ok goes back to false, and attributes from the
        // pages or from udisks are dropped. The identity and the other values stay.
        if (const Json* item = field(object, "error")) {
            record->ok = false;
            record->errorMessage = requireText(*item, pointer + "/error");
            record->attributes.clear();
        }
        if (const Json* item = field(object, "asleep")) {
            record->asleep = requireBoolean(*item, pointer + "/asleep");
        }
        if (const Json* item = field(object, "updated")) {
            const std::int64_t updated = requireSigned(*item, pointer + "/updated");
            if (updated != 0) {  // 0: never read
                record->updatedAt = updated;
            }
        }
        if (const Json* item = field(object, "logs")) {
            record->logs = readAtaLogs(*item, pointer + "/logs");
            // The capabilities read with the logs are those of the SMART data
            // page, where there is one.
            record->logs->capabilities = record->selfTestCapabilities;
        }
        return record;
    }

    // {"06": page, "01": page, "07": [pages], "03": [pages]}:
    // the pages an ATA disk answers, read as the live sources read them (an
    // extended log's page 0, the page of its newest entry and the one
    // before it).
    static VellRawDiskLogs readAtaLogs(const Json& value, const std::string& pointer) {
        // Gathers page reads as if a disk had answered them, makes up the log directory from the
        // number of pages given, and leaves the decoding to ataLogsFromPages.
        const Json::object_t& object = requireObject(value, pointer);
        onlyFields(object, pointer, {"06", "01", "07", "03"});
        std::vector<AtaLogPageRead> reads;
        AtaLogPageRead directory;
        directory.address = atalog::kDirectory;
        bool extended = false;
        // For logs of one page. The address is what the decoder goes by; the key only names the
        // log in the document and in a refusal.
        const auto single = [&](std::uint8_t address, std::string_view key) {
            if (const Json* item = field(object, key)) {
                AtaLogPageRead read;
                read.address = address;
                read.data = parseFixedHex<kAtaPageSize>(*item, child(pointer, key));
                reads.push_back(read);
            }
        };
        const auto pages = [&](std::uint8_t address, std::string_view key) {
            const Json* item = field(object, key);
            if (item == nullptr) {
                return;
            }
            const std::string at = child(pointer, key);
            const Json::array_t& list = requireArray(*item, at);
            // The directory states the count in 16 bits, so 65535 is the most it can hold. At
            // least one page is needed because the bytes of the first are handed to
            // extPagesAfterFirst.
            if (list.empty() || list.size() > 0xFFFF) {
                throw Refusal{at, "an extended log has 1 to 65535 pages"};
            }
            std::vector<std::array<std::uint8_t, kAtaPageSize>> all;
            // Parses the whole list, including pages that are then not picked, so a malformed page
            // is refused wherever it stands.
            for (std::size_t i = 0; i < list.size(); ++i) {
                all.push_back(parseFixedHex<kAtaPageSize>(list[i], child(at, i)));
            }
            const auto count = static_cast<std::uint16_t>(list.size());
            // Each log address has two bytes in the directory, the low one first: 300 pages are
            // 0x012C, so address 7 gets 0x2C in byte 14 and 0x01 in byte 15.
            directory.data[2U * address] = static_cast<std::uint8_t>(count & 0xFFU);
            directory.data[2U * address + 1] = static_cast<std::uint8_t>(count >> 8);
            extended = true;
            std::vector<std::uint16_t> wanted{0};
            for (const std::uint16_t page :
                 atalog::extPagesAfterFirst(address, count, all[0].data())) {
                wanted.push_back(page);
            }
            // Each number is used as an index into the recorded pages, so extPagesAfterFirst has
            // to give numbers below the count it was passed.
            for (const std::uint16_t page : wanted) {
                AtaLogPageRead read;
                read.address = address;
                read.page = page;
                read.data = all[page];
                reads.push_back(read);
            }
        };
        single(atalog::kSelfTests, "06");
        single(atalog::kSummaryErrors, "01");
        pages(atalog::kExtendedSelfTests, "07");
        pages(atalog::kExtendedErrors, "03");
        // Added once, after both extended logs have had the chance to enter their counts. With
        // neither of them there is no count to state, and the directory is left out.
        if (extended) {
            reads.push_back(directory);
        }
        return ataLogsFromPages(reads);
    }

    // Lays the udisks values over a record that may already hold decoded pages; a field left out
    // does not touch the record.
    static void readUdisks(const Json& value, const std::string& pointer,
                           VellRawAtaSmartData& record) {
        const Json::object_t& object = requireObject(value, pointer);
        onlyFields(object, pointer,
                   {"temperatureKelvin", "powerOnSeconds", "badSectors", "attributesFailing",
                    "attributesFailedInThePast", "selfTestStatus", "attributes"});
        if (const Json* item = field(object, "temperatureKelvin")) {
            // Takes 310 as well as 310.15, unlike the fields below that need an integer.
            if (!item->is_number()) {
                wrongKind(pointer + "/temperatureKelvin", "a number", *item);
            }
            record.udisksTemperatureKelvin = item->get<double>();
        }
        if (const Json* item = field(object, "powerOnSeconds")) {
            record.udisksPowerOnSeconds = requireUnsigned(*item, pointer + "/powerOnSeconds");
        }
        if (const Json* item = field(object, "badSectors")) {
            record.udisksBadSectors = requireSigned(*item, pointer + "/badSectors");
        }
        // Checks the 32-bit range before narrowing, so 2147483648 is refused instead of turning
        // into a negative count. Negative values themselves pass.
        const auto count = [&](std::string_view key, std::optional<std::int32_t>& into) {
            if (const Json* item = field(object, key)) {
                into = static_cast<std::int32_t>(requireRange(
                    *item, child(pointer, key), std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()));
            }
        };
        count("attributesFailing", record.udisksAttributesFailing);
        count("attributesFailedInThePast", record.udisksAttributesFailedInThePast);
        if (const Json* item = field(object, "selfTestStatus")) {
            record.udisksSelfTestStatus = requireText(*item, pointer + "/selfTestStatus");
        }
        if (const Json* items = field(object, "attributes")) {
            const Json::array_t& list = requireArray(*items, pointer + "/attributes");
            // The list replaces and does not extend: an empty one leaves the record without
            // attributes, while an absent one keeps those decoded from the pages.
            record.attributes.clear();
            for (std::size_t i = 0; i < list.size(); ++i) {
                record.attributes.push_back(
                    readUdisksAttribute(list[i], child(pointer + "/attributes", i)));
            }
        }
    }

    // Reads one attribute, of which only the id is required.
    static AtaAttribute readUdisksAttribute(const Json& value, const std::string& pointer) {
        const Json::object_t& object = requireObject(value, pointer);
        onlyFields(object, pointer,
                   {"id", "flags", "current", "worst", "threshold", "raw", "pretty", "prettyUnit"});
        AtaAttribute attribute;
        // Gives nothing for an absent key and leaves the choice to the caller: the id is then
        // refused, current and worst become 0, and the threshold stays empty, so that having none
        // differs from a threshold of 0.
        const auto byte = [&](std::string_view key) -> std::optional<std::uint8_t> {
            const Json* item = field(object, key);
            if (item == nullptr) {
                return std::nullopt;
            }
            return static_cast<std::uint8_t>(requireRange(*item, child(pointer, key), 0, 255));
        };
        const std::optional<std::uint8_t> id = byte("id");
        // Absence is tested first, as an empty optional must not be read. The range check in byte
        // lets 0 through, so it is excluded here.
        if (!id || *id == 0) {
            throw Refusal{pointer + "/id", "an attribute needs an id from 1 to 255"};
        }
        attribute.id = *id;
        if (const Json* item = field(object, "flags")) {
            attribute.flags =
                static_cast<std::uint16_t>(requireRange(*item, pointer + "/flags", 0, 0xFFFF));
        }
        attribute.current = byte("current").value_or(0);
        attribute.worst = byte("worst").value_or(0);
        attribute.threshold = byte("threshold");
        if (const Json* item = field(object, "raw")) {
            const std::uint64_t raw = requireUnsigned(*item, pointer + "/raw");
            // The largest value accepted is 281474976710655, one less than 2 to the power of 48.
            if (raw >= (std::uint64_t{1} << 48)) {
                throw Refusal{pointer + "/raw", "a raw value has 48 bits"};
            }
            attribute.raw = raw;
        }
        if (const Json* item = field(object, "pretty")) {
            attribute.interpreted = requireSigned(*item, pointer + "/pretty");
            // A unit says something only beside a value, so it is looked at only when pretty is
            // there.
            if (const Json* unit = field(object, "prettyUnit")) {
                attribute.interpretedUnit = prettyUnit(requireText(*unit, pointer + "/prettyUnit"),
                                                       pointer + "/prettyUnit");
            }
        }
        return attribute;
    }

    // The words have to match exactly, upper and lower case included. "unknown" is a unit that can
    // be written down; a word not in the list is refused and does not fall back to it. A further
    // unit needs a branch here and a place in the message.
    static AtaValueUnit prettyUnit(const std::string& text, const std::string& pointer) {
        if (text == "unknown") {
            return AtaValueUnit::unknown;
        }
        if (text == "none") {
            return AtaValueUnit::none;
        }
        if (text == "milliseconds") {
            return AtaValueUnit::milliseconds;
        }
        if (text == "sectors") {
            return AtaValueUnit::sectors;
        }
        if (text == "millikelvin") {
            return AtaValueUnit::millikelvin;
        }
        throw Refusal{pointer,
                      "unknown unit " + inQuotes(text) +
                          " (expected unknown, none, milliseconds, sectors or millikelvin)"};
    }

    // An empty array gives an empty list. The first item that is not a text refuses the whole
    // document, with the item's position in the pointer.
    static std::vector<std::string> readTexts(const Json& value, const std::string& pointer) {
        std::vector<std::string> texts;
        const Json::array_t& list = requireArray(value, pointer);
        for (std::size_t i = 0; i < list.size(); ++i) {
            texts.push_back(requireText(list[i], child(pointer, i)));
        }
        return texts;
    }

    // Keeps a missing number apart from 0; callers for which both mean the same add value_or(0).
    static std::optional<std::uint64_t> optionalUnsigned(const Json::object_t& object,
                                                         const std::string& pointer,
                                                         std::string_view key) {
        const Json* value = field(object, key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return requireUnsigned(*value, child(pointer, key));
    }

    // An absent field and an empty text give the same result, so a caller that needs the field
    // tests for empty, as readArray does for the id.
    static std::string optionalText(const Json::object_t& object, const std::string& pointer,
                                    std::string_view key) {
        const Json* value = field(object, key);
        return value == nullptr ? std::string() : requireText(*value, child(pointer, key));
    }

    // Both fields are optional, and layers and disks keep the order of the document. The disks are
    // only names at this point and are not compared with the entries.
    static VolumeStack readStack(const Json& value, const std::string& pointer) {
        const Json::object_t& object = requireObject(value, pointer);
        onlyFields(object, pointer, {"layers", "disks"});
        VolumeStack stack;
        if (const Json* layers = field(object, "layers")) {
            const std::string layersPointer = child(pointer, "layers");
            const Json::array_t& list = requireArray(*layers, layersPointer);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string at = child(layersPointer, i);
                const Json::object_t& layer = requireObject(list[i], at);
                onlyFields(layer, at, {"kind", "device", "name"});
                const std::string kind = optionalText(layer, at, "kind");
                // A layer without a kind arrives here as an empty text and goes through the same
                // lookup as a misspelt one.
                const std::optional<StackLayerKind> parsed = stackLayerKindFromRaw(kind);
                if (!parsed) {
                    throw Refusal{child(at, "kind"),
                                  "unknown layer kind " + inQuotes(kind) +
                                      " (expected luks, crypt, lvm, dm, md or btrfs)"};
                }
                // Filled by position, so kind, device and name have to stay in the order of the
                // layer's members.
                stack.layers.push_back(
                    {*parsed, optionalText(layer, at, "device"), optionalText(layer, at, "name")});
            }
        }
        if (const Json* disks = field(object, "disks")) {
            stack.disks = readTexts(*disks, child(pointer, "disks"));
        }
        return stack;
    }

    static BtrfsDeviceErrors readBtrfsErrors(const Json& value, const std::string& pointer) {
        const Json::object_t& object = requireObject(value, pointer);
        onlyFields(object, pointer, {"write", "read", "flush", "corruption", "generation"});
        // Filled by position too. The five values have the same type, so if this order and that of
        // the members of BtrfsDeviceErrors drifted apart, it would still compile and counters
        // would change places. A counter left out is 0.
        return {optionalUnsigned(object, pointer, "write").value_or(0),
                optionalUnsigned(object, pointer, "read").value_or(0),
                optionalUnsigned(object, pointer, "flush").value_or(0),
                optionalUnsigned(object, pointer, "corruption").value_or(0),
                optionalUnsigned(object, pointer, "generation").value_or(0)};
    }

    // Only kind and id are required. Missing texts become empty, while missing numbers stay
    // absent, so an array without a recorded degraded count is not mistaken for one that reports
    // 0.
    static DiskArray readArray(const Json& value, const std::string& pointer) {
        const Json::object_t& object = requireObject(value, pointer);
        onlyFields(
            object, pointer,
            {"kind", "id", "name", "uuid", "level", "arrayState", "raidDisks", "degraded",
             "syncAction", "syncDone", "syncTotal", "mismatchCount", "members", "unmatchedErrors"});
        DiskArray array;
        const std::string kind = optionalText(object, pointer, "kind");
        const std::optional<ArrayKind> parsed = arrayKindFromRaw(kind);
        if (!parsed) {
            throw Refusal{child(pointer, "kind"),
                          "unknown array kind " + inQuotes(kind) + " (expected md or btrfs)"};
        }
        array.kind = *parsed;
        array.id = optionalText(object, pointer, "id");
        // Catches a missing id and an empty one alike; the pointer names the array because there
        // may be no id field to point to.
        if (array.id.empty()) {
            throw Refusal{pointer, "an array needs an \"id\""};
        }
        array.name = optionalText(object, pointer, "name");
        array.uuid = optionalText(object, pointer, "uuid");
        array.level = optionalText(object, pointer, "level");
        array.arrayState = optionalText(object, pointer, "arrayState");
        array.raidDisks = optionalUnsigned(object, pointer, "raidDisks");
        array.degraded = optionalUnsigned(object, pointer, "degraded");
        array.syncAction = optionalText(object, pointer, "syncAction");
        array.syncDone = optionalUnsigned(object, pointer, "syncDone");
        array.syncTotal = optionalUnsigned(object, pointer, "syncTotal");
        array.mismatchCount = optionalUnsigned(object, pointer, "mismatchCount");
        if (const Json* members = field(object, "members")) {
            const std::string membersPointer = child(pointer, "members");
            const Json::array_t& list = requireArray(*members, membersPointer);
            // No field of a member is required, and its device and disk are taken as written,
            // without a comparison with the entries.
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string at = child(membersPointer, i);
                const Json::object_t& item = requireObject(list[i], at);
                onlyFields(item, at,
                           {"device", "disk", "slot", "state", "errors", "deviceId", "missing",
                            "errorStats"});
                ArrayMember member;
                member.device = optionalText(item, at, "device");
                member.disk = optionalText(item, at, "disk");
                member.slot = optionalUnsigned(item, at, "slot");
                if (const Json* state = field(item, "state")) {
                    member.state = readTexts(*state, child(at, "state"));
                }
                member.errors = optionalUnsigned(item, at, "errors");
                member.deviceId = optionalUnsigned(item, at, "deviceId");
                if (const Json* missing = field(item, "missing")) {
                    member.missing = requireBoolean(*missing, child(at, "missing"));
                }
                if (const Json* stats = field(item, "errorStats")) {
                    member.errorStats = readBtrfsErrors(*stats, child(at, "errorStats"));
                }
                array.members.push_back(std::move(member));
            }
        }
        if (const Json* unmatched = field(object, "unmatchedErrors")) {
            const std::string listPointer = child(pointer, "unmatchedErrors");
            const Json::array_t& list = requireArray(*unmatched, listPointer);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string at = child(listPointer, i);
                const Json::object_t& item = requireObject(list[i], at);
                onlyFields(item, at, {"deviceId", "errors"});
                const Json* errors = field(item, "errors");
                // Unlike in a member, a missing deviceId becomes 0 here, and an item without
                // errors gets a default set of counters, so even an empty object is accepted.
                array.unmatchedErrors.push_back({optionalUnsigned(item, at, "deviceId").value_or(0),
                                                 errors != nullptr
                                                     ? readBtrfsErrors(*errors, child(at, "errors"))
                                                     : BtrfsDeviceErrors{}});
            }
        }
        return array;
    }

    // No field is required; what is missing keeps the default of RecordedVolume. Volumes are not
    // matched with the entries here, so a bsdName that no entry carries is accepted.
    static void readVolumes(RecordedMachine& machine, const Json::array_t& volumes) {
        machine.volumes_.reserve(volumes.size());
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            const std::string pointer = child("/volumes", i);
            const Json::object_t& object = requireObject(volumes[i], pointer);
            onlyFields(
                object, pointer,
                {"path", "name", "format", "total", "available", "availableImportant", "bsdName"});
            RecordedVolume volume;
            MountedVolumeURL& url = volume.url;
            // The position as text, so each volume has a reference of its own even when two share
            // a path or a name: the third volume gets "2".
            url.diskReference = std::to_string(i);
            if (const Json* path = field(object, "path")) {
                url.path = requireText(*path, pointer + "/path");
            }
            if (const Json* name = field(object, "name")) {
                url.name = requireText(*name, pointer + "/name");
            }
            if (const Json* format = field(object, "format")) {
                url.localizedFormatDescription = requireText(*format, pointer + "/format");
            }
            if (const Json* total = field(object, "total")) {
                url.totalCapacity = requireUnsigned(*total, pointer + "/total");
            }
            if (const Json* available = field(object, "available")) {
                // Both free figures are read as signed and may be negative; the total is refused
                // below 0.
                url.availableCapacity = requireSigned(*available, pointer + "/available");
            }
            if (const Json* important = field(object, "availableImportant")) {
                url.availableCapacityForImportantUsage =
                    requireSigned(*important, pointer + "/availableImportant");
            }
            if (const Json* bsdName = field(object, "bsdName")) {
                volume.bsdName = requireText(*bsdName, pointer + "/bsdName");
            }
            machine.volumes_.push_back(std::move(volume));
        }
    }
};

namespace {

// Parses what parse() gives and reads the machine from it. stream: where the
// text came from when it was read as it was parsed, whose failure explains
// a text that ends too soon.
template <typename Parse>
MachineLoadResult readParsed(Parse&& parse, std::string_view sourceName,
                             const BoundedFileBuffer* stream = nullptr) {
    const std::string name(sourceName);
    // Gives an error when the stream behind the text failed, and nothing for a text in memory or a
    // stream whose outcome is still good. The parser cannot tell the difference itself: to it a
    // failed read is merely the end of the text.
    const auto unreadable = [&]() -> std::optional<MachineLoadError> {
        if (stream == nullptr || stream->outcome() == BoundedFileRead::Outcome::read) {
            return std::nullopt;
        }
        BoundedFileRead failed;
        failed.outcome = stream->outcome();
        failed.error = stream->error();
        return MachineLoadError{
            name + ": cannot be read: " + describeFailedRead(failed, kMaxMachineFileBytes)};
    };
    try {
        const Json document = parse();
        // Needed even though the parse succeeded: a read can fail just after the closing brace,
        // where the text happens to be complete.
        if (std::optional<MachineLoadError> error = unreadable()) {
            return std::move(*error);
        }
        // The document is gone once this returns, so the machine has to hold copies and no
        // references into it.
        return MachineReader::read(document, sourceName);
    } catch (const Json::parse_error& error) {
        // Asked first, because a text cut off by a failed read is broken JSON as well, and the
        // failed read is the cause to report.
        if (std::optional<MachineLoadError> failed = unreadable()) {
            return std::move(*failed);
        }
        // nlohmann's text starts with its own "[json.exception...] " tag.
        std::string detail = error.what();
        // Cuts the tag off together with the bracket and space that end it; a text without them is
        // left whole.
        if (const std::size_t tag = detail.find("] "); tag != std::string::npos) {
            detail.erase(0, tag + 2);
        }
        return MachineLoadError{name + ": not JSON (at byte " + std::to_string(error.byte) +
                                "): " + detail};
    } catch (const Refusal& refusal) {
        // Refusal does not derive from std::exception, so it needs this handler of its own. A
        // message ends in a place such as (at /entries/3/id), unless the rule concerns the whole
        // document, as with a missing entries field.
        const std::string where = refusal.pointer.empty() ? "" : " (at " + refusal.pointer + ")";
        return MachineLoadError{name + ": " + refusal.problem + where};
    } catch (const std::exception& error) {
        // Has to come after the handler for parse_error, which derives from std::exception too and
        // would otherwise be caught here.
        return MachineLoadError{name + ": cannot be loaded: " + error.what()};
    }
}

}  // namespace

// For a text already in memory. No stream is passed on, so a text that ends too soon is reported
// as not JSON. sourceName is only a label for the machine and the messages.
MachineLoadResult parseRecordedMachine(std::string_view json, std::string_view sourceName) {
    return readParsed([json] { return Json::parse(json.begin(), json.end()); }, sourceName);
}

// Opens the file with the size limit and reports a failure to do so itself; once it is open,
// readParsed makes the messages, including that of a read that fails halfway.
MachineLoadResult loadRecordedMachine(const std::filesystem::path& file) {
    const std::string name = file.string();
    try {
        // Parsed as it is read: a machine of ten thousand disks is 30 MB of
        // text, which need not be held beside the document made of it.
        BoundedFileBuffer buffer;
        const BoundedFileRead opened = buffer.open(file, kMaxMachineFileBytes);
        switch (opened.outcome) {
            case BoundedFileRead::Outcome::read: {
                // The stream only borrows the buffer, which is declared before it and so outlives
                // it. The buffer is also passed on by itself, so that readParsed can ask it how
                // the reading ended.
                std::istream stream(&buffer);
                return readParsed([&stream] { return Json::parse(stream); }, name, &buffer);
            }
            case BoundedFileRead::Outcome::absent:
            case BoundedFileRead::Outcome::openFailed:
                return MachineLoadError{name + ": cannot be opened: " +
                                        describeFailedRead(opened, kMaxMachineFileBytes)};
            case BoundedFileRead::Outcome::notAFile:
            case BoundedFileRead::Outcome::tooLarge:
            case BoundedFileRead::Outcome::readFailed:
                // These go on to the shared message below. The outcomes are written out without a
                // default, so a compiler can warn when one is added and not handled.
                break;
        }
        return MachineLoadError{
            name + ": cannot be read: " + describeFailedRead(opened, kMaxMachineFileBytes)};
    } catch (const std::exception& error) {
        // For what is thrown around the parsing, such as while opening; readParsed turns the
        // standard exceptions of its own work into errors itself.
        return MachineLoadError{name + ": cannot be read: " + error.what()};
    }
}

}  // namespace korvane
