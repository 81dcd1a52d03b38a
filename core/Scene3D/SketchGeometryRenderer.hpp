#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace brenmoor {

class Design;
class Plane3D;
class SceneNode;
struct SketchElementLists;
class Area2DAdapter;

// One sketch plane's content in world coordinates under a node
// "sketchGeom_<index>": all curves in one unlit line node, a sphere
// "point_<index>_<i>" per point and a translucent fill "area_<index>_<key>"
// per detected area, lifted 0.1 along the plane's normal.
namespace SketchGeometryRenderer {

std::shared_ptr<SceneNode> buildGeometryNode(const SketchElementLists& elements,
                                             const std::vector<std::shared_ptr<Area2DAdapter>>& areas,
                                             const Plane3D& plane, std::int64_t index);

}  // namespace SketchGeometryRenderer

}  // namespace brenmoor
