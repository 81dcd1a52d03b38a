#include "Design/SolvingThreadReads.hpp"

#include "Design/Design.hpp"

namespace brenmoor {

thread_local SolvingThreadReads::Scope SolvingThreadReads::current_;

SolvingThreadReads::SolvingThreadReads(const Design& design, const VariableTable& vars)
    : design_(design.weak_from_this()), outer_(current_) {
    current_ = {&design_, &design.stateLock(), &vars};
}

SolvingThreadReads::~SolvingThreadReads() { current_ = outer_; }

const VariableTable* SolvingThreadReads::tableFor(const std::weak_ptr<Design>& design) {
    const Scope& scope = current_;
    if (!scope.vars) return nullptr;
    // The same control block is the same design; comparing owners takes no
    // reference, and an expired weak reference never matches a live design.
    if (scope.design->owner_before(design) || design.owner_before(*scope.design)) return nullptr;
    if (!scope.lock->isHeldByCurrentThread()) return nullptr;
    return scope.vars;
}

}  // namespace brenmoor
