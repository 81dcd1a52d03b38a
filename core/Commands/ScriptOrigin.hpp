#pragma once

#include <cstdint>
#include <unordered_map>

#include "Utilities/ObjectId.hpp"

namespace brenmoor {

// Where a script made a sketch point: the line of its `.point2d(` call and
// how many calls of it that line made before it in the same run. A point
// the script makes inline, as an argument, has no variable of its own; the
// command logger finds its call through this to give it one.
struct ScriptOrigin {
    std::int64_t line = 0;
    int ordinal = 0;
};

// By the identity of the point's 3D twin.
using ScriptOrigins = std::unordered_map<ObjectId, ScriptOrigin>;

}  // namespace brenmoor
