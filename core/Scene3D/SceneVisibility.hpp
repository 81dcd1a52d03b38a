#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Design/Meshing/MeshValidationReport.hpp"

namespace brenmoor {

class SceneModel3D;

// Which planes, sketches, bodies, components and anchors the 3D view shows:
// the rows the body list offers and the hidden sets and flags it changes.
// The state lives here, not in the nodes, so that every rebuild of its scene
// applies it again. Part of one scene model, announced by its didChange;
// main thread only.
class SceneVisibility {
public:
    struct PartVisibilityRow {
        std::string name;
        std::string label;
        bool operator==(const PartVisibilityRow&) const = default;
    };
    struct InstanceVisibilityRow {
        std::string name;
        std::vector<PartVisibilityRow> parts;
        std::vector<std::string> anchors;
        bool operator==(const InstanceVisibilityRow&) const = default;
    };
    struct ComponentVisibilityGroup {
        std::string component;
        std::optional<std::string> displayName;
        std::vector<InstanceVisibilityRow> instances;
        bool operator==(const ComponentVisibilityGroup&) const = default;
    };

    explicit SceneVisibility(SceneModel3D& scene) : scene_(scene) {}
    SceneVisibility(const SceneVisibility&) = delete;
    SceneVisibility& operator=(const SceneVisibility&) = delete;

    const std::set<std::int64_t>& hiddenPlaneIndices() const { return hiddenPlaneIndices_; }
    const std::set<std::string>& hiddenAnchorNames() const { return hiddenAnchorNames_; }
    void setHiddenPlaneIndices(std::set<std::int64_t> indices);
    void setHiddenAnchorNames(std::set<std::string> names);
    bool allBodiesVisible() const { return allBodiesVisible_; }
    bool allComponentsVisible() const { return allComponentsVisible_; }
    bool allSketchesVisible() const { return allSketchesVisible_; }
    void setAllBodiesVisible(bool visible);
    void setAllComponentsVisible(bool visible);
    void setAllSketchesVisible(bool visible);
    void togglePlaneVisibility(std::int64_t index);
    void toggleBodyVisibility(const std::string& name);
    void toggleComponentVisibility(const std::string& component);
    void toggleAnchorVisibility(const std::string& key);
    bool isComponentHidden(const std::string& component) const;
    void updateAnchorVisibility();
    void updatePlaneVisibility();
    std::vector<std::string> allBodyNames() const;
    std::vector<ComponentVisibilityGroup> componentGroups() const;
    std::vector<std::string> sketchPlaneNames() const;
    std::optional<MeshValidationReport> bodyValidation(const std::string& name) const;

private:
    std::vector<std::string> partNames(const std::string& component) const;

    SceneModel3D& scene_;
    std::set<std::int64_t> hiddenPlaneIndices_;
    std::set<std::string> hiddenAnchorNames_;
    bool allBodiesVisible_ = true;
    bool allComponentsVisible_ = true;
    bool allSketchesVisible_ = true;
};

}  // namespace brenmoor
