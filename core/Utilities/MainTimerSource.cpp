/*
 * Waits out a delay on the shared timer queue and then posts the task to the main queue. Debouncer
 * builds on such a source: a poke cancels the previous timer and schedules a new run, stamped with
 * the current generation so that it can tell when it is out of date.
 */
#include "Utilities/MainTimerSource.hpp"

#include <utility>

#include "Platform/TimerQueue.hpp"
#include "Utilities/AppLogSource.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

namespace {
class TimerQueueMainSource final : public MainTimerSource {
public:
    TimerId schedule(std::chrono::milliseconds delay, Task task) override {
        return TimerQueue::shared().schedule(
            delay, [task = AppLogSources::carried(std::move(task))]() mutable { MainQueue::post(std::move(task)); });
    }
    void cancel(TimerId id) override { TimerQueue::shared().cancel(id); }
};
}  // namespace

std::shared_ptr<MainTimerSource> MainTimerSource::shared() {
    static const auto source = std::make_shared<TimerQueueMainSource>();
    return source;
}

Debouncer::Debouncer(std::shared_ptr<MainTimerSource> source, std::chrono::milliseconds interval,
                     std::function<void()> action)
    : source_(std::move(source)), interval_(interval), state_(std::make_shared<State>()) {
    state_->action = std::move(action);
}

Debouncer::~Debouncer() { cancel(); }

void Debouncer::poke() {
    cancel();
    const auto generation = state_->generation;
    std::weak_ptr<State> weakState = state_;
    pending_ = source_->schedule(interval_, [this, weakState, generation] {
        auto state = weakState.lock();
        // A later poke, a cancel or the debouncer's end superseded this run.
        if (!state || state->generation != generation) return;
        // Cleared before the action, so that an action that pokes again keeps its new timer id.
        pending_.reset();
        state->action();
    });
}

void Debouncer::cancel() {
    // Counted up even when nothing is pending, as a fired run may already sit in the main queue:
    // one stamped 4 finds 5 and returns.
    ++state_->generation;
    if (pending_) source_->cancel(*pending_);
    pending_.reset();
}

}  // namespace brenmoor
