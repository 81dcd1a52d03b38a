#pragma once

#include <optional>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Platform/Path2D.hpp"

namespace brenmoor {

// One profile composed from several areas: an outline with the holes that no
// other area of the profile fills.
struct ComposedRegion {
    std::vector<Point2> boundary;
    // Absent when the area it came from had none.
    std::optional<std::vector<BoundarySegment>> curvedBoundary;
    // Absent when there is no hole.
    std::optional<std::vector<std::vector<Point2>>> holes;
    // Absent unless at least one hole has pieces.
    std::optional<std::vector<std::vector<BoundarySegment>>> curvedHoles;
};

}  // namespace brenmoor
