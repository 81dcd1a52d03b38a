/*
 * Finds translucent unlit items that agree in parent, order, style and material, and makes each
 * group of two or more cheaper to draw. `join` works on the unsorted list: markers get a shared
 * depth and batch number, while lines and fills shrink to one item with a merged geometry. That
 * geometry comes through `geometryFor`, which searches the entries kept by the previous call and
 * runs `joinedGeometry` on a miss. Entries asked for gather in `used_`, which replaces `kept_` at
 * the end, so a group absent from one call is rebuilt if it returns.
 */
#include "Scene3D/SceneDrawBatches.hpp"

#include <algorithm>
#include <cstdint>

#include <Eigen/Geometry>

#include "Scene3D/FillUnion.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

using DrawItem = SceneDrawList::Item;

// Merged geometry is built from positions and indices alone, so lit items stay out. An item
// without a parent does too, since the parent ties a group together.
bool joinsOthers(const DrawItem& item) {
    const bool unlit = item.style == SceneDrawList::Style::flat || item.style == SceneDrawList::Style::sphereMarker;
    return item.pass == SceneDrawList::Pass::transparent && unlit && item.parent;
}

// Primitive kinds must agree because line indices run in twos and triangle indices in threes
// within one shared list. Equal `cullsBackFaces` lets the head's flag speak for its whole group.
bool sameBatch(const DrawItem& a, const DrawItem& b) {
    return a.parent == b.parent && a.renderingOrder == b.renderingOrder && a.style == b.style &&
           a.geometry->isLines() == b.geometry->isLines() && a.cullsBackFaces == b.cullsBackFaces &&
           a.material == b.material;
}

// An empty box has no centre, so the world origin stands in. With the eye at (0, 0, 10) looking
// along -z, that gives depth 10, while a box centred on (0, 0, 4) gives 6.
float batchDepth(const Eigen::AlignedBox3f& box, const Eigen::Vector3f& eye, const Eigen::Vector3f& forward) {
    if (box.isEmpty()) return (-eye).dot(forward);
    return (Eigen::Vector3f(box.center()) - eye).dot(forward);
}

// The markers' spheres' joint bounds.
Eigen::AlignedBox3f markerBounds(const std::vector<DrawItem>& items, const std::vector<std::size_t>& members) {
    Eigen::AlignedBox3f box;
    for (std::size_t index : members) {
        const Eigen::Vector4f sphere = SceneDrawList::markerSphere(items[index]);
        box.extend(Eigen::Vector3f(sphere.head<3>() - Eigen::Vector3f::Constant(sphere.w())));
        box.extend(Eigen::Vector3f(sphere.head<3>() + Eigen::Vector3f::Constant(sphere.w())));
    }
    return box;
}

}  // namespace

void SceneDrawBatches::join(std::vector<DrawItem>& items, const Eigen::Vector3f& eye, const Eigen::Vector3f& forward) {
    // Each group's members in tree order; groups are few, so a scan finds them.
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!joinsOthers(items[i])) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& members) { return sameBatch(items[members.front()], items[i]); });
        if (group == groups.end()) {
            groups.push_back({i});
        } else {
            group->push_back(i);
        }
    }
    std::vector<bool> joinedAway(items.size(), false);
    std::uint32_t batch = 0;
    for (const auto& members : groups) {
        if (members.size() < 2) continue;
        ++batch;
        DrawItem& head = items[members.front()];
        if (head.style == SceneDrawList::Style::sphereMarker) {
            const float depth = batchDepth(markerBounds(items, members), eye, forward);
            for (std::size_t index : members) {
                items[index].viewDepth = depth;
                items[index].batch = batch;
            }
            continue;
        }
        Joined joined;
        for (std::size_t index : members) {
            joined.geometries.push_back(items[index].geometry);
            joined.worlds.push_back(items[index].world);
            joined.oneSided = head.cullsBackFaces;
            // The first member stays and turns into the joined item, in its old place. Removal
            // waits until the end because `groups` holds indices into `items`.
            if (index != members.front()) joinedAway[index] = true;
        }
        head.geometry = geometryFor(std::move(joined));
        // The merged vertices are already in world coordinates; the head's old placement would
        // move them twice.
        head.world = Eigen::Matrix4f::Identity();
        head.viewDepth = batchDepth(head.geometry->boundingBox(), eye, forward);
        head.batch = batch;
        head.name.clear();
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (joinedAway[i]) continue;
        // With items 0 to 4 and 2 joined away, item 3 moves to slot 2 and item 4 to slot 3. The
        // test avoids moving an item onto itself.
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.resize(kept);
    // What this frame did not use goes; its members may be gone.
    kept_ = std::move(used_);
    used_.clear();
}

std::shared_ptr<const SceneGeometry> SceneDrawBatches::geometryFor(Joined members) {
    // Geometries match by pointer and placements by exact value. A kept entry shares ownership of
    // its members, so no new geometry can take over an address it compares with.
    auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Joined& kept) {
        return kept.geometries == members.geometries && kept.worlds == members.worlds &&
               kept.oneSided == members.oneSided;
    });
    members.geometry = found != kept_.end() ? found->geometry : joinedGeometry(members);
    used_.push_back(std::move(members));
    return used_.back().geometry;
}

std::shared_ptr<const SceneGeometry> SceneDrawBatches::joinedGeometry(const Joined& members) {
    BRENMOOR_CHECK(!members.geometries.empty() && members.geometries.size() == members.worlds.size(),
                   "a batch has members, each with its placement");
    const bool lines = members.geometries.front()->isLines();
    std::vector<Eigen::Vector3f> vertices;
    std::vector<std::uint32_t> indices;
    for (std::size_t k = 0; k < members.geometries.size(); ++k) {
        const SceneGeometry& geometry = *members.geometries[k];
        const DrawableGeometry drawable = DrawableGeometry::of(geometry);
        BRENMOOR_CHECK(vertices.size() + drawable.vertexCount <= UINT32_MAX, "a batch's indices fit in 32 bits");
        // After a first member of 4 vertices, the second's index 2 becomes 6. The check above
        // keeps this cast from wrapping.
        const auto offset = static_cast<std::uint32_t>(vertices.size());
        for (std::size_t v = 0; v < drawable.vertexCount; ++v) {
            vertices.push_back((members.worlds[k] * geometry.vertices()[v].homogeneous()).head<3>());
        }
        for (std::uint32_t index : drawable.indices) indices.push_back(offset + index);
    }
    // One-sided fills skip the union, since culling depends on their windings. Without a union the
    // concatenated lists are used as they are.
    if (!lines && !members.oneSided) {
        if (auto fill = FillUnion::merged(vertices, indices)) {
            vertices = std::move(fill->vertices);
            indices = std::move(fill->indices);
        }
    }
    auto shared = std::make_shared<const std::vector<Eigen::Vector3f>>(std::move(vertices));
    auto sharedIndices = std::make_shared<const std::vector<std::uint32_t>>(std::move(indices));
    if (lines) return SceneGeometry::lines(std::move(shared), std::move(sharedIndices));
    return SceneGeometry::triangles(std::move(shared), nullptr, std::move(sharedIndices));
}

}  // namespace brenmoor
