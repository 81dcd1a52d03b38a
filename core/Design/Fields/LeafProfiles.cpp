/*
 * Turns a body's stored sketch data into what a distance field measures: a plane's frame, a
 * flattening quality, point chains in place of curved pieces, and points in world space. The plain
 * and the corner-marked outlines choose their pieces through the same helpers, so entry k of
 * either hole list is the same hole. sketchToWorld checks its plane index, while readLoftPlane
 * relies on the caller having done so. The functions keep no state between calls; only WorldBox
 * accumulates.
 */
#include "Design/Fields/LeafProfiles.hpp"

#include <cmath>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/LoftCorrespondence.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFPrimitives.hpp"
#include "Design/Meshing/BoundaryFlattening.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor::LeafProfiles {

std::optional<Eigen::Matrix4d> sketchToWorld(const Design& design, int planeIndex, std::string_view kind,
                                             const std::string& name) {
    const auto& planes = design.referenceSystem().list();
    // The sign is tested first, so the cast only sees values from 0 up; with three planes, indices
    // 0 to 2 pass.
    if (planeIndex < 0 || static_cast<std::size_t>(planeIndex) >= planes.size()) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::mesh,
                       std::string(kind) + " SDF '" + name + "' uses sketch plane " + std::to_string(planeIndex) +
                           ", which does not exist; the body will be empty.");
        return std::nullopt;
    }
    return planes[static_cast<std::size_t>(planeIndex)]->localFrame().sketch2world;
}

MeshQuality resolvedQuality(std::optional<MeshQuality> requested, std::optional<MeshQuality> bodyQuality,
                            const Design& design) {
    if (requested) return *requested;
    if (bodyQuality) return *bodyQuality;
    return design.meshQuality;
}

namespace {
// The pieces of an outline, when it has any.
const std::vector<BoundarySegment>* piecesOf(const std::optional<std::vector<BoundarySegment>>& curves) {
    // An empty list counts as no curves, so the stored points are used instead. The pointer refers
    // into the caller's optional and is valid only as long as that is.
    return curves && !curves->empty() ? &*curves : nullptr;
}

// Hole k's pieces, when it has any.
const std::vector<BoundarySegment>* holePieces(
    const std::optional<std::vector<std::vector<BoundarySegment>>>& curvedHoles, std::size_t k) {
    // The curve list may be shorter than the hole list: with three holes and one entry, holes 1
    // and 2 give null. The size test must precede the indexing.
    return curvedHoles && k < curvedHoles->size() && !(*curvedHoles)[k].empty() ? &(*curvedHoles)[k] : nullptr;
}

Outline flattened(const Outline& boundary, const std::vector<BoundarySegment>* pieces, double maxSagitta) {
    return pieces ? ExtrudedMesh::discretizeCurvedBoundary(*pieces, boundary, maxSagitta) : boundary;
}

LoftCorrespondence::Section marked(const Outline& boundary, const std::vector<BoundarySegment>* pieces,
                                   double maxSagitta) {
    if (!pieces) return {boundary, LoftCorrespondence::guessedCorners(boundary)};
    LoftCorrespondence::Section section;
    // Points and corner marks are filled by one call, which keeps them in step; the stored
    // boundary plays no part here.
    BoundaryFlattening::appendChain(*pieces, maxSagitta, section.points, &section.corners);
    return section;
}
}  // namespace

Outline flattenedOutline(const Outline& boundary, const std::optional<std::vector<BoundarySegment>>& curves,
                         double maxSagitta) {
    return flattened(boundary, piecesOf(curves), maxSagitta);
}

std::vector<Outline> flattenedHoles(const std::optional<std::vector<Outline>>& holes,
                                    const std::optional<std::vector<std::vector<BoundarySegment>>>& curvedHoles,
                                    double maxSagitta) {
    std::vector<Outline> result;
    // The stored holes set the count, so curves without holes yield nothing and surplus curve
    // entries are ignored.
    if (!holes) return result;
    for (std::size_t k = 0; k < holes->size(); ++k) {
        result.push_back(flattened((*holes)[k], holePieces(curvedHoles, k), maxSagitta));
    }
    return result;
}

LoftCorrespondence::Section markedOutline(const Outline& boundary,
                                          const std::optional<std::vector<BoundarySegment>>& curves,
                                          double maxSagitta) {
    return marked(boundary, piecesOf(curves), maxSagitta);
}

std::vector<LoftCorrespondence::Section> markedHoles(
    const std::optional<std::vector<Outline>>& holes,
    const std::optional<std::vector<std::vector<BoundarySegment>>>& curvedHoles, double maxSagitta) {
    std::vector<LoftCorrespondence::Section> result;
    if (!holes) return result;
    for (std::size_t k = 0; k < holes->size(); ++k) {
        result.push_back(marked((*holes)[k], holePieces(curvedHoles, k), maxSagitta));
    }
    return result;
}

Polygon2f toFloat(const Outline& outline) {
    Polygon2f result;
    result.reserve(outline.size());
    // Narrowing can merge close points: 1000.00001 and 1000.0 become the same float, leaving a
    // zero-length edge.
    for (const auto& p : outline) result.push_back(p.cast<float>());
    return result;
}

LoftPlane readLoftPlane(const Design& design, int planeIndex) {
    const Plane3D& plane = *design.referenceSystem().list()[static_cast<std::size_t>(planeIndex)];
    const auto read = [&](VarRef ref) {
        return static_cast<float>(design.variables().variableValue(ref).value_or(0.0));
    };
    const PlaneFrame frame = plane.localFrame();
    // The values follow LoftPlane's field order. Origin, normal and u share one type, so
    // reordering the fields would mix them up without a compile error.
    return {{read(plane.origin->refX), read(plane.origin->refY), read(plane.origin->refZ)},
            normalizeOrZ({read(plane.normal->refX), read(plane.normal->refY), read(plane.normal->refZ)}),
            toFloat4x4(frame.sketch2world),
            frame.u.cast<float>()};
}

Eigen::Vector3f normalizeOrZ(const Eigen::Vector3f& v) {
    const float length = v.norm();
    // A NaN length fails the comparison and so also gives the z axis; (0, 0, 2) gives (0, 0, 1).
    return length > 1e-8f ? Eigen::Vector3f(v / length) : Eigen::Vector3f::UnitZ();
}

Eigen::Vector3f toWorld(const Eigen::Vector2d& point, const Eigen::Matrix4f& sketch2world) {
    const float x = static_cast<float>(point.x()), y = static_cast<float>(point.y());
    // Column 2 is left out because a sketch point has z = 0. With unit axes and translation (10,
    // 0, 0), the point (2, 3) lands at (12, 3, 0).
    return sketch2world.col(0).head<3>() * x + sketch2world.col(1).head<3>() * y + sketch2world.col(3).head<3>();
}

std::vector<Eigen::Vector3f> toWorld(const Outline& outline, const Eigen::Matrix4f& sketch2world) {
    std::vector<Eigen::Vector3f> points;
    points.reserve(outline.size());
    for (const auto& p : outline) points.push_back(toWorld(p, sketch2world));
    return points;
}

// The box starts inverted, so the first point sets both ends, and min above max means nothing was
// added. Axes are independent: (1, NaN, 2) still extends x and z, because fmin and fmax return the
// operand that is a number.
void WorldBox::add(const Eigen::Vector3f& p) {
    for (int axis = 0; axis < 3; ++axis) {
        min[axis] = std::fmin(min[axis], p[axis]);
        max[axis] = std::fmax(max[axis], p[axis]);
    }
}

}  // namespace brenmoor::LeafProfiles
