/*
 * Turns a viewport point into a world ray and collects what that ray meets in a scene tree. The
 * walk goes depth first, composing world transforms on the way down, and moves the ray into each
 * node's local space instead of moving the triangles. Triangles are tested there through the
 * geometry's tree or one by one, and both ways share the same triangle test. Hits from the whole
 * walk land in one list, which is sorted only at the end.
 */
#include "Scene3D/Graph/ScenePicking.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/TriangleBVH.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor::ScenePicking {

namespace {

void pickNodeGeometry(const SceneNode& node, const Eigen::Matrix4f& world, const SceneRay& ray, ScenePickMethod method,
                      std::vector<SceneHit>& hits) {
    const auto& geometry = node.geometry();
    if (!geometry || geometry->isLines() || geometry->triangleCount() == 0) return;
    // The local ray keeps the world parameter: p = o + t d maps linearly.
    // Most nodes (markers, bodies) are only moved: no inverse is needed.
    TriangleRay local{ray.origin - world.block<3, 1>(0, 3), ray.direction};
    // The tolerance is zero, so even a tiny rotation or scale takes the general path.
    if (!world.block<3, 3>(0, 0).isIdentity(0)) {
        Eigen::Matrix4f inverse = world.inverse();
        // A transform that flattens the node, such as a zero scale, has no finite inverse; the
        // node is then not hit.
        if (!inverse.allFinite()) return;
        // The direction must not be normalised again, or distances would stop being world units.
        // At scale 2, a ray from z = 10 along -z becomes origin 5, direction -0.5; it meets local
        // z = 1 at t = 8, which is world z = 2.
        local = {(inverse * ray.origin.homogeneous()).head<3>(), inverse.block<3, 3>(0, 0) * ray.direction};
    }
    const SceneMaterial* material = node.firstMaterial();
    // A node without materials is hit on its front faces only.
    bool backFaces = material && material->isDoubleSided;
    const auto& vertices = geometry->vertices();
    const auto& indices = geometry->indices();
    std::vector<TriangleRayHit> found;
    if (method == ScenePickMethod::boundingVolumeHierarchy) {
        geometry->boundingVolumeHierarchy().intersectAll(vertices, indices, local, backFaces, found);
    } else {
        for (std::size_t t = 0; t < geometry->triangleCount(); ++t) {
            if (!TriangleBVH::isValidTriangle(indices, t, vertices.size())) continue;
            auto distance = TriangleBVH::intersectTriangle(
                local, vertices[indices[3 * t]], vertices[indices[3 * t + 1]], vertices[indices[3 * t + 2]], backFaces);
            if (distance) found.push_back({static_cast<std::uint32_t>(t), *distance});
        }
    }
    if (found.empty()) return;
    // Each hit shares ownership of its node, so results stay valid if the node later leaves the
    // scene.
    auto shared = std::const_pointer_cast<SceneNode>(node.shared_from_this());
    for (const auto& hit : found) {
        hits.push_back({shared, hit.distance, ray.origin + hit.distance * ray.direction, hit.triangle});
    }
}

void pickSubtree(const SceneNode& node, const Eigen::Matrix4f& parentWorld, const SceneRay& ray, ScenePickMethod method,
                 std::vector<SceneHit>& hits) {
    if (node.isHidden()) return;
    // Markers and groups are only moved: compose just the translation.
    Eigen::Matrix4f world = parentWorld;
    if (node.transform().block<3, 3>(0, 0).isIdentity(0)) {
        // Equals the full product as long as the bottom row is 0 0 0 1. It also leaves the 3x3
        // block untouched, so an exact identity reaches the shortcut in pickNodeGeometry.
        world.block<3, 1>(0, 3) += parentWorld.block<3, 3>(0, 0) * node.transform().block<3, 1>(0, 3);
    } else {
        world = parentWorld * node.transform();
    }
    pickNodeGeometry(node, world, ray, method, hits);
    for (const auto& child : node.childNodes()) pickSubtree(*child, world, ray, method, hits);
}

}  // namespace

SceneRay rayThroughViewportPoint(const SceneNode& cameraNode, const Eigen::Vector2f& viewportSize,
                                 const Eigen::Vector2f& point) {
    BRENMOOR_CHECK(cameraNode.camera().has_value(), "a view ray needs a camera node");
    const SceneCamera& camera = *cameraNode.camera();
    // A view not yet laid out may have size zero; the floor of one pixel keeps the divisions
    // finite.
    float width = std::max(viewportSize.x(), 1.0f);
    float height = std::max(viewportSize.y(), 1.0f);
    float aspect = width / height;
    // Normalised device coordinates: -1 to 1, +y up.
    float ndcX = 2 * point.x() / width - 1;
    // The sign flips because pixels count downwards. In an 800 by 600 view, the point (600, 150)
    // gives ndcX = 0.5 and ndcY = 0.5.
    float ndcY = 1 - 2 * point.y() / height;
    Eigen::Matrix4f world = cameraNode.worldTransform();
    Eigen::Matrix3f rotation = world.block<3, 3>(0, 0);
    Eigen::Vector3f eye = world.block<3, 1>(0, 3);
    if (camera.usesOrthographicProjection) {
        auto scale = static_cast<float>(camera.orthographicScale);
        // The scale is half the visible height: ndcY = 1 lies scale units above the axis.
        Eigen::Vector3f offset(ndcX * scale * aspect, ndcY * scale, 0);
        return {eye + rotation * offset, (rotation * -Eigen::Vector3f::UnitZ()).normalized()};
    }
    // fieldOfView is the full vertical angle in degrees; dividing by 360 halves it and converts to
    // radians together. An angle of 60 gives tan 30°, about 0.577.
    float tangent = std::tan(static_cast<float>(camera.fieldOfView) * std::numbers::pi_v<float> / 360.0f);
    Eigen::Vector3f direction(ndcX * tangent * aspect, ndcY * tangent, -1);
    return {eye, (rotation * direction).normalized()};
}

std::vector<SceneHit> hitTest(const SceneNode& root, const SceneRay& ray, ScenePickMethod method) {
    std::vector<SceneHit> hits;
    // pickSubtree applies the root's own transform, so the walk starts from its parent's.
    Eigen::Matrix4f parentWorld = root.parent() ? root.parent()->worldTransform()
                                                : Eigen::Matrix4f(Eigen::Matrix4f::Identity());
    pickSubtree(root, parentWorld, ray, method, hits);
    // The tree reports triangles in its own order, so ties in distance go by triangle index to
    // make both methods agree. Remaining ties keep the order of the walk, parents before children.
    std::stable_sort(hits.begin(), hits.end(), [](const SceneHit& a, const SceneHit& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.triangleIndex < b.triangleIndex;
    });
    return hits;
}

}  // namespace brenmoor::ScenePicking
