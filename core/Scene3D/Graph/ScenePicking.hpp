#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

class SceneNode;

// A ray in world coordinates with a unit direction.
struct SceneRay {
    Eigen::Vector3f origin;
    Eigen::Vector3f direction;
};

struct SceneHit {
    std::shared_ptr<SceneNode> node;
    // Along the ray from its origin, in world units.
    float distance = 0;
    Eigen::Vector3f worldPoint;
    // The triangle of the node's geometry: indices 3t, 3t + 1, 3t + 2.
    std::uint32_t triangleIndex = 0;
};

// bruteForce tests every triangle of every node with the same triangle test:
// the reference the tree is measured and checked against.
enum class ScenePickMethod { boundingVolumeHierarchy, bruteForce };

// What lies under a point of the view. Hidden subtrees and line geometry are
// never hit; a back face counts only for a double-sided first material.
namespace ScenePicking {

// The ray from a camera node through a point of a viewport of the given size
// (pixels, origin at the top left): from the eye in perspective, from the
// camera plane in orthographic projection. The node must carry a camera.
SceneRay rayThroughViewportPoint(const SceneNode& cameraNode, const Eigen::Vector2f& viewportSize,
                                 const Eigen::Vector2f& point);

// Every hit of the ray in the tree under root (root included), nearest first.
std::vector<SceneHit> hitTest(const SceneNode& root, const SceneRay& ray,
                              ScenePickMethod method = ScenePickMethod::boundingVolumeHierarchy);

}  // namespace ScenePicking

}  // namespace brenmoor
