#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "UseCases/UseCaseScene.hpp"

// A scene state without a scene: each visibility update records the hidden
// names it would have applied; the selections are plain lists; rebuilds
// are counted.
class RecordingSceneModel3D : public brenmoor::UseCaseScene {
public:
    void rebuildScene() override { ++rebuilds; }
    void updateBodyVisibility() override { updates.push_back(hiddenBodyNames()); }

    const std::vector<brenmoor::AreaSelectionID>& selectedAreaIDs() const override { return areas; }
    const std::vector<brenmoor::PointSelectionID>& selectedPointIDs() const override { return points; }
    void clearBodySelection() override { setSelectedBodyNames({}); }
    void clearAreaSelection() override { areas.clear(); }
    void clearPointSelection() override { points.clear(); }
    void updateBodyHighlights() override { ++highlightUpdates; }
    void updateAreaHighlights() override { ++highlightUpdates; }
    void updatePointHighlights() override { ++highlightUpdates; }
    void setBodyHidden(const std::string& name, bool hidden) override {
        auto names = hiddenBodyNames();
        if (hidden) {
            names.insert(name);
        } else {
            names.erase(name);
        }
        setHiddenBodyNames(std::move(names));
        updateBodyVisibility();
    }
    const TopologyPointMap& topologyPoint3DMap() const override { return topologyPoints; }
    std::optional<Eigen::Vector3f> worldPositionOfPoint(const brenmoor::PointSelectionID&) const override {
        return std::nullopt;
    }

    std::vector<std::set<std::string>> updates;
    std::vector<brenmoor::AreaSelectionID> areas;
    std::vector<brenmoor::PointSelectionID> points;
    TopologyPointMap topologyPoints;
    int rebuilds = 0;
    int highlightUpdates = 0;
};
