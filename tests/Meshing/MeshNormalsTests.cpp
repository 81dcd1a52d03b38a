#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "TestLeaves.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;
using DualContouring::computeGradientNormals;
using DualContouring::computeSmoothNormals;
using DualContouring::droppingPositionDegenerateTriangles;

namespace {

// A field whose gradient at every point is given by a function, so a test can
// put the gradient exactly where it wants it.
class GradientField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    explicit GradientField(std::function<Eigen::Vector3f(const Eigen::Vector3f&)> gradientAt)
        : gradientAt_(std::move(gradientAt)) {}

    float evaluate(const Eigen::Vector3f& p) const override { return p.norm() - 1.0f; }
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override {
        return {evaluate(p), gradientAt_(p)};
    }
    SDFBoundingBox boundingBox() const override { return {Eigen::Vector3f::Constant(-1), Eigen::Vector3f::Ones()}; }
    std::string_view typeName() const override { return "GradientField"; }

private:
    std::function<Eigen::Vector3f(const Eigen::Vector3f&)> gradientAt_;
};

// A sphere of radius 1 that differentiates itself numerically (the default),
// so the parallel loop evaluates a real field from several threads.
class UnitSphere final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    float evaluate(const Eigen::Vector3f& p) const override { return p.norm() - 1.0f; }
    SDFBoundingBox boundingBox() const override { return {Eigen::Vector3f::Constant(-1), Eigen::Vector3f::Ones()}; }
    std::string_view typeName() const override { return "UnitSphere"; }
};

using Field = std::shared_ptr<const SDFEvaluable>;

// The field itself, or under an offset of 0: the same values and gradients,
// but a combining node at the root, whose gradients are checked against the faces.
Field withRoot(Field field, bool combining) {
    return combining ? std::make_shared<const SDFOffset>(std::move(field), 0.0f) : field;
}

Field constantGradient(const Eigen::Vector3f& g, bool combining) {
    return withRoot(std::make_shared<const GradientField>([g](const Eigen::Vector3f&) { return g; }), combining);
}

}  // namespace

TEST(MeshNormalsTests, SmoothNormalsWeighFacesByAreaAndFallBackToUp) {
    // Vertex 0 is shared by a large triangle facing +z and a small one facing +x.
    const std::vector<Eigen::Vector3f> vertices = {
        {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}, {5, 5, 5}};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 3, 4};
    const auto normals = computeSmoothNormals(vertices, indices);
    ASSERT_EQ(normals.size(), vertices.size());
    const Eigen::Vector3f expected = Eigen::Vector3f(0.01f, 0, 4).normalized();
    EXPECT_NEAR((normals[0] - expected).norm(), 0, 1e-6f);
    EXPECT_EQ(normals[1], Eigen::Vector3f(0, 0, 1));
    EXPECT_EQ(normals[3], Eigen::Vector3f(1, 0, 0));
    // A vertex that no triangle uses.
    EXPECT_EQ(normals[5], Eigen::Vector3f(0, 1, 0));
    EXPECT_TRUE(computeSmoothNormals({}, {}).empty());
}

TEST(MeshNormalsTests, OppositeTrianglesOnTheSameCornersCancelToUp) {
    const std::vector<Eigen::Vector3f> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 1};
    for (const Eigen::Vector3f& normal : computeSmoothNormals(vertices, indices)) {
        EXPECT_EQ(normal, Eigen::Vector3f(0, 1, 0));
    }
}

TEST(MeshNormalsTests, GradientNormalsAgainstTheSmoothNormal) {
    // Vertex 0 belongs to no triangle, so its smooth normal is (0, 1, 0) and the
    // dot product with the normalised gradient is its y component.
    const std::vector<Eigen::Vector3f> vertices = {{0.5f, 0.5f, 0.5f}};
    const float x = std::sqrt(0.75f);
    ASSERT_EQ(x * x + 0.25f, 1.0f);  // so (x, 0.5, 0) is already of unit length

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Eigen::Vector3f gradient;
        bool combining;
        Eigen::Vector3f expected;
    };
    const Case cases[] = {
        {"dot exactly 0.5 takes the gradient", {x, 0.5f, 0}, true, {x, 0.5f, 0}},
        {"more than 60 degrees off keeps the smooth normal", {1, 0.5f, 0}, true, {0, 1, 0}},
        {"a leaf root takes any usable gradient", {1, 0, 0}, false, {1, 0, 0}},
        {"gradient is normalised", {0, 0, 4}, false, {0, 0, 1}},
        {"vanishing gradient keeps the smooth normal", {1e-6f, 0, 0}, false, {0, 1, 0}},
        {"NaN gradient keeps the smooth normal", {nan, 0, 0}, false, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const auto normals = computeGradientNormals(vertices, {}, *constantGradient(c.gradient, c.combining));
        ASSERT_EQ(normals.size(), 1u) << c.name;
        EXPECT_EQ(normals[0], c.expected) << c.name;
    }
}

TEST(MeshNormalsTests, GradientNormalsNearSixtyDegreesFromTheFaces) {
    // Vertex 0 has one face, facing +z, so its smooth normal is (0, 0, 1) and
    // the dot product with the unit gradient (s, 0, c) is c. Clear cases and
    // those close to the limit alike follow the comparison with 0.5.
    const std::vector<Eigen::Vector3f> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<std::uint32_t> indices = {0, 1, 2};
    const float s = std::sqrt(0.75f);
    struct Case {
        const char* name;
        float cosine;
        bool takesGradient;
    };
    const Case cases[] = {
        {"along the face normal", 1.0f, true},
        {"well within", 0.7f, true},
        {"just within", 0.505f, true},
        {"exactly 0.5", 0.5f, true},
        {"just beyond", 0.495f, false},
        {"well beyond", 0.3f, false},
        {"against the face normal", -0.9f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::Vector3f g = c.cosine == 0.5f ? Eigen::Vector3f(s, 0, 0.5f)
                                                   : Eigen::Vector3f(std::sqrt(1 - c.cosine * c.cosine), 0, c.cosine);
        const auto normals = computeGradientNormals(vertices, indices, *constantGradient(2 * g, true));
        const Eigen::Vector3f unit = 2 * g / std::sqrt((4 * g.x() * g.x() + 4 * g.y() * g.y()) + 4 * g.z() * g.z());
        EXPECT_EQ(normals[0], c.takesGradient ? unit : Eigen::Vector3f(0, 0, 1));
    }
}

TEST(MeshNormalsTests, SameNormalsOnAnyNumberOfThreads) {
    // A band around the unit sphere whose vertex numbers are scattered, so
    // that the triangles around a vertex lie far apart in the index list
    // and name vertices from all over the list.
    const int rows = 40, columns = 120;
    std::vector<std::uint32_t> number(rows * columns);
    for (std::uint32_t i = 0; i < number.size(); ++i)
        number[i] = static_cast<std::uint32_t>((std::uint64_t{i} * 2654435761u) % number.size());
    std::vector<Eigen::Vector3f> vertices(number.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const float height = -0.8f + 1.6f * static_cast<float>(r) / (rows - 1);
            const float angle = 6.2831853f * static_cast<float>(c) / columns;
            const float radius = std::sqrt(1 - height * height);
            vertices[number[r * columns + c]] = {radius * std::cos(angle), radius * std::sin(angle), height};
        }
    }
    std::vector<std::uint32_t> indices;
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const auto at = [&](int rr, int cc) { return number[rr * columns + (cc % columns)]; };
            indices.insert(
                indices.end(), {at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r, c), at(r + 1, c + 1), at(r + 1, c)});
        }
    }
    const Field combining = withRoot(std::make_shared<const UnitSphere>(), true);
    const auto normalsOn = [&](std::size_t threads) {
        WorkerPool pool(threads);
        std::pair<std::vector<Eigen::Vector3f>, std::vector<Eigen::Vector3f>> result;
        benchsupport::onThreads(pool, [&] {
            result = {computeSmoothNormals(vertices, indices), computeGradientNormals(vertices, indices, *combining)};
        });
        return result;
    };
    const auto one = normalsOn(1);
    for (const std::size_t threads : {2u, 3u, 8u}) {
        const auto many = normalsOn(threads);
        EXPECT_EQ(many.first, one.first) << threads << " threads";
        EXPECT_EQ(many.second, one.second) << threads << " threads";
    }
    // The band's smooth normals point outward.
    for (std::size_t v = 0; v < vertices.size(); ++v) ASSERT_GT(one.first[v].dot(vertices[v]), 0.75f) << v;
}

TEST(MeshNormalsTests, CombiningRootsFollowTheFacesNotAStrayGradient) {
    // A flat quad facing +z; the gradient on the left half points along +x.
    const std::vector<Eigen::Vector3f> vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    const Field field = std::make_shared<const GradientField>(
        [](const Eigen::Vector3f& p) { return p.x() < 0.5f ? Eigen::Vector3f(1, 0, 0) : Eigen::Vector3f(0, 0.1f, 1); });
    const auto guarded = computeGradientNormals(vertices, indices, *withRoot(field, true));
    const auto unguarded = computeGradientNormals(vertices, indices, *field);
    const Eigen::Vector3f tilted = Eigen::Vector3f(0, 0.1f, 1).normalized();
    EXPECT_EQ(guarded[0], Eigen::Vector3f(0, 0, 1));
    EXPECT_EQ(guarded[3], Eigen::Vector3f(0, 0, 1));
    EXPECT_NEAR((guarded[1] - tilted).norm(), 0, 1e-6f);
    EXPECT_EQ(unguarded[0], Eigen::Vector3f(1, 0, 0));
    EXPECT_NEAR((unguarded[2] - tilted).norm(), 0, 1e-6f);
}

TEST(MeshNormalsTests, SharpUnionCreaseKeepsItsSmoothNormalUnlessTransformed) {
    // Two unit balls overlapping along x meet in a crease circle at x = 0,
    // where their normals are about 128 degrees apart. A vertex just beside
    // it, used by no triangle, has the smooth normal (0, 1, 0); the gradient
    // of the nearer ball there is some 64 degrees off that.
    const Field balls = std::make_shared<const SDFUnion>(sphere({-0.9f, 0, 0}, 1), sphere({0.9f, 0, 0}, 1));
    const std::vector<Eigen::Vector3f> vertices = {{0.01f, std::sqrt(1 - 0.89f * 0.89f), 0}};
    const Eigen::Vector3f gradient = (vertices[0] - Eigen::Vector3f(0.9f, 0, 0)).normalized();
    ASSERT_LT(gradient.y(), 0.5f);

    EXPECT_EQ(computeGradientNormals(vertices, {}, *balls)[0], Eigen::Vector3f(0, 1, 0));

    // Under a transform the root is no combining node: the gradient is taken.
    const SDFTransformed moved(balls, Eigen::Matrix4d::Identity(), 1);
    const Eigen::Vector3f taken = computeGradientNormals(vertices, {}, moved)[0];
    EXPECT_NEAR((taken - gradient).norm(), 0, 1e-3f) << taken.transpose();
}

TEST(MeshNormalsTests, SerialAndParallelVertexCountsGiveIdenticalNormals) {
    // 2047 vertices run on the calling thread, 2048 on the worker pool; the
    // triangles use only the first 2047, so those normals must match bit for bit.
    std::vector<Eigen::Vector3f> vertices;
    for (int i = 0; i < 2048; ++i) {
        const float t = static_cast<float>(i) * 0.01f;
        vertices.emplace_back(std::cos(t * 7.0f) * 0.9f, std::sin(t * 7.0f) * 0.9f, t * 0.05f - 0.5f);
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i + 2 < 2047; ++i) {
        indices.insert(indices.end(), {i, i + 1, i + 2});
    }
    const std::vector<Eigen::Vector3f> fewer(vertices.begin(), vertices.end() - 1);
    for (const bool combining : {false, true}) {
        const Field sphere = withRoot(std::make_shared<const UnitSphere>(), combining);
        const auto serial = computeGradientNormals(fewer, indices, *sphere);
        const auto parallel = computeGradientNormals(vertices, indices, *sphere);
        ASSERT_EQ(parallel.size(), 2048u);
        EXPECT_TRUE(std::equal(serial.begin(), serial.end(), parallel.begin())) << "combining " << combining;
    }
}

TEST(MeshNormalsTests, ConcurrentForEachIndexVisitsEveryIndexOnce) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{2047}, std::size_t{2048}, std::size_t{10000}}) {
        std::vector<std::atomic<int>> visits(count);
        DualContouring::concurrentForEachIndex(count, [&](std::size_t i) { visits[i].fetch_add(1); });
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(visits[i].load(), 1) << "count " << count << " index " << i;
        }
    }
    // Below the threshold the body runs in order on the calling thread; so
    // does a loop of cheap items, in long runs, below its own threshold.
    const auto caller = std::this_thread::get_id();
    for (const auto& [count, runLength, threshold] :
         {std::array<std::size_t, 3>{2047, DualContouring::concurrentRunLength, DualContouring::concurrentThreshold},
          std::array<std::size_t, 3>{
              DualContouring::cheapConcurrentThreshold - 1, 4096, DualContouring::cheapConcurrentThreshold}}) {
        std::vector<std::size_t> order;
        bool sameThread = true;
        DualContouring::concurrentForEachRun(
            count,
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) order.push_back(i);
                sameThread = sameThread && std::this_thread::get_id() == caller;
            },
            runLength, threshold);
        ASSERT_EQ(order.size(), count);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << count;
        EXPECT_TRUE(sameThread) << count;
    }
}

TEST(MeshNormalsTests, PoolScansAndGathersMatchTheSerialLoopOnEveryThreadCount) {
    // Counts below the threshold, either side of it, within one run and over
    // many runs, with a partial last run.
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{2047}, DualContouring::cheapConcurrentThreshold - 1,
          DualContouring::cheapConcurrentThreshold, std::size_t{70000}, std::size_t{300001}}) {
        std::vector<std::uint32_t> items(count);
        for (std::size_t i = 0; i < count; ++i) items[i] = static_cast<std::uint32_t>((i * 2654435761u) % 7);
        std::vector<std::uint32_t> sums(count), kept;
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            sums[i] = total;
            total += items[i];
            if (items[i] % 3 == 0) kept.push_back(static_cast<std::uint32_t>(i));
        }
        for (const std::size_t threads : {1u, 8u}) {
            WorkerPool pool(threads);
            std::vector<std::uint32_t> scanned = items, gathered;
            std::uint32_t scannedTotal = 0;
            std::size_t gatheredCount = 0;
            bool found = false, foundNone = true;
            benchsupport::onThreads(pool, [&] {
                scannedTotal = DualContouring::concurrentExclusiveScan(scanned.data(), count);
                gatheredCount = DualContouring::concurrentGather(
                    count, [&](std::size_t i) { return items[i] % 3 == 0; }, [&](std::size_t n) { gathered.resize(n); },
                    [&](std::size_t i, std::size_t slot) { gathered[slot] = static_cast<std::uint32_t>(i); });
                found = DualContouring::concurrentAny(count, [&](std::size_t i) { return i + 1 == count; });
                foundNone = DualContouring::concurrentAny(count, [](std::size_t) { return false; });
            });
            const std::string trace = std::to_string(count) + " items, " + std::to_string(threads) + " threads";
            EXPECT_EQ(scanned, sums) << trace;
            EXPECT_EQ(scannedTotal, total) << trace;
            EXPECT_EQ(gathered, kept) << trace;
            EXPECT_EQ(gatheredCount, kept.size()) << trace;
            EXPECT_EQ(found, count > 0) << trace;
            EXPECT_FALSE(foundNone) << trace;
        }
    }
}

TEST(MeshNormalsTests, DroppingPositionDegenerateTriangles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Eigen::Vector3f> vertices = {
        {0, 0, 0},     {1, 0, 0},   {2, 0, 0},  // 0-2: distinct but collinear
        {-0.0f, 0, 0},                          // 3: the same position as 0
        {0, 1, 0},                              // 4
        {nan, 0, 0},   {nan, 0, 0},             // 5, 6: NaN never equals
    };
    const std::vector<std::uint32_t> indices = {
        2, 1, 0,  // collinear: kept
        0, 3, 4,  // 0 and -0: dropped
        4, 1, 4,  // repeated index: dropped
        5, 6, 4,  // NaN corners: kept
        1, 4, 0,  // kept, order unchanged
    };
    EXPECT_EQ(droppingPositionDegenerateTriangles(indices, vertices),
              (std::vector<std::uint32_t>{2, 1, 0, 5, 6, 4, 1, 4, 0}));
    EXPECT_TRUE(droppingPositionDegenerateTriangles({}, vertices).empty());
}
