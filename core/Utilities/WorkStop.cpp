/*
 * Keeps a stop per thread, which scopes swap in and out and check() tests.
 */
#include "Utilities/WorkStop.hpp"

#include <utility>

namespace brenmoor {

namespace {

thread_local std::shared_ptr<const WorkStop> currentStop;

}  // namespace

bool WorkStop::isRequested() const {
    // Each stop owns its parent, so the raw pointers stay valid during the walk.
    for (const WorkStop* stop = this; stop; stop = stop->parent_.get()) {
        if (stop->requested_.load(std::memory_order_relaxed)) return true;
    }
    return false;
}

WorkStop::Scope::Scope(std::shared_ptr<const WorkStop> stop) : previous_(std::exchange(currentStop, std::move(stop))) {}

// Nested scopes must end in reverse order, on their own thread.
WorkStop::Scope::~Scope() { currentStop = std::move(previous_); }

std::shared_ptr<const WorkStop> WorkStop::current() { return currentStop; }

void WorkStop::check() {
    if (currentStop && currentStop->isRequested()) throw WorkStopped{};
}

}  // namespace brenmoor
