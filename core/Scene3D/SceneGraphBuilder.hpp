#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brenmoor {

class Design;
class Point3D;
class SceneNode;
class SDFPreviewRenderer;
class SketchModel;

// Turns a design (and, for sketch geometry, its sketch model) into the node
// lists a scene installs under its four groups, with the topology point map
// (key → the live Point3D, not a copy) and each body's source plane. Every
// call builds new nodes from the current state; nothing is cached.
namespace SceneGraphBuilder {

using TopologyPointMap = std::map<std::string, std::shared_ptr<Point3D>>;
using BodySourcePlaneMap = std::map<std::string, std::int64_t>;
using Nodes = std::vector<std::shared_ptr<SceneNode>>;

struct BuildResult {
    Nodes planeNodes;
    Nodes sketchGeometryNodes;
    Nodes bodyNodes;
    // Topology nodes, then anchor nodes.
    Nodes topologyNodes;
    TopologyPointMap topologyPoint3DMap;
    BodySourcePlaneMap bodySourcePlaneMap;
};

BuildResult build(const Design& design, const SketchModel* sketchModel, SDFPreviewRenderer& previews);
std::pair<Nodes, TopologyPointMap> buildTopologyNodes(const Design& design);
Nodes buildPlaneNodes(const Design& design);
Nodes buildSketchGeometryNodes(const Design& design, const SketchModel* sketchModel);
// Without names every body; an empty set gives no nodes.
Nodes buildBodyNodes(const Design& design, const std::optional<std::set<std::string>>& bodyNames,
                     SDFPreviewRenderer& previews);
Nodes buildAnchorNodes(const Design& design);
BodySourcePlaneMap buildBodySourcePlaneMap(const Design& design);

}  // namespace SceneGraphBuilder

}  // namespace brenmoor
