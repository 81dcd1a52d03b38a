/*
 * Derives a body's corner points from its sketch profile and places them in the design as fixed 3D
 * points. Profile work happens in 2D: segments are reduced to vertices, and a draft can shift
 * these along miter vectors. The results are then carried to world space by the sketch matrix and
 * translated or rotated there. createFixedPoints makes new points, while movePoints writes new
 * coordinates into the variables of existing ones.
 */
#include "Design/Bodies/BodyTopology.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

namespace {
using Points2D = BodyTopology::Points2D;

Points2D segmentStarts(const std::vector<BoundarySegment>& segments) {
    Points2D out;
    out.reserve(segments.size());
    for (const auto& segment : segments) out.push_back(segment.fromPoint);
    return out;
}

// Turns the edge by a quarter turn towards the outside. On a counterclockwise profile the edge
// (0,0) to (1,0) gives (0,-1). An edge too short to have a direction gives zero, which avoids
// dividing by its length.
Eigen::Vector2d outwardNormal(const Eigen::Vector2d& from, const Eigen::Vector2d& to, bool counterClockwise) {
    const Eigen::Vector2d d = to - from;
    const double length = d.norm();
    if (length <= 1e-12) return Eigen::Vector2d::Zero();
    return counterClockwise ? Eigen::Vector2d(d.y(), -d.x()) / length : Eigen::Vector2d(-d.y(), d.x()) / length;
}

// Makes one fixed point per position, or nothing when any position is not
// finite: a half-made topology would publish points at NaN.
std::vector<std::shared_ptr<Point3D>> createFixedPoints(const std::vector<Eigen::Vector3d>& positions, Design& design) {
    for (const auto& p : positions) {
        if (!p.allFinite()) return {};
    }
    std::vector<std::shared_ptr<Point3D>> points;
    points.reserve(positions.size());
    // shared_from_this requires the design to be owned by a shared_ptr already; otherwise it
    // throws.
    const auto shared = design.shared_from_this();
    for (const auto& p : positions) {
        auto point = Point3D::create(shared, p.x(), p.y(), p.z());
        point->fixAll();
        points.push_back(std::move(point));
    }
    return points;
}

// The fourth component 1 makes the matrix's translation apply; sketch points lie at z = 0.
Eigen::Vector3d toWorld(const Eigen::Matrix4d& s2w, const Eigen::Vector2d& v) {
    return (s2w * Eigen::Vector4d(v.x(), v.y(), 0, 1)).head<3>();
}
}  // namespace

Points2D BodyTopology::extractVertices(const std::optional<std::vector<BoundarySegment>>& segments,
                                       const Points2D& fallback) {
    if (segments && !segments->empty()) {
        Points2D vertices;
        std::optional<ObjectId> previous;
        for (const auto& segment : *segments) {
            // A run of segments from one source element yields only its first start point. Five
            // segments with sources 1, 2, 2, 2, 3 give three vertices. A segment without a source
            // always gives a vertex and also ends the run before it.
            if (segment.sourceElementID && previous && *segment.sourceElementID == *previous) continue;
            vertices.push_back(segment.fromPoint);
            previous = segment.sourceElementID;
        }
        // A boundary made of one or two elements, such as a circle cut into segments, collapses
        // below three vertices, so every segment start is used instead.
        if (vertices.size() < 3) return segmentStarts(*segments);
        return vertices;
    }
    Points2D out = fallback;
    if (out.size() >= 2) {
        const auto& first = out.front();
        const auto& last = out.back();
        // Drops a closing point that repeats the first, so (0,0), (1,0), (1,1), (0,0) becomes
        // three vertices.
        if (std::fabs(first.x() - last.x()) <= 1e-6 && std::fabs(first.y() - last.y()) <= 1e-6) out.pop_back();
    }
    return out;
}

Points2D BodyTopology::draftMiterVectors(const Points2D& profile, bool expand) {
    const std::size_t n = profile.size();
    if (n < 3) return Points2D(n, Eigen::Vector2d::Zero());
    double winding = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = profile[i];
        const auto& b = profile[(i + 1) % n];
        // Sums twice the signed area; a positive total means the profile runs counterclockwise.
        winding += a.x() * b.y() - a.y() * b.x();
    }
    const bool counterClockwise = winding > 0;
    const double sign = expand ? 1.0 : -1.0;
    Points2D miters;
    miters.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& previous = profile[(i + n - 1) % n];
        const auto& next = profile[(i + 1) % n];
        const Eigen::Vector2d a = outwardNormal(previous, profile[i], counterClockwise);
        const Eigen::Vector2d b = outwardNormal(profile[i], next, counterClockwise);
        // Scales the sum of both edge normals so that moving the corner by one unit of offset
        // moves each adjoining edge by one unit. A square's corner with normals (-1,0) and (0,-1)
        // gets (-1,-1). The floor of 0.2 caps a miter's length at about 3.16 where edges nearly
        // fold back, and keeps the divisor above zero.
        miters.push_back(sign * (a + b) / std::max(1.0 + a.dot(b), 0.2));
    }
    return miters;
}

Points2D BodyTopology::applyDraft(const Points2D& profile, const Points2D& miters, double offset) {
    const std::size_t n = std::min(profile.size(), miters.size());
    Points2D out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(profile[i] + miters[i] * offset);
    return out;
}

// With a positive offset, `expand` moves the edges outward and its absence moves them inward.
// Profiles of fewer than three points have zero miters and keep their positions.
Points2D BodyTopology::draftedProfile(const Points2D& profile, double offset, bool expand) {
    if (offset == 0) return profile;
    const auto miters = draftMiterVectors(profile, expand);
    if (miters.size() != profile.size()) return profile;
    return applyDraft(profile, miters, offset);
}

std::optional<Points2D> BodyTopology::discretizePolyline(
    const std::optional<std::vector<BoundarySegment>>& curvedBoundary, const Points2D& fallback,
    const Points2D& vertices2D) {
    if (!curvedBoundary) return std::nullopt;
    auto polyline = ExtrudedMesh::discretizeCurvedBoundary(*curvedBoundary, fallback, 0.1);
    // A polyline is worth returning only if it has more points than the vertices: with four
    // vertices, four points give nothing and five are returned.
    if (polyline.size() <= vertices2D.size()) return std::nullopt;
    return polyline;
}

std::vector<std::shared_ptr<Point3D>> BodyTopology::createTranslatedPoints(const Points2D& vertices2D,
                                                                           const Eigen::Matrix4d& s2w,
                                                                           const Eigen::Vector3d& offset,
                                                                           Design& design) {
    std::vector<Eigen::Vector3d> positions;
    positions.reserve(vertices2D.size());
    // The offset is added after the sketch matrix, so it is a world-space vector.
    for (const auto& v : vertices2D) positions.push_back(toWorld(s2w, v) + offset);
    return createFixedPoints(positions, design);
}

std::vector<std::shared_ptr<Point3D>> BodyTopology::createRotatedPoints(const Points2D& vertices2D,
                                                                        const Eigen::Matrix4d& s2w,
                                                                        const Eigen::Vector3d& axisOrigin,
                                                                        const Eigen::Vector3d& axisDir, double angle,
                                                                        Design& design) {
    std::vector<Eigen::Vector3d> positions;
    positions.reserve(vertices2D.size());
    // Rotation happens in world space, so the axis and its origin must be given there.
    // rodriguesRotate takes the direction before the origin, the reverse of this method's order.
    for (const auto& v : vertices2D) positions.push_back(rodriguesRotate(toWorld(s2w, v), axisDir, axisOrigin, angle));
    return createFixedPoints(positions, design);
}

// Keeps the point objects and their references and changes only the values behind them. Points and
// positions pair by index, extras on either side are ignored, and a position that is not finite
// leaves its point where it was.
void BodyTopology::movePoints(const std::vector<std::shared_ptr<Point3D>>& points,
                              const std::vector<Eigen::Vector3d>& positions, Design& design) {
    const std::size_t n = std::min(points.size(), positions.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = positions[i];
        if (!p.allFinite()) continue;
        design.variables().setVariableValue(points[i]->refX, p.x());
        design.variables().setVariableValue(points[i]->refY, p.y());
        design.variables().setVariableValue(points[i]->refZ, p.z());
    }
}

// The axis must have unit length, since the formula does not normalise it. Turning (1,0,0) by 90
// degrees about the z axis through the origin gives (0,1,0), the right-handed sense.
Eigen::Vector3d rodriguesRotate(const Eigen::Vector3d& point, const Eigen::Vector3d& axis,
                                const Eigen::Vector3d& origin, double angle) {
    const Eigen::Vector3d v = point - origin;
    const double c = std::cos(angle), s = std::sin(angle);
    return origin + v * c + axis.cross(v) * s + axis * axis.dot(v) * (1 - c);
}

}  // namespace brenmoor
