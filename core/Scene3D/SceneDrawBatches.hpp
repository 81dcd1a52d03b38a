#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "Scene3D/SceneDrawList.hpp"

namespace brenmoor {

class SceneGeometry;

// Joins translucent unlit items that one draw call can cover: the children
// of one node drawn with one material and one kind of primitive (a sketch's
// area fills, a body's wireframe loops, its topology markers). Such a group
// sorts among the other translucent items at the centre of its joint bounds
// and keeps tree order within: one colour blended over itself gives the same
// pixels in any order. Lines and triangles become one item in world
// coordinates; markers stay items of their own, side by side.
//
// The joined geometries are kept from frame to frame and made again only when
// a member's geometry or placement changes, not when the camera moves; one
// renderer keeps one of these.
class SceneDrawBatches {
public:
    // Replaces the groups among `items` (before sorting) and gives the
    // members of each group one depth and one batch number.
    void join(std::vector<SceneDrawList::Item>& items, const Eigen::Vector3f& eye, const Eigen::Vector3f& forward);

    // Joined geometries kept for the next frame.
    std::size_t keptGeometryCount() const { return kept_.size(); }

    // One group's members in tree order and what they make.
    struct Joined {
        std::vector<std::shared_ptr<const SceneGeometry>> geometries;
        std::vector<Eigen::Matrix4f> worlds;
        std::shared_ptr<const SceneGeometry> geometry;
        // Back faces culled: the triangles keep their own windings.
        bool oneSided = false;
    };

    // The members' primitives in world coordinates, in their order; those
    // naming a vertex past their own lists dropped. Two-sided flat fills
    // meeting along edges become their union's outline triangulated afresh
    // (same pixels, far fewer triangles).
    static std::shared_ptr<const SceneGeometry> joinedGeometry(const Joined& members);

private:
    std::shared_ptr<const SceneGeometry> geometryFor(Joined members);

    std::vector<Joined> kept_;
    std::vector<Joined> used_;
};

}  // namespace brenmoor
