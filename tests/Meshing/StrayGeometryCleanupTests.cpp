/*
 * Tests the cleanup that removes degenerate triangles and tiny stray pieces from a mesh, the
 * listing of connected components, and the dropping of small pieces that a repair split off. The
 * meshes are built by hand from triangle strips and tetrahedra, so the expected sizes, volumes and
 * indices can be worked out on paper. Tests that check the log share a fixture that captures it:
 * the cleanup's line must match word for word when something is dropped and be absent when nothing
 * is. Cleanup joins vertices by position while the component listing goes by index alone, and one
 * test pins that difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "BenchSupport.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "LogCapture.hpp"
#include "MeshTestSupport.hpp"

using namespace brenmoor;

namespace {

// A strip of triangles (i, i+1, i+2) over `count` distinct positions: one
// connected piece of exactly `count` welded positions.
void appendStrip(ExtrudedMesh& mesh, int count, float z) {
    // Indices count from the vertices already present, so several strips can share one mesh
    // without sharing a vertex. No normals are added.
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int i = 0; i < count; ++i) {
        mesh.vertices.emplace_back(static_cast<float>(i) * 0.01f, static_cast<float>(i % 2) * 0.01f, z);
    }
    // A strip of n positions has n - 2 triangles, so 24 positions give 22. Adding 2 to i, rather
    // than subtracting it from the unsigned count, keeps counts below 2 from wrapping round.
    for (std::uint32_t i = 0; i + 2 < static_cast<std::uint32_t>(count); ++i) {
        mesh.indices.insert(mesh.indices.end(), {base + i, base + i + 1, base + i + 2});
    }
}

// The four faces share their vertices and are wound outwards, which makes a closed body of volume
// 1/6. The volume test below scales this figure.
ExtrudedMesh tetrahedron() {
    ExtrudedMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.normals = {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.indices = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
    return mesh;
}

// The debug override keeps debug lines from being filtered out, and clearing it afterwards stops
// it leaking into other tests. GoogleTest builds a new fixture for each test, so each starts with
// its own capture.
class StrayGeometryCleanupTests : public ::testing::Test {
protected:
    void SetUp() override { AppLogSettings::setOverride(AppLogLevel::debug); }
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }
    LogCapture log;
};

TEST_F(StrayGeometryCleanupTests, DegenerateTriangleIsRemovedAndTheMeshCompacted) {
    ExtrudedMesh mesh = tetrahedron();
    // Vertices 4 and 6 belong to no triangle, and 5 and 7 only to the degenerate one, so none of
    // the four may survive. The normals stay at four, fewer than the vertices.
    mesh.vertices.resize(8, Eigen::Vector3f(5, 5, 5));
    mesh.vertices[5] = {3, 0, 0};
    mesh.vertices[7] = {4, 0, 0};
    mesh.indices.insert(mesh.indices.end(), {5, 5, 7});

    const ExtrudedMesh cleaned = DualContouring::cleanStrayGeometry(mesh);

    const ExtrudedMesh expected = tetrahedron();
    // Vertices are renumbered by first use: the old 0, 2, 1, 3 become 0, 1, 2, 3, so the triangle
    // 0 2 1 now reads 0 1 2. That is why the new vertex 1 is compared with the old vertex 2.
    EXPECT_EQ(cleaned.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 2, 1, 3, 1, 0, 3}));
    ASSERT_EQ(cleaned.vertices.size(), 4u);
    EXPECT_EQ(cleaned.vertices[1], expected.vertices[2]);
    EXPECT_EQ(cleaned.normals[1], expected.normals[2]);
    // The loose vertices are not counted as stray, because a body of four positions is not a
    // thousand times larger than one. They vanish only because the mesh is compacted.
    EXPECT_EQ(log.take(AppLogCategory::mesh),
              std::vector<std::string>{"[DC] cleanup: dropped 0 stray component(s) [] + 1 degenerate tri(s)"});
}

TEST_F(StrayGeometryCleanupTests, SmallIslandIsDroppedOnlyBesideAThousandTimesLargerBody) {
    struct Case {
        int island;
        int body;
        bool dropped;
    };
    // The body must be strictly larger than 1000 times the island: 24 × 1000 = 24000 is not
    // enough, 24001 is. An island of 25 stays even beside a body 4000 times its size, so its own
    // size is limited too.
    for (const Case c : {Case{24, 24001, true}, Case{24, 24000, false}, Case{25, 100000, false}}) {
        ExtrudedMesh mesh;
        appendStrip(mesh, c.body, 0);
        const std::size_t bodyIndexCount = mesh.indices.size();
        appendStrip(mesh, c.island, 50);
        log.clear();

        const ExtrudedMesh cleaned = DualContouring::cleanStrayGeometry(mesh);

        if (c.dropped) {
            EXPECT_EQ(cleaned.vertices.size(), static_cast<std::size_t>(c.body));
            EXPECT_EQ(cleaned.indices.size(), bodyIndexCount);
            // The strips carry no normals, so the rebuilt mesh gets (0, 1, 0) at every vertex.
            EXPECT_EQ(cleaned.normals, std::vector<Eigen::Vector3f>(c.body, Eigen::Vector3f(0, 1, 0)));
            EXPECT_EQ(
                log.take(AppLogCategory::mesh),
                std::vector<std::string>{"[DC] cleanup: dropped 1 stray component(s) [24] + 0 degenerate tri(s)"});
        } else {
            EXPECT_TRUE(sameMesh(cleaned, mesh)) << c.island << " beside " << c.body;
            EXPECT_TRUE(log.take(AppLogCategory::mesh).empty());
        }
    }
}

TEST_F(StrayGeometryCleanupTests, LargeMeshesAreCleanedAlikeOnEveryThreadCount) {
    // A body large enough to be welded and joined on every worker, each of
    // its vertices given twice (the second copy used by every other
    // triangle), five islands and a degenerate triangle.
    ExtrudedMesh mesh;
    appendStrip(mesh, 30000, 0);
    const auto copies = static_cast<std::uint32_t>(mesh.vertices.size());
    for (std::uint32_t v = 0; v < copies; ++v) mesh.vertices.push_back(mesh.vertices[v]);
    // A step of six indices is every second triangle, and its middle corner moves to the copy: 1 2
    // 3 becomes 1 30002 3. Copies that no triangle uses still weld to the body, so they must not
    // show up as stray pieces in the log.
    for (std::size_t t = 3; t < mesh.indices.size(); t += 6) mesh.indices[t + 1] += copies;
    // The islands have 10 to 14 positions, and 30000 exceeds even 14 × 1000, so all five must go.
    for (int island = 0; island < 5; ++island) appendStrip(mesh, 10 + island, 10.0f + static_cast<float>(island));
    mesh.indices.insert(mesh.indices.end(), {7, 7, 8});
    // A normal of its own for every vertex, copies included.
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) mesh.normals.emplace_back(static_cast<float>(v), 1, 0);

    std::vector<ExtrudedMesh> results;
    for (const std::size_t threads : {1u, 3u, 8u}) {
        WorkerPool pool(threads);
        log.clear();
        benchsupport::onThreads(pool, [&] { results.push_back(DualContouring::cleanStrayGeometry(mesh)); });
        EXPECT_EQ(log.take(AppLogCategory::mesh),
                  std::vector<std::string>{
                      "[DC] cleanup: dropped 5 stray component(s) [10, 11, 12, 13, 14] + 1 degenerate tri(s)"})
            << threads << " threads";
    }
    // The islands lose 8 + 9 + 10 + 11 + 12 = 50 triangles, written as 5 × 8 + 5 × 4 / 2. With the
    // degenerate one that makes 51 triangles, or 153 indices.
    EXPECT_EQ(results[0].indices.size(), mesh.indices.size() - 3 * (5 * 8 + 5 * 4 / 2 + 1));
    for (const ExtrudedMesh& result : results) EXPECT_TRUE(sameMesh(result, results[0]));
    // The body's triangles stay, in order, each corner with its own position
    // and normal, the vertices numbered in the order of their first use.
    const ExtrudedMesh& cleaned = results[0];
    // Holds how many vertices have been met so far. A corner may name one of those or exactly the
    // next new one, so a skipped number fails.
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < cleaned.indices.size(); ++i) {
        const std::uint32_t v = cleaned.indices[i];
        ASSERT_LE(v, next) << i;
        if (v == next) ++next;
        // The same i fits both meshes because everything removed was appended after the body.
        ASSERT_EQ(cleaned.vertices[v], mesh.vertices[mesh.indices[i]]) << i;
        // Copies share a position but not a normal, so this fails if welding merges them in the
        // output instead of only using them to find the pieces.
        ASSERT_EQ(cleaned.normals[v], mesh.normals[mesh.indices[i]]) << i;
    }
    EXPECT_EQ(next, cleaned.vertices.size());
}

TEST_F(StrayGeometryCleanupTests, UnusedVerticesBesideALargeBodyAreStrayPositions) {
    ExtrudedMesh mesh;
    appendStrip(mesh, 1500, 0);
    // Each loose vertex is a piece of one position, and 1500 is more than 1000 times that, so both
    // are dropped and listed as [1, 1].
    mesh.vertices.emplace_back(0, 0, 70);
    mesh.vertices.emplace_back(0, 0, 80);

    const ExtrudedMesh cleaned = DualContouring::cleanStrayGeometry(mesh);

    EXPECT_EQ(cleaned.vertices.size(), 1500u);
    EXPECT_EQ(log.take(AppLogCategory::mesh),
              std::vector<std::string>{"[DC] cleanup: dropped 2 stray component(s) [1, 1] + 0 degenerate tri(s)"});
}

TEST_F(StrayGeometryCleanupTests, CleanMeshComesBackUnchangedWithoutALogLine) {
    ExtrudedMesh pointOnly;
    pointOnly.vertices.emplace_back(1, 2, 3);
    for (const ExtrudedMesh& mesh : {tetrahedron(), pointOnly}) {
        EXPECT_TRUE(sameMesh(DualContouring::cleanStrayGeometry(mesh), mesh));
    }
    // Unused single vertices beside a body of at most 1000 positions stay.
    ExtrudedMesh withLoose = tetrahedron();
    // Nothing is removed here, so no compaction takes place and the loose vertex stays, unlike
    // those in the degenerate triangle test.
    withLoose.vertices.emplace_back(9, 9, 9);
    EXPECT_TRUE(sameMesh(DualContouring::cleanStrayGeometry(withLoose), withLoose));
    EXPECT_TRUE(log.take(AppLogCategory::mesh).empty());
}

TEST_F(StrayGeometryCleanupTests, PointContactWeldsInCleanupButNotInComponents) {
    // A small triangle touches the body where their corners agree to 1/10000
    // but carry different indices: welded, it belongs to the body and stays;
    // by indices alone it is a separate piece.
    ExtrudedMesh mesh;
    // 3500 is more than 1000 × 3, so the small triangle would be dropped as an island if its
    // corner were not welded to the body.
    appendStrip(mesh, 3500, 0);
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back(mesh.vertices[0] + Eigen::Vector3f(0.00001f, 0, 0));
    mesh.vertices.emplace_back(0, 0, 1);
    mesh.vertices.emplace_back(0, 1, 1);
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});

    EXPECT_TRUE(sameMesh(DualContouring::cleanStrayGeometry(mesh), mesh));
    EXPECT_TRUE(log.take(AppLogCategory::mesh).empty());

    const auto components = DualContouring::connectedComponents(mesh);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0].count, 3500);
    EXPECT_EQ(components[1].count, 3);
    EXPECT_EQ(components[1].vertexIndices.front(), static_cast<int>(base));
    // The box covers the small triangle's own vertices only, so its x reaches just the 0.00001
    // offset.
    EXPECT_EQ(components[1].max, Eigen::Vector3f(0.00001f, 1, 1));
}

TEST_F(StrayGeometryCleanupTests, MalformedMeshesDoNotCrash) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ExtrudedMesh mesh = tetrahedron();
    // 3e38 is close to the largest float, so scaling such a coordinate up would overflow.
    mesh.vertices.push_back({1e6f, -1e6f, 3e38f});
    mesh.vertices.push_back({nan, 0, 0});
    mesh.vertices.push_back({nan, 0, 0});
    mesh.indices.insert(mesh.indices.end(), {4, 5, 6});
    ExtrudedMesh broken = mesh;
    // With seven vertices, index 99 is out of range, and the last 2 is left over without a full
    // triangle. Both must be skipped.
    broken.indices.insert(broken.indices.end(), {0, 1, 99, 2});

    const ExtrudedMesh cleaned = DualContouring::cleanStrayGeometry(broken);
    EXPECT_EQ(cleaned.indices.size(), mesh.indices.size());
    // The two NaN vertices are not merged into one, which would make their triangle degenerate; it
    // stays, and all seven vertices remain in use.
    EXPECT_EQ(cleaned.vertices.size(), 7u);
    EXPECT_EQ(cleaned.indices.back(), 6u);

    const auto components = DualContouring::connectedComponents(broken);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0].count, 4);
    EXPECT_EQ(components[1].count, 3);
    // The NaN corners do not spoil the bounds: the minimum comes from the one vertex with a finite
    // x.
    EXPECT_EQ(components[1].min.x(), 1e6f);
}

TEST(ConnectedComponentsTests, QuadIsOneComponentAndEqualSizesKeepDiscoveryOrder) {
    ExtrudedMesh quad;
    quad.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.indices = {0, 1, 2, 0, 2, 3};
    const auto one = DualContouring::connectedComponents(quad);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].count, 4);
    EXPECT_EQ(one[0].min, Eigen::Vector3f(0, 0, 0));
    EXPECT_EQ(one[0].max, Eigen::Vector3f(1, 1, 0));

    ExtrudedMesh pair;
    pair.vertices = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The triangle on the later vertices comes first, yet the piece with vertex 0 is listed first:
    // discovery follows vertex numbers, not triangle order.
    pair.indices = {3, 4, 5, 0, 1, 2};
    const auto two = DualContouring::connectedComponents(pair);
    ASSERT_EQ(two.size(), 2u);
    // Within a piece the vertices come in the order they are visited, not sorted: from 0 the walk
    // takes 2 before 1.
    EXPECT_EQ(two[0].vertexIndices, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(two[1].min, Eigen::Vector3f(0, 0, 0));
    EXPECT_TRUE(DualContouring::connectedComponents(ExtrudedMesh{}).empty());
}

}  // namespace

namespace {

// The tetrahedron scaled by `size` and moved to `at`, wound outwards, or
// inwards as the shell of a void.
void appendTetrahedron(ExtrudedMesh& mesh, float size, const Eigen::Vector3f& at, bool inwards) {
    const ExtrudedMesh unit = tetrahedron();
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (const Eigen::Vector3f& v : unit.vertices) mesh.vertices.push_back(at + size * v);
    for (std::size_t t = 0; t < unit.indices.size(); t += 3) {
        // Swapping the last two corners reverses the winding, which turns the signed volume
        // negative.
        mesh.indices.insert(mesh.indices.end(), {base + unit.indices[t], base + unit.indices[t + (inwards ? 2 : 1)],
                                                 base + unit.indices[t + (inwards ? 1 : 2)]});
    }
}

}  // namespace

TEST_F(StrayGeometryCleanupTests, OnlyPiecesARepairSplitOffAndSmallerThanTheLimitAreDropped) {
    // Volumes: the body A 1000/6, each small piece 1/6 (a void's negative).
    // B stands apart; C touches A's corner (10, 0, 0) at a vertex of its own
    // there, which the repair then moves off as a split does. Left at the
    // corner, it is a copy at A's position, one piece with A as written.
    struct Case {
        bool apartInwards;
        bool pinchedInwards;
        bool split;
        double largest;
        bool pinchedDropped;
    };
    // The small volume 1/6 ≈ 0.167 lies between the limits 0.16 and 0.17. With the limit 1000 even
    // the body, about 166.7, is below it, yet it must stay while the piece split from it goes.
    for (const Case c : {Case{false, false, true, 0.17, true}, Case{true, true, true, 0.17, true},
                         Case{false, false, true, 0.16, false}, Case{false, true, true, 1000, true},
                         Case{false, false, false, 0.17, false}}) {
        ExtrudedMesh mesh;
        appendTetrahedron(mesh, 10, Eigen::Vector3f::Zero(), false);
        appendTetrahedron(mesh, 1, Eigen::Vector3f(20, 20, 20), c.apartInwards);
        appendTetrahedron(mesh, 1, Eigen::Vector3f(10, 0, 0), c.pinchedInwards);
        // Taken before the corner moves, as this records which vertices formed one piece. Each
        // piece bears the number of its lowest vertex, so the touching tetrahedron shares 0 with
        // the body and the one apart has 4.
        const std::vector<std::uint32_t> pieceBefore =
            DualContouring::piecesByPosition(mesh, MeshValidation::firstVertexAtPosition(mesh.vertices));
        EXPECT_EQ(pieceBefore, (std::vector<std::uint32_t>{0, 0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 0}));
        // Vertex 8 is the small piece's corner on the body. The shift trims its volume only to
        // about 0.1665, still between the two limits.
        if (c.split) mesh.vertices[8].x() += 1e-3f;

        const ExtrudedMesh result = DualContouring::withoutSplitOffPiecesUnder(mesh, c.largest, pieceBefore);

        // Each tetrahedron has 12 indices and 4 vertices, so two remain or all three. The one
        // standing apart is as small as the dropped one but stays, as it was a piece of its own
        // before.
        EXPECT_EQ(result.indices.size(), c.pinchedDropped ? 24u : 36u);
        EXPECT_EQ(result.vertices.size(), c.pinchedDropped ? 8u : 12u);
        // A's and B's corners stay, whatever their order.
        for (std::size_t v = 0; v < 8; ++v) {
            EXPECT_NE(
                std::find(result.vertices.begin(), result.vertices.end(), mesh.vertices[v]), result.vertices.end());
        }
    }
}
