#pragma once

#include <set>
#include <string>
#include <vector>

#include "Scene3D/SceneModel3D.hpp"

// A scene state without a scene: each visibility update records the hidden
// names it would have applied.
class RecordingSceneModel3D : public brenmoor::SceneModel3D {
public:
    void updateBodyVisibility() override { updates.push_back(hiddenBodyNames()); }

    std::vector<std::set<std::string>> updates;
};
