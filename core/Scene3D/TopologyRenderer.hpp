#pragma once

#include <memory>

namespace brenmoor {

class Design;
class ExtrudedBody;
class LoftedBody;
class RevolvedBody;
class SceneNode;

// A body's topology as a node "topo_<name>": orange spheres
// "topopoint_<key>" at its drawn topology points and wireframes of its far
// end and the edges that join it to the base (side edges, swept arcs,
// rulings). Nothing for a body without topology or whose plane is missing.
namespace TopologyRenderer {

std::shared_ptr<SceneNode> buildTopologyNode(const ExtrudedBody& body, const Design& design);
std::shared_ptr<SceneNode> buildTopologyNode(const RevolvedBody& body, const Design& design);
std::shared_ptr<SceneNode> buildTopologyNode(const LoftedBody& body, const Design& design);

}  // namespace TopologyRenderer

}  // namespace brenmoor
