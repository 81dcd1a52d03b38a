/*
 * Builds the square and its outline around the local origin, then lets one transform on the
 * container carry both into the world, so neither child needs world coordinates.
 */
#include "Scene3D/SketchPlaneRenderer.hpp"

#include <string>
#include <vector>

#include "Design/Elements/Plane3D.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneNodeFactory.hpp"
#include "Scene3D/ScenePalette.hpp"

namespace brenmoor::SketchPlaneRenderer {

std::shared_ptr<SceneNode> buildPlaneNode(const Plane3D& plane, std::int64_t index, double size) {
    const std::string name = "plane_" + std::to_string(index);
    auto container = SceneNode::create();
    container->setName(name);

    auto square = SceneNode::create(SceneGeometry::plane(static_cast<float>(size), static_cast<float>(size)));
    SceneMaterial fill;
    fill.diffuse = ScenePalette::entryForPlane(ScenePalette::planeFillColors, index);
    fill.isDoubleSided = true;
    // A translucent square that wrote depth would hide things behind it that are drawn later.
    fill.writesToDepthBuffer = false;
    square->setMaterials({fill});
    square->setName(name);
    square->setRenderingOrder(100);
    container->addChildNode(square);

    auto h = static_cast<float>(size * 0.5);
    std::vector<Eigen::Vector3f> outline;
    // The corners lie half the size from the origin to match the square: a size of 100 puts them
    // at plus and minus 50, at local height 0.
    SceneNodeFactory::appendClosedLoop(outline, {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}});
    container->addChildNode(SceneNodeFactory::makeLineNode(
        std::move(outline), ScenePalette::entryForPlane(ScenePalette::planeBorderColors, index)));

    container->setTransform(plane.localFrame().sketch2world.cast<float>());
    return container;
}

}  // namespace brenmoor::SketchPlaneRenderer
