#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Scene3D/Graph/SceneColor.hpp"

namespace brenmoor {

class SceneNode;

// The shared node factories of the scene's renderers.
namespace SceneNodeFactory {

// One unnamed node of line segments: vertices 2k and 2k + 1 are the ends of
// segment k. Unlit and double-sided in the colour.
std::shared_ptr<SceneNode> makeLineNode(std::vector<Eigen::Vector3f> vertices, const SceneColor& color);

// An unlit sphere marker at a world position. Without depth reading it shows
// through other geometry.
std::shared_ptr<SceneNode> makePointSphere(const Eigen::Vector3f& position, float radius, const SceneColor& color,
                                           std::optional<std::string> name, bool depthRead);

// Appends the closed loop through the points: (p0, p1), …, (pn-1, p0).
void appendClosedLoop(std::vector<Eigen::Vector3f>& lineVertices, const std::vector<Eigen::Vector3f>& points);

// The first three components of a plane's sketch-to-world matrix times
// (x, y, height, 1), narrowed to single precision.
Eigen::Vector3f toWorld(const Eigen::Matrix4d& sketch2world, const Eigen::Vector2d& point, double height = 0);

}  // namespace SceneNodeFactory

}  // namespace brenmoor
