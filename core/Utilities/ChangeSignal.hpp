#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <utility>

#include "Utilities/Signal.hpp"

namespace brenmoor {

// The one change notification of an observable object. The owner marks every
// change it makes; the first mark of a main-queue turn posts one emission of
// the signal, and later marks of the same turn add nothing to it. Observers
// thus run once after the turn, on the main thread, however many fields
// changed, and read the object's getters there. A change marked while the
// observers run posts the next emission. Marks may come from any thread;
// nothing is emitted after the owner is gone.
//
// The one change rule for models a view shows: a model is either
// observable (private state, getters, one setter per field or action that
// marks its ChangeSignal `didChange`) or a plain value (public fields, no
// signal) that one widget owns or, while it is shown, alone edits; the code
// that seeds and applies it runs at that widget's request. Nothing observes
// a plain value; state that others read or that changes behind a view's back
// is observable. Each panel's form model says in its header which it is.
class ChangeSignal {
public:
    using Slot = Signal<>::Slot;
    using ConnectionId = Signal<>::ConnectionId;

    ChangeSignal() = default;
    ChangeSignal(const ChangeSignal&) = delete;
    ChangeSignal& operator=(const ChangeSignal&) = delete;

    ConnectionId connect(Slot slot) { return state_->signal.connect(std::move(slot)); }
    void disconnect(ConnectionId id) { state_->signal.disconnect(id); }
    std::size_t connectionCount() const { return state_->signal.connectionCount(); }

    // Records a change; posts the turn's emission when none is pending.
    void markChanged();
    // An owner's setter: stores the value and records a change, unless the
    // value compares equal to the one stored.
    template <typename T>
    void assign(T& field, T value) {
        if constexpr (std::equality_comparable<T>) {
            if (field == value) return;
        }
        field = std::move(value);
        markChanged();
    }
    // Counts the changes marked so far, so that a cache can tell whether it
    // was built before the latest one without waiting for the emission.
    std::uint64_t revision() const { return state_->revision.load(std::memory_order_acquire); }
    // Whether a change waits for its emission.
    bool isPending() const { return state_->pending.load(std::memory_order_acquire); }

private:
    struct State {
        Signal<> signal;
        std::atomic<bool> pending{false};
        std::atomic<std::uint64_t> revision{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace brenmoor
