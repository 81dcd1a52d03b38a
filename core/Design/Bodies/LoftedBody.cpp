/*
 * Builds the loft's distance field and re-places its stored far end points by mapping their sketch
 * coordinates, outline first and then holes, through the end plane's current frame. The start side
 * is not touched here.
 */
#include "Design/Bodies/LoftedBody.hpp"

#include "Design/Design.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"

namespace brenmoor {

std::shared_ptr<const SDFEvaluable> LoftedBody::makeSDF(const Design& design) const {
    return std::make_shared<const SDFLoftedPolygon>(*this, design, std::nullopt, static_cast<float>(edgeRadius));
}

void LoftedBody::updateTopologyPositions(Design& design) {
    const auto s2w = topologyUpdateFrame(design, endPlaneIndex, "end plane");
    if (!s2w) return;
    auto onPlane = [&](const BodyTopology::Points2D& vertices) {
        std::vector<Eigen::Vector3d> out;
        out.reserve(vertices.size());
        // The zero keeps the point in the plane, and the one makes the frame's translation apply.
        for (const auto& v : vertices) out.push_back(((*s2w) * Eigen::Vector4d(v.x(), v.y(), 0, 1)).head<3>());
        return out;
    };
    const BodyTopology& topo = *topology();
    BodyTopology::movePoints(topo.farEndPoints, onPlane(topo.baseVertices2D), design);
    if (!topo.holeTopologies) return;
    for (const auto& hole : *topo.holeTopologies) {
        if (!hole.baseVertices2D.empty())
            BodyTopology::movePoints(hole.farEndPoints, onPlane(hole.baseVertices2D), design);
    }
}

}  // namespace brenmoor
