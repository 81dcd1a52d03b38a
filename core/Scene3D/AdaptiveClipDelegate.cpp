/*
 * Prepares the camera and the marker nodes just before a frame is drawn. Each counted frame first
 * refreshes the content's sphere if a measure is due, then derives the depth range from it, writes
 * the camera back to the node and rescales the anchors. A measure that finds nothing leaves the
 * previous sphere in force.
 */
#include "Scene3D/AdaptiveClipDelegate.hpp"

#include <algorithm>
#include <cmath>

#include "Scene3D/Graph/SceneNode.hpp"

namespace brenmoor {

namespace {

// Keeps the node's position and turning, with an even scale.
Eigen::Matrix4f anchorWithUniformScale(const Eigen::Matrix4f& transform, float scale) {
    // A column of zero length has no direction to keep, so the matching unit axis replaces it
    // instead of dividing by zero.
    Eigen::Matrix4f result = transform;
    for (int column = 0; column < 3; ++column) {
        Eigen::Vector3f axis = transform.block<3, 1>(0, column);
        float length = axis.norm();
        result.block<3, 1>(0, column) = length > 0 ? Eigen::Vector3f(axis / length * scale)
                                                   : Eigen::Vector3f(Eigen::Vector3f::Unit(column) * scale);
    }
    return result;
}

}  // namespace

void AdaptiveClipDelegate::willRenderScene(SceneNode& pointOfView) {
    if (!pointOfView.camera()) return;
    // The counter starts far above 15, so frame 1 measures and resets it to 0; frames 16, 31 and
    // so on measure next.
    if (++framesSinceMeasure_ >= framesPerMeasure) {
        framesSinceMeasure_ = 0;
        if (measure_) {
            if (auto measured = measure_()) sphere_ = *measured;
        }
    }
    const Eigen::Vector3f cameraPosition = pointOfView.worldPosition();
    ClipRange range = clipRange(cameraPosition, sphere_);
    SceneCamera camera = *pointOfView.camera();
    camera.zFar = range.zFar;
    camera.zNear = range.zNear;
    pointOfView.setCamera(camera);
    updateAnchorScale(pointOfView, cameraPosition);
}

AdaptiveClipDelegate::ClipRange AdaptiveClipDelegate::clipRange(const Eigen::Vector3f& cameraPosition,
                                                                const Sphere& sphere) {
    float distance = (cameraPosition - sphere.center).norm();
    // With radius 100 this is 120: a camera 300 away gets 180 to 420, one 50 away gets 0.017 to
    // 170.
    float radius = std::max(sphere.radius, 0.001f) * 1.2f;
    float zFar = distance + radius;
    // Inside the enlarged sphere the depth range still spans at most 1:10000.
    return {std::max(distance - radius, zFar * 0.0001f), zFar};
}

std::optional<float> AdaptiveClipDelegate::anchorScale(bool orthographic, double orthographicScale, float distance) {
    double scale = orthographic ? orthographicScale * anchorOrthoK
                                : static_cast<double>(std::max(distance, 0.001f)) * anchorPerspectiveK;
    if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;
    auto single = static_cast<float>(scale);
    // A finite positive double can still turn infinite or zero as a float, hence the second check.
    if (!std::isfinite(single) || !(single > 0)) return std::nullopt;
    return single;
}

void AdaptiveClipDelegate::updateAnchorScale(const SceneNode& pointOfView, const Eigen::Vector3f& cameraPosition) {
    if (!topologyNode_) return;
    const SceneCamera& camera = *pointOfView.camera();
    // Only direct children: anchors nested deeper are not the view's markers.
    for (const auto& child : topologyNode_->childNodes()) {
        if (!child->nameStartsWith("anchor_")) continue;
        float distance = (cameraPosition - child->worldPosition()).norm();
        auto scale = anchorScale(camera.usesOrthographicProjection, camera.orthographicScale, distance);
        if (scale) child->setTransform(anchorWithUniformScale(child->transform(), *scale));
    }
}

}  // namespace brenmoor
