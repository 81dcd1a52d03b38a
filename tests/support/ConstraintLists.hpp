#pragma once

#include <memory>
#include <vector>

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
