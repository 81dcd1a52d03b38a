#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <Eigen/Geometry>

#include "BenchSupport.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Design/Meshing/MeshTopologyRepair.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

// A parallelepiped from `lo` along the right-handed edges `x`, `y`, `z`,
// wound outward; its vertex i lies at lo + (i & 1) x + (i >> 1 & 1) y +
// (i >> 2 & 1) z.
void addBox(ExtrudedMesh& mesh, const Eigen::Vector3f& lo, const Eigen::Vector3f& x, const Eigen::Vector3f& y,
            const Eigen::Vector3f& z) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int i = 0; i < 8; ++i) {
        mesh.vertices.push_back(lo + static_cast<float>(i & 1) * x + static_cast<float>((i >> 1) & 1) * y +
                                static_cast<float>((i >> 2) & 1) * z);
    }
    const std::uint32_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                        {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) {
        for (const std::uint32_t c : f) mesh.indices.push_back(base + c);
    }
}

// An axis-aligned cube from `lo` with side `s`, wound outward.
void addCube(ExtrudedMesh& mesh, const Eigen::Vector3f& lo, float s) {
    addBox(mesh, lo, {s, 0, 0}, {0, s, 0}, {0, 0, s});
}

// The index list as a 3MF package writes it: one vertex per position.
std::vector<std::uint32_t> asWritten(const ExtrudedMesh& mesh) {
    std::vector<std::uint32_t> written;
    for (const std::uint32_t i : mesh.indices) {
        std::uint32_t first = i;
        for (std::uint32_t j = 0; j < i; ++j) {
            if (mesh.vertices[j] == mesh.vertices[i]) {
                first = j;
                break;
            }
        }
        written.push_back(first);
    }
    return written;
}

ExtrudedMesh cube() {
    ExtrudedMesh mesh;
    addCube(mesh, Eigen::Vector3f::Zero(), 2);
    return mesh;
}

// A fin (one face's triangle and its mirror image) and a triangle two of
// whose corners are one position (a copy of corner 0), added to a cube.
ExtrudedMesh cubeWithFinAndCollapsedTriangle() {
    ExtrudedMesh mesh = cube();
    mesh.indices.insert(mesh.indices.end(), {0, 1, 4, 0, 4, 1});
    mesh.vertices.push_back(mesh.vertices[0]);
    mesh.indices.insert(mesh.indices.end(), {0, 8, 5});
    return mesh;
}

// A second cube touching the first along one edge, at its own vertices:
// written once per position, the edge has four triangles.
ExtrudedMesh cubesSharingAnEdge() {
    ExtrudedMesh mesh = cube();
    addCube(mesh, {2, 2, 0}, 2);
    return mesh;
}

}  // namespace

TEST(MeshTopologyRepair, ClosedMeshComesBackUnchanged) {
    ExtrudedMesh mesh = cube();
    // A seam copy of a corner, as the crease resolution leaves them: one
    // position, so the package closes it.
    mesh.vertices.push_back(mesh.vertices[7]);
    mesh.indices[mesh.indices.size() - 2] = 8;
    MeshTopologyRepair::RepairSummary summary;
    const ExtrudedMesh result = MeshTopologyRepair::repaired(mesh, &summary);
    EXPECT_EQ(result.indices, mesh.indices);
    EXPECT_EQ(result.vertices, mesh.vertices);
    EXPECT_FALSE(summary.changed());
    EXPECT_EQ(summary.remainingFaults, 0u);
}

TEST(MeshTopologyRepair, FaultsByPositionAreMendedLocally) {
    struct Case {
        const char* what;
        ExtrudedMesh mesh;
        double volume;
    };
    std::vector<Case> cases;
    {
        ExtrudedMesh mesh = cube();
        std::swap(mesh.indices[4], mesh.indices[5]);
        cases.push_back({"one triangle wound against its neighbours", mesh, 8});
    }
    cases.push_back({"fin and collapsed triangle", cubeWithFinAndCollapsedTriangle(), 8});
    cases.push_back({"two cubes sharing an edge", cubesSharingAnEdge(), 16});
    {
        ExtrudedMesh mesh;
        addCube(mesh, {30, 0, 0}, 2);
        // A sliver to a copy of corner 0 one float step away, as a moved
        // field's projection leaves at a sharp corner.
        const Eigen::Vector3f corner = mesh.vertices[0];
        mesh.vertices.push_back({std::nextafter(corner.x(), 31.0f), corner.y(), corner.z()});
        mesh.indices.insert(mesh.indices.end(), {0, 8, 5});
        cases.push_back({"sliver to a corner's copy a float step away", mesh, 8});
    }
    {
        // A needle of two slivers along the cube's edge from corner 0 to
        // corner 1, its other corners a few micrometres off corner 0 and
        // outside the cube. The mesher joined each of its long sides to one
        // of the cube's faces along that edge (the second face through
        // copies 8 and 9 of the corners): those pairs fold the needle into
        // the cube's surface at both ends, and only the wedges around the
        // edge, the cube's and the needle's, part the sheets.
        ExtrudedMesh mesh = cube();
        mesh.vertices.push_back(mesh.vertices[0]);
        mesh.vertices.push_back(mesh.vertices[1]);
        mesh.vertices.push_back({0.002f, -0.001f, -0.002f});
        mesh.vertices.push_back({0.002f, -0.002f, -0.001f});
        // The face {0, 1, 4} takes the copies.
        mesh.indices[12] = 8;
        mesh.indices[13] = 9;
        mesh.indices.insert(mesh.indices.end(), {0, 1, 10, 9, 8, 11, 0, 10, 11, 10, 1, 11});
        // The needle: a tetrahedron of a micro-cubic millimetre.
        cases.push_back({"needle folded onto a cube's edge", mesh, 8 + 1e-6});
    }
    {
        // A cube and a square prism turned by 45 degrees about the cube's
        // edge from corner 0 to corner 1, sharing that edge's positions and
        // reaching into the cube, so that around the edge the two solids'
        // faces alternate and the wedges cannot pair them. The cube's face
        // on z = 0 runs the edge from a copy of corner 0, which a triangle
        // of no area joins to corner 0: the mesher's sheet runs across it.
        ExtrudedMesh mesh = cube();
        const float side = 2 / std::sqrt(2.0f);
        addBox(mesh, Eigen::Vector3f::Zero(), {2, 0, 0}, {0, side, side}, {0, -side, side});
        const auto copy = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back(mesh.vertices[0]);
        mesh.indices[0] = copy;
        mesh.indices.insert(mesh.indices.end(), {0, copy, 1});
        cases.push_back({"crossing solids on one edge, one sheet through a collapsed triangle", mesh, 16});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(MeshTopologyRepair::orientedEdgeFaults(asWritten(c.mesh)), 0u);
        MeshTopologyRepair::RepairSummary summary;
        const ExtrudedMesh result = MeshTopologyRepair::repaired(c.mesh, &summary);
        EXPECT_EQ(summary.remainingFaults, 0u);
        EXPECT_EQ(MeshTopologyRepair::orientedEdgeFaults(asWritten(result)), 0u);
        // A split copy moves a thousandth of its edges' length.
        EXPECT_NEAR(ExactBodyMesher::signedVolume(result), c.volume, 1e-3 * c.volume);
    }
}

TEST(MeshTopologyRepair, CollapsedTrianglesGoAndTheRestKeepsItsOrder) {
    // Dual contouring on fine grids leaves triangles two of whose corners
    // are one position; dropping them closes the mesh. A fin standing apart
    // (two triangles over the same corners, facing opposite ways) also
    // leaves every edge used once each way, and goes too.
    struct Case {
        const char* what;
        bool separateFin;
    };
    for (const Case c : {Case{"collapsed triangles only", false}, Case{"collapsed triangles and a fin apart", true}}) {
        SCOPED_TRACE(c.what);
        const ExtrudedMesh closed = cube();
        ExtrudedMesh mesh = closed;
        mesh.vertices.push_back(mesh.vertices[0]);
        mesh.vertices.push_back(mesh.vertices[6]);
        mesh.indices.insert(mesh.indices.begin() + 6, {0, 8, 5});
        mesh.indices.insert(mesh.indices.end(), {6, 9, 1});
        if (c.separateFin) {
            for (const Eigen::Vector3f& p : {Eigen::Vector3f(9, 0, 0), Eigen::Vector3f(10, 0, 0), {9, 1, 0}}) {
                mesh.vertices.push_back(p);
            }
            mesh.indices.insert(mesh.indices.end(), {10, 11, 12, 10, 12, 11});
        }
        ASSERT_GT(MeshTopologyRepair::orientedEdgeFaults(asWritten(mesh)), 0u);
        MeshTopologyRepair::RepairSummary summary;
        const ExtrudedMesh result = MeshTopologyRepair::repaired(mesh, &summary);
        EXPECT_EQ(summary.collapsedTriangles, 2u);
        EXPECT_EQ(summary.finTriangles, c.separateFin ? 2u : 0u);
        EXPECT_EQ(summary.remainingFaults, 0u);
        EXPECT_EQ(result.indices, closed.indices);
        EXPECT_EQ(result.vertices, mesh.vertices);
    }
}

TEST(MeshTopologyRepair, CollapsedTrianglesGoAlikeOnEveryThreadCount) {
    // Enough cubes that dropping the collapsed triangles and checking the
    // rest run on every worker in several runs; a collapsed triangle is put
    // after every 97th triangle. A triangle all of whose corners are one
    // position joins nothing once dropped; a fin apart, its two triangles
    // far from each other in the list, must be found whichever workers meet
    // them, and goes too.
    struct Case {
        const char* what;
        bool pointTriangle;
        bool fin;
    };
    ExtrudedMesh closed;
    for (int i = 0; i < 2500; ++i)
        addCube(closed, Eigen::Vector3f(3.0f * static_cast<float>(i % 50), 3.0f * static_cast<float>(i / 50), 0), 2);
    for (const Case c : {Case{"collapsed triangles", false, false}, Case{"and one at a single position", true, false},
                         Case{"and a fin apart", false, true}}) {
        SCOPED_TRACE(c.what);
        ExtrudedMesh mesh;
        mesh.vertices = closed.vertices;
        std::size_t collapsed = 0;
        const auto copyOf = [&](std::uint32_t v) {
            mesh.vertices.push_back(mesh.vertices[v]);
            return static_cast<std::uint32_t>(mesh.vertices.size() - 1);
        };
        const auto fin = static_cast<std::uint32_t>(mesh.vertices.size());
        if (c.fin) {
            for (const Eigen::Vector3f& p : {Eigen::Vector3f(500, 0, 0), Eigen::Vector3f(501, 0, 0), {500, 1, 0}}) {
                mesh.vertices.push_back(p);
            }
            mesh.indices.insert(mesh.indices.end(), {fin, fin + 1, fin + 2});
        }
        for (std::size_t t = 0; t < closed.indices.size(); t += 3) {
            mesh.indices.insert(mesh.indices.end(), &closed.indices[t], &closed.indices[t] + 3);
            if (t / 3 % 97 != 0) continue;
            // A copy of the triangle's first corner stands for it: its three
            // corners are two positions once positions are made one.
            const std::uint32_t first = closed.indices[t];
            mesh.indices.insert(mesh.indices.end(), {first, copyOf(first), closed.indices[t + 1]});
            ++collapsed;
        }
        if (c.pointTriangle) {
            mesh.indices.insert(
                mesh.indices.end(), {closed.indices[5], copyOf(closed.indices[5]), copyOf(closed.indices[5])});
            ++collapsed;
        }
        if (c.fin) mesh.indices.insert(mesh.indices.end(), {fin, fin + 2, fin + 1});
        for (const std::size_t threads : {1u, 3u, 8u}) {
            WorkerPool pool(threads);
            MeshTopologyRepair::RepairSummary summary;
            ExtrudedMesh result;
            MeshTopologyRepair::Repair fromWeld;
            benchsupport::onThreads(pool, [&] {
                result = MeshTopologyRepair::repaired(mesh, &summary);
                fromWeld = MeshTopologyRepair::repairedWelded(mesh, MeshValidation::weldedTopology(mesh));
            });
            EXPECT_EQ(summary.collapsedTriangles, collapsed) << threads << " threads";
            EXPECT_EQ(summary.finTriangles, c.fin ? 2u : 0u) << threads << " threads";
            EXPECT_EQ(summary.remainingFaults, 0u) << threads << " threads";
            EXPECT_EQ(result.indices, closed.indices) << threads << " threads";
            EXPECT_EQ(result.vertices, mesh.vertices) << threads << " threads";
            EXPECT_EQ(fromWeld.mesh.indices, closed.indices) << threads << " threads";
            EXPECT_EQ(fromWeld.summary.collapsedTriangles, collapsed) << threads << " threads";
            EXPECT_EQ(fromWeld.topology.report, (MeshValidationReport{2500, 0, 0})) << threads << " threads";
            EXPECT_EQ(fromWeld.topology.orientedFaults, 0u) << threads << " threads";
        }
    }
}

TEST(MeshTopologyRepair, RepairFromTheWeldedCheckMatchesTheWholeRoad) {
    // The pipeline repairs from its check's weld and takes the topology the
    // repair hands back instead of inspecting again: both must be what the
    // repair and a fresh inspection of its result give.
    struct Case {
        const char* what;
        ExtrudedMesh mesh;
        MeshValidationReport after;
    };
    std::vector<Case> cases;
    cases.push_back({"closed", cube(), {1, 0, 0}});
    {
        ExtrudedMesh mesh = cube();
        addCube(mesh, {5, 0, 0}, 2);
        // A collapsed triangle bridging two cubes: once it is dropped they
        // are two pieces again.
        mesh.vertices.push_back(mesh.vertices[0]);
        mesh.indices.insert(mesh.indices.end(), {0, 16, 8});
        cases.push_back({"collapsed triangle joining two cubes", mesh, {2, 0, 0}});
    }
    cases.push_back({"fin and collapsed triangle", cubeWithFinAndCollapsedTriangle(), {1, 0, 0}});
    {
        ExtrudedMesh mesh = cube();
        // Three copies of a point apart: a piece of its own until dropped.
        mesh.vertices.insert(mesh.vertices.end(), 3, Eigen::Vector3f(9, 9, 9));
        mesh.indices.insert(mesh.indices.end(), {8, 9, 10});
        cases.push_back({"collapsed triangle at a position of its own", mesh, {1, 0, 0}});
    }
    {
        ExtrudedMesh mesh = cube();
        mesh.indices.resize(mesh.indices.size() - 3);
        cases.push_back({"a hole the repair cannot close", mesh, {1, 3, 0}});
    }
    {
        ExtrudedMesh mesh = cube();
        // Edge 0–1 now has three triangles, the two new sides one each.
        mesh.indices.insert(mesh.indices.end(), {0, 1, 40});
        cases.push_back({"an index beyond the vertices", mesh, {1, 2, 1}});
    }
    // The repair gives the shared edge's vertices a copy per cube.
    cases.push_back({"two cubes sharing an edge", cubesSharingAnEdge(), {2, 0, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshTopologyRepair::RepairSummary summary;
        const ExtrudedMesh expected = MeshTopologyRepair::repaired(c.mesh, &summary);
        const MeshValidation::WeldedTopology welded = MeshValidation::weldedTopology(c.mesh);
        const MeshTopologyRepair::Repair repair = MeshTopologyRepair::repairedWelded(c.mesh, welded);
        EXPECT_EQ(repair.mesh.indices, expected.indices);
        // Where the repair says so, the caller's weld still holds for its result.
        EXPECT_EQ(repair.summary.keepsVertices(), repair.mesh.vertices == c.mesh.vertices);
        if (repair.summary.keepsVertices() && !welded.firstAtPosition.empty()) {
            EXPECT_TRUE(std::ranges::equal(
                welded.firstAtPosition, MeshValidation::firstVertexAtPosition(repair.mesh.vertices)));
        }
        EXPECT_EQ(repair.mesh.vertices, expected.vertices);
        EXPECT_EQ(repair.summary.changed(), summary.changed());
        const MeshValidation::Topology inspected = MeshValidation::inspect(repair.mesh);
        EXPECT_EQ(repair.topology.report, c.after);
        EXPECT_EQ(inspected.report, c.after);
        EXPECT_EQ(repair.topology.orientedFaults, inspected.orientedFaults);
    }
}
