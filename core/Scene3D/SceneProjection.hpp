#pragma once

namespace brenmoor {

class SceneModel3D;

// Whether the scene's camera projects in perspective or orthographically.
// The choice lives here, not in the camera node, so that it holds across the
// view's camera changes. Part of one scene model, announced by its
// didChange; main thread only.
class SceneProjection {
public:
    explicit SceneProjection(SceneModel3D& scene) : scene_(scene) {}
    SceneProjection(const SceneProjection&) = delete;
    SceneProjection& operator=(const SceneProjection&) = delete;

    bool usesOrthographicProjection() const { return usesOrthographicProjection_; }
    // Applies the projection on every assignment, also of the same value.
    void setUsesOrthographicProjection(bool orthographic);
    void toggleProjection() { setUsesOrthographicProjection(!usesOrthographicProjection_); }
    void applyProjection();

private:
    SceneModel3D& scene_;
    bool usesOrthographicProjection_ = false;
};

}  // namespace brenmoor
