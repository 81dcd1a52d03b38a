/*
 * Builds line lists and sphere markers as scene nodes, and offers helpers that fill a line list
 * and carry plane points into world space. Each node gets a material of its own, while markers of
 * one radius share their geometry. appendClosedLoop writes its vertices in the pairs that
 * makeLineNode draws as segments.
 */
#include "Scene3D/SceneNodeFactory.hpp"

#include <map>
#include <mutex>

#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor::SceneNodeFactory {

namespace {

// Markers of one radius share one immutable sphere (and its picking tree):
// a rebuild makes hundreds of them.
std::shared_ptr<const SceneGeometry> sharedSphere(float radius) {
    static std::mutex lock;
    static std::map<float, std::shared_ptr<const SceneGeometry>> spheres;
    // The lock covers both lookup and creation, so two threads asking for a new radius get the
    // same sphere. The map keeps its spheres until the program ends.
    std::lock_guard guard(lock);
    auto& sphere = spheres[radius];
    if (!sphere) sphere = SceneGeometry::sphere(radius);
    return sphere;
}

}  // namespace

std::shared_ptr<SceneNode> makeLineNode(std::vector<Eigen::Vector3f> vertices, const SceneColor& color) {
    BRENMOOR_CHECK(vertices.size() <= UINT32_MAX, "a line list's indices fit in 32 bits");
    // Sized here because the vertices are moved away below.
    std::vector<std::uint32_t> indices(vertices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
    auto node = SceneNode::create(
        SceneGeometry::lines(std::make_shared<const std::vector<Eigen::Vector3f>>(std::move(vertices)),
                             std::make_shared<const std::vector<std::uint32_t>>(std::move(indices))));
    SceneMaterial material;
    material.diffuse = color;
    material.lightingModel = SceneLightingModel::constant;
    material.isDoubleSided = true;
    node->setMaterials({material});
    return node;
}

std::shared_ptr<SceneNode> makePointSphere(const Eigen::Vector3f& position, float radius, const SceneColor& color,
                                           std::optional<std::string> name, bool depthRead) {
    auto node = SceneNode::create(sharedSphere(radius));
    SceneMaterial material;
    material.diffuse = color;
    material.lightingModel = SceneLightingModel::constant;
    material.readsFromDepthBuffer = depthRead;
    node->setMaterials({material});
    node->setName(std::move(name));
    node->setPosition(position);
    return node;
}

void appendClosedLoop(std::vector<Eigen::Vector3f>& lineVertices, const std::vector<Eigen::Vector3f>& points) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        // Three points add six vertices. With no points the loop body, and with it the modulo by
        // zero, is not reached.
        lineVertices.push_back(points[k]);
        lineVertices.push_back(points[(k + 1) % points.size()]);
    }
}

Eigen::Vector3f toWorld(const Eigen::Matrix4d& sketch2world, const Eigen::Vector2d& point, double height) {
    // The fourth component is dropped without dividing by it, so the matrix must keep it at 1.
    return (sketch2world * Eigen::Vector4d(point.x(), point.y(), height, 1)).head<3>().cast<float>();
}

}  // namespace brenmoor::SceneNodeFactory
