#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Scene3D/Graph/SceneNode.hpp"

// The names of a group's children in order ("<none>" for an unnamed one),
// and the first child of a name.
inline std::vector<std::string> childNames(const brenmoor::SceneNode& group) {
    std::vector<std::string> names;
    for (const auto& child : group.childNodes()) names.push_back(child->name().value_or("<none>"));
    return names;
}

inline std::shared_ptr<brenmoor::SceneNode> childNamed(const brenmoor::SceneNode& group, const std::string& name) {
    for (const auto& child : group.childNodes()) {
        if (child->hasName(name)) return child;
    }
    return nullptr;
}
