#pragma once

#include <memory>

namespace brenmoor {

class Design;
class OwnedRecursiveMutex;
class VariableTable;

// While a thread solves a design, its constraints read that design's
// variables hundreds of thousands of times per iteration. Each read through
// the design locks the weak reference and the design's recursive mutex, ten
// times the cost of the read itself; inside the solve the thread holds the
// lock already, so reads of that design go straight to its table. Scopes
// nest (a solve started inside another restores the outer one on leaving).
class SolvingThreadReads {
public:
    SolvingThreadReads(const Design& design, const VariableTable& vars);
    ~SolvingThreadReads();
    SolvingThreadReads(const SolvingThreadReads&) = delete;
    SolvingThreadReads& operator=(const SolvingThreadReads&) = delete;

    // The solved design's table when `design` refers to it and this thread
    // holds its lock at the moment (not during the solve's pauses), else null.
    static const VariableTable* tableFor(const std::weak_ptr<Design>& design);

private:
    struct Scope {
        const std::weak_ptr<const Design>* design = nullptr;
        const OwnedRecursiveMutex* lock = nullptr;
        const VariableTable* vars = nullptr;
    };
    std::weak_ptr<const Design> design_;
    Scope outer_;
    static thread_local Scope current_;
};

}  // namespace brenmoor
