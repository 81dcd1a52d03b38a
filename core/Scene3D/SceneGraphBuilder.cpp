/*
 * Turns a design into scene nodes for its planes, sketches, bodies, topology and anchors, together
 * with two lookup tables. `build` calls the separate builders and gathers what they return; each
 * of them reads the design for itself, so one kind of node can be rebuilt alone. Body names tie
 * the tables to the design: they prefix the keys of the topology map and are the keys of the
 * source plane map. There, boolean and transformed bodies take the plane of a body they were made
 * from, where one can be traced.
 */
#include "Scene3D/SceneGraphBuilder.hpp"

#include <functional>

#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/HoleTopology.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Scene3D/BodyRenderer.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SDFPreviewRenderer.hpp"
#include "Scene3D/SceneNodeFactory.hpp"
#include "Scene3D/ScenePalette.hpp"
#include "Scene3D/SketchGeometryRenderer.hpp"
#include "Scene3D/SketchPlaneRenderer.hpp"
#include "Scene3D/TopologyRenderer.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor::SceneGraphBuilder {

namespace {

constexpr double standardPlaneSize = 200;

void addTopologyKeys(TopologyPointMap& map, const std::string& prefix,
                     const std::vector<std::shared_ptr<Point3D>>& points) {
    // Keys count from 0 in list order: prefix "E1_v" with two points gives "E1_v0" and "E1_v1". A
    // repeated key takes the later point.
    for (std::size_t i = 0; i < points.size(); ++i) map[prefix + std::to_string(i)] = points[i];
}

// The body must have a topology, which `show` checks before calling. For a body "E1" the far
// points start at "E1_v0", or "E1_pos_v0" when symmetric; the opposite end gives "E1_neg_v0" and
// the base "E1_b0". Point 2 of hole 1 is "E1_h1_v2", or "E1_pos_h1_v2" when symmetric.
void addExtrudedTopologyKeys(TopologyPointMap& map, const ExtrudedBody& body) {
    const auto& topology = *body.topology();
    const std::string& n = body.name();
    const bool symmetric = body.direction == ExtrusionDirection::symmetric;
    addTopologyKeys(map, n + (symmetric ? "_pos_v" : "_v"), topology.farEndPoints);
    if (topology.negativeEndPoints) addTopologyKeys(map, n + "_neg_v", *topology.negativeEndPoints);
    if (topology.baseEndPoints) addTopologyKeys(map, n + "_b", *topology.baseEndPoints);
    if (!topology.holeTopologies) return;
    for (std::size_t h = 0; h < topology.holeTopologies->size(); ++h) {
        const auto& hole = (*topology.holeTopologies)[h];
        const std::string index = std::to_string(h);
        addTopologyKeys(map, n + (symmetric ? "_pos_h" : "_h") + index + "_v", hole.farEndPoints);
        if (hole.negativeEndPoints) addTopologyKeys(map, n + "_neg_h" + index + "_v", *hole.negativeEndPoints);
    }
}

// Keys just the far end points of the body and of its holes, as in "R1_v0" and "R1_h0_v2", spelled
// like those of an extrusion that is not symmetric.
void addSweptTopologyKeys(TopologyPointMap& map, const BodyWithTopology& body) {
    const auto& topology = *body.topology();
    addTopologyKeys(map, body.name() + "_v", topology.farEndPoints);
    if (!topology.holeTopologies) return;
    for (std::size_t h = 0; h < topology.holeTopologies->size(); ++h) {
        addTopologyKeys(map, body.name() + "_h" + std::to_string(h) + "_v", (*topology.holeTopologies)[h].farEndPoints);
    }
}

// Follows first inputs through boolean bodies; a chain that comes back to a
// name it passed through ends without a plane.
std::optional<std::int64_t> resolveSourcePlane(const std::string& name, const Design& design,
                                               const BodySourcePlaneMap& existing, std::set<std::string>& visited) {
    // A plane already in the map ends the search, whatever kind of body it belongs to.
    if (auto found = existing.find(name); found != existing.end()) return found->second;
    // If boolean A takes B first and B takes A, the walk goes A, B, A and stops here; without the
    // set it would recurse without end.
    if (!visited.insert(name).second) return std::nullopt;
    for (const auto& boolean : design.bodies().booleanBodies()) {
        if (boolean->name() != name || boolean->inputBodyNames.empty()) continue;
        // The first input alone decides. Only booleans are followed, so another kind of body
        // resolves solely through its entry in `existing`.
        return resolveSourcePlane(boolean->inputBodyNames.front(), design, existing, visited);
    }
    return std::nullopt;
}

void storeResolvedPlane(BodySourcePlaneMap& map, const std::string& bodyName, const std::string& source,
                        const Design& design) {
    std::set<std::string> visited;
    if (auto plane = resolveSourcePlane(source, design, map, visited)) {
        map[bodyName] = *plane;
    } else {
        // Drops an entry that an earlier body of the same name may have left, so that a missing
        // key means no plane was found.
        map.erase(bodyName);
    }
}

}  // namespace

BuildResult build(const Design& design, const SketchModel* sketchModel, SDFPreviewRenderer& previews) {
    BuildResult result;
    auto [topologyNodes, pointMap] = buildTopologyNodes(design);
    result.planeNodes = buildPlaneNodes(design);
    result.sketchGeometryNodes = buildSketchGeometryNodes(design, sketchModel);
    result.bodyNodes = buildBodyNodes(design, std::nullopt, previews);
    auto anchors = buildAnchorNodes(design);
    result.topologyNodes = std::move(topologyNodes);
    // Anchors are shown with the topology but get no key in the point map.
    result.topologyNodes.insert(result.topologyNodes.end(), anchors.begin(), anchors.end());
    result.topologyPoint3DMap = std::move(pointMap);
    result.bodySourcePlaneMap = buildBodySourcePlaneMap(design);
    return result;
}

std::pair<Nodes, TopologyPointMap> buildTopologyNodes(const Design& design) {
    Nodes nodes;
    TopologyPointMap map;
    // Node and keys are independent: a body whose renderer returns no node still has its points
    // entered in the map.
    auto show = [&](const auto& body, auto addKeys) {
        if (auto node = TopologyRenderer::buildTopologyNode(body, design)) nodes.push_back(std::move(node));
        if (body.topology()) addKeys(map, body);
    };
    for (const auto& handle : design.bodies().handles()) {
        // The visitor has no catch-all, so a new kind of body in the handle variant fails to
        // compile until a case is written for it here.
        std::visit(Overloaded{
                       [&](const std::shared_ptr<ExtrudedBody>& body) {
                           show(*body, [](auto& keys, const auto& b) { addExtrudedTopologyKeys(keys, b); });
                       },
                       [&](const std::shared_ptr<RevolvedBody>& body) {
                           show(*body, [](auto& keys, const auto& b) { addSweptTopologyKeys(keys, b); });
                       },
                       [&](const std::shared_ptr<LoftedBody>& body) {
                           show(*body, [](auto& keys, const auto& b) { addSweptTopologyKeys(keys, b); });
                       },
                       // Their faces are not picked: no topology shown.
                       [](const std::shared_ptr<MultiLoftedBody>&) {},
                       [](const std::shared_ptr<BooleanBody>&) {},
                       [](const std::shared_ptr<TransformedBody>&) {},
                       [](const std::shared_ptr<ComponentInstanceBody>&) {},
                   },
                   handle);
    }
    return {std::move(nodes), std::move(map)};
}

Nodes buildPlaneNodes(const Design& design) {
    Nodes nodes;
    const auto& planes = design.referenceSystem().list();
    for (std::size_t i = 0; i < planes.size(); ++i) {
        nodes.push_back(
            SketchPlaneRenderer::buildPlaneNode(*planes[i], static_cast<std::int64_t>(i), standardPlaneSize));
    }
    return nodes;
}

Nodes buildSketchGeometryNodes(const Design& design, const SketchModel* sketchModel) {
    Nodes nodes;
    if (!sketchModel) return nodes;
    const auto& planes = design.referenceSystem().list();
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const auto* storage = sketchModel->sketchStore().sketchStorage(static_cast<int>(i));
        // Planes without a storage are skipped, so a node's place in the result is not its plane
        // index: storages on planes 0 and 2 give two nodes, the second made with index 2.
        if (!storage) continue;
        nodes.push_back(SketchGeometryRenderer::buildGeometryNode(
            *storage, storage->areas, *planes[i], static_cast<std::int64_t>(i)));
    }
    return nodes;
}

Nodes buildBodyNodes(const Design& design, const std::optional<std::set<std::string>>& bodyNames,
                     SDFPreviewRenderer& previews) {
    Nodes nodes;
    auto visit = [&](const Body& body) {
        // No set means every body, whereas an empty set means none.
        if (bodyNames && !bodyNames->contains(body.name())) return;
        // A mesh wins over a field, so a preview is made just for bodies without a mesh. A body
        // with neither adds no node.
        if (auto mesh = body.mesh()) {
            nodes.push_back(BodyRenderer::buildBodyNode(body.name(), mesh, body.appearance()));
        } else if (auto field = body.sdf()) {
            if (auto node = previews.createPreviewNode(body.name(), field)) nodes.push_back(std::move(node));
        }
    };
    for (const auto& body : design.bodies().allBodies()) visit(*body);
    return nodes;
}

Nodes buildAnchorNodes(const Design& design) {
    Nodes nodes;
    for (const auto& instance : design.bodies().componentInstances()) {
        for (const auto& [anchorName, point] : instance->anchors) {
            Eigen::Vector3f position(
                static_cast<float>(point->x()), static_cast<float>(point->y()), static_cast<float>(point->z()));
            // Instance "I1" with anchor "top" gives the node name "anchor_I1_top".
            nodes.push_back(SceneNodeFactory::makePointSphere(
                position, 1.0f, ScenePalette::anchorColor, "anchor_" + instance->name() + "_" + anchorName, false));
        }
    }
    return nodes;
}

// Entries are stored in handle order, and boolean and transformed bodies look up what is there so
// far. With extrusion "A" on plane 2 listed first, a boolean "B" starting from A gets 2, and a
// transformed "C" of B gets 2 as well. Component instances are entered with 0.
BodySourcePlaneMap buildBodySourcePlaneMap(const Design& design) {
    BodySourcePlaneMap map;
    for (const auto& handle : design.bodies().handles()) {
        std::visit(Overloaded{
                       [&](const std::shared_ptr<ExtrudedBody>& body) { map[body->name()] = body->sourcePlaneIndex; },
                       [&](const std::shared_ptr<RevolvedBody>& body) { map[body->name()] = body->sourcePlaneIndex; },
                       [&](const std::shared_ptr<LoftedBody>& body) { map[body->name()] = body->startPlaneIndex; },
                       [&](const std::shared_ptr<MultiLoftedBody>& body) {
                           const auto& planes = body->sectionPlaneIndices;
                           // The first section stands for the whole loft, and a loft with no
                           // sections counts as plane 0.
                           map[body->name()] = planes.empty() ? 0 : planes.front();
                       },
                       [&](const std::shared_ptr<BooleanBody>& body) {
                           const auto& inputs = body->inputBodyNames;
                           // A boolean without inputs leaves the map untouched.
                           if (!inputs.empty()) storeResolvedPlane(map, body->name(), inputs.front(), design);
                       },
                       [&](const std::shared_ptr<TransformedBody>& body) {
                           storeResolvedPlane(map, body->name(), body->sourceBodyName, design);
                       },
                       [&](const std::shared_ptr<ComponentInstanceBody>& instance) { map[instance->name()] = 0; },
                   },
                   handle);
    }
    return map;
}

}  // namespace brenmoor::SceneGraphBuilder
