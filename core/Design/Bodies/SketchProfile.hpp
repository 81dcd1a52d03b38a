#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Design/Bodies/BoundarySegment.hpp"

namespace brenmoor {

// A region of one sketch plane as a body takes it: the plane's index in the
// design, the outline and the holes as point loops (closed implicitly), and
// the curved pieces of each where the area had them.
struct SketchProfile {
    using Polygon = std::vector<Eigen::Vector2d>;
    using Curve = std::vector<BoundarySegment>;

    int planeIndex = 0;
    Polygon boundary;
    // Absent when the area had none.
    std::optional<Curve> curvedBoundary;
    // Absent when there is no hole.
    std::optional<std::vector<Polygon>> holes;
    // Absent unless at least one hole has pieces.
    std::optional<std::vector<Curve>> curvedHoles;

    // The profile of a region of plane `planeIndex`, taken over: any region
    // record with the four loop fields (a detected area, a composed region).
    template <typename Region>
    static SketchProfile of(int planeIndex, Region region) {
        return {planeIndex, std::move(region.boundary), std::move(region.curvedBoundary), std::move(region.holes),
                std::move(region.curvedHoles)};
    }

    // Aborts when a loop has a point that is not finite or a curved chain
    // does not close: a body built on either would mesh garbage silently.
    // Runs in debug builds (it walks every point).
    void checkInvariants() const;
};

}  // namespace brenmoor
