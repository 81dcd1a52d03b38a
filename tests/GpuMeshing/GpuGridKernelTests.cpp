/*
 * Single grid kernels run on inputs prepared by the processor, and their raw output buffers are
 * checked against the processor's results. One test feeds torus samples to the three edge kernels;
 * the other gives the vertex kernel made-up crossings for all 256 inside-corner masks. Both rely
 * on one layout: vertices are numbered with x running fastest, then y, then z, and vertex v owns
 * the edge slots 3v, 3v + 1 and 3v + 2 for the edges leaving it along x, y and z.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Meshing/CellPatchDecomposition.hpp"
#include "Design/Meshing/DCGridParams.hpp"
#include "Design/Meshing/GpuLeafMeshing.hpp"
#include "Design/Meshing/OpenCLRuntime.hpp"
#include "Design/Meshing/QEFSolver.hpp"
#include "GpuTestSupport.hpp"
#include "ProfileBodies.hpp"

using namespace brenmoor;
using Eigen::Vector3f;

namespace {

using GpuGridKernelTest = gputest::KernelTest;

// Drops the fourth component, which has no counterpart in the processor's vectors.
Vector3f xyz(const GpuFloat4& v) { return {v.x, v.y, v.z}; }

GpuFloat4 record(const Vector3f& v) { return gpuFloat4(v); }

}  // namespace

// The grid edge kernels see only values: on a torus sampled by the
// processor, every edge whose ends differ in side is marked, its crossing
// lies on the surface up to the grid's interpolation and its normal is the
// field's own.
TEST_F(GpuGridKernelTest, GridEdgesFindTheSurfaceAndItsNormalFromTheValuesAlone) {
    const auto design = Design::create();
    // A 32-sided loop of radius 1 is turned about an axis 3 away from its centre. The tube is
    // therefore made of flat strips, and its normal jumps by 2π/32, about 0.196 radians, between
    // neighbours.
    const SDFRevolvedPolygon torus(
        *profilebodies::revolution(design, profilebodies::regularPolygon(32, 1, {3, 0}), {0, -1}, {0, 1}, 360), *design,
        std::nullopt, 0);
    const DCGridParams g = gputest::gridOver(torus, 36);
    std::vector<float> values(g.vertexCount());
    // The fill order must match the index formula, since the kernels receive a flat array and rely
    // on the grid parameters to find a vertex's neighbours.
    for (std::uint32_t k = 0; k < g.vz; ++k)
        for (std::uint32_t j = 0; j < g.vy; ++j)
            for (std::uint32_t i = 0; i < g.vx; ++i)
                values[i + g.vx * (j + g.vy * k)] = torus.evaluate(gputest::gridPoint(g, i, j, k));
    const std::size_t slots = 3 * g.vertexCount();
    std::vector<GpuFloat4> positions(slots), normals(slots);
    // 7 is neither of the flags a kernel may write, so a slot that was left alone can be told from
    // one marked as not crossing.
    std::vector<std::uint32_t> exists(slots, 7);
    static constexpr const char* kernels[] = {"edge_detect_x_grid", "edge_detect_y_grid", "edge_detect_z_grid"};
    for (int axis = 0; axis < 3; ++axis) {
        // The three output buffers are sent as well as read back. This carries the initial 7s to
        // the device and keeps the slots that earlier axes filled, because the kernels share the
        // same arrays.
        const GpuBuffer buffers[] = {{&g, nullptr, sizeof g},
                                     {values.data(), nullptr, values.size() * sizeof(float)},
                                     {positions.data(), positions.data(), slots * sizeof(GpuFloat4)},
                                     {normals.data(), normals.data(), slots * sizeof(GpuFloat4)},
                                     {exists.data(), exists.data(), slots * sizeof(std::uint32_t)}};
        // Along its own axis a row has one edge fewer than it has vertices, so that dimension uses
        // the cell count and the other two use the vertex count.
        const std::size_t threads[] = {axis == 0 ? g.nx : g.vx, axis == 1 ? g.ny : g.vy, axis == 2 ? g.nz : g.vz};
        ASSERT_TRUE(runtime->run(kernels[axis], buffers, threads));
    }
    const float cell = g.cellSizeX;
    int crossings = 0;
    for (std::uint32_t k = 0; k < g.vz; ++k) {
        for (std::uint32_t j = 0; j < g.vy; ++j) {
            for (std::uint32_t i = 0; i < g.vx; ++i) {
                const std::uint32_t at = i + g.vx * (j + g.vy * k);
                // An edge that would leave the grid is given its own start vertex as its end,
                // which serves as the marker tested below.
                const std::uint32_t ends[3] = {
                    i + 1 < g.vx ? at + 1 : at, j + 1 < g.vy ? at + g.vx : at, k + 1 < g.vz ? at + g.vx * g.vy : at};
                for (int axis = 0; axis < 3; ++axis) {
                    const std::size_t slot = 3 * std::size_t(at) + axis;
                    // Slots of edges leaving the grid are never written.
                    if (ends[axis] == at) {
                        EXPECT_EQ(exists[slot], 7u);
                        continue;
                    }
                    // Zero counts as inside. An edge from 0 to 0.2 is therefore a crossing, and
                    // one from 0 to −0.2 is not; the kernels must draw the line at the same place.
                    const bool crosses = (values[at] <= 0) != (values[ends[axis]] <= 0);
                    // Fatal, because position and normal mean something only when the flag is
                    // right.
                    ASSERT_EQ(exists[slot], crosses ? 1u : 0u) << i << " " << j << " " << k << " axis " << axis;
                    if (!crosses) continue;
                    ++crossings;
                    const Vector3f p = xyz(positions[slot]);
                    EXPECT_LT(std::fabs(torus.evaluate(p)), 0.1f * cell) << p.transpose();
                    const Vector3f n = torus.evaluateWithGradient(p).gradient.normalized();
                    // For unit vectors this allows an angle of 0.2 radians, just above the 0.196
                    // between adjacent strips of the tube, so a normal that falls between two
                    // strips still passes.
                    EXPECT_GT(xyz(normals[slot]).dot(n), std::cos(0.2f)) << p.transpose();
                }
            }
        }
    }
    // Guards against an empty success: if the grid missed the surface, no edge would cross and the
    // checks on position and normal would never run.
    EXPECT_GT(crossings, 500);
}

// The vertex stage against the processor's: for every inside-corner mask,
// the cell's patches as the processor groups them and each patch's vertex
// where the processor's QEF solve puts it, from the same crossings.
TEST_F(GpuGridKernelTest, TheVertexStagePlacesWhatTheProcessorsSolvePlaces) {
    // A square of 31 × 31 cells of 0.25 about the origin; the cells (2a, 2b)
    // carry mask m = a + 16b and share no corner or edge with one another.
    DCGridParams g;
    // The 16 masks in a row sit at cells 0, 2, up to 30, which needs 31 cells and 32 vertices. One
    // layer of cells needs two layers of vertices.
    g.nx = 31, g.ny = 31, g.nz = 1;
    g.vx = 32, g.vy = 32, g.vz = 2;
    g.originX = g.originY = -4;
    g.cellSizeX = g.cellSizeY = g.cellSizeZ = 0.25f;
    // Mask 35 is 3 + 16 × 2, so it sits in cell (6, 4), whose index is 6 + 31 × 4 = 130.
    const auto cellOf = [](std::uint32_t m) { return 2 * (m % 16) + 31 * 2 * (m / 16); };
    // Bits 0, 1 and 2 of the corner number are the steps along x, y and z. Corner 5 of mask 35 is
    // vertex (7, 4, 1).
    const auto cornerOf = [&](std::uint32_t m, int c) {
        return std::array<std::uint32_t, 3>{
            2 * (m % 16) + (c & 1), 2 * (m / 16) + ((c >> 1) & 1), std::uint32_t(c >> 2)};
    };
    const auto vertexIndex = [&](const std::array<std::uint32_t, 3>& v) { return v[0] + g.vx * (v[1] + g.vy * v[2]); };
    // A fixed seed keeps the crossings the same from run to run. The fraction stays between 0.05
    // and 0.95 so that no crossing falls on a corner.
    std::mt19937 random(76);
    std::uniform_real_distribution<float> unit(-1, 1), fraction(0.05f, 0.95f);
    std::vector<float> values(g.vertexCount());
    // The 256 cells with 8 corners each use all 32 × 32 × 2 = 2048 vertices exactly once, so no
    // value stays unset and no mask overwrites another's corner.
    for (std::uint32_t m = 0; m < 256; ++m) {
        for (int c = 0; c < 8; ++c) {
            // The magnitude lies between 0.1 and 1.1, so the sign alone decides the side and no
            // value comes near zero.
            values[vertexIndex(cornerOf(m, c))] = (((m >> c) & 1) ? -1.0f : 1.0f) * (0.1f + std::fabs(unit(random)));
        }
    }
    // The cell's twelve edges: axis, start corner, end corner.
    static constexpr int edges[12][3] = {{0, 0, 1}, {0, 2, 3}, {0, 4, 5}, {0, 6, 7}, {1, 0, 2}, {1, 1, 3},
                                         {1, 4, 6}, {1, 5, 7}, {2, 0, 4}, {2, 1, 5}, {2, 2, 6}, {2, 3, 7}};
    const std::size_t slots = 3 * g.vertexCount(), cells = std::size_t(g.nx) * g.ny * g.nz;
    // A cell has room for four vertices, one for each patch, and unused places stay unread.
    std::vector<GpuFloat4> edgePos(slots), edgeNormal(slots), cellPos(4 * cells);
    // The flags start at zero, so edges between the masked cells count as having no crossing. The
    // kernel also runs on those cells, but their results are not checked.
    std::vector<std::uint32_t> edgeExists(slots), patchCount(cells), cornerPatch(cells);
    std::vector<std::array<QEFSolver, 4>> expected(256);
    for (std::uint32_t m = 0; m < 256; ++m) {
        const auto patches = CellPatchDecomposition::table()[m];
        for (const auto& e : edges) {
            const bool in0 = (m >> e[1]) & 1, in1 = (m >> e[2]) & 1;
            if (in0 == in1) continue;
            const auto start = cornerOf(m, e[1]);
            // The edge table lists the lower corner first, so the start corner's vertex owns the
            // slot for that axis.
            const std::size_t slot = 3 * std::size_t(vertexIndex(start)) + e[0];
            Vector3f p = gputest::gridPoint(g, start[0], start[1], start[2]);
            p[e[0]] += 0.25f * fraction(random);
            const Vector3f n = Vector3f(unit(random), unit(random), unit(random)).normalized();
            edgeExists[slot] = 1, edgePos[slot] = record(p), edgeNormal[slot] = record(n);
            // A crossing belongs to the patch of its inside end. For mask 1 only corner 0 is
            // inside, and its three edges to corners 1, 2 and 4 all feed that corner's patch.
            const int insideCorner = in0 ? e[1] : e[2];
            // The packed word holds a two-bit patch number for each corner; corner 5's lies in
            // bits 10 and 11.
            expected[m][(patches.packedCorner >> (2 * insideCorner)) & 3].add(p, n);
        }
    }
    const GpuBuffer buffers[] = {{&g, nullptr, sizeof g},
                                 {edgePos.data(), nullptr, slots * sizeof(GpuFloat4)},
                                 {edgeNormal.data(), nullptr, slots * sizeof(GpuFloat4)},
                                 {edgeExists.data(), nullptr, slots * sizeof(std::uint32_t)},
                                 {nullptr, cellPos.data(), cellPos.size() * sizeof(GpuFloat4)},
                                 {nullptr, patchCount.data(), cells * sizeof(std::uint32_t)},
                                 {values.data(), nullptr, values.size() * sizeof(float)},
                                 {nullptr, cornerPatch.data(), cells * sizeof(std::uint32_t)}};
    const std::size_t threads[] = {g.nx, g.ny, g.nz};
    ASSERT_TRUE(runtime->run("qef_solve", buffers, threads));
    for (std::uint32_t m = 0; m < 256; ++m) {
        const auto patches = CellPatchDecomposition::table()[m];
        const std::size_t cell = cellOf(m);
        // Fatal, because the loop over patches below relies on both sides having the same number.
        ASSERT_EQ(patchCount[cell], patches.patchCount) << "mask " << m;
        for (int c = 0; c < 8; ++c) {
            // Outside corners belong to no patch, so their bits are not compared.
            if (((m >> c) & 1) == 0) continue;
            EXPECT_EQ((cornerPatch[cell] >> (2 * c)) & 3, (patches.packedCorner >> (2 * c)) & 3u)
                << "mask " << m << " corner " << c;
        }
        // Corners 0 and 7 are the cell's lowest and highest points, which are handed to the
        // processor's solve as its bounds.
        const auto lo = cornerOf(m, 0), hi = cornerOf(m, 7);
        const std::pair<Vector3f, Vector3f> bounds{
            gputest::gridPoint(g, lo[0], lo[1], lo[2]), gputest::gridPoint(g, hi[0], hi[1], hi[2])};
        for (int p = 0; p < patches.patchCount; ++p) {
            // Patch p must be the same patch on both sides, as vertices are compared by number and
            // not by nearest match. The allowance is 1/2500 of the 0.25 cell.
            EXPECT_LT((xyz(cellPos[4 * cell + p]) - expected[m][p].solve(bounds)).norm(), 1e-4f)
                << "mask " << m << " patch " << p;
        }
    }
}
