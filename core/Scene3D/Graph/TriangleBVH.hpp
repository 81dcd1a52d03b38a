#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Geometry>

namespace brenmoor {

// A ray in the coordinates of the geometry it is tested against. The
// direction need not be unit: distances are in multiples of it.
struct TriangleRay {
    Eigen::Vector3f origin;
    Eigen::Vector3f direction;
};

struct TriangleRayHit {
    std::uint32_t triangle = 0;
    float distance = 0;
};

// A bounding volume hierarchy over the triangles of one mesh, split by the
// surface area heuristic over binned centroids. Triangles whose indices name
// no vertex are left out. Immutable once built; queries may run on any thread.
class TriangleBVH {
public:
    TriangleBVH(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices);

    // Appends every triangle the ray meets at a distance above zero, in no
    // particular order; back faces (clockwise seen from the ray) only when
    // asked.
    void intersectAll(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                      const TriangleRay& ray, bool acceptBackFaces, std::vector<TriangleRayHit>& hits) const;

    std::size_t nodeCount() const { return nodes_.size(); }
    std::size_t triangleCount() const { return triangles_.size(); }

    // The one ray–triangle test the tree and a plain scan share (Möller–Trumbore).
    static std::optional<float> intersectTriangle(const TriangleRay& ray, const Eigen::Vector3f& a,
                                                  const Eigen::Vector3f& b, const Eigen::Vector3f& c,
                                                  bool acceptBackFaces);
    // Whether a triangle's three indices all name a vertex.
    static bool isValidTriangle(const std::vector<std::uint32_t>& indices, std::size_t triangle,
                                std::size_t vertexCount) {
        return indices[3 * triangle] < vertexCount && indices[3 * triangle + 1] < vertexCount &&
               indices[3 * triangle + 2] < vertexCount;
    }

private:
    struct Node {
        Eigen::AlignedBox3f bounds;
        // An inner node's children are at first and first + 1; a leaf's
        // triangles are triangles_[first, first + count).
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    void build(const std::vector<Eigen::AlignedBox3f>& boxes, const std::vector<Eigen::Vector3f>& centroids);
    std::uint32_t partition(std::uint32_t nodeIndex, const std::vector<Eigen::AlignedBox3f>& boxes,
                            const std::vector<Eigen::Vector3f>& centroids);

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> triangles_;
};

}  // namespace brenmoor
