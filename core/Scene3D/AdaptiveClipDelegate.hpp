#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <Eigen/Core>

#include "Scene3D/ContentSphere.hpp"

namespace brenmoor {

class SceneNode;

// Runs before every frame: re-measures the content every 15 frames (the
// first frame measures), fits the camera's near and far planes tightly
// around the content's sphere enlarged by 20 %, and scales the instance
// anchors so they keep one size on screen. The view draws on the main
// thread, so nothing here is shared with another thread.
class AdaptiveClipDelegate {
public:
    using Sphere = ContentSphere;
    // The content's bounds now, or nothing when no node has geometry.
    using Measure = std::function<std::optional<Sphere>()>;

    static constexpr double anchorPerspectiveK = 0.00135;
    static constexpr double anchorOrthoK = 0.0027;
    static constexpr std::int64_t framesPerMeasure = 15;

    void setMeasure(Measure measure) { measure_ = std::move(measure); }
    // The direct children named "anchor_…" of this node are rescaled.
    void setTopologyNode(std::shared_ptr<SceneNode> node) { topologyNode_ = std::move(node); }
    void setContentSphere(const Sphere& sphere) { sphere_ = sphere; }
    const Sphere& contentSphere() const { return sphere_; }

    // Before a frame seen through this node; a node without a camera skips
    // the frame uncounted.
    void willRenderScene(SceneNode& pointOfView);

    struct ClipRange {
        float zNear = 0;
        float zFar = 0;
    };
    static ClipRange clipRange(const Eigen::Vector3f& cameraPosition, const Sphere& sphere);
    // The anchor scale, or nothing when it would not be a finite positive
    // number.
    static std::optional<float> anchorScale(bool orthographic, double orthographicScale, float distance);

private:
    void updateAnchorScale(const SceneNode& pointOfView, const Eigen::Vector3f& cameraPosition);

    // Until the first measure: a sphere of 100 about the origin.
    Sphere sphere_{Eigen::Vector3f::Zero(), 100};
    Measure measure_;
    std::shared_ptr<SceneNode> topologyNode_;
    // The first frame measures.
    std::int64_t framesSinceMeasure_ = (std::int64_t{1} << 62) - 1;
};

}  // namespace brenmoor
