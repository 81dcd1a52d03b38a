/*
 * Reads a scene through a camera into a flat list of items, lights and matrices, then puts the
 * items in drawing order. `build` drives it: the eye and looking direction come first because the
 * tree walk measures depths against them, the walk gathers items and lights, and later steps
 * refine the items with `evenShade`, `cullsBackFacesOf` and the optional batching before the sort.
 * `DrawableGeometry` works apart from that, on one geometry at a time: `of` filters its index
 * list, and `forUpload` builds on that to share line corners.
 */
#include "Scene3D/SceneDrawList.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <vector>

#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneCamera.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneDrawBatches.hpp"

namespace brenmoor {

namespace {

Eigen::Vector3f drawColorTimes(const SceneColor& color, float intensity) {
    return Eigen::Vector3f(color.red, color.green, color.blue) * intensity;
}

// Drawing order: by rendering order, then pass; translucent surfaces from
// back to front, a batch's members together; the rest keep tree order.
// Sorted as indices and moved into place once: an item is large, and a
// scene of markers has hundreds.
void sortForDrawing(std::vector<SceneDrawList::Item>& items) {
    std::vector<std::uint32_t> order(items.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t i, std::uint32_t j) {
        const SceneDrawList::Item& a = items[i];
        const SceneDrawList::Item& b = items[j];
        if (a.renderingOrder != b.renderingOrder) return a.renderingOrder < b.renderingOrder;
        if (a.pass != b.pass) return a.pass < b.pass;
        // Items outside the translucent pass count as equal here, and the stable sort then leaves
        // them in tree order.
        if (a.pass != SceneDrawList::Pass::transparent) return false;
        if (a.viewDepth != b.viewDepth) return a.viewDepth > b.viewDepth;
        // Two batches at one depth would otherwise interleave: batches 1, 2, 1 become 1, 1, 2.
        return a.batch < b.batch;
    });
    if (std::is_sorted(order.begin(), order.end())) return;
    std::vector<SceneDrawList::Item> sorted;
    sorted.reserve(items.size());
    for (std::uint32_t index : order) sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

struct DrawListCollector {
    SceneDrawList& list;

    // A hidden node returns before its light, geometry and children are read, so it takes its
    // whole subtree out. A node is added before its children, which gives the list its tree order.
    void visit(const SceneNode& node, const Eigen::Matrix4f& parentWorld, const SceneNode* parent) {
        if (node.isHidden()) return;
        const Eigen::Matrix4f world = parentWorld * node.transform();
        if (const auto& light = node.light()) addLight(*light, world);
        if (node.geometry() && node.firstMaterial()) addItem(node, world, parent);
        for (const auto& child : node.childNodes()) visit(*child, world, &node);
    }

    void addLight(const SceneLight& light, const Eigen::Matrix4f& world) {
        if (light.type == SceneLightType::ambient) {
            list.ambient += drawColorTimes(light.color, light.intensity);
            return;
        }
        // A light shines along its node's -z axis, and the node's position plays no part.
        Eigen::Vector3f direction = world.block<3, 3>(0, 0) * -Eigen::Vector3f::UnitZ();
        // A placement that flattens that axis leaves no direction to normalise. Written as a
        // negated test, it turns away NaN too.
        if (!(direction.norm() > 0)) return;
        SceneColor color = light.color;
        color.red *= light.intensity;
        color.green *= light.intensity;
        color.blue *= light.intensity;
        list.directionalLights.push_back({direction.normalized(), color});
    }

    void addItem(const SceneNode& node, const Eigen::Matrix4f& world, const SceneNode* parent) {
        SceneDrawList::Item item;
        item.parent = parent;
        item.geometry = node.geometry();
        item.material = *node.firstMaterial();
        item.world = world;
        item.renderingOrder = node.renderingOrder();
        item.pass = SceneDrawList::passOf(item.material);
        item.style = SceneDrawList::styleOf(*item.geometry, item.material, world);
        const auto& box = item.geometry->boundingBox();
        const Eigen::Vector3f centre = box.isEmpty() ? Eigen::Vector3f(Eigen::Vector3f::Zero())
                                                     : Eigen::Vector3f(box.center());
        const Eigen::Vector3f worldCentre = (world * centre.homogeneous()).head<3>();
        item.viewDepth = (worldCentre - list.eye).dot(list.forward);
        if (node.name()) item.name = *node.name();
        list.items.push_back(std::move(item));
    }
};

}  // namespace

// The tests run by priority: an item that ignores depth goes last whatever its alpha, and a field
// preview counts as opaque even if translucent. `transparency` works as an opacity here, 1 being
// solid, so 0.5 makes an item translucent.
SceneDrawList::Pass SceneDrawList::passOf(const SceneMaterial& material) {
    if (!material.readsFromDepthBuffer) return Pass::withoutDepthRead;
    if (material.usesFieldPreviewProgram) return Pass::opaque;
    const bool translucent = material.transparency < 1 || material.diffuse.alpha < 1;
    return translucent ? Pass::transparent : Pass::opaque;
}

SceneDrawList::Style SceneDrawList::styleOf(const SceneGeometry& geometry, const SceneMaterial& material,
                                            const Eigen::Matrix4f& world) {
    if (material.usesFieldPreviewProgram) return Style::fieldPreview;
    if (material.lightingModel != SceneLightingModel::constant) return Style::shaded;
    if (geometry.kind() != SceneGeometry::Kind::sphere) return Style::flat;
    // A translucent sphere showing its far side too is drawn as triangles.
    const bool translucent = passOf(material) == Pass::transparent;
    if (translucent && (material.isDoubleSided || material.transparencyMode == SceneTransparencyMode::dualLayer)) {
        return Style::flat;
    }
    // Only a sphere moved, turned and scaled alike on every axis stays a sphere.
    const Eigen::Matrix3f linear = world.block<3, 3>(0, 0);
    // For a rotation times one scale s this product is s² times the identity, and a third of its
    // trace is s². Scales 2, 2, 2 give 4, 4, 4 and pass; scales 2, 2, 3 give 4, 4, 9 with mean
    // 5.67, and the deviation of 3.33 is far over the tolerance of about 0.0006. A mirrored sphere
    // passes, as signs square away.
    const Eigen::Matrix3f gram = linear.transpose() * linear;
    const float scale = gram.trace() / 3;
    const bool conformal = scale > 0 &&
                           (gram - scale * Eigen::Matrix3f::Identity()).cwiseAbs().maxCoeff() <= 1e-4f * scale;
    return conformal ? Style::sphereMarker : Style::flat;
}

bool SceneDrawList::cullsBackFacesOf(const Item& item, const Eigen::Vector3f& eye, const Eigen::Vector3f& forward,
                                     float zNear) {
    const bool surface = item.style == Style::shaded || item.style == Style::flat;
    if (!surface || item.geometry->isLines()) return false;
    if (!item.material.isDoubleSided) return true;
    // A mirroring transform turns the winding inside out.
    if (item.pass != Pass::opaque || !(item.world.block<3, 3>(0, 0).determinant() > 0)) return false;
    const auto& box = item.geometry->boundingBox();
    if (box.isEmpty()) return false;
    // The near plane cutting the surface would open it to show its inside.
    for (int k = 0; k < 8; ++k) {
        const Eigen::Vector3f corner = box.corner(static_cast<Eigen::AlignedBox3f::CornerType>(k));
        const Eigen::Vector3f world = (item.world * corner.homogeneous()).head<3>();
        // The box is convex, so eight corners beyond the plane put the whole surface beyond it. A
        // corner exactly on the plane already fails.
        if (!((world - eye).dot(forward) > zNear)) return false;
    }
    return item.geometry->isClosedOutward();
}

// Reads the lights, the eye and the looking direction from the list, so those must be filled in
// first.
std::optional<SceneMaterial> SceneDrawList::evenShade(const Item& item) const {
    const SceneMaterial& material = item.material;
    const SceneColor& specular = material.specular;
    const bool highlight = specular.alpha * std::max({specular.red, specular.green, specular.blue}) > 0;
    if (item.style != Style::shaded || material.lightingModel != SceneLightingModel::blinn || highlight ||
        item.geometry->kind() != SceneGeometry::Kind::plane) {
        return std::nullopt;
    }
    // A mirroring placement turns which side the winding calls the front.
    const Eigen::Matrix3f linear = item.world.block<3, 3>(0, 0);
    if (!(linear.determinant() > 0)) return std::nullopt;
    // The inverse transpose keeps the normal square to the surface under uneven scaling. The
    // determinant test above ensures that the inverse exists.
    Eigen::Vector3f normal = (linear.inverse().transpose() * Eigen::Vector3f::UnitZ()).normalized();
    // Only the sign of the dot product below matters, so in perspective any point of the flat
    // square will do, here its origin, and the vector needs no unit length.
    const Eigen::Vector3f towardsEye = orthographic ? Eigen::Vector3f(-forward)
                                                    : Eigen::Vector3f(eye - item.world.block<3, 1>(0, 3));
    if (normal.dot(towardsEye) < 0) normal = -normal;
    // The lit program's sum: glow, ambient and each light's diffuse share.
    const Eigen::Vector3f diffuse(material.diffuse.red, material.diffuse.green, material.diffuse.blue);
    const SceneColor& glow = material.emission;
    Eigen::Vector3f color =
        Eigen::Vector3f(glow.red, glow.green, glow.blue) * glow.alpha + ambient.cwiseProduct(diffuse);
    const std::size_t lights = std::min<std::size_t>(directionalLights.size(), maximumLights);
    for (std::size_t i = 0; i < lights; ++i) {
        const auto& light = directionalLights[i];
        // The light's direction is the way it travels, hence the minus. At 60 degrees off the
        // normal `facing` is 0.5, so white light on a diffuse of 0.8 adds 0.4; a light behind the
        // side in view adds nothing.
        const float facing = std::max(normal.dot(-light.direction), 0.0f);
        color += Eigen::Vector3f(light.color.red, light.color.green, light.color.blue).cwiseProduct(diffuse) * facing;
    }
    SceneMaterial unlit = material;
    unlit.lightingModel = SceneLightingModel::constant;
    // The glow is already in the sum, so emission drops to black. Alpha and transparency stay as
    // they were, which keeps the item's pass valid.
    unlit.diffuse = {color.x(), color.y(), color.z(), material.diffuse.alpha};
    unlit.emission = {0, 0, 0, 1};
    return unlit;
}

// Gives at least 1 for a valid index, so a caller stepping by the result moves on. Neighbours are
// compared with the head by style, pass and material but not by parent, so markers of different
// nodes may share a run.
std::size_t SceneDrawList::batchLength(std::size_t first) const {
    if (first >= items.size()) return 0;
    const Item& head = items[first];
    std::size_t end = first + 1;
    if (head.style != Style::sphereMarker) return 1;
    while (end < items.size() && items[end].style == Style::sphereMarker && items[end].pass == head.pass &&
           items[end].material == head.material) {
        ++end;
    }
    return end - first;
}

Eigen::Vector4f SceneDrawList::markerSphere(const Item& item) {
    const Eigen::Vector3f centre = item.world.block<3, 1>(0, 3);
    // The first column's length serves for all three axes, because `styleOf` gives the marker
    // style to evenly scaled spheres alone. A dimension of 1.5 under scale 2 gives radius 3.
    const float scale = item.world.block<3, 1>(0, 0).norm();
    return {centre.x(), centre.y(), centre.z(), item.geometry->dimensions().x() * scale};
}

Eigen::Matrix4f SceneDrawList::projectionMatrix(const SceneCamera& camera, float aspect) {
    const auto n = static_cast<float>(camera.zNear);
    const auto f = static_cast<float>(camera.zFar);
    Eigen::Matrix4f p = Eigen::Matrix4f::Zero();
    if (camera.usesOrthographicProjection) {
        const auto top = static_cast<float>(camera.orthographicScale);
        const float right = top * aspect;
        p(0, 0) = 1 / right;
        p(1, 1) = 1 / top;
        p(2, 2) = -2 / (f - n);
        p(2, 3) = -(f + n) / (f - n);
        p(3, 3) = 1;
        return p;
    }
    // Dividing by 360 rather than 180 halves the angle while turning degrees into radians: 60
    // degrees give tan 30° ≈ 0.577, and p(1, 1) ≈ 1.732.
    const float t = std::tan(static_cast<float>(camera.fieldOfView) * std::numbers::pi_v<float> / 360.0f);
    p(0, 0) = 1 / (t * aspect);
    p(1, 1) = 1 / t;
    // Near maps to -1 and far to 1 after the division by w = -z. With n = 1 and f = 3 these
    // entries are -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3. The two planes must
    // differ.
    p(2, 2) = -(f + n) / (f - n);
    p(2, 3) = -2 * f * n / (f - n);
    p(3, 2) = -1;
    return p;
}

SceneDrawList SceneDrawList::build(const Scene& scene, const SceneNode& cameraNode, const Eigen::Vector2f& viewportSize,
                                   SceneDrawBatches* batches) {
    SceneDrawList list;
    list.background = scene.background();
    const auto& environment = scene.lightingEnvironment();
    list.environment = drawColorTimes(environment.contents, environment.intensity);
    if (!cameraNode.camera()) return list;
    const SceneCamera& camera = *cameraNode.camera();
    const Eigen::Matrix4f cameraWorld = cameraNode.worldTransform();
    list.eye = cameraWorld.block<3, 1>(0, 3);
    list.forward = (cameraWorld.block<3, 3>(0, 0) * -Eigen::Vector3f::UnitZ()).normalized();
    list.orthographic = camera.usesOrthographicProjection;
    list.view = cameraWorld.inverse();
    // Sizes below 1 count as 1, so a viewport of zero height causes no division by zero.
    const float aspect = std::max(viewportSize.x(), 1.0f) / std::max(viewportSize.y(), 1.0f);
    list.projection = projectionMatrix(camera, aspect);

    DrawListCollector{list}.visit(*scene.rootNode(), Eigen::Matrix4f::Identity(), nullptr);
    for (auto& item : list.items) {
        // Waits for the walk to end, since a light may stand later in the tree than a square it
        // lights. Turning flat also lets a translucent square join a batch.
        if (auto unlit = list.evenShade(item)) {
            item.material = *unlit;
            item.style = Style::flat;
        }
        item.cullsBackFaces = cullsBackFacesOf(item, list.eye, list.forward, static_cast<float>(camera.zNear));
    }
    // Comes after the culling flags, which `join` compares, and before the sort, which needs the
    // depths and batch numbers it sets.
    if (batches) batches->join(list.items, list.eye, list.forward);
    sortForDrawing(list.items);
    return list;
}

namespace {

// Each two of a triangle's normals with a positive dot product: any weighted
// mean of the three then has a positive dot product with each, so it is
// never zero. The margin keeps that mean's length clear of what a graphics
// processor flushes to zero.
bool normalsNeverCancelIn(const std::vector<Eigen::Vector3f>& normals, const std::vector<std::uint32_t>& triangles) {
    constexpr float margin = 1e-12f;
    // `of` passes indices it has already filtered, so each lies within `normals`. An empty list
    // gives true.
    for (std::size_t first = 0; first + 3 <= triangles.size(); first += 3) {
        const Eigen::Vector3f& a = normals[triangles[first]];
        const Eigen::Vector3f& b = normals[triangles[first + 1]];
        const Eigen::Vector3f& c = normals[triangles[first + 2]];
        if (!(a.dot(b) > margin && b.dot(c) > margin && c.dot(a) > margin)) return false;
    }
    return true;
}

}  // namespace

DrawableGeometry DrawableGeometry::of(const SceneGeometry& geometry) {
    DrawableGeometry result;
    const auto& vertices = geometry.vertices();
    const auto& normals = geometry.normals();
    result.hasNormals = !geometry.isLines() && !normals.empty();
    // With 10 vertices and 8 normals the count is 8, and a triangle naming vertex 8 or 9 is
    // dropped below.
    result.vertexCount = result.hasNormals ? std::min(vertices.size(), normals.size()) : vertices.size();
    const std::size_t corners = geometry.isLines() ? 2 : 3;
    const auto& indices = geometry.indices();
    result.indices.reserve(indices.size());
    // Leftover indices that make no whole primitive fall away: 7 triangle indices yield at most
    // two triangles.
    for (std::size_t first = 0; first + corners <= indices.size(); first += corners) {
        bool inRange = true;
        for (std::size_t k = 0; k < corners; ++k) inRange = inRange && indices[first + k] < result.vertexCount;
        if (!inRange) continue;
        result.indices.insert(result.indices.end(), indices.begin() + static_cast<std::ptrdiff_t>(first),
                              indices.begin() + static_cast<std::ptrdiff_t>(first + corners));
    }
    if (result.hasNormals) result.normalsNeverCancel = normalsNeverCancelIn(normals, result.indices);
    return result;
}

DrawableGeometry DrawableGeometry::forUpload(const SceneGeometry& geometry) {
    DrawableGeometry result = of(geometry);
    if (!geometry.isLines()) return result;
    const auto& vertices = geometry.vertices();
    std::vector<Eigen::Vector3f> joined;
    std::vector<std::uint32_t> indices;
    joined.reserve(result.indices.size());
    indices.reserve(result.indices.size());
    // Segments A-B and B-C, four indices, become vertices A, B, C with indices 0, 1, 1, 2.
    // Positions are compared exactly, and a segment's end is always added, even when it equals its
    // start.
    for (std::size_t k = 0; k < result.indices.size(); ++k) {
        const Eigen::Vector3f& position = vertices[result.indices[k]];
        // A segment's start joins the end of the segment before it.
        const bool joinsPrevious = k % 2 == 0 && k > 0 && joined.back() == position;
        if (!joinsPrevious) joined.push_back(position);
        indices.push_back(static_cast<std::uint32_t>(joined.size() - 1));
    }
    // Nothing joined, so the geometry's own vertices serve and `joinedVertices` stays empty.
    if (joined.size() == result.indices.size()) return result;
    result.vertexCount = joined.size();
    result.indices = std::move(indices);
    result.joinedVertices = std::move(joined);
    return result;
}

}  // namespace brenmoor
