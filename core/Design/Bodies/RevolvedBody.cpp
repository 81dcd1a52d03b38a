/*
 * Builds the revolve's distance field and places its far end points by turning the sketch vertices
 * about the axis in world space. Both the axis and the vertices go through the source plane's
 * current frame first, so a moved plane carries them along.
 */
#include "Design/Bodies/RevolvedBody.hpp"

#include <cmath>

#include "Design/Design.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"

namespace brenmoor {

std::shared_ptr<const SDFEvaluable> RevolvedBody::makeSDF(const Design& design) const {
    return std::make_shared<const SDFRevolvedPolygon>(*this, design, std::nullopt, static_cast<float>(edgeRadius));
}

double RevolvedBody::angle(const Design& design) const {
    return design.variables().variableValue(refAngle).value_or(360.0);
}

}  // namespace brenmoor

namespace brenmoor {

void RevolvedBody::updateTopologyPositions(Design& design) {
    const auto s2w = topologyUpdateFrame(design, sourcePlaneIndex, "source plane");
    if (!s2w) return;
    const double degrees = angle(design);
    // The remainder is zero for 0, 360 or -720 degrees, so the 360 that angle() falls back on also
    // ends here.
    if (std::fabs(std::fmod(degrees, 360.0)) < 1e-6) return;
    auto world = [&](const Eigen::Vector2d& p) {
        return ((*s2w) * Eigen::Vector4d(p.x(), p.y(), 0, 1)).head<3>().eval();
    };
    const Eigen::Vector3d a1 = world(axisPoint1);
    const Eigen::Vector3d a2 = world(axisPoint2);
    // A NaN length fails the comparison below as well, so it never reaches the division.
    const double length = (a2 - a1).norm();
    // Coincident axis points have no direction: the points stay put.
    if (!(length > 1e-9)) return;
    const Eigen::Vector3d k = (a2 - a1) / length;
    const double theta = degrees * M_PI / 180.0;
    auto turned = [&](const BodyTopology::Points2D& vertices) {
        std::vector<Eigen::Vector3d> out;
        out.reserve(vertices.size());
        // The axis need not pass through the world origin, so a1 is handed over along with the
        // unit direction k.
        for (const auto& v : vertices) out.push_back(rodriguesRotate(world(v), k, a1, theta));
        return out;
    };
    const BodyTopology& topo = *topology();
    BodyTopology::movePoints(topo.farEndPoints, turned(topo.baseVertices2D), design);
    if (!topo.holeTopologies) return;
    for (const auto& hole : *topo.holeTopologies)
        BodyTopology::movePoints(hole.farEndPoints, turned(hole.baseVertices2D), design);
}

}  // namespace brenmoor
