#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

// Accumulates an indexed mesh for the exact meshers. A vertex is shared only
// by corners with exactly the same position and normal, so flat faces share
// within the face, smoothed walls across their smooth corners, and every
// crease or cap edge keeps one vertex per side. Indices are handed out in
// order of first use, so the same input always gives the same mesh.
class ExactMeshBuilder {
public:
    // Position and normal compared exactly (+0 equals −0, no tolerance).
    struct VertexKey {
        Eigen::Vector3f position;
        Eigen::Vector3f normal;
        bool operator==(const VertexKey& other) const { return position == other.position && normal == other.normal; }
    };
    struct VertexKeyHash {
        std::size_t operator()(const VertexKey& key) const;
    };

    struct Corner {
        Eigen::Vector3f position;
        Eigen::Vector3f normal;
    };

    // The index of the vertex with this position and normal, added if new.
    std::uint32_t index(const Eigen::Vector3f& position, const Eigen::Vector3f& normal);

    // A flat triangle. A triangle with two exactly equal corner positions is
    // dropped; one that is merely thin is kept.
    void addTriangle(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& c,
                     const Eigen::Vector3f& normal);
    // A triangle with its own normal at each corner; same dropping rule.
    void addTriangle(const Corner& a, const Corner& b, const Corner& c);

    // Room for this many vertices and triangles, made once: a large mesh
    // then never rehashes its table or moves its arrays as it grows.
    void reserve(std::size_t vertices, std::size_t triangles);

    const ExtrudedMesh& mesh() const { return mesh_; }
    // Hands the mesh over and starts empty.
    ExtrudedMesh takeMesh() {
        slots_.clear();
        slotBits_ = 0;
        recent_ = {};
        return std::exchange(mesh_, ExtrudedMesh{});
    }

private:
    void growSlots();
    std::uint32_t indexFromTable(const Eigen::Vector3f& position, const Eigen::Vector3f& normal);

    // A vertex found or added lately, with the key it was asked for by;
    // unused, a key that equals no other.
    struct Recent {
        Eigen::Vector3f position = Eigen::Vector3f::Constant(std::numeric_limits<float>::quiet_NaN());
        Eigen::Vector3f normal = Eigen::Vector3f::Zero();
        std::uint32_t index = 0;
    };

    ExtrudedMesh mesh_;
    // Open addressing over vertex numbers, at most half full, probed
    // linearly: one flat array instead of a node per vertex.
    std::vector<std::uint32_t> slots_;
    int slotBits_ = 0;
    // Triangles emitted one after another share corners (a wall's quads,
    // a cap's neighbouring triangles, both caps of a prism in turn): the
    // last few keys are looked at before the table, whose slots for a
    // large mesh lie far apart in memory. Filled in turn, oldest replaced.
    std::array<Recent, 8> recent_{};
    std::size_t nextRecent_ = 0;
};

}  // namespace brenmoor
