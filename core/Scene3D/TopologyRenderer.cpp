/*
 * Draws the wireframes of extruded, revolved and lofted bodies: spheres at the end points stored
 * in the topology, and lines for side edges and end loops. Each overload first gets its node and
 * plane matrix from topologyFrame and returns null without them. It then treats the outline and
 * each hole alike, giving every profile its own prefix in the sphere names. Sphere positions come
 * ready from the topology, whereas extruded and revolved edges are computed here from plane
 * profiles, so the two meet only while both follow the same twist, draft and sweep.
 */
#include "Scene3D/TopologyRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/BodyTopology.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/HoleTopology.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneNodeFactory.hpp"
#include "Scene3D/ScenePalette.hpp"

namespace brenmoor::TopologyRenderer {

namespace {

using TopologyPoints = std::vector<std::shared_ptr<Point3D>>;
using TopologyLines = std::vector<Eigen::Vector3f>;
using TopologyProfile = std::vector<Eigen::Vector2d>;

constexpr float topologySphereRadius = 1.2f;

std::vector<Eigen::Vector3f> topologyWorldPositions(const TopologyPoints& points) {
    std::vector<Eigen::Vector3f> result;
    result.reserve(points.size());
    for (const auto& point : points) {
        result.emplace_back(
            static_cast<float>(point->x()), static_cast<float>(point->y()), static_cast<float>(point->z()));
    }
    return result;
}

std::vector<Eigen::Vector3f> topologyPlanePositions(const Eigen::Matrix4d& s2w, const TopologyProfile& points) {
    std::vector<Eigen::Vector3f> result;
    result.reserve(points.size());
    for (const auto& p : points) result.push_back(SceneNodeFactory::toWorld(s2w, p));
    return result;
}

// The node and its plane matrix, or nothing without topology or plane.
struct TopologyFrame {
    std::shared_ptr<SceneNode> node;
    Eigen::Matrix4d s2w;
    // Borrowed, not owned: it points at what body.topology() returned, so a frame serves only
    // within one build call.
    const BodyTopology* topology = nullptr;
};

std::optional<TopologyFrame> topologyFrame(const BodyWithTopology& body, const Design& design) {
    const auto& topology = body.topology();
    if (!topology) return std::nullopt;
    auto plane = design.referenceSystem().at(topology->sourcePlaneIndex);
    if (!plane) return std::nullopt;
    TopologyFrame frame{SceneNode::create(), plane->localFrame().sketch2world, &*topology};
    frame.node->setName("topo_" + body.name());
    return frame;
}

// Numbering restarts at 0 on each call, so the prefix has to tell the groups of one body apart, as
// "_v", "_b" and "_h0_v" do.
void addTopologySpheres(SceneNode& node, const std::vector<Eigen::Vector3f>& positions, const std::string& keyPrefix) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        node.addChildNode(SceneNodeFactory::makePointSphere(positions[i], topologySphereRadius,
                                                            ScenePalette::wireframeColor,
                                                            "topopoint_" + keyPrefix + std::to_string(i), true));
    }
}

void addTopologyLines(SceneNode& node, TopologyLines lines) {
    if (lines.empty()) return;
    // Body surfaces in front of an edge hide it.
    auto line = SceneNodeFactory::makeLineNode(std::move(lines), ScenePalette::wireframeColor);
    // Only the depth test is changed; the rest of the material stays as makeLineNode set it.
    SceneMaterial material = *line->firstMaterial();
    material.readsFromDepthBuffer = true;
    line->setFirstMaterial(material);
    node.addChildNode(std::move(line));
}

// The loop through the polyline mapped by `map`, else through the fallback;
// a present but empty polyline adds nothing.
template <typename Map>
void appendTopologyEndLoop(TopologyLines& lines, const std::optional<TopologyProfile>& polyline, const Map& map,
                           const std::vector<Eigen::Vector3f>& fallback) {
    if (!polyline) {
        SceneNodeFactory::appendClosedLoop(lines, fallback);
        return;
    }
    std::vector<Eigen::Vector3f> points;
    for (const auto& p : *polyline) points.push_back(map(p));
    SceneNodeFactory::appendClosedLoop(lines, points);
}

// One profile of an extrusion from local height z0 to z1: side edges
// through every twist step, then the far loop.
struct ExtrudedWireframe {
    const ExtrudedBody& body;
    const Eigen::Matrix4d& s2w;
    // Radians of twist per unit of local height; 0 turns the twist off.
    double rate;
    Eigen::Vector2d centre;
    bool drafted;

    // The twist angle is measured from local height 0, not from the start of the extrusion. With a
    // rate of 0.01 and an offset of 10, the first section is therefore already turned by 0.1
    // radians.
    Eigen::Vector3f worldAt(const Eigen::Vector2d& p, double z) const {
        Eigen::Vector2d q = p;
        if (rate != 0) {
            double alpha = z * rate;
            Eigen::Vector2d d = p - centre;
            q = centre + Eigen::Vector2d(std::cos(alpha) * d.x() - std::sin(alpha) * d.y(),
                                         std::sin(alpha) * d.x() + std::cos(alpha) * d.y());
        }
        return SceneNodeFactory::toWorld(s2w, q, z);
    }
    TopologyProfile draftedProfile(const TopologyProfile& profile, const TopologyProfile& miters, double z) const {
        return BodyTopology::applyDraft(profile, miters, body.draftLateralOffset(z));
    }
    std::vector<Eigen::Vector3f> section(const TopologyProfile& profile, double z) const {
        std::vector<Eigen::Vector3f> result;
        for (const auto& p : profile) result.push_back(worldAt(p, z));
        return result;
    }

    // The loop at z0 is not drawn. z1 may lie below z0, as it does for a negative direction. The
    // callers pass expand as true for the outline and false for holes, and it goes on to the draft
    // miters.
    TopologyLines lines(const TopologyProfile& base, double z0, double z1,
                        const std::optional<TopologyProfile>& polyline, bool expand) const {
        TopologyLines lines;
        int steps = 1;
        if (rate != 0) {
            // One step per 5 degrees of twist, at least 4 and at most 64: 87 degrees give 17.4 and
            // so 18 steps, 10 degrees are raised to 4, and anything above 315 degrees gets 64.
            // Large or non-finite values are caught before the cast, which could not represent
            // them. Without twist a single straight step is enough.
            double wanted = std::ceil(std::abs((z1 - z0) * rate) / (std::numbers::pi / 36));
            steps = !std::isfinite(wanted) || wanted >= 64 ? 64 : std::max(static_cast<int>(wanted), 4);
        }
        // The miters depend on the base profile alone, so they are computed once and only the
        // lateral offset changes with height.
        const TopologyProfile baseMiters = drafted ? BodyTopology::draftMiterVectors(base, expand) : TopologyProfile{};
        auto profileAt = [&](double z) { return drafted ? draftedProfile(base, baseMiters, z) : base; };
        auto previous = section(profileAt(z0), z0);
        for (int i = 1; i <= steps; ++i) {
            double z = z0 + ((z1 - z0) * i) / steps;
            auto current = section(profileAt(z), z);
            // Corners are joined by index, and the shorter section sets the count, so differing
            // sizes cannot read past the end.
            for (std::size_t k = 0; k < std::min(previous.size(), current.size()); ++k) {
                lines.push_back(previous[k]);
                lines.push_back(current[k]);
            }
            previous = std::move(current);
        }
        // An empty polyline falls back to the base profile here, unlike in appendTopologyEndLoop.
        TopologyProfile far = polyline && !polyline->empty() ? *polyline : base;
        // The polyline can have other corners than the base, so it needs miters of its own;
        // baseMiters would not match it.
        if (drafted) far = draftedProfile(far, BodyTopology::draftMiterVectors(far, expand), z1);
        SceneNodeFactory::appendClosedLoop(lines, section(far, z1));
        return lines;
    }
};

}  // namespace

std::shared_ptr<SceneNode> buildTopologyNode(const ExtrudedBody& body, const Design& design) {
    auto frame = topologyFrame(body, design);
    if (!frame) return nullptr;
    const BodyTopology& topology = *frame->topology;
    SceneNode& node = *frame->node;
    const std::string& n = body.name();
    const double d = body.distance(design);
    const double h0 = body.offset;
    const ExtrudedWireframe wireframe{
        body, frame->s2w, body.twistRateRadians(design), body.resolvedTwistCenter(design), body.draftDegrees != 0};
    const auto& holes = topology.holeTopologies;

    if (body.direction != ExtrusionDirection::symmetric) {
        // With an offset of 5 and a distance of 20, the far end is at 25 for the positive
        // direction and at -15 otherwise.
        const double h1 = body.direction == ExtrusionDirection::positive ? h0 + d : h0 - d;
        addTopologySpheres(node, topologyWorldPositions(topology.farEndPoints), n + "_v");
        if (topology.baseEndPoints) addTopologySpheres(node, topologyWorldPositions(*topology.baseEndPoints), n + "_b");
        addTopologyLines(node, wireframe.lines(topology.baseVertices2D, h0, h1, topology.boundaryPolyline2D, true));
        for (std::size_t h = 0; holes && h < holes->size(); ++h) {
            const auto& hole = (*holes)[h];
            addTopologySpheres(node, topologyWorldPositions(hole.farEndPoints), n + "_h" + std::to_string(h) + "_v");
            addTopologyLines(node, wireframe.lines(hole.baseVertices2D, h0, h1, hole.boundaryPolyline2D, false));
        }
        return frame->node;
    }

    // Both halves run outward from h0, so each call draws the loop at its own outer end and none
    // appears in the middle. An offset of 5 and a distance of 20 give 5 to 15 and 5 to -5.
    const double half = d * 0.5;
    addTopologySpheres(node, topologyWorldPositions(topology.farEndPoints), n + "_pos_v");
    addTopologyLines(node, wireframe.lines(topology.baseVertices2D, h0, h0 + half, topology.boundaryPolyline2D, true));
    // The negative half, edges included, is drawn only if the topology has end points for it; each
    // hole decides this for itself below.
    if (topology.negativeEndPoints) {
        addTopologySpheres(node, topologyWorldPositions(*topology.negativeEndPoints), n + "_neg_v");
        addTopologyLines(
            node, wireframe.lines(topology.baseVertices2D, h0, h0 - half, topology.boundaryPolyline2D, true));
    }
    for (std::size_t h = 0; holes && h < holes->size(); ++h) {
        const auto& hole = (*holes)[h];
        const std::string index = std::to_string(h);
        addTopologySpheres(node, topologyWorldPositions(hole.farEndPoints), n + "_pos_h" + index + "_v");
        addTopologyLines(node, wireframe.lines(hole.baseVertices2D, h0, h0 + half, hole.boundaryPolyline2D, false));
        if (hole.negativeEndPoints) {
            addTopologySpheres(node, topologyWorldPositions(*hole.negativeEndPoints), n + "_neg_h" + index + "_v");
            addTopologyLines(node, wireframe.lines(hole.baseVertices2D, h0, h0 - half, hole.boundaryPolyline2D, false));
        }
    }
    return frame->node;
}

std::shared_ptr<SceneNode> buildTopologyNode(const RevolvedBody& body, const Design& design) {
    auto frame = topologyFrame(body, design);
    if (!frame) return nullptr;
    const BodyTopology& topology = *frame->topology;
    const Eigen::Matrix4d& s2w = frame->s2w;
    const double theta = body.angle(design) * std::numbers::pi / 180;
    // The axis points are given in plane coordinates; the final 1 makes the matrix apply its
    // translation as well.
    const Eigen::Vector3d o = (s2w * Eigen::Vector4d(body.axisPoint1.x(), body.axisPoint1.y(), 0, 1)).head<3>();
    const Eigen::Vector3d a2 = (s2w * Eigen::Vector4d(body.axisPoint2.x(), body.axisPoint2.y(), 0, 1)).head<3>();
    // A degenerate axis or angle has no sweep to draw: the spheres alone.
    const double axisLength = (a2 - o).norm();
    const bool sweepable = axisLength > 0 && std::isfinite(axisLength) && std::isfinite(theta);
    // Z merely stands in for an unusable axis, so that the radius below is computed without
    // dividing by zero; no edge is swept around it.
    const Eigen::Vector3d k = sweepable ? Eigen::Vector3d((a2 - o) / axisLength) : Eigen::Vector3d::UnitZ();
    double radius = 0;
    for (const auto& q : topology.baseVertices2D) {
        Eigen::Vector3d w = (s2w * Eigen::Vector4d(q.x(), q.y(), 0, 1)).head<3>() - o;
        // Removing the part of w along the axis leaves its distance from the axis. The farthest
        // outline corner sets the step count, which the holes share.
        radius = std::max(radius, (w - k * k.dot(w)).norm());
    }
    // About one step per unit of the longest arc: 180 degrees at a radius of 20 give 62.8 and so
    // 63, while 90 degrees at a radius of 5 give 8 and are raised to 16. The absolute value allows
    // for negative angles.
    double wanted = std::ceil(std::abs(theta) * radius);
    const int n = std::isfinite(wanted) ? static_cast<int>(std::min(std::max(wanted, 16.0), 512.0)) : 16;

    auto profile = [&](const TopologyProfile& base, const TopologyPoints& far,
                       const std::optional<TopologyProfile>& polyline, const std::string& prefix) {
        auto farPositions = topologyWorldPositions(far);
        addTopologySpheres(*frame->node, farPositions, prefix + "_v");
        if (!sweepable) return;
        TopologyLines lines;
        for (const auto& b : topologyPlanePositions(s2w, base)) {
            Eigen::Vector3d start = b.cast<double>();
            for (int j = 0; j < n; ++j) {
                // Each point is rotated from the start position and not from the previous point,
                // so rounding errors do not add up along the arc.
                lines.push_back(rodriguesRotate(start, k, o, theta * j / n).cast<float>());
                lines.push_back(rodriguesRotate(start, k, o, theta * (j + 1) / n).cast<float>());
            }
        }
        // The polyline lies in the source plane and must be turned by the whole angle, whereas
        // farPositions are already at the end of the sweep and are used as they are.
        appendTopologyEndLoop(
            lines, polyline,
            [&](const Eigen::Vector2d& p) {
                Eigen::Vector3d world = (s2w * Eigen::Vector4d(p.x(), p.y(), 0, 1)).head<3>();
                return Eigen::Vector3f(rodriguesRotate(world, k, o, theta).cast<float>());
            },
            farPositions);
        addTopologyLines(*frame->node, std::move(lines));
    };
    profile(topology.baseVertices2D, topology.farEndPoints, topology.boundaryPolyline2D, body.name());
    for (std::size_t h = 0; topology.holeTopologies && h < topology.holeTopologies->size(); ++h) {
        const auto& hole = (*topology.holeTopologies)[h];
        profile(
            hole.baseVertices2D, hole.farEndPoints, hole.boundaryPolyline2D, body.name() + "_h" + std::to_string(h));
    }
    return frame->node;
}

std::shared_ptr<SceneNode> buildTopologyNode(const LoftedBody& body, const Design& design) {
    auto frame = topologyFrame(body, design);
    if (!frame) return nullptr;
    // The frame's matrix belongs to the topology's source plane, which serves as the end of the
    // loft, so the start plane is looked up separately.
    auto startPlane = design.referenceSystem().at(body.startPlaneIndex);
    if (!startPlane) return nullptr;
    const BodyTopology& topology = *frame->topology;
    const Eigen::Matrix4d& endS2w = frame->s2w;
    const Eigen::Matrix4d startS2w = startPlane->localFrame().sketch2world;
    // Null if the body's field is of another kind; the side edges then join profile corners
    // instead of the field's points.
    const auto* loftField = sdfAs<SDFLoftedPolygon>(body.sdf().get());

    auto profile = [&](const TopologyProfile& start, const TopologyPoints& far,
                       const std::optional<TopologyProfile>& polyline, const std::string& prefix,
                       const std::vector<Eigen::Vector3f>* rulingStart, const std::vector<Eigen::Vector3f>* rulingEnd) {
        auto ends = topologyWorldPositions(far);
        addTopologySpheres(*frame->node, ends, prefix + "_v");
        TopologyLines lines;
        // Rulings pair points by index, so both lists must be present, non-empty and equally long;
        // otherwise the corners are used.
        if (rulingStart && rulingEnd && !rulingStart->empty() && rulingStart->size() == rulingEnd->size()) {
            for (std::size_t i = 0; i < rulingStart->size(); ++i) {
                lines.push_back((*rulingStart)[i]);
                lines.push_back((*rulingEnd)[i]);
            }
        } else {
            auto starts = topologyPlanePositions(startS2w, start);
            // Corners are paired in order up to the shorter list: 4 start corners and 6 end
            // corners give 4 edges.
            for (std::size_t i = 0; i < std::min(starts.size(), ends.size()); ++i) {
                lines.push_back(starts[i]);
                lines.push_back(ends[i]);
            }
        }
        appendTopologyEndLoop(
            lines, polyline, [&](const Eigen::Vector2d& p) { return SceneNodeFactory::toWorld(endS2w, p); }, ends);
        addTopologyLines(*frame->node, std::move(lines));
    };
    profile(body.startBoundary, topology.farEndPoints, topology.boundaryPolyline2D, body.name(),
            loftField ? &loftField->startWorld : nullptr, loftField ? &loftField->endWorld : nullptr);
    for (std::size_t h = 0; topology.holeTopologies && h < topology.holeTopologies->size(); ++h) {
        const auto& hole = (*topology.holeTopologies)[h];
        // A hole without a start outline of its own reuses its base outline, which profile then
        // places on the start plane if it has no rulings.
        const TopologyProfile& start = body.startHoles && h < body.startHoles->size() ? (*body.startHoles)[h]
                                                                                      : hole.baseVertices2D;
        // Both field lists must contain this hole. If one is too short, only the holes beyond its
        // end fall back to corner pairing.
        bool ruled = loftField && h < loftField->startHolesWorld.size() && h < loftField->endHolesWorld.size();
        profile(start, hole.farEndPoints, hole.boundaryPolyline2D, body.name() + "_h" + std::to_string(h),
                ruled ? &loftField->startHolesWorld[h] : nullptr, ruled ? &loftField->endHolesWorld[h] : nullptr);
    }
    return frame->node;
}

}  // namespace brenmoor::TopologyRenderer
