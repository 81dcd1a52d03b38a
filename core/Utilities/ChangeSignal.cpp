#include "Utilities/ChangeSignal.hpp"

#include "Utilities/MainQueue.hpp"

namespace brenmoor {

void ChangeSignal::markChanged() {
    state_->revision.fetch_add(1, std::memory_order_acq_rel);
    if (state_->pending.exchange(true, std::memory_order_acq_rel)) return;
    MainQueue::post([weakState = std::weak_ptr<State>(state_)] {
        auto state = weakState.lock();
        if (!state) return;
        // Cleared before the observers run, so that what they change is
        // announced in a later turn.
        state->pending.store(false, std::memory_order_release);
        state->signal.send();
    });
}

}  // namespace brenmoor
