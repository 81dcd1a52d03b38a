#pragma once

#include <cstdint>
#include <memory>

namespace brenmoor {

class Plane3D;
class SceneNode;

// A sketch plane as a translucent square of the given size centred on the
// plane's origin, with its outline, tinted by the plane's index: a container
// "plane_<index>" carrying the plane's frame, the square (also
// "plane_<index>") and the unnamed outline.
namespace SketchPlaneRenderer {

std::shared_ptr<SceneNode> buildPlaneNode(const Plane3D& plane, std::int64_t index, double size);

}  // namespace SketchPlaneRenderer

}  // namespace brenmoor
