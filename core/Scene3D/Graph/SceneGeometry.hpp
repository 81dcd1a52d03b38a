#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <Eigen/Geometry>

namespace brenmoor {

class TriangleBVH;

// The shape a node draws, immutable once made and shared between nodes and
// snapshots. Vertex and index lists are shared, not copied: a body's node
// points into the body's own mesh. Primitives (sphere, box, cylinder, plane)
// are centred on their node and carry a tessellation for drawing and
// picking; their bounds are the exact shape's.
class SceneGeometry {
public:
    enum class Kind { triangles, lines, sphere, box, cylinder, plane };
    using Vertices = std::shared_ptr<const std::vector<Eigen::Vector3f>>;
    using Indices = std::shared_ptr<const std::vector<std::uint32_t>>;

    // Three indices per triangle, counter-clockwise seen from the front.
    // Normals are empty or one per vertex.
    static std::shared_ptr<const SceneGeometry> triangles(Vertices vertices, Vertices normals, Indices indices);
    // Two indices per segment.
    static std::shared_ptr<const SceneGeometry> lines(Vertices vertices, Indices indices);
    static std::shared_ptr<const SceneGeometry> sphere(float radius);
    // Width along x, height along y, length along z.
    static std::shared_ptr<const SceneGeometry> box(const Eigen::Vector3f& size);
    // Its axis along the local y axis.
    static std::shared_ptr<const SceneGeometry> cylinder(float radius, float height);
    // In the local x–y plane, facing +z.
    static std::shared_ptr<const SceneGeometry> plane(float width, float height);

    ~SceneGeometry();

    struct PrimitiveBuffers {
        std::vector<Eigen::Vector3f> vertices;
        std::vector<Eigen::Vector3f> normals;
        std::vector<std::uint32_t> indices;
    };

    Kind kind() const { return kind_; }
    // The primitive's measures: sphere (radius, 0, 0), box (width, height,
    // length), cylinder (radius, height, 0), plane (width, height, 0); zero
    // for triangle and line lists.
    const Eigen::Vector3f& dimensions() const { return dimensions_; }
    const std::vector<Eigen::Vector3f>& vertices() const { return *vertices_; }
    const std::vector<Eigen::Vector3f>& normals() const { return *normals_; }
    const std::vector<std::uint32_t>& indices() const { return *indices_; }
    bool isLines() const { return kind_ == Kind::lines; }
    std::size_t triangleCount() const { return isLines() ? 0 : indices_->size() / 3; }
    // Local corners; empty when there is nothing to bound.
    const Eigen::AlignedBox3f& boundingBox() const { return boundingBox_; }

    // The picking tree, built on first use and kept with the geometry. Safe
    // to call from several threads.
    const TriangleBVH& boundingVolumeHierarchy() const;
    bool hasBoundingVolumeHierarchy() const;
    // Whether the triangles bound a solid wound outward (see SurfaceClosure).
    // A primitive knows from the start; a triangle list is checked on the
    // shared worker pool when first asked and answers false until the check
    // is done (a body's mesh takes about a tenth of a second, which would
    // hold a frame). Safe to call from several threads.
    bool isClosedOutward() const;
    // The same answer once the check is done, waiting for it.
    bool closedOutwardOnceChecked() const;

private:
    SceneGeometry(Kind kind, Vertices vertices, Vertices normals, Indices indices);
    static std::shared_ptr<const SceneGeometry> primitive(Kind kind, PrimitiveBuffers buffers,
                                                          const Eigen::Vector3f& dimensions,
                                                          const Eigen::AlignedBox3f& bounds);

    Kind kind_;
    Eigen::Vector3f dimensions_ = Eigen::Vector3f::Zero();
    Vertices vertices_;
    Vertices normals_;
    Indices indices_;
    Eigen::AlignedBox3f boundingBox_;
    mutable std::once_flag bvhOnce_;
    mutable std::unique_ptr<const TriangleBVH> bvh_;
    mutable std::atomic<bool> hasBVH_{false};
    struct ClosureCheck;
    std::shared_ptr<ClosureCheck> closure_;
};

}  // namespace brenmoor
