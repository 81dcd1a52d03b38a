/*
 * Holds the vertex, normal and index arrays of one drawable shape, either shared with the caller
 * (triangles, lines) or generated here (sphere, box, cylinder, plane). The factories go through
 * one constructor, which fills in absent arrays and measures the bounding box. Two costlier
 * results wait until they are asked for: the triangle hierarchy, built once on the calling thread,
 * and for triangle meshes the closed-surface check, run on the worker pool. Lines and primitives
 * have their closure answer from construction on.
 */
#include "Scene3D/Graph/SceneGeometry.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>

#include "Scene3D/Graph/SurfaceClosure.hpp"
#include "Scene3D/Graph/TriangleBVH.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

// The surface closure check's progress, shared with the worker running it so
// that it outlives a geometry freed meanwhile.
struct SceneGeometry::ClosureCheck {
    // Goes from unasked to running when the first caller asks, then to open or closed, which are
    // final. Lines and primitives skip running.
    enum class State { unasked, running, open, closed };
    // Needed only for waiting on `done`; isClosedOutward() reads the atomic state without it.
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<State> state{State::unasked};

    // Storing the state under the lock keeps a waiter from missing the wake-up between testing the
    // state and going to sleep. The notification follows the unlock, so a woken thread does not
    // run straight into a held mutex.
    void finish(bool closed) {
        {
            std::lock_guard lock(mutex);
            state.store(closed ? State::closed : State::open, std::memory_order_release);
        }
        done.notify_all();
    }
};

namespace {

// Steps around the axis, for sphere and cylinder; the rings below divide the sphere from pole to
// pole.
constexpr int geometrySegments = 24;
constexpr int geometryRings = 12;

struct GeometryBuffers {
    std::vector<Eigen::Vector3f> vertices;
    std::vector<Eigen::Vector3f> normals;
    std::vector<std::uint32_t> indices;

    // Returns the new vertex's index. Adding both entries together keeps the two arrays equally
    // long.
    std::uint32_t add(const Eigen::Vector3f& position, const Eigen::Vector3f& normal) {
        vertices.push_back(position);
        normals.push_back(normal);
        return static_cast<std::uint32_t>(vertices.size() - 1);
    }
    // A quad a, b, c, d counter-clockwise from the front, as two triangles.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
};

// Faces share no corners, so that each keeps its flat normal: 6 faces of 4 give 24 vertices and 36
// indices.
GeometryBuffers boxBuffers(const Eigen::Vector3f& size) {
    GeometryBuffers buffers;
    Eigen::Vector3f half = size / 2;
    for (int axis = 0; axis < 3; ++axis) {
        // Taking the axes in cyclic order makes u × v point along the face's axis: for axis 1 (y),
        // u is z and v is x, and z × x = y.
        int uAxis = (axis + 1) % 3;
        int vAxis = (axis + 2) % 3;
        for (float sign : {1.0f, -1.0f}) {
            Eigen::Vector3f normal = Eigen::Vector3f::Zero();
            normal[axis] = sign;
            // e_u × (sign e_v) = sign e_axis: the corners run counter-clockwise
            // seen from outside.
            auto corner = [&](float su, float sv) {
                Eigen::Vector3f p = Eigen::Vector3f::Zero();
                p[axis] = sign * half[axis];
                p[uAxis] = su * half[uAxis];
                p[vAxis] = sv * sign * half[vAxis];
                return buffers.add(p, normal);
            };
            std::uint32_t a = corner(-1, -1);
            std::uint32_t b = corner(1, -1);
            std::uint32_t c = corner(1, 1);
            std::uint32_t d = corner(-1, 1);
            buffers.quad(a, b, c, d);
        }
    }
    return buffers;
}

GeometryBuffers sphereBuffers(float radius) {
    GeometryBuffers buffers;
    // Both loops include their end value, giving 13 rows of 25 vertices. The extra column at the
    // full turn lets the index arithmetic below do without a wrap-around.
    for (int ring = 0; ring <= geometryRings; ++ring) {
        float polar = std::numbers::pi_v<float> * ring / geometryRings;
        for (int segment = 0; segment <= geometrySegments; ++segment) {
            float azimuth = 2 * std::numbers::pi_v<float> * segment / geometrySegments;
            // +y is the pole, as for the cylinder's axis.
            Eigen::Vector3f normal(
                std::sin(polar) * std::sin(azimuth), std::cos(polar), std::sin(polar) * std::cos(azimuth));
            buffers.add(radius * normal, normal);
        }
    }
    const auto stride = static_cast<std::uint32_t>(geometrySegments + 1);
    for (std::uint32_t ring = 0; ring < geometryRings; ++ring) {
        for (std::uint32_t segment = 0; segment < geometrySegments; ++segment) {
            // With a stride of 25, ring 1 and segment 0 give top 25 and bottom 50, hence the quad
            // 25, 50, 51, 26. In the first and last ring one edge of the quad shrinks to the pole,
            // leaving one of its two triangles with practically no area.
            std::uint32_t top = ring * stride + segment;
            std::uint32_t bottom = top + stride;
            buffers.quad(top, bottom, bottom + 1, top + 1);
        }
    }
    return buffers;
}

// Each segment adds its own 10 vertices: 4 for the side with radial normals, 3 for each cap with
// normals along the axis. The side thus shades round while the rims stay sharp. All 24 segments
// make 240 vertices and 96 triangles.
GeometryBuffers cylinderBuffers(float radius, float height) {
    GeometryBuffers buffers;
    float half = height / 2;
    for (int segment = 0; segment < geometrySegments; ++segment) {
        float a0 = 2 * std::numbers::pi_v<float> * segment / geometrySegments;
        float a1 = 2 * std::numbers::pi_v<float> * (segment + 1) / geometrySegments;
        Eigen::Vector3f n0(std::sin(a0), 0, std::cos(a0));
        Eigen::Vector3f n1(std::sin(a1), 0, std::cos(a1));
        std::uint32_t b0 = buffers.add(radius * n0 - Eigen::Vector3f(0, half, 0), n0);
        std::uint32_t b1 = buffers.add(radius * n1 - Eigen::Vector3f(0, half, 0), n1);
        std::uint32_t t1 = buffers.add(radius * n1 + Eigen::Vector3f(0, half, 0), n1);
        std::uint32_t t0 = buffers.add(radius * n0 + Eigen::Vector3f(0, half, 0), n0);
        buffers.quad(b0, b1, t1, t0);
        Eigen::Vector3f up(0, 1, 0);
        std::uint32_t topCentre = buffers.add(half * up, up);
        std::uint32_t topA = buffers.add(radius * n0 + half * up, up);
        std::uint32_t topB = buffers.add(radius * n1 + half * up, up);
        buffers.indices.insert(buffers.indices.end(), {topCentre, topA, topB});
        std::uint32_t bottomCentre = buffers.add(-half * up, -up);
        std::uint32_t bottomA = buffers.add(radius * n0 - half * up, -up);
        std::uint32_t bottomB = buffers.add(radius * n1 - half * up, -up);
        // B comes before A, the reverse of the top cap, because this triangle has to run
        // counter-clockwise seen from below.
        buffers.indices.insert(buffers.indices.end(), {bottomCentre, bottomB, bottomA});
    }
    return buffers;
}

// Lies in the local xy plane, centred on the origin and facing +z.
GeometryBuffers planeBuffers(float width, float height) {
    GeometryBuffers buffers;
    Eigen::Vector3f normal(0, 0, 1);
    std::uint32_t a = buffers.add({-width / 2, -height / 2, 0}, normal);
    std::uint32_t b = buffers.add({width / 2, -height / 2, 0}, normal);
    std::uint32_t c = buffers.add({width / 2, height / 2, 0}, normal);
    std::uint32_t d = buffers.add({-width / 2, height / 2, 0}, normal);
    buffers.quad(a, b, c, d);
    return buffers;
}

}  // namespace

SceneGeometry::SceneGeometry(Kind kind, Vertices vertices, Vertices normals, Indices indices)
    : kind_(kind), vertices_(std::move(vertices)), normals_(std::move(normals)), indices_(std::move(indices)) {
    static const auto noVertices = std::make_shared<const std::vector<Eigen::Vector3f>>();
    static const auto noIndices = std::make_shared<const std::vector<std::uint32_t>>();
    if (!vertices_) vertices_ = noVertices;
    if (!normals_) normals_ = noVertices;
    if (!indices_) indices_ = noIndices;
    closure_ = std::make_shared<ClosureCheck>();
    // Lines enclose nothing, so their answer is settled here and no worker is started for them.
    if (kind_ == Kind::lines) closure_->finish(false);
    // A vertex with an infinite or NaN coordinate is left out, as it would spoil the box for all
    // the others. Vertices that no index refers to still count.
    for (const auto& vertex : *vertices_) {
        if (vertex.allFinite()) boundingBox_.extend(vertex);
    }
}

// Defined here, where TriangleBVH is a complete type, as destroying the hierarchy requires.
SceneGeometry::~SceneGeometry() = default;

namespace {
// As drawn: a vertex past the normals is no vertex.
bool drawnSurfaceIsClosedOutward(const std::vector<Eigen::Vector3f>& vertices,
                                 const std::vector<Eigen::Vector3f>& normals,
                                 const std::vector<std::uint32_t>& indices) {
    // With 8 vertices and 6 normals only the first 6 vertices count; with no normals at all, every
    // vertex does.
    const std::size_t count = normals.empty() ? vertices.size() : std::min(vertices.size(), normals.size());
    return SurfaceClosure::isClosedOutward(vertices, indices, count);
}
}  // namespace

// The arrays must not change afterwards: the bounding box is measured now, while the hierarchy and
// the closure check read them later, the check on another thread.
std::shared_ptr<const SceneGeometry> SceneGeometry::triangles(Vertices vertices, Vertices normals, Indices indices) {
    return std::shared_ptr<const SceneGeometry>(
        new SceneGeometry(Kind::triangles, std::move(vertices), std::move(normals), std::move(indices)));
}

// The null normals become the shared empty array in the constructor.
std::shared_ptr<const SceneGeometry> SceneGeometry::lines(Vertices vertices, Indices indices) {
    return std::shared_ptr<const SceneGeometry>(
        new SceneGeometry(Kind::lines, std::move(vertices), nullptr, std::move(indices)));
}

std::shared_ptr<const SceneGeometry> SceneGeometry::primitive(Kind kind, PrimitiveBuffers buffers,
                                                              const Eigen::Vector3f& dimensions,
                                                              const Eigen::AlignedBox3f& bounds) {
    // Held as non-const until the fields below are set; callers receive it as const.
    auto geometry = std::shared_ptr<SceneGeometry>(
        new SceneGeometry(kind, std::make_shared<const std::vector<Eigen::Vector3f>>(std::move(buffers.vertices)),
                          std::make_shared<const std::vector<Eigen::Vector3f>>(std::move(buffers.normals)),
                          std::make_shared<const std::vector<std::uint32_t>>(std::move(buffers.indices))));
    geometry->dimensions_ = dimensions;
    // Replaces the box the constructor measured on the generated vertices, which carry rounding
    // from sine and cosine, by the one computed from the dimensions.
    geometry->boundingBox_ = bounds;
    // A primitive's few triangles are checked at once.
    geometry->closure_->finish(
        drawnSurfaceIsClosedOutward(*geometry->vertices_, *geometry->normals_, *geometry->indices_));
    return geometry;
}

namespace {
SceneGeometry::PrimitiveBuffers primitiveBuffers(GeometryBuffers buffers) {
    return {std::move(buffers.vertices), std::move(buffers.normals), std::move(buffers.indices)};
}
}  // namespace

// Dimensions holds the radius first and leaves the other two at 0; the cylinder stores radius and
// height, the plane width and height, the box its full size.
std::shared_ptr<const SceneGeometry> SceneGeometry::sphere(float radius) {
    Eigen::Vector3f extent = Eigen::Vector3f::Constant(radius);
    return primitive(
        Kind::sphere, primitiveBuffers(sphereBuffers(radius)), {radius, 0, 0}, Eigen::AlignedBox3f(-extent, extent));
}

std::shared_ptr<const SceneGeometry> SceneGeometry::box(const Eigen::Vector3f& size) {
    return primitive(Kind::box, primitiveBuffers(boxBuffers(size)), size, Eigen::AlignedBox3f(-size / 2, size / 2));
}

std::shared_ptr<const SceneGeometry> SceneGeometry::cylinder(float radius, float height) {
    Eigen::Vector3f extent(radius, height / 2, radius);
    return primitive(Kind::cylinder, primitiveBuffers(cylinderBuffers(radius, height)), {radius, height, 0},
                     Eigen::AlignedBox3f(-extent, extent));
}

std::shared_ptr<const SceneGeometry> SceneGeometry::plane(float width, float height) {
    Eigen::Vector3f extent(width / 2, height / 2, 0);
    return primitive(Kind::plane, primitiveBuffers(planeBuffers(width, height)), {width, height, 0},
                     Eigen::AlignedBox3f(-extent, extent));
}

// The first call pays for the build, and threads that arrive meanwhile wait for it. Lines pass an
// empty index list, since their indices are not triples of a triangle.
const TriangleBVH& SceneGeometry::boundingVolumeHierarchy() const {
    std::call_once(bvhOnce_, [this] {
        static const std::vector<std::uint32_t> noTriangles;
        bvh_ = std::make_unique<const TriangleBVH>(*vertices_, isLines() ? noTriangles : *indices_);
        // Set after bvh_ is assigned; together with the acquire in hasBoundingVolumeHierarchy(), a
        // thread that reads true also sees the finished hierarchy.
        hasBVH_.store(true, std::memory_order_release);
    });
    return *bvh_;
}

// Lets a caller find out whether the hierarchy exists without setting off its build.
bool SceneGeometry::hasBoundingVolumeHierarchy() const { return hasBVH_.load(std::memory_order_acquire); }

// Does not wait for the check. False therefore means either an open surface or an answer that is
// still pending, so a mesh that gave false can give true later.
bool SceneGeometry::isClosedOutward() const {
    using State = ClosureCheck::State;
    const State state = closure_->state.load(std::memory_order_acquire);
    if (state == State::closed || state == State::open) return state == State::closed;
    State unasked = State::unasked;
    // Of several threads asking at the same time, only the one that swaps unasked for running
    // starts the check.
    if (closure_->state.compare_exchange_strong(unasked, State::running)) {
        // Captures the shared pointers instead of `this`, so the arrays and the check stay alive
        // even if the geometry is freed before the worker is done.
        WorkerPool::shared().async([check = closure_, vertices = vertices_, normals = normals_, indices = indices_] {
            check->finish(drawnSurfaceIsClosedOutward(*vertices, *normals, *indices));
        });
    }
    return false;
}

// Blocks until the check has an answer, for callers that cannot work with the provisional false of
// isClosedOutward().
bool SceneGeometry::closedOutwardOnceChecked() const {
    // Called for its effect of starting the check; if nobody had asked before, the wait below
    // would have nothing to end it.
    isClosedOutward();
    std::unique_lock lock(closure_->mutex);
    // The predicate is tested before sleeping too, so a check that has already finished returns at
    // once, and a spurious wake-up goes back to waiting.
    closure_->done.wait(lock, [&] {
        const auto state = closure_->state.load(std::memory_order_acquire);
        return state == ClosureCheck::State::closed || state == ClosureCheck::State::open;
    });
    return closure_->state.load(std::memory_order_acquire) == ClosureCheck::State::closed;
}

}  // namespace brenmoor
