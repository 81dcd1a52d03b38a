#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Scene3D/Graph/SceneColor.hpp"
#include "Scene3D/Graph/SceneMaterial.hpp"

namespace brenmoor {

class SceneNode;
struct BodyAppearance;
struct ExtrudedMesh;

// A meshed body as a node "body_<name>" that shares the body's mesh (world
// coordinates, identity transform) and carries one material of its
// appearance.
namespace BodyRenderer {

// An empty mesh (no vertices or no indices) gives an unnamed empty node.
std::shared_ptr<SceneNode> buildBodyNode(const std::string& name, const std::shared_ptr<const ExtrudedMesh>& mesh,
                                         const std::optional<BodyAppearance>& appearance);
SceneMaterial material(const std::optional<BodyAppearance>& appearance);
// The appearance's colour at alpha 1 (its alpha acts through transparency),
// else the default grey.
SceneColor diffuseColor(const std::optional<BodyAppearance>& appearance);

}  // namespace BodyRenderer

}  // namespace brenmoor
