#include "Scene3D/SceneCameraControl.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor::SceneCameraControl {

namespace {

constexpr float cameraControlRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;

Eigen::Vector3f cameraForward(const SceneNode& cameraNode) {
    return (cameraNode.worldTransform().block<3, 3>(0, 0) * -Eigen::Vector3f::UnitZ()).normalized();
}

// The camera's right, laid flat: the horizontal axis the elevation turns
// about. A camera looking straight up or down keeps its own right.
Eigen::Vector3f horizontalRight(const SceneNode& cameraNode) {
    Eigen::Vector3f right = cameraNode.worldTransform().block<3, 3>(0, 0) * Eigen::Vector3f::UnitX();
    right.z() = 0;
    if (right.norm() < 1e-6f) return Eigen::Vector3f::UnitX();
    return right.normalized();
}

void placeCamera(SceneNode& cameraNode, const Eigen::Vector3f& eye, const Eigen::Vector3f& forward) {
    cameraNode.setPosition(eye);
    cameraNode.lookAt(eye + forward, Eigen::Vector3f::UnitZ(), -Eigen::Vector3f::UnitZ());
}

float minimumDistance(float contentRadius) { return minDistanceShare * std::max(contentRadius, 0.001f); }

// Zooming in stops at the floor, or where it started when that was nearer.
float zoomedDistance(float distance, float factor, float floor) {
    float next = distance * factor;
    if (factor < 1) next = std::max(next, std::min(distance, floor));
    return next;
}

}  // namespace

void orbit(SceneNode& cameraNode, const Eigen::Vector3f& pivot, const Eigen::Vector2f& dragPixels) {
    const float toRadians = orbitDegreesPerPixel * cameraControlRadiansPerDegree;
    const float limit = maxElevationDegrees * cameraControlRadiansPerDegree;
    Eigen::Vector3f forward = cameraForward(cameraNode);
    // Looking down means seeing from above: the elevation is minus the pitch.
    float elevation = -std::asin(std::clamp(forward.z(), -1.0f, 1.0f));
    float target = std::clamp(elevation + dragPixels.y() * toRadians, -limit, limit);
    Eigen::Vector3f right = horizontalRight(cameraNode);
    // Turning about the flat right axis by minus the elevation change raises
    // the eye and tilts the view down alike.
    Eigen::Matrix3f rotation = (Eigen::AngleAxisf(dragPixels.x() * toRadians, Eigen::Vector3f::UnitZ()) *
                                Eigen::AngleAxisf(-(target - elevation), right))
                                   .toRotationMatrix();
    Eigen::Vector3f eye = pivot + rotation * (cameraNode.position() - pivot);
    placeCamera(cameraNode, eye, (rotation * forward).normalized());
}

void pan(SceneNode& cameraNode, const Eigen::Vector3f& pivot, const Eigen::Vector2f& viewportSize,
         const Eigen::Vector2f& from, const Eigen::Vector2f& to) {
    BRENMOOR_CHECK(cameraNode.camera().has_value(), "panning needs a camera node");
    const Eigen::Vector3f normal = cameraForward(cameraNode);
    auto onPivotPlane = [&](const Eigen::Vector2f& point) -> std::optional<Eigen::Vector3f> {
        SceneRay ray = ScenePicking::rayThroughViewportPoint(cameraNode, viewportSize, point);
        float along = ray.direction.dot(normal);
        if (std::abs(along) < 1e-6f) return std::nullopt;
        return ray.origin + ray.direction * (normal.dot(pivot - ray.origin) / along);
    };
    auto grabbed = onPivotPlane(from);
    auto reached = onPivotPlane(to);
    if (!grabbed || !reached) return;
    // Both points lie on one plane facing the camera: moving the eye by their
    // difference moves the whole pick on that plane by the same amount.
    Eigen::Vector3f shift = *grabbed - *reached;
    if (!shift.allFinite()) return;
    cameraNode.setPosition(cameraNode.position() + shift);
}

float notchFactor(float notches) { return std::pow(zoomFactorPerNotch, notches); }

void zoom(SceneNode& cameraNode, const Eigen::Vector3f& pivot, float contentRadius, float factor) {
    if (!cameraNode.camera() || !(factor > 0) || !std::isfinite(factor)) return;
    const float floor = minimumDistance(contentRadius);
    SceneCamera camera = *cameraNode.camera();
    if (camera.usesOrthographicProjection) {
        camera.orthographicScale = zoomedDistance(static_cast<float>(camera.orthographicScale), factor, floor);
        cameraNode.setCamera(camera);
        return;
    }
    Eigen::Vector3f forward = cameraForward(cameraNode);
    // A pivot behind the camera counts as at the floor: zooming then only
    // steps by the smallest distance.
    float distance = std::max(forward.dot(pivot - cameraNode.position()), floor);
    float next = zoomedDistance(distance, factor, floor);
    cameraNode.setPosition(cameraNode.position() + forward * (distance - next));
}

}  // namespace brenmoor::SceneCameraControl
