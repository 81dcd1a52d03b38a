#include "Scene3D/Graph/Scene.hpp"

#include "Scene3D/Graph/SceneNode.hpp"

namespace brenmoor {

Scene::Scene() : rootNode_(SceneNode::create()) { rootNode_->setChangeSink(&didChange); }

// The root may outlive the scene in a caller's hands; it must not signal a
// dead scene.
Scene::~Scene() { rootNode_->setChangeSink(nullptr); }

}  // namespace brenmoor
