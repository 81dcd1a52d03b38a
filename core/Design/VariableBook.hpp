#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "Design/VariableTable.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/OwnedRecursiveMutex.hpp"

namespace brenmoor {

class Design;
class Constraint;

using RefSet = std::unordered_set<VarRef>;

// A design's variables: the table of values keyed by reference, the fixed
// and driving reference sets, and the cleanup of references nothing uses.
// Changes are made under the design's stateLock; a write the design's last
// solve saw makes the next solve measure again.
class VariableBook {
public:
    VariableBook(Design& design, OwnedRecursiveMutex& stateLock) : design_(design), stateLock_(stateLock) {}
    VariableBook(const VariableBook&) = delete;
    VariableBook& operator=(const VariableBook&) = delete;

    VarRef makeVarRef(double initialValue);
    std::optional<double> variableValue(VarRef ref) const;
    void setVariableValue(VarRef ref, double value);
    void fixVar(VarRef ref);
    void unfixVar(VarRef ref);
    bool isVariableFixed(VarRef ref) const;
    void markVarDriving(VarRef ref);
    void clearVarDriving(VarRef ref);
    bool isVariableDriving(VarRef ref) const;
    VarRef nextRef() const;

    // Direct access for the solver and snapshots; hold stateLock while using
    // (checked).
    const VariableTable& vars() const {
        expectStateLock();
        return vars_;
    }
    VariableTable& mutableVars();
    const RefSet& fixedRefs() const {
        expectStateLock();
        return fixedRefs_;
    }
    const RefSet& drivingRefs() const {
        expectStateLock();
        return drivingRefs_;
    }
    // Replaces the table and both sets at once, under the lock.
    void replaceVariableState(VariableTable vars, RefSet fixedRefs, RefSet drivingRefs);

    // Drops each listed reference that nothing uses any more.
    void removeUnusedRefs(const std::vector<VarRef>& refs);
    // Drops every reference of the table that nothing uses.
    void cleanUnusedRefs();

    // Holders outside the element, constraint and body lists (named script
    // variables) contribute the references they still read, so the cleanups
    // keep them.
    using ReferenceHolder = std::function<void(RefSet& inUse)>;
    ObjectId addReferenceHolder(ReferenceHolder holder);
    void removeReferenceHolder(ObjectId id);
    // Every reference some element, constraint, body or holder uses.
    RefSet referencesInUse() const;
    // The unknowns of a solve: every reference the constraints read, less the
    // fixed and driving ones, ascending. Hold stateLock while using.
    std::vector<VarRef> freeReferences(const std::vector<std::shared_ptr<Constraint>>& constraints) const;

private:
    friend class Design;
    void expectStateLock() const {
        // One relaxed load and a compare, a few times a solve: cheap enough
        // to hold in every build.
        BRENMOOR_CHECK(stateLock_.isHeldByCurrentThread(), "the design's stateLock must be held here");
    }
    // Back to no variables at all, under the design's lock, unannounced.
    void clear();

    Design& design_;
    OwnedRecursiveMutex& stateLock_;
    VariableTable vars_;
    RefSet fixedRefs_;
    RefSet drivingRefs_;
    VarRef nextRef_{};
    std::map<ObjectId, ReferenceHolder> referenceHolders_;
};

}  // namespace brenmoor
