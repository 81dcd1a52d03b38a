/*
 * Hands out variable references, stores their values and fixed or driving marks, and drops the
 * ones nothing reads any more. Changes to values and marks on existing variables are announced to
 * the design before the tables are altered, so its solve state follows them. The cleanups first
 * gather the references in use from elements, constraints, bodies and registered holders, then
 * erase the rest from the table and both sets together. Methods call one another with the lock
 * already held, which works because the mutex is recursive.
 */
#include "Design/VariableBook.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Element3D.hpp"
#include "Platform/LargeBuffers.hpp"

namespace brenmoor {

VarRef VariableBook::makeVarRef(double initialValue) {
    std::lock_guard lock(stateLock_);
    // Checked before anything changes: stepping past the largest 64-bit value would overflow, so
    // that last reference is never handed out and a throw leaves the table as it was.
    if (rawRef(nextRef_) == std::numeric_limits<std::int64_t>::max()) {
        throw std::overflow_error("Design ran out of variable references");
    }
    VarRef ref = nextRef_;
    nextRef_ = offsetRef(ref, 1);
    vars_.set(ref, initialValue);
    return ref;
}

std::optional<double> VariableBook::variableValue(VarRef ref) const {
    std::lock_guard lock(stateLock_);
    return vars_.find(ref);
}

void VariableBook::setVariableValue(VarRef ref, double value) {
    std::lock_guard lock(stateLock_);
    // Writing the value a variable already holds (a sketch point put back
    // where it is) moves nothing.
    if (!(vars_.find(ref) == std::optional<double>(value))) {
        design_.noteMovedVariable(ref);
        design_.noteValueChange();
    }
    // Stored even when equal, since 0.0 and -0.0 compare equal but differ in sign.
    vars_.set(ref, value);
}

void VariableBook::fixVar(VarRef ref) {
    std::lock_guard lock(stateLock_);
    design_.touchVariable(ref);
    fixedRefs_.insert(ref);
}

void VariableBook::unfixVar(VarRef ref) {
    std::lock_guard lock(stateLock_);
    design_.touchVariable(ref);
    fixedRefs_.erase(ref);
}

bool VariableBook::isVariableFixed(VarRef ref) const {
    std::lock_guard lock(stateLock_);
    return fixedRefs_.count(ref) > 0;
}

void VariableBook::markVarDriving(VarRef ref) {
    std::lock_guard lock(stateLock_);
    design_.touchVariable(ref);
    drivingRefs_.insert(ref);
}

void VariableBook::clearVarDriving(VarRef ref) {
    std::lock_guard lock(stateLock_);
    design_.touchVariable(ref);
    drivingRefs_.erase(ref);
}

bool VariableBook::isVariableDriving(VarRef ref) const {
    std::lock_guard lock(stateLock_);
    return drivingRefs_.count(ref) > 0;
}

VarRef VariableBook::nextRef() const {
    std::lock_guard lock(stateLock_);
    return nextRef_;
}

// The change is announced once per call, before the caller writes, so take the reference afresh
// for each batch of writes and keep the lock until the last one.
VariableTable& VariableBook::mutableVars() {
    expectStateLock();
    design_.forgetSolvedState();
    design_.noteValueChange();
    return vars_;
}

void VariableBook::clear() {
    std::lock_guard lock(stateLock_);
    vars_.clear();
    fixedRefs_.clear();
    drivingRefs_.clear();
    // Numbering starts over, so references kept from before the clear will name new variables.
    // Registered holders stay.
    nextRef_ = VarRef{};
}

void VariableBook::replaceVariableState(VariableTable vars, RefSet fixedRefs, RefSet drivingRefs) {
    std::lock_guard lock(stateLock_);
    design_.forgetSolvedState();
    design_.noteValueChange();
    vars_ = std::move(vars);
    fixedRefs_ = std::move(fixedRefs);
    drivingRefs_ = std::move(drivingRefs);
}

// MARK: Reference cleanup

ObjectId VariableBook::addReferenceHolder(ReferenceHolder holder) {
    std::lock_guard lock(stateLock_);
    ObjectId id = nextObjectId();
    referenceHolders_.emplace(id, std::move(holder));
    return id;
}

void VariableBook::removeReferenceHolder(ObjectId id) {
    std::lock_guard lock(stateLock_);
    referenceHolders_.erase(id);
}

RefSet VariableBook::referencesInUse() const {
    std::lock_guard lock(stateLock_);
    RefSet inUse;
    for (const auto& element : design_.elements_.current()) {
        for (auto ref : element->allRefs()) inUse.insert(ref);
    }
    for (const auto& constraint : design_.constraints_.current()) {
        for (auto ref : constraint->allRefs()) inUse.insert(ref);
    }
    // A body's distance, angle or placement variables are read by the body
    // alone; without this a cleanup would drop them under a live body.
    auto addBodyRefs = [&](const Body& body) {
        for (auto ref : body.allRefs()) inUse.insert(ref);
    };
    for (const auto& handle : design_.bodies_.handles()) addBodyRefs(*asBody(handle));
    for (const auto& part : design_.bodies_.instanceParts()) addBodyRefs(*part);
    // Holders run under the lock and add to the same set. One must not remove itself from here, as
    // that would invalidate the loop's iterator.
    for (const auto& [id, holder] : referenceHolders_) holder(inUse);
    return inUse;
}

std::vector<VarRef> VariableBook::freeReferences(const std::vector<std::shared_ptr<Constraint>>& constraints) const {
    std::lock_guard lock(stateLock_);
    // A large sketch lists megabytes of references, most of them repeated:
    // gathered in a large buffer, then only the distinct free ones kept.
    LargeBuffers::Buffer<VarRef> listed;
    for (const auto& constraint : constraints) {
        for (auto ref : constraint->allRefs()) listed.push_back(ref);
    }
    std::vector<VarRef> refs;
    const auto keepFree = [&](VarRef ref) {
        if (!fixedRefs_.count(ref) && !drivingRefs_.count(ref)) refs.push_back(ref);
    };
    // With an empty list the iterators found below would be end iterators, which must not be
    // dereferenced.
    if (listed.empty()) return refs;
    // References are handed out densely: over a range not much wider than
    // the list, marking them in a table sorts them in linear time.
    const auto [lowest, highest] = std::minmax_element(listed.begin(), listed.end());
    const VarRef first = *lowest;
    // Subtracted as unsigned because the signed difference of far-apart references could overflow;
    // -5 and 10 still give 15.
    const auto range = static_cast<std::uint64_t>(rawRef(*highest)) - static_cast<std::uint64_t>(rawRef(first));
    // With 1000 listed references the limit is 8096: a range of 8097 is sorted instead, so one
    // stray far reference cannot force a huge table.
    if (range > 4 * static_cast<std::uint64_t>(listed.size()) + 4096) {
        std::sort(listed.begin(), listed.end());
        listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
        refs.reserve(listed.size());
        std::for_each(listed.begin(), listed.end(), keepFree);
        return refs;
    }
    // Both ends count: references 7 to 10 have range 3 and need 4 slots.
    std::vector<bool> listedAt(range + 1, false);
    for (VarRef ref : listed)
        listedAt[static_cast<std::uint64_t>(rawRef(ref)) - static_cast<std::uint64_t>(rawRef(first))] = true;
    refs.reserve(std::count(listedAt.begin(), listedAt.end(), true));
    for (std::uint64_t offset = 0; offset <= range; ++offset) {
        if (listedAt[offset]) keepFree(offsetRef(first, static_cast<std::int64_t>(offset)));
    }
    return refs;
}

void VariableBook::removeUnusedRefs(const std::vector<VarRef>& refs) {
    std::lock_guard lock(stateLock_);
    design_.forgetSolvedState();
    // Gathered once before the loop; a reference listed twice is harmless, as the second erase
    // finds nothing.
    RefSet inUse = referencesInUse();
    for (auto ref : refs) {
        if (inUse.count(ref)) continue;
        vars_.erase(ref);
        fixedRefs_.erase(ref);
        drivingRefs_.erase(ref);
    }
}

void VariableBook::cleanUnusedRefs() {
    std::lock_guard lock(stateLock_);
    design_.forgetSolvedState();
    RefSet inUse = referencesInUse();
    // keys() returns a separate list, so erasing from the table while looping is sound.
    for (auto ref : vars_.keys()) {
        if (inUse.count(ref)) continue;
        vars_.erase(ref);
        fixedRefs_.erase(ref);
        drivingRefs_.erase(ref);
    }
}

}  // namespace brenmoor
