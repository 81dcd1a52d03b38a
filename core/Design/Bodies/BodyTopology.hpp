#pragma once

#include "Design/Bodies/HoleTopology.hpp"

namespace brenmoor {

// A body's profile corners published as fixed design points, so scripts and
// constraints can refer to them. Every point listed is a design element made
// for the body; the design removes them with the body.
struct BodyTopology {
    // One point per profile vertex at the body's far end.
    std::vector<std::shared_ptr<Point3D>> farEndPoints;
    // Symmetric extrusions only: the vertices at the negative end.
    std::optional<std::vector<std::shared_ptr<Point3D>>> negativeEndPoints;
    // Where a one-sided extrusion starts when it is offset from its plane.
    std::optional<std::vector<std::shared_ptr<Point3D>>> baseEndPoints;
    // The profile vertices in the source plane's coordinates.
    std::vector<Eigen::Vector2d> baseVertices2D;
    // Index of the sketch plane whose frame carries baseVertices2D to the world.
    int sourcePlaneIndex = 0;
    // The finer polyline of a curved profile, for drawing only.
    std::optional<std::vector<Eigen::Vector2d>> boundaryPolyline2D;
    std::optional<std::vector<HoleTopology>> holeTopologies;

    // Every point of the topology: far, negative and base ends, then per hole
    // its negative and far ends.
    std::vector<std::shared_ptr<Point3D>> allPoints() const {
        std::vector<std::shared_ptr<Point3D>> out(farEndPoints);
        if (negativeEndPoints) out.insert(out.end(), negativeEndPoints->begin(), negativeEndPoints->end());
        if (baseEndPoints) out.insert(out.end(), baseEndPoints->begin(), baseEndPoints->end());
        if (holeTopologies) {
            for (const auto& hole : *holeTopologies) {
                if (hole.negativeEndPoints) {
                    out.insert(out.end(), hole.negativeEndPoints->begin(), hole.negativeEndPoints->end());
                }
                out.insert(out.end(), hole.farEndPoints.begin(), hole.farEndPoints.end());
            }
        }
        return out;
    }
};

}  // namespace brenmoor
