/*
 * Carries self-test commands to a disk through a port and keeps, per disk, whether an answer is
 * awaited and how the last one turned out. A request is checked and marked as waiting on the main
 * thread, performed on a serial queue, and its response posted back to the main thread, where it
 * becomes a message, a toast and, on success, a store refresh. Separately, each change of the disk
 * list decides whether to keep polling the store while a test runs. Jobs hold the controller
 * weakly, so a late answer or poll finds it gone and does nothing.
 */
#include "store/self_test_controller.h"

#include <algorithm>
#include <utility>

#include "model/log_tables.h"
#include "settings/localization.h"

namespace korvane {

namespace {

SelfTestKind kindOf(SelfTestCommand command) {
    switch (command) {
        case SelfTestCommand::startShort:
            return SelfTestKind::shortTest;
        case SelfTestCommand::startExtended:
            return SelfTestKind::extended;
        case SelfTestCommand::startConveyance:
            return SelfTestKind::conveyance;
        case SelfTestCommand::abort:
            break;
    }
    // Abort has no test kind of its own; answered() picks the abort message before it would ask
    // for one.
    return SelfTestKind::unknown;
}

// Whether the disk offers what is asked: a test it runs, or an abort while
// one runs (a test started elsewhere may run unseen, so abort is always let
// through to a disk that runs tests).
bool offered(const DiskSelfTests& tests, SelfTestCommand command) {
    switch (command) {
        case SelfTestCommand::startShort:
            return tests.capabilities.shortTest;
        case SelfTestCommand::startExtended:
            return tests.capabilities.extended;
        case SelfTestCommand::startConveyance:
            return tests.capabilities.conveyance;
        case SelfTestCommand::abort:
            return tests.capabilities.any();
    }
    return false;
}

}  // namespace

// The observer needs a weak pointer to the finished object, so it is attached here and not in the
// constructor. The direct disksChanged() call starts polling for a test already running in the
// current list.
std::shared_ptr<SelfTestController> SelfTestController::create(
    std::shared_ptr<DiskMonitorStore> store, std::shared_ptr<SelfTestPort> port) {
    auto controller =
        std::make_shared<SelfTestController>(Token{}, std::move(store), std::move(port));
    controller->disks_ = controller->store_->observe(
        DiskMonitorStore::Property::disks, [weak = std::weak_ptr<SelfTestController>(controller)] {
            if (auto self = weak.lock()) {
                self->disksChanged();
            }
        });
    controller->disksChanged();
    return controller;
}

// The link and the queue are built from store_, as the parameter has been moved from; store_ must
// stay declared before both.
SelfTestController::SelfTestController(Token, std::shared_ptr<DiskMonitorStore> store,
                                       std::shared_ptr<SelfTestPort> port)
    : store_(std::move(store)),
      port_(std::move(port)),
      mainThread_(std::make_shared<MainThreadLink>(*store_->scheduler())),
      queue_(store_->scheduler()->makeSerialQueue(std::string(KORVANE_APP_ID) + ".selftest",
                                                  QueuePriority::userInitiated)) {}

SelfTestController::~SelfTestController() {
    mainThread_->close();
}

SelfTestController::DiskState SelfTestController::state(const std::string& diskID) const {
    // Looked up with find, so asking about an unknown disk yields a default state without adding
    // an entry.
    const auto found = states_.find(diskID);
    return found == states_.end() ? DiskState{} : found->second;
}

void SelfTestController::request(const PhysicalDisk& disk, SelfTestCommand command) {
    // A refused request returns silently, with no notification or toast. The selfTests check must
    // come first because the later ones dereference it.
    if (!disk.selfTests || disk.selfTests->starter == SelfTestStarter::none ||
        !offered(*disk.selfTests, command) || states_[disk.id].waiting) {
        return;
    }
    states_[disk.id] = DiskState{true, std::nullopt, false};
    notifier_.notify(Property::state);
    SelfTestRequest request{disk.bsdName, disk.selfTests->starter, command};
    // The job owns copies of all it needs and shares the port and link, so it never touches the
    // controller off the main thread.
    queue_->post([port = port_, link = mainThread_, weak = weak_from_this(), request, id = disk.id,
                  model = disk.model] {
        SelfTestResponse response;
        // An exception becomes a failed response, so answered() still runs; otherwise the disk
        // would stay waiting and refuse every later request.
        try {
            response = port->perform(request);
        } catch (...) {
            response = {SelfTestResponse::Kind::failed, "the self-test request failed"};
        }
        link->post([weak, id, bsdName = request.bsdName, model, command = request.command,
                    response = std::move(response)] {
            if (auto self = weak.lock()) {
                self->answered(id, bsdName, model, command, response);
            }
        });
    });
}

void SelfTestController::answered(const std::string& diskID, const std::string& bsdName,
                                  const std::string& model, SelfTestCommand command,
                                  const SelfTestResponse& response) {
    const L10n l10n = store_->settings().l10n();
    DiskState state;
    switch (response.kind) {
        case SelfTestResponse::Kind::done:
            state.message =
                command == SelfTestCommand::abort
                    ? localizedFormat(l10n, "selftest.message.aborted", {FormatArg{model}})
                    : localizedFormat(
                          l10n, "selftest.message.started",
                          {FormatArg{selfTestKindText(kindOf(command), l10n)}, FormatArg{model}});
            break;
        case SelfTestResponse::Kind::notAuthorized:
            state.message = localizedText(l10n, "selftest.error.not_authorized");
            break;
        case SelfTestResponse::Kind::noAgent:
            state.message = localizedText(l10n, "selftest.error.no_agent");
            break;
        case SelfTestResponse::Kind::notInstalled:
            state.message = localizedText(l10n, "selftest.error.not_installed");
            break;
        case SelfTestResponse::Kind::failed:
            state.message =
                localizedFormat(l10n, "selftest.error.failed", {FormatArg{response.detail}});
            break;
    }
    state.failed = response.kind != SelfTestResponse::Kind::done;
    // Replacing the whole state ends the wait, and it is stored before notifying so that listeners
    // read the new one.
    states_[diskID] = state;
    notifier_.notify(Property::state);
    // Dereferencing is valid because each case above sets a message; a new response kind must do
    // so too.
    store_->showToast(*state.message);
    if (!state.failed) {
        if (onDone) {
            onDone(bsdName);
        }
        store_->refresh(false);
    }
}

void SelfTestController::disksChanged() {
    const std::vector<PhysicalDisk>& disks = store_->disks();
    // One timer serves all disks: with tests running on two, polling goes on after the first ends
    // and stops when neither runs.
    const bool running = std::any_of(disks.begin(), disks.end(), [](const PhysicalDisk& disk) {
        return disk.selfTests && disk.selfTests->running;
    });
    if (!running) {
        poll_.reset();
        return;
    }
    if (poll_) {
        return;
    }
    // A refresh that finds the same list changes nothing, so the next look
    // is arranged here; the list that shows the test ended cancels it.
    poll_ = store_->scheduler()->schedule(kPollInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared first, or disksChanged() below would see a pending poll and arrange no
            // further one. If the refresh has already led to a new poll, that call leaves it
            // alone.
            self->poll_.reset();
            self->store_->refresh(false);
            self->disksChanged();
        }
    });
}

}  // namespace korvane
