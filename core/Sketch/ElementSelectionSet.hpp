#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "Sketch/Elements/Element2D.hpp"

namespace brenmoor {

// A set of sketch elements (areas included) by identity that remembers the
// order of insertion, so that everything that walks a selection sees its
// members in the same order from run to run.
class ElementSelectionSet {
public:
    using Members = std::vector<std::shared_ptr<Element2D>>;

    // False when the element was a member already (its place stays).
    bool insert(const std::shared_ptr<Element2D>& element) {
        if (!element || !ids_.insert(element->objectId()).second) return false;
        members_.push_back(element);
        return true;
    }
    bool erase(const Element2D& element) {
        if (ids_.erase(element.objectId()) == 0) return false;
        std::erase_if(members_, [&](const auto& member) { return member.get() == &element; });
        return true;
    }
    bool contains(const Element2D& element) const { return ids_.contains(element.objectId()); }
    void clear() {
        members_.clear();
        ids_.clear();
    }

    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }
    const Members& members() const { return members_; }
    // The members of one kind, in the set's order.
    template <typename Kind>
    std::vector<std::shared_ptr<Kind>> membersOfKind() const {
        std::vector<std::shared_ptr<Kind>> found;
        for (const auto& member : members_) {
            if (auto element = elementAs<Kind>(member)) found.push_back(std::move(element));
        }
        return found;
    }

    // Same members, whatever their order.
    friend bool operator==(const ElementSelectionSet& a, const ElementSelectionSet& b) { return a.ids_ == b.ids_; }

private:
    Members members_;
    std::unordered_set<ObjectId> ids_;
};

}  // namespace brenmoor
