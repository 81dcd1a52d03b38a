/*
 * Keeps a tree of nodes consistent and reports edits to it. Children are held by shared pointers
 * and point back at their parent with a raw pointer, so adding, removing and destroying nodes must
 * keep the two links in step. Setters write their field and then climb to the root, whose sink is
 * notified; a tree without a sink changes silently. World transforms are composed on request along
 * the same parent links.
 */
#include "Scene3D/Graph/SceneNode.hpp"

#include <algorithm>

#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

// The private constructor forces nodes to be born under a shared_ptr, which shared_from_this in
// removeFromParentNode and in picking relies on.
std::shared_ptr<SceneNode> SceneNode::create(std::shared_ptr<const SceneGeometry> geometry) {
    auto node = std::shared_ptr<SceneNode>(new SceneNode());
    node->geometry_ = std::move(geometry);
    return node;
}

// Children held elsewhere outlive this node; clearing their raw parent pointers keeps them from
// climbing into freed memory.
SceneNode::~SceneNode() {
    for (auto& child : children_) child->parent_ = nullptr;
}

// Only the root's sink is consulted: one set on a node with a parent gets nothing while that
// parent remains.
void SceneNode::markChanged() const {
    const SceneNode* node = this;
    while (node->parent_) node = node->parent_;
    if (node->changeSink_) node->changeSink_->markChanged();
}

void SceneNode::setName(std::optional<std::string> name) {
    name_ = std::move(name);
    markChanged();
}

void SceneNode::addChildNode(std::shared_ptr<SceneNode> child) {
    BRENMOOR_CHECK(child && child.get() != this, "a node is added to another node");
    // Taking an ancestor as a child would close a cycle, and the climbs to the root would not end.
    for (const SceneNode* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
        BRENMOOR_CHECK(ancestor != child.get(), "a node is added below itself");
    }
    // Detaching first keeps the node in a single child list and notifies its former tree. A node
    // already under this parent moves to the end.
    child->removeFromParentNode();
    child->parent_ = this;
    children_.push_back(std::move(child));
    markChanged();
}

void SceneNode::removeFromParentNode() {
    SceneNode* parent = parent_;
    if (!parent) return;
    // The parent's list may hold the last reference, so self keeps this node alive through the
    // erase.
    auto self = shared_from_this();
    parent_ = nullptr;
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    // parent_ is already null, so the notice goes through the former parent to reach the old root.
    parent->markChanged();
}

void SceneNode::removeAllChildNodes() {
    if (children_.empty()) return;
    for (auto& child : children_) child->parent_ = nullptr;
    children_.clear();
    markChanged();
}

void SceneNode::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    markChanged();
}

void SceneNode::setTransform(const Eigen::Matrix4f& transform) {
    transform_ = transform;
    markChanged();
}

void SceneNode::setPosition(const Eigen::Vector3f& position) {
    transform_.block<3, 1>(0, 3) = position;
    markChanged();
}

void SceneNode::setEulerAngles(const Eigen::Vector3f& angles) {
    Eigen::Matrix3f rotation = (Eigen::AngleAxisf(angles.x(), Eigen::Vector3f::UnitX()) *
                                Eigen::AngleAxisf(angles.y(), Eigen::Vector3f::UnitY()) *
                                Eigen::AngleAxisf(angles.z(), Eigen::Vector3f::UnitZ()))
                                   .toRotationMatrix();
    transform_.block<3, 3>(0, 0) = rotation;
    markChanged();
}

void SceneNode::lookAt(const Eigen::Vector3f& target, const Eigen::Vector3f& up, const Eigen::Vector3f& localFront) {
    Eigen::Vector3f front = target - position();
    // The target is in the parent's coordinates, as position() is. The negated comparisons also
    // catch NaN lengths; the transform then stays as it was.
    if (!(front.norm() > 0) || !(localFront.norm() > 0)) return;
    front.normalize();
    // An up along the line of sight gives no roll: take any perpendicular.
    auto orthonormalUp = [](const Eigen::Vector3f& wanted, const Eigen::Vector3f& along) {
        Eigen::Vector3f result = wanted - along * along.dot(wanted);
        if (result.norm() < 1e-6f) result = along.unitOrthogonal();
        return Eigen::Vector3f(result.normalized());
    };
    Eigen::Vector3f worldUp = orthonormalUp(up, front);
    Eigen::Vector3f localF = localFront.normalized();
    Eigen::Vector3f localUp = orthonormalUp(Eigen::Vector3f::UnitY(), localF);
    Eigen::Matrix3f world;
    world << front.cross(worldUp), worldUp, front;
    Eigen::Matrix3f local;
    local << localF.cross(localUp), localUp, localF;
    // Both bases are orthonormal, so the transpose is the inverse, and both are left-handed, so
    // the product is a proper rotation. With the default localFront, up +y and a target along +x,
    // local has columns (x, y, -z) and world (z, y, x), which turns -z to +x.
    transform_.block<3, 3>(0, 0) = world * local.transpose();
    markChanged();
}

Eigen::Matrix4f SceneNode::worldTransform() const {
    Eigen::Matrix4f result = transform_;
    // Ancestors multiply from the left, the root last. Nothing is cached, so the cost grows with
    // the node's depth.
    for (const SceneNode* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
        result = ancestor->transform_ * result;
    }
    return result;
}

void SceneNode::setRenderingOrder(int order) {
    renderingOrder_ = order;
    markChanged();
}

void SceneNode::setGeometry(std::shared_ptr<const SceneGeometry> geometry) {
    geometry_ = std::move(geometry);
    markChanged();
}

void SceneNode::setMaterials(std::vector<SceneMaterial> materials) {
    materials_ = std::move(materials);
    markChanged();
}

void SceneNode::setFirstMaterial(const SceneMaterial& material) {
    if (materials_.empty() || materials_.front() == material) return;
    materials_.front() = material;
    markChanged();
}

void SceneNode::setCamera(std::optional<SceneCamera> camera) {
    camera_ = std::move(camera);
    markChanged();
}

void SceneNode::setLight(std::optional<SceneLight> light) {
    light_ = std::move(light);
    markChanged();
}

std::optional<Eigen::AlignedBox3f> SceneNode::boundingBox() const {
    if (!geometry_ || geometry_->boundingBox().isEmpty()) return std::nullopt;
    return geometry_->boundingBox();
}

}  // namespace brenmoor
