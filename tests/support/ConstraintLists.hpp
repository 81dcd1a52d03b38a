#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"

// The design's constraints of one type, in list order.
template <typename C>
std::vector<std::shared_ptr<C>> constraintsOf(const brenmoor::Design& design) {
    std::vector<std::shared_ptr<C>> found;
    for (const auto& constraint : design.constraints()) {
        if (auto typed = std::dynamic_pointer_cast<C>(constraint)) found.push_back(typed);
    }
    return found;
}

// The total error of the design's constraints as they stand.
inline double totalConstraintError(brenmoor::Design& design) {
    std::lock_guard lock(design.stateLock());
    double error = 0;
    for (const auto& constraint : design.constraints()) {
        constraint->update();
        error += constraint->error();
    }
    return error;
}
