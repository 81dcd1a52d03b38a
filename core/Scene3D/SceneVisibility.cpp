/*
 * Decides which planes, sketches, anchors and bodies are shown, from sets of hidden items and
 * three show-all flags. A toggle copies a set, changes the copy, assigns it and then has the
 * nodes' hidden state worked out again, with node names giving the plane, anchor or body. The
 * plain setters for hidden planes and anchors only assign, so the nodes follow once an update
 * runs. Hidden body names live in the scene model, where body and component toggles share them,
 * and body nodes are left to its updateBodyVisibility. The remaining methods answer queries
 * without changing anything.
 */
#include <algorithm>

#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/SceneVisibility.hpp"
#include "UseCases/SelectionIDText.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

template <typename T>
void toggleSetMember(std::set<T>& set, const T& value) {
    // erase returns how many members it removed, so 0 means the value was absent and has to go in.
    if (!set.erase(value)) set.insert(value);
}

// The plane index after a prefix, decimal with an optional sign.
std::optional<std::int64_t> visibilityPlaneIndex(const SceneNode& node, std::string_view prefix) {
    // "plane_3" gives 3. A name with another prefix, or without a whole number after it, gives
    // nothing, and the callers leave such a node as it is.
    if (!node.nameStartsWith(prefix)) return std::nullopt;
    return SelectionIDText::parseDecimalInteger(std::string_view(*node.name()).substr(prefix.size()));
}

}  // namespace

void SceneVisibility::setHiddenPlaneIndices(std::set<std::int64_t> indices) {
    scene_.didChange.assign(hiddenPlaneIndices_, std::move(indices));
}

void SceneVisibility::setHiddenAnchorNames(std::set<std::string> names) {
    scene_.didChange.assign(hiddenAnchorNames_, std::move(names));
}

void SceneVisibility::setAllBodiesVisible(bool visible) {
    scene_.didChange.assign(allBodiesVisible_, visible);
    scene_.updateBodyVisibility();
}

void SceneVisibility::setAllComponentsVisible(bool visible) {
    scene_.didChange.assign(allComponentsVisible_, visible);
    scene_.updateBodyVisibility();
    // Anchors belong to component instances, so they follow this flag too.
    updateAnchorVisibility();
}

void SceneVisibility::setAllSketchesVisible(bool visible) {
    scene_.didChange.assign(allSketchesVisible_, visible);
    updatePlaneVisibility();
}

void SceneVisibility::togglePlaneVisibility(std::int64_t index) {
    auto indices = hiddenPlaneIndices_;
    toggleSetMember(indices, index);
    setHiddenPlaneIndices(std::move(indices));
    updatePlaneVisibility();
}

void SceneVisibility::toggleBodyVisibility(const std::string& name) {
    auto names = scene_.hiddenBodyNames();
    toggleSetMember(names, name);
    scene_.setHiddenBodyNames(std::move(names));
    scene_.updateBodyVisibility();
}

void SceneVisibility::toggleComponentVisibility(const std::string& component) {
    // Judged once before the loop, since the loop changes what it is judged from. With parts a and
    // b and only a hidden it is false, so b is hidden too; the next call finds both hidden and
    // shows both.
    const bool allHidden = isComponentHidden(component);
    for (const auto& part : partNames(component)) {
        // Read afresh for each part, as the previous round may have assigned a new set. A part
        // already in the wanted state causes no assignment.
        auto names = scene_.hiddenBodyNames();
        if (allHidden ? names.erase(part) > 0 : names.insert(part).second) scene_.setHiddenBodyNames(std::move(names));
    }
    scene_.updateBodyVisibility();
}

void SceneVisibility::toggleAnchorVisibility(const std::string& key) {
    auto names = hiddenAnchorNames_;
    toggleSetMember(names, key);
    setHiddenAnchorNames(std::move(names));
    updateAnchorVisibility();
}

bool SceneVisibility::isComponentHidden(const std::string& component) const {
    auto parts = partNames(component);
    // all_of is true for an empty range, so without the first test a component with no parts would
    // count as hidden.
    return !parts.empty() && std::all_of(parts.begin(), parts.end(),
                                         [&](const auto& name) { return scene_.hiddenBodyNames().contains(name); });
}

std::vector<std::string> SceneVisibility::partNames(const std::string& component) const {
    std::vector<std::string> names;
    for (const auto& instance : scene_.design_->bodies().componentInstances()) {
        // Parts of all instances of the component are joined, so hiding a component covers every
        // one of its instances.
        if (instance->componentName != component) continue;
        for (const auto& part : instance->parts) names.push_back(part->name());
    }
    return names;
}

void SceneVisibility::updateAnchorVisibility() {
    for (const auto& node : scene_.topologyNode_->childNodes()) {
        if (!node->nameStartsWith("anchor_")) continue;
        // The flag overrides the set but does not clear it, so single choices return when it is
        // switched on again. "anchor_" has seven characters; what follows is the key kept in the
        // set.
        node->setHidden(!allComponentsVisible_ || hiddenAnchorNames_.contains(node->name()->substr(7)));
    }
}

void SceneVisibility::updatePlaneVisibility() {
    auto judge = [this](SceneNode& node, std::int64_t index) {
        node.setHidden(!allSketchesVisible_ || hiddenPlaneIndices_.contains(index));
    };
    for (const auto& node : scene_.planesNode_->childNodes()) {
        if (auto index = visibilityPlaneIndex(*node, "plane_")) judge(*node, *index);
    }
    for (const auto& node : scene_.sketchGeometryNode_->childNodes()) {
        if (auto index = visibilityPlaneIndex(*node, "sketchGeom_")) judge(*node, *index);
    }
    for (const auto& node : scene_.topologyNode_->childNodes()) {
        if (!node->nameStartsWith("topo_")) continue;
        // A body's topology node follows the plane the body came from. A body without an entry in
        // the map keeps its present state.
        auto plane = scene_.bodySourcePlaneMap_.find(node->name()->substr(5));
        if (plane != scene_.bodySourcePlaneMap_.end()) judge(*node, plane->second);
    }
}

std::vector<std::string> SceneVisibility::allBodyNames() const {
    std::vector<std::string> names;
    for (const auto& handle : scene_.design_->bodies().handles()) {
        // The visitor spells out the handle types, so a new one without a matching case does not
        // compile until it is decided whether to list it.
        const bool listed = std::visit(Overloaded{
                                           [](const std::shared_ptr<ExtrudedBody>&) { return true; },
                                           [](const std::shared_ptr<RevolvedBody>&) { return true; },
                                           [](const std::shared_ptr<LoftedBody>&) { return true; },
                                           [](const std::shared_ptr<MultiLoftedBody>&) { return false; },
                                           [](const std::shared_ptr<BooleanBody>&) { return true; },
                                           [](const std::shared_ptr<TransformedBody>&) { return false; },
                                           // Instances have rows of their own, under Components.
                                           [](const std::shared_ptr<ComponentInstanceBody>&) { return false; },
                                       },
                                       handle);
        if (listed) names.push_back(asBody(handle)->name());
    }
    return names;
}

std::vector<SceneVisibility::ComponentVisibilityGroup> SceneVisibility::componentGroups() const {
    // std::map orders the component names by code point.
    std::map<std::string, std::vector<std::shared_ptr<ComponentInstanceBody>>> byComponent;
    for (const auto& instance : scene_.design_->bodies().componentInstances())
        byComponent[instance->componentName].push_back(instance);
    std::vector<ComponentVisibilityGroup> groups;
    for (auto& [component, instances] : byComponent) {
        // Built before the sort, so the display name is that of the first instance in design
        // order, not of the first by name.
        ComponentVisibilityGroup group{component, instances.front()->componentDisplayName, {}};
        std::stable_sort(
            instances.begin(), instances.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
        for (const auto& instance : instances) {
            InstanceVisibilityRow row{instance->name(), {}, {}};
            for (const auto& part : instance->parts) row.parts.push_back({part->name(), part->exportLabel});
            for (const auto& [anchor, point] : instance->anchors) row.anchors.push_back(anchor);
            // Sorted here so that the rows do not depend on the order in which an instance stores
            // its anchors.
            std::sort(row.anchors.begin(), row.anchors.end());
            group.instances.push_back(std::move(row));
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<std::string> SceneVisibility::sketchPlaneNames() const { return scene_.design_->referenceSystem().names(); }

std::optional<MeshValidationReport> SceneVisibility::bodyValidation(const std::string& name) const {
    return scene_.design_->bodies().findMeshValidation(name);
}

}  // namespace brenmoor
