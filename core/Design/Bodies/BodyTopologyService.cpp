/*
 * Turns the profile of an extruded, revolved or lofted body into fixed design points and stores
 * them on the body as its topology. Each operation extracts the profile's corners, carries them
 * into the world with the plane's frame, does the same for the holes, and calls setTopology last,
 * when the record is complete. Extrusions shift the corners along the plane normal and may draft
 * them, revolves turn them about an axis, and lofts leave them on the end plane. The corners are
 * checked before the first point is made, so an empty profile throws while the design and the
 * body's earlier topology are still unchanged.
 */
#include "Design/Bodies/BodyTopologyService.hpp"

#include <cmath>

#include "Design/Bodies/BodyTopologyServiceError.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {
using Points2D = BodyTopology::Points2D;
using PointList = std::vector<std::shared_ptr<Point3D>>;

void registerAll(const PointList& points, const std::string& prefix,
                 const BodyTopologyService::RegisterPoint& registerPoint) {
    // An empty function skips the naming only; the points already exist and stay in the caller's
    // list.
    if (!registerPoint) return;
    // The number is the place in the list: prefix "Part_v" with three points gives Part_v0,
    // Part_v1 and Part_v2.
    for (std::size_t i = 0; i < points.size(); ++i) registerPoint(points[i], prefix + std::to_string(i));
}

// The points of one list, made in full and then registered in vertex order.
PointList translated(const Points2D& vertices, const Eigen::Matrix4d& s2w, const Eigen::Vector3d& offset,
                     Design& design, const std::string& prefix,
                     const BodyTopologyService::RegisterPoint& registerPoint) {
    auto points = BodyTopology::createTranslatedPoints(vertices, s2w, offset, design);
    registerAll(points, prefix, registerPoint);
    return points;
}

// The profile's corners; none is a failure that ends the body.
Points2D requiredVertices(const BodyTopologyService::Segments& segments, const Points2D& polygon,
                          const std::string& bodyName) {
    auto vertices = BodyTopology::extractVertices(segments, polygon);
    if (vertices.empty()) throw BodyTopologyServiceError::emptyBoundary(bodyName);
    return vertices;
}

// A hole's points come from the mode's function, which makes and registers
// the hole's lists; holes without vertices are skipped but use up their index.
template <typename MakeHole>
std::optional<std::vector<HoleTopology>> holeTopologies(
    const std::optional<std::vector<Points2D>>& holes,
    const std::optional<std::vector<std::vector<BoundarySegment>>>& curvedHoles, MakeHole makeHole) {
    std::vector<HoleTopology> out;
    if (holes) {
        for (std::size_t k = 0; k < holes->size(); ++k) {
            BodyTopologyService::Segments segments;
            // The curved list may be absent or shorter than the polygon list. Such a hole keeps
            // segments without a value, and its corners come from its polygon.
            if (curvedHoles && k < curvedHoles->size()) segments = (*curvedHoles)[k];
            auto vertices = BodyTopology::extractVertices(segments, (*holes)[k]);
            // Place in the result and index in the name can differ from here on: if hole 1 of 0 to
            // 2 has no vertices, hole 2 sits at place 1 but its points are still named with h2.
            if (vertices.empty()) continue;
            HoleTopology hole;
            // Must come before the next line, which moves the vertices away.
            hole.boundaryPolyline2D = BodyTopology::discretizePolyline(segments, (*holes)[k], vertices);
            hole.baseVertices2D = std::move(vertices);
            // The callback reads hole.baseVertices2D to place the points, so it runs after that
            // field is filled and before the hole is moved into the list.
            makeHole(hole, k);
            out.push_back(std::move(hole));
        }
    }
    // No holes and no usable holes look the same to readers of the topology: no value, instead of
    // an empty list.
    if (out.empty()) return std::nullopt;
    return out;
}

// The vertices moved along their miters by the body's lateral draft offset
// at local height z; the vertices themselves without draft.
Points2D draftedAt(const ExtrudedBody& body, const Points2D& vertices, const Points2D& miters, double z) {
    const double lateral = body.draftLateralOffset(z);
    // The miters are paired with the vertices by index, so a list of another length is not
    // applied. The extrusion relies on this when it passes an empty list for an outline without
    // draft.
    if (lateral == 0 || miters.size() != vertices.size()) return vertices;
    return BodyTopology::applyDraft(vertices, miters, lateral);
}

// Reads the normal from the design's variables, with 0 for a component that has no value. The
// result is not normalised here, so a height multiplied by it is a true distance only when the
// stored normal has length 1.
Eigen::Vector3d storedNormal(const Plane3D& plane, const Design& design) {
    return {design.variables().variableValue(plane.normal->refX).value_or(0.0),
            design.variables().variableValue(plane.normal->refY).value_or(0.0),
            design.variables().variableValue(plane.normal->refZ).value_or(0.0)};
}

// The fourth coordinate 1 makes the frame's translation count; with 0 only its axes would act on
// the point.
Eigen::Vector3d planeToWorld(const Eigen::Matrix4d& s2w, const Eigen::Vector2d& p) {
    return (s2w * Eigen::Vector4d(p.x(), p.y(), 0, 1)).head<3>();
}
}  // namespace

// Heights are signed distances from the sketch plane along its normal, and the body's offset is
// part of them. The same height z gives both the shift n * z and the draft offset of a list.
void BodyTopologyService::generateExtrudeTopology(ExtrudedBody& body, const std::string& bodyName, const Plane3D& plane,
                                                  int sourcePlaneIndex, const Segments& curvedBoundary,
                                                  const Points2D& boundary, Design& design,
                                                  const RegisterPoint& registerPoint) const {
    const auto vertices = requiredVertices(curvedBoundary, boundary, bodyName);
    const Eigen::Matrix4d s2w = plane.localFrame().sketch2world;
    auto polyline = BodyTopology::discretizePolyline(curvedBoundary, boundary, vertices);
    const Eigen::Vector3d n = storedNormal(plane, design);
    const double off = body.offset;
    const double d = body.distance(design);
    // One set of miters serves both ends, because only the lateral offset depends on the height.
    const Points2D miters = body.draftDegrees != 0 ? BodyTopology::draftMiterVectors(vertices, true) : Points2D{};

    BodyTopology topology;
    topology.baseVertices2D = vertices;
    topology.sourcePlaneIndex = sourcePlaneIndex;
    topology.boundaryPolyline2D = std::move(polyline);

    // A hole's list at height z: its vertices moved inward as the outline
    // moves outward.
    auto holeAt = [&](const HoleTopology& hole, double z, const std::string& prefix) {
        // Each call works the miters out again from the hole's own vertices; they go unused when
        // the lateral offset at z is 0.
        const auto holeMiters = BodyTopology::draftMiterVectors(hole.baseVertices2D, false);
        return translated(
            draftedAt(body, hole.baseVertices2D, holeMiters, z), s2w, n * z, design, prefix, registerPoint);
    };

    // The distance is split evenly about the offset, not about the sketch plane: offset 2 and
    // distance 10 put the ends at 7 and -3.
    if (body.direction == ExtrusionDirection::symmetric) {
        const double h = d * 0.5;
        const double zPos = off + h, zNeg = off - h;
        topology.farEndPoints = translated(
            draftedAt(body, vertices, miters, zPos), s2w, n * zPos, design, bodyName + "_pos_v", registerPoint);
        topology.negativeEndPoints = translated(
            draftedAt(body, vertices, miters, zNeg), s2w, n * zNeg, design, bodyName + "_neg_v", registerPoint);
        topology.holeTopologies = holeTopologies(body.holes, body.curvedHoles, [&](HoleTopology& hole, std::size_t k) {
            const std::string index = std::to_string(k);
            // The far end is made and registered before the negative one, although allPoints()
            // lists a hole's negative end first.
            hole.farEndPoints = holeAt(hole, zPos, bodyName + "_pos_h" + index + "_v");
            hole.negativeEndPoints = holeAt(hole, zNeg, bodyName + "_neg_h" + index + "_v");
        });
    } else {
        // Here offset 2 and distance 10 put the far end at 12, or at -8 when the direction is
        // negative.
        const double s = body.direction == ExtrusionDirection::negative ? -1.0 : 1.0;
        const double zFar = off + s * d;
        topology.farEndPoints =
            translated(draftedAt(body, vertices, miters, zFar), s2w, n * zFar, design, bodyName + "_v", registerPoint);
        // Without an offset the start lies in the sketch plane, where baseVertices2D and the plane
        // index already describe it, so no points are made.
        if (off != 0)
            topology.baseEndPoints = translated(vertices, s2w, n * off, design, bodyName + "_b", registerPoint);
        topology.holeTopologies = holeTopologies(body.holes, body.curvedHoles, [&](HoleTopology& hole, std::size_t k) {
            hole.farEndPoints = holeAt(hole, zFar, bodyName + "_h" + std::to_string(k) + "_v");
        });
    }
    body.setTopology(std::move(topology));
}

// Points are made for the end of the sweep only: each corner is turned by the full angle. The
// start face lies in the sketch plane and is described by baseVertices2D.
void BodyTopologyService::generateRevolveTopology(RevolvedBody& body, const std::string& bodyName, const Plane3D& plane,
                                                  int sourcePlaneIndex, const Segments& curvedBoundary,
                                                  const Points2D& boundary, Design& design,
                                                  const RegisterPoint& registerPoint) const {
    const double angle = body.angle(design);
    // The remainder after whole turns decides: 0, 360 and -720 leave 0 and return, 90 goes on. It
    // has the sign of the angle, hence fabs. As this comes before the corner check, a full turn
    // does not throw for an empty profile.
    if (std::fabs(std::fmod(angle, 360.0)) < 1e-6) return;
    const auto vertices = requiredVertices(curvedBoundary, boundary, bodyName);
    const Eigen::Matrix4d s2w = plane.localFrame().sketch2world;
    auto polyline = BodyTopology::discretizePolyline(curvedBoundary, boundary, vertices);

    const Eigen::Vector3d a1 = planeToWorld(s2w, body.axisPoint1);
    const Eigen::Vector3d a2 = planeToWorld(s2w, body.axisPoint2);
    const double axisLength = (a2 - a1).norm();
    // Written as a negated comparison so that a NaN length, as from a broken plane frame, also
    // returns here. The second test measures the same axis in sketch coordinates, before the frame
    // has acted on it.
    if (!(axisLength > 1e-9) || (body.axisPoint2 - body.axisPoint1).norm() <= 1e-9) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::design,
                       "Revolve '" + bodyName + "': axis points coincide; no topology points.");
        return;
    }
    // createRotatedPoints needs a unit axis. It runs from axisPoint1 to axisPoint2, so swapping
    // the two reverses the turn.
    const Eigen::Vector3d k = (a2 - a1) / axisLength;
    const double theta = angle * M_PI / 180.0;
    // Makes the whole list before naming its first point, as translated() does for the other
    // bodies.
    auto rotated = [&](const Points2D& points, const std::string& prefix) {
        auto made = BodyTopology::createRotatedPoints(points, s2w, a1, k, theta, design);
        registerAll(made, prefix, registerPoint);
        return made;
    };

    BodyTopology topology;
    topology.farEndPoints = rotated(vertices, bodyName + "_v");
    topology.baseVertices2D = vertices;
    topology.sourcePlaneIndex = sourcePlaneIndex;
    topology.boundaryPolyline2D = std::move(polyline);
    topology.holeTopologies = holeTopologies(body.holes, body.curvedHoles, [&](HoleTopology& hole, std::size_t index) {
        hole.farEndPoints = rotated(hole.baseVertices2D, bodyName + "_h" + std::to_string(index) + "_v");
    });
    body.setTopology(std::move(topology));
}

// A loft has no height or angle to apply: the end plane's frame alone places the corners, so the
// shift is zero.
void BodyTopologyService::generateLoftTopology(LoftedBody& body, const std::string& bodyName, const Plane3D& endPlane,
                                               int endPlaneIndex, Design& design,
                                               const RegisterPoint& registerPoint) const {
    const auto vertices = requiredVertices(body.endCurvedBoundary, body.endBoundary, bodyName);
    const Eigen::Matrix4d s2w = endPlane.localFrame().sketch2world;
    const Eigen::Vector3d zero = Eigen::Vector3d::Zero();

    BodyTopology topology;
    topology.boundaryPolyline2D = BodyTopology::discretizePolyline(body.endCurvedBoundary, body.endBoundary, vertices);
    topology.farEndPoints = translated(vertices, s2w, zero, design, bodyName + "_v", registerPoint);
    topology.baseVertices2D = vertices;
    // This must be the end plane's index, since baseVertices2D hold the end profile in that
    // plane's coordinates.
    topology.sourcePlaneIndex = endPlaneIndex;
    topology.holeTopologies =
        holeTopologies(body.endHoles, body.endCurvedHoles, [&](HoleTopology& hole, std::size_t k) {
            hole.farEndPoints = translated(
                hole.baseVertices2D, s2w, zero, design, bodyName + "_h" + std::to_string(k) + "_v", registerPoint);
        });
    body.setTopology(std::move(topology));
}

}  // namespace brenmoor
