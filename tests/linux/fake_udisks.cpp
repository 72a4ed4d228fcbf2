/*
 * Runs a private message bus and a scripted udisks service on it, so that client code can be
 * exercised over real D-Bus. PrivateBus starts a dbus-daemon and learns its address; FakeUDisks
 * connects to that address from its own thread and answers calls until it is destroyed. Reply
 * bodies are built from writers, small functions that append to a message: value writers supply
 * single variants, and writeManagedObjects and writeAttributes nest them into the two large
 * replies. The script chooses the writer for each call, while counters and a mutex-guarded list
 * record what was asked.
 */
#include "tests/linux/fake_udisks.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace korvane::testing {

// Blocks until the daemon has printed its address, which it does once it is listening. Every early
// return leaves address_ unassigned.
PrivateBus::PrivateBus() {
    char folder[] = "/tmp/korvane-bus-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return;
    }
    folder_ = folder;
    const std::string config = folder_ + "/bus.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it. The policy lets any connection own any name, which the service
    // needs to claim the udisks name.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
           "Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/"
           "busconfig.dtd\">\n"
           "<busconfig><type>session</type>"
           "<listen>unix:path="
        << folder_
        << "/socket</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow receive_sender=\"*\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps only the write end, whose number goes into --print-address; with descriptor
    // 7 the argument is --print-address=7.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string configArgument = "--config-file=" + config;
    const std::string printArgument = "--print-address=" + std::to_string(pipeFds[1]);
    const char* argv[] = {"dbus-daemon", configArgument.c_str(), "--nofork",
                          "--nopidfile", printArgument.c_str(),  nullptr};
    const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr,
                                     const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        // Keeps the destructor from signalling: kill() with -1 would address every process the
        // user may signal.
        pid_ = -1;
        ::close(pipeFds[0]);
        return;
    }
    std::string line;
    char c = 0;
    // Reads one byte at a time up to the line end. The parent has closed its own write end, so a
    // daemon that exits without printing gives end of file here instead of a hang.
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(pipeFds[0]);
    address_ = line;
}

PrivateBus::~PrivateBus() {
    // Waiting after the signal reaps the child and makes sure it is gone before its socket folder
    // is removed.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

namespace {

// Wraps one fixed-size value in a variant whose signature is the single character type. sd-bus
// reads the value through a pointer, so T must have exactly the width that type implies, such as
// 64 bits for 't'.
template <typename T>
ValueWriter basic(char type, T value) {
    return [type, value](sd_bus_message* m) {
        const char contents[2] = {type, 0};
        int r = sd_bus_message_open_container(m, 'v', contents);
        if (r >= 0) {
            r = sd_bus_message_append_basic(m, type, &value);
        }
        return r < 0 ? r : sd_bus_message_close_container(m);
    };
}

}  // namespace

ValueWriter boolValue(bool value) {
    // sd-bus reads a 'b' through an int pointer, hence the widening from bool.
    return basic<int>('b', value ? 1 : 0);
}
ValueWriter uint64Value(std::uint64_t value) {
    return basic('t', value);
}
ValueWriter int64Value(std::int64_t value) {
    return basic('x', value);
}
ValueWriter int32Value(std::int32_t value) {
    return basic('i', value);
}
ValueWriter doubleValue(double value) {
    return basic('d', value);
}
ValueWriter stringValue(std::string value) {
    // The writer holds its own copy of the string, as it runs later, when a reply is built.
    return [value](sd_bus_message* m) { return sd_bus_message_append(m, "v", "s", value.c_str()); };
}
ValueWriter objectPathValue(std::string value) {
    return [value](sd_bus_message* m) { return sd_bus_message_append(m, "v", "o", value.c_str()); };
}
ValueWriter byteStringValue(std::string value) {
    return [value](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'v', "ay");
        if (r >= 0) {
            // The terminating NUL is sent as part of the array: "/dev/sda" has 8 characters and
            // goes out as 9 bytes.
            r = sd_bus_message_append_array(m, 'y', value.c_str(), value.size() + 1);
        }
        return r < 0 ? r : sd_bus_message_close_container(m);
    };
}

ValueWriter byteStringListValue(std::vector<std::string> values) {
    return [values](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'v', "aay");
        if (r >= 0) {
            // The inner array is opened even for an empty list, which gives a valid variant
            // holding no strings.
            r = sd_bus_message_open_container(m, 'a', "ay");
        }
        for (const std::string& value : values) {
            if (r >= 0) {
                r = sd_bus_message_append_array(m, 'y', value.c_str(), value.size() + 1);
            }
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(m);
        }
        return r < 0 ? r : sd_bus_message_close_container(m);
    };
}

// Writes objects, their interfaces and their properties as nested dictionaries. The first negative
// r makes all later steps be skipped and is what the caller gets back.
int writeManagedObjects(sd_bus_message* m, const std::vector<FakeObject>& objects) {
    int r = sd_bus_message_open_container(m, 'a', "{oa{sa{sv}}}");
    for (const FakeObject& object : objects) {
        if (r >= 0) {
            r = sd_bus_message_open_container(m, 'e', "oa{sa{sv}}");
        }
        if (r >= 0) {
            r = sd_bus_message_append(m, "o", object.path.c_str());
        }
        if (r >= 0) {
            r = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
        }
        for (const FakeInterface& interface : object.interfaces) {
            if (r >= 0) {
                r = sd_bus_message_open_container(m, 'e', "sa{sv}");
            }
            if (r >= 0) {
                r = sd_bus_message_append(m, "s", interface.name.c_str());
            }
            if (r >= 0) {
                r = sd_bus_message_open_container(m, 'a', "{sv}");
            }
            for (const auto& [name, write] : interface.properties) {
                if (r >= 0) {
                    r = sd_bus_message_open_container(m, 'e', "sv");
                }
                if (r >= 0) {
                    r = sd_bus_message_append(m, "s", name.c_str());
                }
                if (r >= 0) {
                    r = write(m);
                }
                if (r >= 0) {
                    r = sd_bus_message_close_container(m);
                }
            }
            // Closes the property array, then the interface's dictionary entry.
            for (int i = 0; i < 2 && r >= 0; ++i) {
                r = sd_bus_message_close_container(m);
            }
        }
        // Closes the interface array, then the object's dictionary entry; the outermost array is
        // closed at the return.
        for (int i = 0; i < 2 && r >= 0; ++i) {
            r = sd_bus_message_close_container(m);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

int writeAttributes(sd_bus_message* m, const std::vector<FakeAttribute>& attributes) {
    int r = sd_bus_message_open_container(m, 'a', "(ysqiiixia{sv})");
    for (const FakeAttribute& a : attributes) {
        if (r >= 0) {
            // The final 0 is the element count of the trailing a{sv}, an empty dictionary.
            r = sd_bus_message_append(m, "(ysqiiixia{sv})", a.id, a.name.c_str(), a.flags, a.value,
                                      a.worst, a.threshold, a.pretty, a.prettyUnit, 0);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// Returns only once the service thread has finished its setup, so a client created afterwards does
// not race the name request. A failed setup also ends the wait; ready_ tells the two apart.
FakeUDisks::FakeUDisks(const std::string& address, Script script) : script_(std::move(script)) {
    thread_ = std::thread([this, address] { run(address); });
    // Until the name is owned or the bus refused it.
    while (!started_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Returns a copy taken under the lock, since the service thread may append at the same time.
std::vector<std::string> FakeUDisks::selfTestCalls() const {
    const std::lock_guard lock(mutex_);
    return selfTestCalls_;
}

FakeUDisks::~FakeUDisks() {
    // The loop checks this flag between waits of at most 20 ms, so the join normally follows
    // quickly.
    stop_ = true;
    thread_.join();
}

// Runs on the service thread for calls to any object at or below the registered path. It counts
// the call, picks a writer and then sends its output; a writer still empty at the end becomes a
// "not scripted" error.
int FakeUDisks::handle(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<FakeUDisks*>(userdata);
    const char* member = sd_bus_message_get_member(call);
    const char* path = sd_bus_message_get_path(call);
    const std::string name = member != nullptr ? member : "";
    BodyWriter writer;
    if (name == "GetManagedObjects") {
        ++self->managedObjectCalls;
        writer = self->script_.managedObjects;
    } else if (name == "SmartGetAttributes") {
        ++self->attributeCalls;
        const auto it = self->script_.attributes.find(path != nullptr ? path : "");
        if (it != self->script_.attributes.end()) {
            writer = it->second;
        }
    } else if ((name == "SmartSelftestStart" || name == "SmartSelftestAbort") &&
               self->script_.selfTest) {
        const char* type = "";
        // An argument that cannot be read is recorded as "?". An abort takes no argument, so its
        // type stays empty and its record has two spaces before the path.
        if (name == "SmartSelftestStart" && sd_bus_message_read(call, "s", &type) < 0) {
            type = "?";
        }
        {
            // The lock is released before the script's callback runs, so the callback may itself
            // call selfTestCalls() without deadlock.
            const std::lock_guard lock(self->mutex_);
            self->selfTestCalls_.push_back(
                name + " " + type + " " + (path != nullptr ? path : "") +
                (sd_bus_message_get_allow_interactive_authorization(call) > 0 ? " interactive"
                                                                              : ""));
        }
        // An empty string means success; anything else is sent back as the D-Bus error name.
        const std::string failure = self->script_.selfTest(name, type);
        if (!failure.empty()) {
            return sd_bus_error_set(error, failure.c_str(), "scripted");
        }
        // These methods return no values, but the writer must be non-empty to get past the check
        // below.
        writer = [](sd_bus_message*) { return 0; };
    } else {
        ++self->otherCalls;
    }
    // Tested after the recording, so unanswered calls still count, and before the writer check, so
    // unscripted calls stay silent too.
    if (self->script_.silent || (self->script_.silentAttributes && name == "SmartGetAttributes")) {
        return 1;  // handled, never answered
    }
    if (!writer) {
        return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.Failed", "not scripted");
    }
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) {
        r = writer(reply);
    }
    // A writer that fails midway has its partial reply dropped, and the caller gets an error
    // instead.
    if (r < 0) {
        sd_bus_message_unref(reply);
        return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.Failed", "scripted failure");
    }
    // With a null bus, sd-bus sends on the connection the message belongs to.
    r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
}

void FakeUDisks::run(const std::string& address) {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    // Order matters: the address and client mode must be set before the start, and the handler is
    // in place before the name is requested, so no call to that name can arrive unhandled. The
    // first failure skips the rest.
    bool ok = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
              sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
              sd_bus_add_fallback(bus, &slot, "/org/freedesktop/UDisks2", &FakeUDisks::handle,
                                  this) >= 0 &&
              sd_bus_request_name(bus, "org.freedesktop.UDisks2", 0) >= 0;
    // Set before started_, which releases the constructor, so the outcome is settled by the time
    // the constructor returns.
    ready_ = ok;
    started_ = true;
    while (ok && !stop_) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) {
            break;
        }
        // Zero means nothing is pending, so only then does it wait, for up to 20,000 microseconds;
        // a positive result loops at once to drain the queue.
        if (r == 0) {
            sd_bus_wait(bus, 20'000);
        }
    }
    sd_bus_slot_unref(slot);
    // Flushing first lets replies that are still queued go out before the connection closes.
    if (bus != nullptr) {
        sd_bus_flush_close_unref(bus);
    }
}

}  // namespace korvane::testing
