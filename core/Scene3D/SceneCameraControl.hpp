#pragma once

#include <Eigen/Core>

namespace brenmoor {

class SceneNode;

// The view's own orbit, pan and zoom of a camera node. The world is Z-up:
// orbiting turns about the vertical through the content centre and keeps the
// camera upright; nothing here rolls the camera.
namespace SceneCameraControl {

inline constexpr float orbitDegreesPerPixel = 0.5f;
inline constexpr float maxElevationDegrees = 89.0f;
inline constexpr float zoomFactorPerNotch = 0.9f;
// The nearest a zoom brings the camera to the pivot, as a share of the
// content radius.
inline constexpr float minDistanceShare = 0.01f;

// A drag by (dx, dy) pixels (+y down): the azimuth about the pivot grows by
// 0.5° per pixel to the right, the elevation by 0.5° per pixel down, held
// within ±89°.
void orbit(SceneNode& cameraNode, const Eigen::Vector3f& pivot, const Eigen::Vector2f& dragPixels);

// Moves the camera parallel to its view so that the point of the pivot plane
// (through the pivot, facing the camera) under `from` comes under `to`.
// Points are viewport pixels, origin top left.
void pan(SceneNode& cameraNode, const Eigen::Vector3f& pivot, const Eigen::Vector2f& viewportSize,
         const Eigen::Vector2f& from, const Eigen::Vector2f& to);

// 0.9 per notch towards the content, 1/0.9 per notch away (negative).
float notchFactor(float notches);

// Scales the camera's distance to the pivot plane by the factor in
// perspective, its orthographic scale in orthographic projection; neither
// drops below 1 % of the content radius by zooming in.
void zoom(SceneNode& cameraNode, const Eigen::Vector3f& pivot, float contentRadius, float factor);

}  // namespace SceneCameraControl

}  // namespace brenmoor
