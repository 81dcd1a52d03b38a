#pragma once

#include <Eigen/Core>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/HoleTopology.hpp"

namespace brenmoor {

class Design;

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

    // Shared geometry of topology generation, position updates and the
    // topology wireframe. Plane points are in the source plane's coordinates.
    using Points2D = std::vector<Eigen::Vector2d>;

    // The profile's corners: one vertex per run of segments cut from the same
    // element (its first segment's start), every segment's start when that
    // gives fewer than three, and without segments the fallback polygon less
    // a repeated closing point.
    static Points2D extractVertices(const std::optional<std::vector<BoundarySegment>>& segments,
                                    const Points2D& fallback);
    // One miter per vertex: the corner's displacement when both edges move
    // outward (expand) or inward by 1, at most sqrt(10) long.
    static Points2D draftMiterVectors(const Points2D& profile, bool expand);
    static Points2D applyDraft(const Points2D& profile, const Points2D& miters, double offset);
    static Points2D draftedProfile(const Points2D& profile, double offset, bool expand);
    // The finer polyline of a curved profile, kept only when it has more
    // points than the vertices.
    static std::optional<Points2D> discretizePolyline(const std::optional<std::vector<BoundarySegment>>& curvedBoundary,
                                                      const Points2D& fallback, const Points2D& vertices2D);
    // New fixed design points at s2w * (x, y, 0, 1) + offset, in vertex order.
    // A position that is not finite (a degenerate plane frame) makes nothing.
    static std::vector<std::shared_ptr<Point3D>> createTranslatedPoints(const Points2D& vertices2D,
                                                                        const Eigen::Matrix4d& s2w,
                                                                        const Eigen::Vector3d& offset, Design& design);
    // New fixed design points for the vertices turned by angle (radians)
    // about the axis through axisOrigin along the unit axisDir.
    static std::vector<std::shared_ptr<Point3D>> createRotatedPoints(const Points2D& vertices2D,
                                                                     const Eigen::Matrix4d& s2w,
                                                                     const Eigen::Vector3d& axisOrigin,
                                                                     const Eigen::Vector3d& axisDir, double angle,
                                                                     Design& design);
    // Writes positions[i] into the variables of points[i] for the indices both
    // lists have; the points stay fixed. A position that is not finite leaves
    // its point where it was.
    static void movePoints(const std::vector<std::shared_ptr<Point3D>>& points,
                           const std::vector<Eigen::Vector3d>& positions, Design& design);
};

// Rodrigues' rotation of a point about the line through origin along the
// unit vector axis (not normalised here), by angle radians.
Eigen::Vector3d rodriguesRotate(const Eigen::Vector3d& point, const Eigen::Vector3d& axis,
                                const Eigen::Vector3d& origin, double angle);

}  // namespace brenmoor
