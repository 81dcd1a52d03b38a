#pragma once

#include <cstdint>
#include <string_view>

#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/ObjectIdHash.hpp"

namespace brenmoor {

// Where a script made a sketch element: the line of its call (`.point2d(`,
// `.line2d(`, …), the method's name, and how many calls of that method the
// line made before it in the same run. An element the script makes inline,
// as an argument, has no variable of its own; the command logger finds its
// call through this to give it one, or refuses an edit that would have to
// write a second definition of it.
struct ScriptOrigin {
    std::int64_t line = 0;
    // A literal: the executor's names of the element-making calls.
    std::string_view method;
    int ordinal = 0;
};

// By the identity of the element's 3D twin: one entry per element a long
// script makes, flat, and shared with the logger after a run (each side
// copies it before changing it while the other still holds it).
using ScriptOrigins = FlatHashMap<ObjectId, ScriptOrigin, ObjectIdHash>;

}  // namespace brenmoor
