/*
 * Turns a body's mesh and its optional appearance into a scene node with one material.
 * buildBodyNode wraps the mesh's own arrays in a geometry and asks material for the surface, which
 * takes its colour from diffuseColor. Without an appearance the surface gets a fixed Blinn look;
 * with one it is physically based, its metalness and roughness found by finish. No state is kept
 * between calls.
 */
#include "Scene3D/BodyRenderer.hpp"

#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/ScenePalette.hpp"

namespace brenmoor::BodyRenderer {

namespace {

struct FinishSurface {
    BodyFinish finish;
    float metalness;
    float roughness;
};

// Searched by finish in material(). A finish without a row here would keep the metalness and
// roughness of a fresh SceneMaterial.
constexpr FinishSurface finishSurfaces[] = {
    {BodyFinish::matte, 0, 0.95f},
    {BodyFinish::glossy, 0, 0.25f},
    {BodyFinish::metallic, 1.0f, 0.3f},
    {BodyFinish::glass, 0, 0.05f},
};

}  // namespace

std::shared_ptr<SceneNode> buildBodyNode(const std::string& name, const std::shared_ptr<const ExtrudedMesh>& mesh,
                                         const std::optional<BodyAppearance>& appearance) {
    // A null mesh counts as an empty one; it has to be tested first because the other two
    // conditions read through the pointer.
    if (!mesh || mesh->vertices.empty() || mesh->indices.empty()) return SceneNode::create();
    // The node's geometry points into the body's mesh, which it keeps alive:
    // nothing is copied.
    auto geometry = SceneGeometry::triangles(SceneGeometry::Vertices(mesh, &mesh->vertices),
                                             SceneGeometry::Vertices(mesh, &mesh->normals),
                                             SceneGeometry::Indices(mesh, &mesh->indices));
    auto node = SceneNode::create(std::move(geometry));
    node->setMaterials({material(appearance)});
    node->setName("body_" + name);
    return node;
}

SceneMaterial material(const std::optional<BodyAppearance>& appearance) {
    SceneMaterial result;
    result.isDoubleSided = true;
    result.diffuse = diffuseColor(appearance);
    if (!appearance) {
        result.specular = {1, 1, 1, 1};
        result.shininess = 0.4f;
        result.lightingModel = SceneLightingModel::blinn;
        return result;
    }
    result.lightingModel = SceneLightingModel::physicallyBased;
    for (const auto& surface : finishSurfaces) {
        if (surface.finish != appearance->finish) continue;
        result.metalness = surface.metalness;
        result.roughness = surface.roughness;
    }
    // An alpha of 0.4 becomes a transparency of 0.4. At 1 or above the transparency fields keep
    // their defaults.
    if (appearance->alpha < 1) {
        result.transparency = static_cast<float>(appearance->alpha);
        result.transparencyMode = SceneTransparencyMode::dualLayer;
        result.writesToDepthBuffer = true;
    }
    return result;
}

SceneColor diffuseColor(const std::optional<BodyAppearance>& appearance) {
    if (!appearance) return ScenePalette::defaultBodyColor;
    return {static_cast<float>(appearance->red), static_cast<float>(appearance->green),
            static_cast<float>(appearance->blue), 1.0f};
}

}  // namespace brenmoor::BodyRenderer
