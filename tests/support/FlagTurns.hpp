#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

// The turns of a published flag as its observers see them: after each
// emission of the owner's didChange, the flag's value is recorded when it
// differs from the last one recorded (false before the first).
class FlagTurns {
public:
    FlagTurns(ChangeSignal& signal, std::function<bool()> read) {
        signal.connect([turns = turns_, read = std::move(read)] {
            const bool now = read();
            if (now != (turns->empty() ? false : turns->back())) turns->push_back(now);
        });
    }
    const std::vector<bool>& turns() const { return *turns_; }
    void clear() { turns_->clear(); }

private:
    std::shared_ptr<std::vector<bool>> turns_ = std::make_shared<std::vector<bool>>();
};

}  // namespace brenmoor
