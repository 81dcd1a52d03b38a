#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "Scene3D/Graph/SceneCamera.hpp"
#include "Scene3D/Graph/SceneLight.hpp"
#include "Scene3D/Graph/SceneMaterial.hpp"

namespace brenmoor {

class ChangeSignal;
class SceneGeometry;

// One node of a scene graph: an optional name (absent differs from empty),
// ordered children, a transform relative to the parent, a hidden flag that
// hides the subtree from drawing and picking (not from bounds), and at most
// one geometry, camera and light. Nodes are changed on the main thread; a
// change of a node inside a scene marks the scene changed.
class SceneNode : public std::enable_shared_from_this<SceneNode> {
public:
    static std::shared_ptr<SceneNode> create(std::shared_ptr<const SceneGeometry> geometry = nullptr);
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;
    ~SceneNode();

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name);
    bool hasName(std::string_view name) const { return name_ && *name_ == name; }
    bool nameStartsWith(std::string_view prefix) const { return name_ && name_->starts_with(prefix); }

    const std::vector<std::shared_ptr<SceneNode>>& childNodes() const { return children_; }
    // Appends the node as the last child, taking it from its former parent.
    void addChildNode(std::shared_ptr<SceneNode> child);
    // Drops the node and its subtree from its parent.
    void removeFromParentNode();
    void removeAllChildNodes();
    SceneNode* parent() const { return parent_; }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // Relative to the parent.
    const Eigen::Matrix4f& transform() const { return transform_; }
    void setTransform(const Eigen::Matrix4f& transform);
    Eigen::Vector3f position() const { return transform_.block<3, 1>(0, 3); }
    void setPosition(const Eigen::Vector3f& position);
    // Rotations about x, y and z in radians, applied z first, then y, then x;
    // keeps the position, drops any scale.
    void setEulerAngles(const Eigen::Vector3f& angles);
    // Turns the node at its position so that localFront points at the target
    // and the local +y as near to up as it can.
    void lookAt(const Eigen::Vector3f& target, const Eigen::Vector3f& up = Eigen::Vector3f::UnitY(),
                const Eigen::Vector3f& localFront = -Eigen::Vector3f::UnitZ());
    Eigen::Matrix4f worldTransform() const;
    Eigen::Vector3f worldPosition() const { return worldTransform().block<3, 1>(0, 3); }

    // Higher draws later.
    int renderingOrder() const { return renderingOrder_; }
    void setRenderingOrder(int order);

    const std::shared_ptr<const SceneGeometry>& geometry() const { return geometry_; }
    void setGeometry(std::shared_ptr<const SceneGeometry> geometry);
    const std::vector<SceneMaterial>& materials() const { return materials_; }
    void setMaterials(std::vector<SceneMaterial> materials);
    const SceneMaterial* firstMaterial() const { return materials_.empty() ? nullptr : &materials_.front(); }
    // Replaces the first material; nothing when the node has none.
    void setFirstMaterial(const SceneMaterial& material);

    const std::optional<SceneCamera>& camera() const { return camera_; }
    void setCamera(std::optional<SceneCamera> camera);
    const std::optional<SceneLight>& light() const { return light_; }
    void setLight(std::optional<SceneLight> light);

    // The geometry's corners in the node's own coordinates; nothing without
    // a geometry or with an empty one.
    std::optional<Eigen::AlignedBox3f> boundingBox() const;

    // A root node forwards every change in its tree to this signal.
    void setChangeSink(ChangeSignal* sink) { changeSink_ = sink; }

private:
    SceneNode() = default;
    void markChanged() const;

    std::optional<std::string> name_;
    std::vector<std::shared_ptr<SceneNode>> children_;
    SceneNode* parent_ = nullptr;
    bool hidden_ = false;
    Eigen::Matrix4f transform_ = Eigen::Matrix4f::Identity();
    int renderingOrder_ = 0;
    std::shared_ptr<const SceneGeometry> geometry_;
    std::vector<SceneMaterial> materials_;
    std::optional<SceneCamera> camera_;
    std::optional<SceneLight> light_;
    ChangeSignal* changeSink_ = nullptr;
};

}  // namespace brenmoor
