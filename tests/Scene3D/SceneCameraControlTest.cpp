/*
 * Checks the camera moves made by mouse and wheel, and the per-frame delegate that fits the clip
 * planes and resizes anchors. The helpers build a camera node at a chosen eye and read angles,
 * axes and plane points back from its transform, so expectations are written in degrees, distances
 * and grabbed points. The control functions take the node by reference and change it in place, so
 * successive calls within a test build on the pose the previous one left. The delegate tests call
 * willRenderScene once per simulated frame and then read the camera or the anchors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Scene3D/AdaptiveClipDelegate.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/SceneCameraControl.hpp"

using namespace brenmoor;

namespace {

// The orthographic scale is half the eye's distance from the origin: for (300, -300, 300) the
// distance is 519.615 and the scale 259.8. World +Z is up and the node's local -Z is the viewing
// direction, which forwardOf relies on.
std::shared_ptr<SceneNode> cameraLookingAtOrigin(const Eigen::Vector3f& eye, bool orthographic = false) {
    auto node = SceneNode::create();
    node->setCamera(SceneCamera{.zNear = 1,
                                .zFar = 10000,
                                .fieldOfView = 60,
                                .usesOrthographicProjection = orthographic,
                                .orthographicScale = 0.5 * eye.norm()});
    node->setPosition(eye);
    node->lookAt(Eigen::Vector3f::Zero(), Eigen::Vector3f::UnitZ(), -Eigen::Vector3f::UnitZ());
    return node;
}

float radiansToDegrees(float radians) { return radians * 180.0f / std::numbers::pi_v<float>; }
// Measured from +X towards +Y, so an eye at (300, -300, 300) has azimuth -45°.
float azimuthDegrees(const Eigen::Vector3f& v) { return radiansToDegrees(std::atan2(v.y(), v.x())); }
float elevationDegrees(const Eigen::Vector3f& v) { return radiansToDegrees(std::asin(v.z() / v.norm())); }

Eigen::Vector3f forwardOf(const SceneNode& node) {
    return node.transform().block<3, 3>(0, 0) * -Eigen::Vector3f::UnitZ();
}
Eigen::Vector3f upOf(const SceneNode& node) { return node.transform().block<3, 3>(0, 0) * Eigen::Vector3f::UnitY(); }

// Meets the pointer's ray with the plane through the origin that faces the camera: the distance
// along the ray is normal · (0 - origin) / (direction · normal). The ray must not run parallel to
// that plane, or the divisor is zero.
Eigen::Vector3f onPlaneThroughOrigin(const SceneNode& camera, const Eigen::Vector2f& size, const Eigen::Vector2f& at) {
    SceneRay ray = ScenePicking::rayThroughViewportPoint(camera, size, at);
    Eigen::Vector3f normal = forwardOf(camera);
    return ray.origin + ray.direction * (normal.dot(-ray.origin) / ray.direction.dot(normal));
}

}  // namespace

TEST(SceneCameraControl, ALeftDragOrbitsAboutTheVerticalThroughTheCentreKeepingZUp) {
    auto camera = cameraLookingAtOrigin({300, -300, 300});
    float distance = camera->position().norm();
    float elevation = elevationDegrees(camera->position());
    SceneCameraControl::orbit(*camera, Eigen::Vector3f::Zero(), {100, 0});
    // 100 px turn the view by 50°, half a degree a pixel, taking the azimuth from -45° to 5°.
    EXPECT_NEAR(azimuthDegrees(camera->position()), -45.0f + 50.0f, 1e-3f);
    EXPECT_NEAR(elevationDegrees(camera->position()), elevation, 1e-3f);
    EXPECT_NEAR(camera->position().norm(), distance, 1e-2f);
    // A camera facing the origin has a forward opposite to its own direction from there, so the
    // two unit vectors add up to nearly zero.
    EXPECT_LT((forwardOf(*camera) + camera->position().normalized()).norm(), 1e-4f) << forwardOf(*camera).transpose();
    EXPECT_GT(upOf(*camera).z(), 0);
    // No roll: the camera's right stays level.
    EXPECT_NEAR((camera->transform().block<3, 3>(0, 0) * Eigen::Vector3f::UnitX()).z(), 0, 1e-5f);

    // 20 px down raises the view by 10°; a long drag stops at 89°, up still +Z.
    SceneCameraControl::orbit(*camera, Eigen::Vector3f::Zero(), {0, 20});
    EXPECT_NEAR(elevationDegrees(camera->position()), elevation + 10, 1e-3f);
    SceneCameraControl::orbit(*camera, Eigen::Vector3f::Zero(), {0, 1000});
    // The elevation was about 45.26° (35.26° + 10°); 1000 px would add 500°, so the limit decides
    // the result.
    EXPECT_NEAR(elevationDegrees(camera->position()), 89, 1e-2f);
    SceneCameraControl::orbit(*camera, Eigen::Vector3f::Zero(), {0, -10000});
    EXPECT_NEAR(elevationDegrees(camera->position()), -89, 1e-2f);
    // At ±89° the up vector's z is only cos 89°, about 0.017, but it must stay positive or the
    // view would have flipped over.
    EXPECT_GT(upOf(*camera).z(), 0);
    EXPECT_NEAR(camera->position().norm(), distance, 1e-1f);
}

TEST(SceneCameraControl, OrbitTurnsAboutTheContentCentreNotTheOrigin) {
    Eigen::Vector3f centre(50, 30, 0);
    auto camera = cameraLookingAtOrigin({300, -300, 300});
    // Turns the camera to the new centre first, so the final check that it still faces the centre
    // starts from a matching pose.
    camera->lookAt(centre, Eigen::Vector3f::UnitZ(), -Eigen::Vector3f::UnitZ());
    Eigen::Vector3f before = camera->position() - centre;
    SceneCameraControl::orbit(*camera, centre, {-60, 0});
    Eigen::Vector3f after = camera->position() - centre;
    EXPECT_NEAR(after.norm(), before.norm(), 1e-2f);
    // The remainder brings the difference into -180° to 180°, so a turn across the ±180° seam of
    // atan2 would still read as -30°.
    EXPECT_NEAR(std::remainder(azimuthDegrees(after) - azimuthDegrees(before), 360.0f), -30, 1e-3f);
    EXPECT_LT((forwardOf(*camera) + after.normalized()).norm(), 1e-4f);
}

TEST(SceneCameraControl, PanningKeepsTheGrabbedPointOfThePivotPlaneUnderThePointer) {
    const Eigen::Vector2f size(1400, 900);
    for (bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        auto camera = cameraLookingAtOrigin({300, -300, 300}, orthographic);
        // The drag starts at the middle of the 1400 × 900 view and goes 120 px right and 70 px up;
        // y counts downwards.
        Eigen::Vector2f from(700, 450), to(820, 380);
        Eigen::Vector3f grabbed = onPlaneThroughOrigin(*camera, size, from);
        Eigen::Vector3f forward = forwardOf(*camera);
        SceneCameraControl::pan(*camera, Eigen::Vector3f::Zero(), size, from, to);
        // Grabbed and new point can be compared because panning leaves the viewing direction
        // alone: the plane through the origin facing the camera is the same before and after.
        EXPECT_LT((onPlaneThroughOrigin(*camera, size, to) - grabbed).norm(), 1e-2f);
        EXPECT_TRUE(forwardOf(*camera).isApprox(forward, 1e-6f));
        // The pointer moved right and up: the scene follows, the camera goes
        // the other way.
        Eigen::Vector3f right = camera->transform().block<3, 3>(0, 0) * Eigen::Vector3f::UnitX();
        EXPECT_LT((camera->position() - Eigen::Vector3f(300, -300, 300)).dot(right), 0);
    }
}

TEST(SceneCameraControl, AWheelNotchScalesTheDistanceOrTheOrthographicScale) {
    auto camera = cameraLookingAtOrigin({300, -300, 300});
    float distance = camera->position().norm();
    // One notch in multiplies the distance by 0.9 and one notch out divides by it, so the pair
    // returns to the starting distance.
    SceneCameraControl::zoom(*camera, Eigen::Vector3f::Zero(), 100, SceneCameraControl::notchFactor(1));
    EXPECT_NEAR(camera->position().norm(), distance * 0.9f, 1e-2f);
    EXPECT_TRUE(camera->position().normalized().isApprox(Eigen::Vector3f(1, -1, 1).normalized(), 1e-5f));
    SceneCameraControl::zoom(*camera, Eigen::Vector3f::Zero(), 100, SceneCameraControl::notchFactor(-1));
    EXPECT_NEAR(camera->position().norm(), distance, 1e-2f);

    // Zooming in stops at 1 % of the content radius, and from there a notch
    // out moves away again.
    SceneCameraControl::zoom(*camera, Eigen::Vector3f::Zero(), 100, SceneCameraControl::notchFactor(200));
    // With a content radius of 100 the limit is a distance of 1. The next notch out starts from
    // that limit, not from the far smaller distance 200 notches would ask for, and gives 1 / 0.9 =
    // 1.111.
    EXPECT_NEAR(camera->position().norm(), 1.0f, 1e-3f);
    SceneCameraControl::zoom(*camera, Eigen::Vector3f::Zero(), 100, SceneCameraControl::notchFactor(-1));
    EXPECT_NEAR(camera->position().norm(), 1.0f / 0.9f, 1e-3f);

    auto orthographic = cameraLookingAtOrigin({300, -300, 300}, true);
    double scale = orthographic->camera()->orthographicScale;
    EXPECT_NEAR(scale, 259.8, 0.05);
    SceneCameraControl::zoom(*orthographic, Eigen::Vector3f::Zero(), 100, SceneCameraControl::notchFactor(1));
    EXPECT_NEAR(orthographic->camera()->orthographicScale, scale * 0.9, 1e-3);
    // In an orthographic view the distance does not change the size of things, so zooming changes
    // the scale and leaves the eye where it was.
    EXPECT_TRUE(orthographic->position().isApprox(Eigen::Vector3f(300, -300, 300)));
    SceneCameraControl::zoom(*orthographic, Eigen::Vector3f::Zero(), 100, SceneCameraControl::notchFactor(500));
    EXPECT_NEAR(orthographic->camera()->orthographicScale, 1.0, 1e-4);
}

TEST(AdaptiveClipDelegate, ClippingHugsTheContentSphere) {
    struct Case {
        Eigen::Vector3f camera;
        AdaptiveClipDelegate::Sphere sphere;
        float zNear;
        float zFar;
    };
    // The planes lie at the eye's distance from the centre minus and plus 1.2 times the radius:
    // 519.615 - 120 = 399.615 and 519.615 + 120 = 639.615.
    const Case cases[] = {
        // The initial sphere of an empty scene, seen from the initial camera.
        {{300, -300, 300}, {Eigen::Vector3f::Zero(), 100}, 399.615f, 639.615f},
        // A radius of 0 counts as 0.001, enlarged by 20 %.
        {{10, 0, 0}, {Eigen::Vector3f::Zero(), 0}, 10 - 0.0012f, 10 + 0.0012f},
        // At the centre the far plane is the enlarged radius, the near 1/10000 of it.
        {{5, 5, 5}, {Eigen::Vector3f(5, 5, 5), 50}, 0.006f, 60},
    };
    for (const auto& c : cases) {
        auto range = AdaptiveClipDelegate::clipRange(c.camera, c.sphere);
        // The tolerances grow with the expected value, since the near planes range from 0.006 to
        // about 400.
        EXPECT_NEAR(range.zNear, c.zNear, c.zNear * 1e-4f);
        EXPECT_NEAR(range.zFar, c.zFar, c.zFar * 1e-5f);
    }
}

TEST(AdaptiveClipDelegate, MeasuresOnFramesOneSixteenThirtyOneAndSetsTheCamera) {
    AdaptiveClipDelegate delegate;
    std::vector<int> measuredFrames;
    int frame = 0;
    // The lambda holds the frame counter by reference, so it records the frame during which the
    // delegate calls it.
    delegate.setMeasure([&]() -> std::optional<AdaptiveClipDelegate::Sphere> {
        measuredFrames.push_back(frame);
        // The first measurement finds nothing: the sphere stays as it was.
        if (measuredFrames.size() == 1) return std::nullopt;
        return AdaptiveClipDelegate::Sphere{Eigen::Vector3f::Zero(), 10};
    });
    auto camera = cameraLookingAtOrigin({300, -300, 300});
    auto noCamera = SceneNode::create();
    for (frame = 1; frame <= 31; ++frame) {
        // The call without a camera follows in each frame. Were it counted, the sixteenth call
        // would fall in frame 8 and the recorded frames would differ.
        delegate.willRenderScene(*camera);
        // A point of view without a camera is not counted.
        delegate.willRenderScene(*noCamera);
        if (frame == 1) {
            EXPECT_NEAR(camera->camera()->zFar, 639.615, 1e-2);
            EXPECT_NEAR(camera->camera()->zNear, 399.615, 1e-2);
        }
    }
    EXPECT_EQ(measuredFrames, (std::vector<int>{1, 16, 31}));
    // The sphere of radius 10 found on frame 16 is enlarged to 12, so the far plane moves in from
    // 639.615 to 531.615.
    EXPECT_NEAR(camera->camera()->zFar, 519.615 + 12, 1e-2);
}

TEST(AdaptiveClipDelegate, AnchorsDirectlyUnderTheTopologyGroupKeepTheirSizeOnScreen) {
    // In perspective the scale is 0.00135 times the distance, 1.35 at 1000; in the orthographic
    // case it is 0.0027 times the orthographic scale, 259.8 × 0.0027 = 0.70146.
    EXPECT_NEAR(*AdaptiveClipDelegate::anchorScale(false, 1, 1000), 1.35f, 1e-5f);
    EXPECT_NEAR(*AdaptiveClipDelegate::anchorScale(true, 259.8, 1000), 0.70146f, 1e-5f);
    // A distance of 0 counts as 0.001, so the scale never becomes zero, which would make the
    // transform singular.
    EXPECT_NEAR(*AdaptiveClipDelegate::anchorScale(false, 1, 0), 0.00000135f, 1e-10f);
    EXPECT_FALSE(AdaptiveClipDelegate::anchorScale(true, 0, 1000));
    // 1e300 does not fit into a float, so there is no scale to give, as with an orthographic scale
    // of 0.
    EXPECT_FALSE(AdaptiveClipDelegate::anchorScale(true, 1e300, 1000));

    auto topology = SceneNode::create();
    auto anchor = SceneNode::create();
    anchor->setName("anchor_bolt_1_tip");
    anchor->setPosition({0, 0, 1000});
    auto wire = SceneNode::create();
    wire->setName("topo_bolt");
    auto nested = SceneNode::create();
    nested->setName("anchor_deep_one");
    // The nested node has an anchor's name but sits one level too deep, below the wire, so only
    // its depth can keep it from being scaled.
    wire->addChildNode(nested);
    topology->addChildNode(anchor);
    topology->addChildNode(wire);
    AdaptiveClipDelegate delegate;
    delegate.setTopologyNode(topology);
    auto camera = cameraLookingAtOrigin({0, 0, 2000});
    delegate.willRenderScene(*camera);
    // The eye at z = 2000 is 1000 away from the anchor, which gives the same 1.35 as the direct
    // call above.
    EXPECT_NEAR(anchor->transform()(0, 0), 1.35f, 1e-4f);
    EXPECT_NEAR(anchor->transform()(2, 2), 1.35f, 1e-4f);
    // Scaling must leave the translation alone, or the anchor would drift off its point.
    EXPECT_TRUE(anchor->position().isApprox(Eigen::Vector3f(0, 0, 1000)));
    EXPECT_TRUE(nested->transform().isIdentity());
}
