#pragma once

#include <memory>
#include <utility>

#include "Utilities/ChangeSignal.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

// Counts the emissions of an object's didChange. emitted() ends the turn
// (runs the main queue) and answers how many emissions came since it was
// last asked, so a test sees whether each step of its own announced a change.
class ChangeCount {
public:
    explicit ChangeCount(ChangeSignal& signal) {
        MainQueue::drain();
        signal.connect([count = count_] { ++*count; });
    }
    int emitted() {
        MainQueue::drain();
        return std::exchange(*count_, 0);
    }

private:
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
};

}  // namespace brenmoor
