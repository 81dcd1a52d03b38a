#pragma once

#include "Scene3D/Graph/SceneColor.hpp"

namespace brenmoor {

enum class SceneLightType { ambient, directional };

// A light a node carries. A directional light shines along the node's local
// -z. Intensity 1 is the renderer's full strength.
struct SceneLight {
    SceneLightType type = SceneLightType::ambient;
    float intensity = 1;
    SceneColor color{1, 1, 1, 1};

    bool operator==(const SceneLight&) const = default;
};

}  // namespace brenmoor
