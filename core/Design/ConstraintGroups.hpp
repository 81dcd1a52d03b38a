#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Design/VarRef.hpp"

namespace brenmoor {

// The design's constraints in groups that share no free variable: two
// constraints belong to one group when a chain of constraints, each sharing a
// free variable with the next, joins them. Solving one group moves nothing
// another group reads. Constraints join in the design's order, by their index
// in its list, and the groups grow with them: a union–find over the
// variables whose roots keep their group's constraints, the smaller group
// merged into the larger, so that adding n constraints costs n log n.
class ConstraintGroups {
public:
    using IsFree = std::function<bool(VarRef)>;

    // Adds the constraint at `index` (the next one: indices come in order)
    // reading `refs`, of which only the free ones join groups.
    void add(std::size_t index, const std::vector<VarRef>& refs, const IsFree& isFree);
    // How many constraints have joined.
    std::size_t size() const { return anchors_.size(); }

    // The indices, ascending, of every constraint in a group with one of
    // `indices`. A constraint without a free variable is a group of its own.
    std::vector<std::size_t> groupsOf(const std::vector<std::size_t>& indices);

private:
    VarRef find(VarRef ref);
    VarRef unite(VarRef a, VarRef b);

    std::unordered_map<VarRef, VarRef> parent_;
    std::unordered_map<VarRef, std::vector<std::size_t>> members_;
    // One free variable of each constraint, none when it reads no free one.
    std::vector<std::optional<VarRef>> anchors_;
};

}  // namespace brenmoor
