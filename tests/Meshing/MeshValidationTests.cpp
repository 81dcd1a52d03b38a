#include <gtest/gtest.h>

#include <cmath>

#include "BenchSupport.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace brenmoor {
void PrintTo(const MeshValidationReport& r, std::ostream* os) {
    *os << "(" << r.componentCount << ", " << r.boundaryEdgeCount << ", " << r.nonManifoldEdgeCount << ", "
        << r.windingFaultCount << ")";
}
}  // namespace brenmoor

namespace {

using Indices = std::vector<std::uint32_t>;

// A closed tetrahedron over vertices base … base+3, outward winding.
Indices tetrahedron(std::uint32_t base) {
    Indices t = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
    for (auto& i : t) i += base;
    return t;
}

// A unit cube whose six faces each own four corner vertices (24 vertices).
ExtrudedMesh cubeWithSplitFaces() {
    const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
    ExtrudedMesh mesh;
    for (const auto& face : faces) {
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (int corner : face) mesh.vertices.emplace_back(c[corner][0], c[corner][1], c[corner][2]);
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
    }
    return mesh;
}

// A closed torus of n × n quads, each two outward-facing triangles, with
// every vertex given twice in a second copy of the positions that the
// indices use for odd rings (so the welded and raw lists differ).
ExtrudedMesh torus(std::uint32_t n) {
    ExtrudedMesh mesh;
    for (int copy = 0; copy < 2; ++copy) {
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::uint32_t j = 0; j < n; ++j) {
                const float u = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
                const float v = 6.2831853f * static_cast<float>(j) / static_cast<float>(n);
                mesh.vertices.emplace_back(
                    (3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v));
            }
        }
    }
    const auto at = [n](std::uint32_t i, std::uint32_t j, std::uint32_t ring) {
        return (ring % 2) * n * n + (i % n) * n + j % n;
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint32_t a = at(i, j, i), b = at(i + 1, j, i), c = at(i + 1, j + 1, i), d = at(i, j + 1, i);
            for (const std::uint32_t k : {a, b, c, a, c, d}) mesh.indices.push_back(k);
        }
    }
    return mesh;
}

}  // namespace

TEST(MeshValidation, IndexTopologyCases) {
    Indices twoTetrahedra = tetrahedron(0);
    const Indices second = tetrahedron(4);
    twoTetrahedra.insert(twoTetrahedra.end(), second.begin(), second.end());

    struct Case {
        const char* name;
        Indices indices;
        MeshValidationReport expected;
    };
    const Case cases[] = {
        {"empty", {}, {0, 0, 0}},
        {"one triangle", {0, 1, 2}, {1, 3, 0}},
        {"closed tetrahedron", tetrahedron(0), {1, 0, 0}},
        {"two disjoint tetrahedra", twoTetrahedra, {2, 0, 0}},
        // A fin: three triangles on the edge (0, 1).
        {"fin", {0, 1, 2, 1, 0, 3, 0, 1, 4}, {1, 6, 1}},
        // Vertices 0…9 exist but only 10, 11, 12 are used: one component.
        {"unused vertices", {10, 11, 12}, {1, 3, 0}},
        // Two triangles running the shared edge the same way still share it,
        // its two sides wound against each other.
        {"same-direction edge", {0, 1, 2, 0, 1, 3}, {1, 4, 0, 2}},
        // (a, a, b): the self-edge (a, a) is a key of its own; (a, b) and
        // (b, a) pair up.
        {"degenerate triangle", {0, 0, 1}, {1, 1, 0}},
        // Indices far past any vertex list count as any other numbers, and
        // the tables never grow to their size (2^32 entries here).
        {"largest indices", {0xFFFFFFFFu, 7, 0xFFFFFFFEu, 0xFFFFFFFEu, 7, 0x80000000u}, {1, 4, 0}},
        {"far tetrahedron", tetrahedron(0xFFFFFFF0u), {1, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeshValidation::validate(c.indices), c.expected) << c.name;
    }
}

TEST(MeshValidation, SummariesOfTypicalMeshes) {
    ExtrudedMesh empty;
    EXPECT_EQ(MeshValidation::validate(empty), (MeshValidationReport{0, 0, 0}));
    EXPECT_EQ(MeshValidation::validate(empty).summary(), "Mesh topology looks valid.");
    EXPECT_FALSE(MeshValidation::validate(empty).isSuspicious());

    EXPECT_EQ(MeshValidation::validate(Indices{0, 1, 2}).summary(), "3 boundary edges");

    Indices two = tetrahedron(0);
    const Indices second = tetrahedron(4);
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(MeshValidation::validate(two).summary(), "2 disconnected components");
}

TEST(MeshValidation, WeldingJoinsSplitFacesOfACube) {
    const ExtrudedMesh cube = cubeWithSplitFaces();
    EXPECT_EQ(MeshValidation::validate(cube.indices), (MeshValidationReport{6, 24, 0}));

    const Indices welded = MeshValidation::weldedIndices(cube);
    ASSERT_EQ(welded.size(), cube.indices.size());
    for (std::size_t i = 0; i < welded.size(); ++i) {
        EXPECT_LE(welded[i], cube.indices[i]);
        EXPECT_EQ(cube.vertices[welded[i]], cube.vertices[cube.indices[i]]);
    }
    EXPECT_EQ(MeshValidation::validate(welded), (MeshValidationReport{1, 0, 0}));
    EXPECT_EQ(MeshValidation::validate(cube), (MeshValidationReport{1, 0, 0}));
}

TEST(MeshValidation, CountsTakeTheSmallerOfRawAndWelded) {
    // Two tetrahedra touching at one duplicated corner: welding glues them into
    // one component, while the raw list keeps two. Each count takes its minimum.
    ExtrudedMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 0, 3}};
    mesh.indices = tetrahedron(0);
    const Indices second = tetrahedron(4);
    mesh.indices.insert(mesh.indices.end(), second.begin(), second.end());
    EXPECT_EQ(MeshValidation::validate(mesh.indices).componentCount, 2);
    EXPECT_EQ(MeshValidation::validate(mesh), (MeshValidationReport{1, 0, 0}));

    // Two sheets (triangles) stacked on the same three positions: welded they
    // share all three edges (manifold by count), raw they are two open pieces.
    ExtrudedMesh stacked;
    stacked.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    stacked.indices = {0, 1, 2, 3, 5, 4};
    EXPECT_EQ(MeshValidation::validate(stacked), (MeshValidationReport{1, 0, 0}));
}

TEST(MeshValidation, SidesWoundAgainstTheirNeighboursAreCounted) {
    // A tetrahedron with one face turned: its three edges are each used
    // twice the same way, six sides, neither open nor overused.
    Indices turned = tetrahedron(0);
    std::swap(turned[1], turned[2]);
    EXPECT_EQ(MeshValidation::validate(turned), (MeshValidationReport{1, 0, 0, 6}));

    // Two tetrahedra on either side of one edge, each with its own copies of
    // the edge's ends: closed pieces by index, but written with each
    // position once the edge has four sides. The raw counts are the
    // smaller, so the report shows those four sides here.
    ExtrudedMesh touching;
    touching.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}};
    touching.indices = tetrahedron(0);
    // The first turned half a turn about the edge.
    const Indices far = {4, 7, 6, 4, 6, 5, 6, 7, 5, 7, 4, 5};
    touching.indices.insert(touching.indices.end(), far.begin(), far.end());
    ASSERT_EQ(MeshValidation::validate(touching.indices), (MeshValidationReport{2, 0, 0}));
    ASSERT_EQ(MeshValidation::validate(MeshValidation::weldedIndices(touching)), (MeshValidationReport{1, 0, 1}));
    EXPECT_EQ(MeshValidation::validate(touching), (MeshValidationReport{1, 0, 0, 4}));
    EXPECT_EQ(MeshValidation::inspect(touching).orientedFaults, 4u);
}

TEST(MeshValidation, WeldingLeavesOddInputAlone) {
    ExtrudedMesh outOfRange;
    outOfRange.vertices = {{0, 0, 0}, {0, 0, 0}};
    outOfRange.indices = {0, 1, 5};
    EXPECT_EQ(MeshValidation::weldedIndices(outOfRange), outOfRange.indices);
    outOfRange.indices = {0, 1, 0xFFFFFFFFu};
    EXPECT_EQ(MeshValidation::validate(outOfRange), (MeshValidationReport{1, 3, 0}));

    // Signed zeros are one position; a NaN position matches nothing.
    const float nan = std::nanf("");
    ExtrudedMesh odd;
    odd.vertices = {{0, 0, 0}, {-0.0f, 0, 0}, {nan, 0, 0}, {nan, 0, 0}};
    odd.indices = {0, 1, 2, 1, 2, 3};
    EXPECT_EQ(MeshValidation::weldedIndices(odd), (Indices{0, 0, 2, 0, 2, 3}));
}

TEST(MeshValidation, LargeMeshesGiveTheSameTopologyOnEveryThreadCount) {
    // Large enough that every pass is split over the workers.
    ExtrudedMesh mesh = torus(96);
    const std::uint32_t n = 96;
    // Raw: each ring's copy is its own strip; welded the torus is closed.
    EXPECT_EQ(MeshValidation::inspect(mesh).report, (MeshValidationReport{1, 0, 0}));
    EXPECT_EQ(MeshValidation::inspect(mesh).orientedFaults, 0u);

    // Faults of every kind, far apart: two triangles dropped (six open
    // edges), three turned (each one's three edges used twice the same way:
    // one whose edge runs from vertex 1023 to 1024, one that starts the
    // second run of 8192 triangles and shares an edge with the last of the
    // first), a fin on one edge (one edge used three times, two new open
    // edges) and a separate tetrahedron.
    auto& idx = mesh.indices;
    for (const std::size_t turned : {2047u, 5001u, 8192u}) std::swap(idx[3 * turned], idx[3 * turned + 1]);
    const std::uint32_t finA = idx[3 * 9000], finB = idx[3 * 9000 + 1];
    idx.erase(idx.begin() + 3 * 3000, idx.begin() + 3 * 3001);
    idx.erase(idx.begin() + 3 * 10, idx.begin() + 3 * 11);
    const auto extra = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.emplace_back(0, 0, 5);
    idx.insert(idx.end(), {finB, finA, extra});
    const std::uint32_t base = extra + 1;
    for (const Eigen::Vector3f& p :
         {Eigen::Vector3f(20, 0, 0), Eigen::Vector3f(21, 0, 0), Eigen::Vector3f(20, 1, 0), Eigen::Vector3f(20, 0, 1)}) {
        mesh.vertices.push_back(p);
    }
    for (const std::uint32_t k : tetrahedron(base)) idx.push_back(k);

    // The turned triangles' sides are wound against their neighbours.
    const MeshValidationReport expected{2, 6 + 2, 1, 3 * 6};
    // Open: 6 sides; turned: 3 × 3 edges × 2 sides; fin: 3 sides + 2 open.
    const std::size_t expectedFaults = 6 + 3 * 6 + 3 + 2;
    for (const std::size_t threads : {1u, 3u, 8u}) {
        WorkerPool pool(threads);
        MeshValidation::Topology topology;
        MeshValidationReport raw;
        std::vector<std::uint32_t> first;
        benchsupport::onThreads(pool, [&] {
            topology = MeshValidation::inspect(mesh);
            raw = MeshValidation::validate(mesh.indices);
            first = MeshValidation::firstVertexAtPosition(mesh.vertices);
        });
        EXPECT_EQ(topology.report, expected) << threads << " threads";
        EXPECT_EQ(topology.orientedFaults, expectedFaults) << threads << " threads";
        // The raw list: each ring a strip of its own, and the tetrahedron.
        EXPECT_EQ(raw.componentCount, 97) << threads << " threads";
        for (std::uint32_t v = 0; v < 2 * n * n; ++v) ASSERT_EQ(first[v], v % (n * n)) << threads << " threads";
    }
}

TEST(MeshValidation, VertexNumbersInTheMillionsAreCountedAlikeOnEveryThreadCount) {
    // 180000 tetrahedra on every third vertex number, up to 2159997: numbers
    // beyond two million, every edge once each way except those of the
    // last tetrahedron's first triangle, turned (its three edges used twice
    // the same way).
    constexpr std::uint32_t count = 180000;
    Indices indices;
    indices.reserve(12 * count);
    for (std::uint32_t k = 0; k < count; ++k) {
        for (const std::uint32_t corner : tetrahedron(0)) indices.push_back(12 * k + 3 * corner);
    }
    std::swap(indices[12 * (count - 1)], indices[12 * (count - 1) + 1]);
    for (const std::size_t threads : {1u, 3u, 8u}) {
        WorkerPool pool(threads);
        MeshValidation::Topology topology;
        benchsupport::onThreads(pool, [&] { topology = MeshValidation::topologyOf(indices); });
        EXPECT_EQ(topology.report, (MeshValidationReport{count, 0, 0, 6})) << threads << " threads";
        EXPECT_EQ(topology.orientedFaults, 6u) << threads << " threads";
    }
}
