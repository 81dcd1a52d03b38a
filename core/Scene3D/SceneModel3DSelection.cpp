/*
 * Keeps track of the selected and hovered bodies, points and areas, and shows them by recolouring
 * nodes already in the scene graph. A change stores the new state first and then runs the matching
 * update pass, which reads that state and sets the colours of marked and unmarked nodes alike, so
 * a pass can be repeated freely. Node names tie scene and selection together: they are parsed back
 * into IDs, and worldPositionOfPoint builds them from an ID. The last two methods read selection,
 * scene and design without changing them.
 */
#include <algorithm>
#include <functional>
#include <unordered_set>

#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Scene3D/BodyRenderer.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/ScenePalette.hpp"

namespace brenmoor {

namespace {

// Removes the first equal element, else appends the value.
template <typename T>
std::vector<T> toggledSelection(std::vector<T> list, const T& value) {
    // Works on its own copy, so the caller's list stays as it was until the result is assigned.
    // Order is kept: toggling A in [A, B] gives [B], and toggling it again gives [B, A].
    auto found = std::find(list.begin(), list.end(), value);
    if (found != list.end()) {
        list.erase(found);
    } else {
        list.push_back(value);
    }
    return list;
}

void recolourFirstMaterial(SceneNode& node, const SceneColor& diffuse, const std::optional<SceneColor>& emission) {
    if (!node.firstMaterial()) return;
    // Edits a copy and puts it back, so the material's other settings, such as depth reading,
    // survive. Without an emission the old one stays.
    SceneMaterial material = *node.firstMaterial();
    material.diffuse = diffuse;
    if (emission) material.emission = *emission;
    node.setFirstMaterial(material);
}

// Visits every descendant of root, parents before children.
void forEachDescendant(const SceneNode& root, const std::function<void(SceneNode&)>& visit) {
    // The visitors here only recolour nodes, so the child lists do not change during the walk. The
    // root itself is not visited.
    for (const auto& child : root.childNodes()) {
        visit(*child);
        forEachDescendant(*child, visit);
    }
}

std::shared_ptr<SceneNode> findSelectionNode(const SceneNode& root, const std::string& name) {
    for (const auto& child : root.childNodes()) {
        if (child->hasName(name)) return child;
        if (auto found = findSelectionNode(*child, name)) return found;
    }
    return nullptr;
}

}  // namespace

void SceneModel3D::setHoverBodyName(std::optional<std::string> name) {
    hoverBodyName_ = std::move(name);
    updateBodyHighlights();
}

void SceneModel3D::toggleBodySelection(const std::string& name) {
    setSelectedBodyNames(toggledSelection(selectedBodyNames(), name));
    updateBodyHighlights();
}

void SceneModel3D::clearBodySelection() {
    setSelectedBodyNames({});
    updateBodyHighlights();
}

void SceneModel3D::deselectBodies(const std::vector<std::string>& names) {
    auto selected = selectedBodyNames();
    const auto dropped = std::erase_if(
        selected, [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); });
    // Without a match nothing is assigned and no node is recoloured.
    if (dropped == 0) return;
    setSelectedBodyNames(std::move(selected));
    updateBodyHighlights();
}

void SceneModel3D::togglePointSelection(const PointSelectionID& id) {
    didChange.assign(selectedPointIDs_, toggledSelection(selectedPointIDs_, id));
    updatePointHighlights();
}

void SceneModel3D::clearPointSelection() {
    didChange.assign(selectedPointIDs_, {});
    updatePointHighlights();
}

void SceneModel3D::toggleAreaSelection(const AreaSelectionID& id) {
    didChange.assign(selectedAreaIDs_, toggledSelection(selectedAreaIDs_, id));
    updateAreaHighlights();
}

void SceneModel3D::clearAreaSelection() {
    didChange.assign(selectedAreaIDs_, {});
    updateAreaHighlights();
}

std::optional<BodyAppearance> SceneModel3D::bodyAppearance(const std::string& name) const {
    // An instance part of that name decides, even without an appearance.
    for (const auto& part : design_->bodies().instanceParts()) {
        if (part->name() == name) return part->appearance();
    }
    if (auto body = design_->bodies().findBody(name)) return body->appearance();
    return std::nullopt;
}

// Selection wins over hover, and a body in neither state gets its own colour and black emission,
// which also wipes the marks of an earlier call. Only direct children of bodiesNode_ are touched.
void SceneModel3D::updateBodyHighlights() {
    const auto& selected = selectedBodyNames();
    for (const auto& node : bodiesNode_->childNodes()) {
        if (!node->nameStartsWith("body_") || !node->firstMaterial()) continue;
        // "body_" has five characters, so "body_Lid" gives "Lid". The prefix test above has
        // already ruled out unnamed nodes.
        std::string name = node->name()->substr(5);
        SceneColor diffuse = BodyRenderer::diffuseColor(bodyAppearance(name));
        SceneColor emission = ScenePalette::black;
        if (std::find(selected.begin(), selected.end(), name) != selected.end()) {
            diffuse = ScenePalette::selectedBodyDiffuse;
            emission = ScenePalette::selectedBodyEmission;
        } else if (hoverBodyName_ == name) {
            diffuse = ScenePalette::hoveredBodyDiffuse;
            emission = ScenePalette::hoveredBodyEmission;
        }
        // A ghost box only stands in for a body still being meshed: it stays
        // translucent in every state.
        if (SDFPreviewRenderer::isGhostProxy(*node)) diffuse.alpha = SDFPreviewRenderer::ghostAlpha;
        recolourFirstMaterial(*node, diffuse, emission);
    }
}

void SceneModel3D::updatePointHighlights() {
    const std::unordered_set<PointSelectionID> selected(selectedPointIDs_.begin(), selectedPointIDs_.end());
    auto mark = [&](SceneNode& node, const PointSelectionID& id, const SceneColor& normal) {
        if (selected.contains(id)) {
            recolourFirstMaterial(node, ScenePalette::cyan, ScenePalette::selectedPointEmission);
        } else {
            recolourFirstMaterial(node, normal, ScenePalette::black);
        }
    };
    forEachDescendant(*sketchGeometryNode_, [&](SceneNode& node) {
        if (!node.name()) return;
        if (auto id = PointSelectionID::parsePointNodeName(*node.name())) {
            // The ID was read from a sketch point's name, so its plane index is taken without a
            // test. Unselected points return to their plane's hue: index 7 takes entry 2, as 7
            // modulo 5 is 2.
            mark(node, *id, ScenePalette::entryForPlane(ScenePalette::lineColors, *id->sketchPlaneIndex()));
        }
    });
    forEachDescendant(*topologyNode_, [&](SceneNode& node) {
        if (!node.name()) return;
        if (auto id = PointSelectionID::parseTopologyNodeName(*node.name()))
            mark(node, *id, ScenePalette::wireframeColor);
    });
    forEachDescendant(*topologyNode_, [&](SceneNode& node) {
        if (!node.name()) return;
        if (auto id = parseAnchorNodeName(*node.name())) mark(node, *id, ScenePalette::anchorColor);
    });
}

void SceneModel3D::updateAreaHighlights() {
    const std::unordered_set<AreaSelectionID> selected(selectedAreaIDs_.begin(), selectedAreaIDs_.end());
    forEachDescendant(*sketchGeometryNode_, [&](SceneNode& node) {
        if (!node.name()) return;
        auto id = AreaSelectionID::parseNodeName(*node.name());
        if (!id) return;
        SceneColor colour = selected.contains(*id)
                                ? ScenePalette::cyan.withAlpha(ScenePalette::selectedAreaAlpha)
                                : ScenePalette::entryForPlane(ScenePalette::lineColors, id->planeIndex)
                                      .withAlpha(ScenePalette::areaFillAlpha);
        // Passing no emission leaves the material's own in place; areas show selection by colour
        // and by alpha, 0.35 against 0.15.
        recolourFirstMaterial(node, colour, std::nullopt);
    });
}

std::optional<PointSelectionID> SceneModel3D::parseAnchorNodeName(const std::string& name) const {
    constexpr std::string_view prefix = "anchor_";
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    // The split comes from the design's own names: both may hold "_".
    for (const auto& instance : design_->bodies().componentInstances()) {
        for (const auto& [anchor, point] : instance->anchors) {
            // With instance "lid_a" and anchor "top" the rest is "lid_a_top", which the text alone
            // could also split into "lid" and "a_top"; comparing with the names in the design
            // settles it.
            if (rest == instance->name() + "_" + anchor) return PointSelectionID::anchor(instance->name(), anchor);
        }
    }
    return std::nullopt;
}

// Sketch and topology points are located through their marker nodes, so they yield nothing while
// no such node is in the scene. Anchors are read from the design and need no node.
std::optional<Eigen::Vector3f> SceneModel3D::worldPositionOfPoint(const PointSelectionID& id) const {
    const auto& value = id.value();
    if (const auto* sketch = std::get_if<PointSelectionID::Sketch>(&value)) {
        // Point 2 of plane 1 is looked up as "point_1_2".
        auto node = findSelectionNode(*sketchGeometryNode_, "point_" + std::to_string(sketch->planeIndex) + "_" +
                                                                std::to_string(sketch->pointIndex));
        if (!node) return std::nullopt;
        return node->worldPosition();
    }
    if (const auto* topology = std::get_if<PointSelectionID::Topology>(&value)) {
        auto node = findSelectionNode(*topologyNode_, "topopoint_" + topology->name);
        if (!node) return std::nullopt;
        return node->worldPosition();
    }
    // The two tests above leave only the anchor kind; std::get would throw for another one.
    const auto& anchor = std::get<PointSelectionID::Anchor>(value);
    for (const auto& instance : design_->bodies().componentInstances()) {
        if (instance->name() != anchor.instanceName) continue;
        auto found = instance->anchors.find(anchor.anchorName);
        // The first instance of that name decides: no later one is tried when it lacks the anchor.
        if (found == instance->anchors.end()) return std::nullopt;
        const auto& point = found->second;
        return Eigen::Vector3f(
            static_cast<float>(point->x()), static_cast<float>(point->y()), static_cast<float>(point->z()));
    }
    return std::nullopt;
}

std::vector<MeshExportEntry> SceneModel3D::selectedMeshExports() const {
    std::vector<MeshExportEntry> entries;
    for (const auto& name : selectedBodyNames()) {
        auto body = design_->bodies().findBody(name);
        auto mesh = design_->bodies().findMesh(name);
        // A selected name without a body or a mesh is left out, so the result can be shorter than
        // the selection; the rest keep the selection's order.
        if (!body || !mesh) continue;
        entries.push_back(MeshExportEntry{name, *mesh, design_->bodies().findMeshValidation(name), body->appearance()});
    }
    return entries;
}

}  // namespace brenmoor
