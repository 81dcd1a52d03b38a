#pragma once

#include <memory>

#include "Scene3D/Graph/SceneColor.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class SceneNode;

// A scene graph: its root node and the scene-wide lighting. Any change of a
// node in the tree or of these settings marks one coalesced didChange per
// main-queue turn.
class Scene {
public:
    struct LightingEnvironment {
        SceneColor contents = SceneColor::grey(0);
        float intensity = 1;
        bool operator==(const LightingEnvironment&) const = default;
    };

    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::shared_ptr<SceneNode>& rootNode() const { return rootNode_; }

    const SceneColor& background() const { return background_; }
    void setBackground(const SceneColor& color) { didChange.assign(background_, color); }
    const LightingEnvironment& lightingEnvironment() const { return lightingEnvironment_; }
    void setLightingEnvironment(const LightingEnvironment& environment) {
        didChange.assign(lightingEnvironment_, environment);
    }

    ChangeSignal didChange;

private:
    std::shared_ptr<SceneNode> rootNode_;
    SceneColor background_ = SceneColor::grey(1);
    LightingEnvironment lightingEnvironment_;
};

}  // namespace brenmoor
