/*
 * Lets a test run code that needs a UseCaseScene with nothing drawn. The test fills the public
 * lists, runs that code, then reads back the lists and the count of highlight updates.
 */
#pragma once

#include <string>
#include <vector>

#include "UseCases/UseCaseScene.hpp"

// A scene state without a scene: the selections are plain lists; highlight
// updates are counted.
class RecordingSceneModel3D : public brenmoor::UseCaseScene {
public:
    const std::vector<brenmoor::AreaSelectionID>& selectedAreaIDs() const override { return areas; }
    const std::vector<brenmoor::PointSelectionID>& selectedPointIDs() const override { return points; }
    // Body names have no list here; they go through the inherited setter.
    void clearBodySelection() override { setSelectedBodyNames({}); }
    void clearAreaSelection() override { areas.clear(); }
    void clearPointSelection() override { points.clear(); }
    // Bodies, areas and points share one counter, so it tells how often, not which.
    void updateBodyHighlights() override { ++highlightUpdates; }
    void updateAreaHighlights() override { ++highlightUpdates; }
    void updatePointHighlights() override { ++highlightUpdates; }
    const TopologyPointMap& topologyPoint3DMap() const override { return topologyPoints; }
    std::optional<Eigen::Vector3f> worldPositionOfPoint(const brenmoor::PointSelectionID&) const override {
        return std::nullopt;
    }

    std::vector<brenmoor::AreaSelectionID> areas;
    std::vector<brenmoor::PointSelectionID> points;
    TopologyPointMap topologyPoints;
    int highlightUpdates = 0;
};
