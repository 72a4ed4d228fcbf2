// SIGTERM and SIGINT (a session that ends, `kill`, Ctrl-C in a terminal) end
// Korvane as Quit does: the event loop ends, the store stops and the history
// is closed, instead of the process dying where it stood.
#pragma once

#include <QObject>

#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace korvane {

// While it lives, the two signals call `stop` on the main thread; one at a
// time in a process. A second signal while the first is being handled ends
// the process at once, as the signal would have.
class StopSignals final : public QObject {
    Q_OBJECT

  public:
    explicit StopSignals(std::function<void()> stop, QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    std::function<void()> stop_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[2]{};
};

}  // namespace korvane
