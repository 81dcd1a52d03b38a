#pragma once

#include "Scene3D/Graph/SceneColor.hpp"

namespace brenmoor {

enum class SceneLightingModel { blinn, constant, physicallyBased };

// dualLayer draws a translucent surface's back faces first, then its front.
enum class SceneTransparencyMode { aOne, dualLayer };

// How a node's surface is shaded. A node owns its materials (highlights
// recolour one node without touching another that shares its geometry).
struct SceneMaterial {
    SceneColor diffuse{1, 1, 1, 1};
    SceneColor emission{0, 0, 0, 1};
    SceneColor specular{0, 0, 0, 1};
    SceneLightingModel lightingModel = SceneLightingModel::blinn;
    float metalness = 0;
    float roughness = 0.5f;
    // The Blinn highlight's sharpness.
    float shininess = 1.0f;
    // Multiplies the alpha of the whole surface.
    float transparency = 1;
    SceneTransparencyMode transparencyMode = SceneTransparencyMode::aOne;
    // Back faces are drawn, and picked, only when set.
    bool isDoubleSided = false;
    // Without depth reading the surface shows through other geometry.
    bool readsFromDepthBuffer = true;
    bool writesToDepthBuffer = true;
    // Drawn by the shared field preview program instead of standard shading.
    bool usesFieldPreviewProgram = false;

    bool operator==(const SceneMaterial&) const = default;
};

}  // namespace brenmoor
