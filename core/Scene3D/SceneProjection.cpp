/*
 * Copies the stored projection choice onto the scene's camera, both when it is set and whenever
 * applyProjection is called.
 */
#include "Scene3D/SceneProjection.hpp"

#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneModel3D.hpp"

namespace brenmoor {

void SceneProjection::setUsesOrthographicProjection(bool orthographic) {
    scene_.didChange.assign(usesOrthographicProjection_, orthographic);
    applyProjection();
}

void SceneProjection::applyProjection() {
    const auto& cameraNode = scene_.cameraNode();
    if (!cameraNode->camera()) return;
    SceneCamera camera = *cameraNode->camera();
    camera.usesOrthographicProjection = usesOrthographicProjection_;
    // Half the camera's distance from the origin: at distance 10 the scale is 5.
    if (usesOrthographicProjection_) camera.orthographicScale = 0.5 * cameraNode->position().cast<double>().norm();
    cameraNode->setCamera(camera);
}

}  // namespace brenmoor
