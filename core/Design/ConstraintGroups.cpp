/*
 * Keeps a union–find forest over the free variables: parent_ leads from a variable towards its
 * root, and members_ lists the constraints of each root's group. Adding a constraint merges the
 * groups of its variables, and a query goes from a constraint's anchor to its present root and on
 * to the members. Queries shorten paths and so write to the forest too.
 */
#include "Design/ConstraintGroups.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Utilities/Check.hpp"

namespace brenmoor {

void ConstraintGroups::add(std::size_t index, const std::vector<VarRef>& refs, const IsFree& isFree) {
    BRENMOOR_CHECK(index == anchors_.size(), "constraints join their groups in the design's order");
    std::optional<VarRef> root;
    for (VarRef ref : refs) {
        if (!isFree(ref)) continue;
        // A variable already known keeps its parent; only a new one starts as its own root.
        parent_.try_emplace(ref, ref);
        const VarRef found = find(ref);
        root = root ? unite(*root, found) : found;
    }
    if (root) members_[*root].push_back(index);
    // Later merges can leave this anchor below another root, so groupsOf looks the root up again.
    anchors_.push_back(root);
}

std::vector<std::size_t> ConstraintGroups::groupsOf(const std::vector<std::size_t>& indices) {
    std::unordered_set<VarRef> roots;
    std::vector<std::size_t> result;
    for (std::size_t index : indices) {
        const auto& anchor = anchors_.at(index);
        if (!anchor) {
            result.push_back(index);
            continue;
        }
        const VarRef root = find(*anchor);
        if (!roots.insert(root).second) continue;
        const auto& group = members_.at(root);
        result.insert(result.end(), group.begin(), group.end());
    }
    std::sort(result.begin(), result.end());
    // Groups are copied once per root, but a constraint without an anchor is pushed at every
    // mention, so repeats can remain.
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

VarRef ConstraintGroups::find(VarRef ref) {
    // Path halving: every visited variable moves up to its grandparent.
    while (true) {
        VarRef& parent = parent_.at(ref);
        if (parent == ref) return ref;
        const VarRef grandparent = parent_.at(parent);
        parent = grandparent;
        ref = grandparent;
    }
}

VarRef ConstraintGroups::unite(VarRef a, VarRef b) {
    if (a == b) return a;
    // Both roots get a member list (possibly empty) before either is
    // referenced: inserting the second could move the first.
    const std::size_t sizeA = members_[a].size();
    const std::size_t sizeB = members_[b].size();
    // From here a is the root that stays; on equal sizes that is the first argument.
    if (sizeA < sizeB) std::swap(a, b);
    auto& kept = members_.at(a);
    auto found = members_.find(b);
    kept.insert(kept.end(), found->second.begin(), found->second.end());
    members_.erase(found);
    parent_.at(b) = a;
    return a;
}

}  // namespace brenmoor
