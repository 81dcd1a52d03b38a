#pragma once

#include <set>
#include <string>
#include <vector>

#include "Commands/CADScriptSceneModel.hpp"

// A scene state without a scene: each visibility update records the hidden
// names it would have applied; rebuilds and refreshes do nothing.
class RecordingSceneModel3D : public brenmoor::CADScriptSceneModel {
public:
    void rebuildScene() override {}
    void setIsGeneratingMesh(bool) override {}
    void refreshBodyNodes(const std::vector<std::string>&, bool) override {}
    void updateBodyVisibility() override { updates.push_back(hiddenBodyNames()); }

    std::vector<std::set<std::string>> updates;
};
