#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <span>

#include <Eigen/Geometry>

#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Meshing/CellPatchDecomposition.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/QEFSolver.hpp"
#include "Design/Meshing/RootBracket.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "LogCapture.hpp"
#include "TestLeaves.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

ExtrudedMesh meshField(const SDFEvaluable& field, float cellSize, int maxCells) {
    const auto axes = DualContouring::uniformGridAxes(field, cellSize, maxCells);
    if (!axes) return {};
    return DualContouring::extractMeshFromGridSamples(field, *axes, DualContouring::sampleGridValues(field, *axes));
}

// The volume a closed, outward-wound mesh encloses.
double enclosedVolume(const ExtrudedMesh& mesh) {
    double sum = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Eigen::Vector3d p0 = mesh.vertices[mesh.indices[t]].cast<double>();
        const Eigen::Vector3d p1 = mesh.vertices[mesh.indices[t + 1]].cast<double>();
        const Eigen::Vector3d p2 = mesh.vertices[mesh.indices[t + 2]].cast<double>();
        sum += p0.dot(p1.cross(p2));
    }
    return sum / 6;
}

std::vector<Eigen::Vector3f> faceNormals(const ExtrudedMesh& mesh) {
    std::vector<Eigen::Vector3f> normals;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Eigen::Vector3f& p0 = mesh.vertices[mesh.indices[t]];
        normals.push_back((mesh.vertices[mesh.indices[t + 1]] - p0).cross(mesh.vertices[mesh.indices[t + 2]] - p0));
    }
    return normals;
}

// Runs `work` inside a pool of `threads` workers, so every parallel pass in
// it uses exactly that many threads (one: the caller alone).
void runWithThreads(std::size_t threads, const std::function<void()>& work) {
    WorkerPool pool(threads);
    std::promise<void> done;
    pool.async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// A field with a given box and a value everywhere.
class ConstantField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    ConstantField(float value, SDFBoundingBox box) : value_(value), box_(box) {}
    float evaluate(const Eigen::Vector3f&) const override { return value_; }
    SDFBoundingBox boundingBox() const override { return box_; }
    std::string_view typeName() const override { return "ConstantField"; }

private:
    float value_;
    SDFBoundingBox box_;
};

TEST(GridExtractionTests, SamplesFollowTheFlatOrderInBlocksAndRemainders) {
    // Eleven points along x: one block of eight and three single evaluations.
    RectilinearGridAxes axes;
    for (int i = 0; i < 11; ++i) axes.xs.push_back(-3.0f + 0.6f * static_cast<float>(i));
    axes.ys = {-1, 0.5f, 2};
    axes.zs = {-2, 0, 1, 3};
    const SphereField field({0.2f, 0.1f, -0.3f}, 2.5f);
    const DualContouring::GridValues values = DualContouring::sampleGridValues(field, axes);
    ASSERT_EQ(values.size(), 11u * 3 * 4);
    for (std::int64_t z = 0; z < axes.nz(); ++z) {
        for (std::int64_t y = 0; y < axes.ny(); ++y) {
            for (std::int64_t x = 0; x < axes.nx(); ++x) {
                const float expected = field.evaluate(axes.vertexPosition(x, y, z));
                EXPECT_NEAR(values[static_cast<std::size_t>(x + 11 * (y + 3 * z))], expected, 1e-5f)
                    << x << ", " << y << ", " << z;
            }
        }
    }
}

TEST(GridExtractionTests, SphereGivesAClosedOutwardMeshOfTheRightVolume) {
    const SphereField field({0.3f, -0.2f, 0.1f}, 5);
    const ExtrudedMesh mesh = meshField(field, 0.5f, 128);
    ASSERT_FALSE(mesh.isEmpty());
    EXPECT_TRUE(mesh.normals.empty());
    const MeshValidationReport report = MeshValidation::validate(mesh);
    EXPECT_EQ(report.componentCount, 1);
    EXPECT_EQ(report.boundaryEdgeCount, 0);
    EXPECT_EQ(report.nonManifoldEdgeCount, 0);
    const double sphereVolume = 4.0 / 3.0 * 3.14159265358979 * 125;
    EXPECT_NEAR(enclosedVolume(mesh), sphereVolume, 0.02 * sphereVolume);
    const std::vector<Eigen::Vector3f> normals = faceNormals(mesh);
    for (std::size_t t = 0; t < normals.size(); ++t) {
        const Eigen::Vector3f centroid = (mesh.vertices[mesh.indices[3 * t]] + mesh.vertices[mesh.indices[3 * t + 1]] +
                                          mesh.vertices[mesh.indices[3 * t + 2]]) /
                                         3;
        // The poles lie on grid planes, where vertices of neighbouring cells
        // may meet and leave a triangle without area (and without direction).
        if (normals[t].squaredNorm() == 0) continue;
        ASSERT_GT(normals[t].dot(field.evaluateWithGradient(centroid).gradient), 0) << "triangle " << t;
    }
}

TEST(GridExtractionTests, CornersOfAThinBlendedWallAreOnItsSurface) {
    // Material where y ≥ 0 and z ≥ 0 less a pocket where y ≥ 2 and z ≥ 2,
    // rounded by 3: a wall and a floor 1.41 thick, each sampled once across
    // (at 1) by 2 mm cells, meeting in two corners on the plane y = z.
    // Straight-line crossings lie 0.42 inside the faces; the projection
    // mends that on the faces, but not at the corners, where the gradient
    // flips between the two faces at every step. The corners' vertices are
    // placed on the surface from the start.
    const auto halfSpace = [](Eigen::Vector3f normal, float offset) {
        return std::make_shared<const PlaneField>(normal, offset);
    };
    const Field material = std::make_shared<const SDFIntersection>(halfSpace({0, -1, 0}, 0), halfSpace({0, 0, -1}, 0));
    const Field pocket = std::make_shared<const SDFIntersection>(halfSpace({0, -1, 0}, -2), halfSpace({0, 0, -1}, -2));
    const SDFSmoothDifference field(material, pocket, 3);
    const std::vector<float> across = {-3, -1, 1, 3, 5, 7, 9};
    const RectilinearGridAxes axes{{-1, 1, 3}, across, across};
    const ExtrudedMesh mesh = DualContouring::projectVerticesToSurface(
        DualContouring::extractMeshFromGridSamples(field, axes, DualContouring::sampleGridValues(field, axes)), field,
        2.0f);
    ASSERT_GT(mesh.vertices.size(), 20u);
    for (const Eigen::Vector3f& v : mesh.vertices) {
        EXPECT_NEAR(field.evaluate(v), 0, 1e-3f) << "at " << v.transpose();
    }
}

TEST(GridExtractionTests, FieldsWithoutSignChangeGiveEmptyMeshes) {
    const SDFBoundingBox box{Eigen::Vector3f::Constant(-2), Eigen::Vector3f::Constant(2)};
    for (const float value : {1.0f, 0.0f, -1.0f}) {
        const ConstantField field(value, box);
        const ExtrudedMesh mesh = meshField(field, 0.5f, 64);
        EXPECT_TRUE(mesh.vertices.empty()) << value;
        EXPECT_TRUE(mesh.indices.empty()) << value;
    }
}

TEST(GridExtractionTests, ZeroSampleIsInsideAndItsEdgeCrossesThere) {
    // The plane x = 1 passes exactly through the grid points of the middle column.
    const PlaneField field({1, 0, 0}, 1);
    RectilinearGridAxes axes;
    axes.xs = {0, 1, 2};
    axes.ys = axes.zs = {0, 1, 2, 3};
    const ExtrudedMesh mesh =
        DualContouring::extractMeshFromGridSamples(field, axes, DualContouring::sampleGridValues(field, axes));
    // One cell column between x = 1 and 2 holds the crossings; the four
    // interior x-edges give two triangles each.
    ASSERT_EQ(mesh.vertices.size(), 9u);
    ASSERT_EQ(mesh.indices.size(), 4u * 6);
    for (const Eigen::Vector3f& v : mesh.vertices) EXPECT_EQ(v.x(), 1.0f);
    for (const Eigen::Vector3f& n : faceNormals(mesh)) EXPECT_GT(n.x(), 0);
}

TEST(GridExtractionTests, DiagonalCornersInOneCellStaySeparateSheets) {
    // Two small balls around the grid points (1,1,1) and (2,2,2): the middle
    // cell has only its corners 0 and 7 inside.
    const Field balls = std::make_shared<const SDFUnion>(sphere({1, 1, 1}, 0.4f), sphere({2, 2, 2}, 0.4f));
    RectilinearGridAxes axes;
    axes.xs = axes.ys = axes.zs = {0, 1, 2, 3};
    const DualContouring::GridValues values = DualContouring::sampleGridValues(*balls, axes);
    const ExtrudedMesh mesh = DualContouring::extractMeshFromGridSamples(*balls, axes, values);
    // Seven cells around each point, and two vertices in the shared cell.
    ASSERT_EQ(mesh.vertices.size(), 16u);
    // The shared cell (1,1,1) is the 14th cell in flat order; its first
    // vertex fits the ball at corner 0, its second the ball at corner 7.
    const Eigen::Vector3f first = mesh.vertices[7], second = mesh.vertices[8];
    EXPECT_NEAR((first - Eigen::Vector3f::Constant(1.4f)).norm(), 0, 1e-4f);
    EXPECT_NEAR((second - Eigen::Vector3f::Constant(1.6f)).norm(), 0, 1e-4f);
    const MeshValidationReport report = MeshValidation::validate(mesh.indices);
    EXPECT_EQ(report.componentCount, 2);
    EXPECT_EQ(report.boundaryEdgeCount, 0);
    EXPECT_EQ(report.nonManifoldEdgeCount, 0);

    // A single cell: two vertices and no quad, since every edge lies on the border.
    RectilinearGridAxes cell;
    cell.xs = cell.ys = cell.zs = {1, 2};
    const ExtrudedMesh lone =
        DualContouring::extractMeshFromGridSamples(*balls, cell, DualContouring::sampleGridValues(*balls, cell));
    EXPECT_EQ(lone.vertices.size(), 2u);
    EXPECT_TRUE(lone.indices.empty());
}

TEST(GridExtractionTests, ArraysAreIdenticalForAnyThreadCount) {
    // Two balls; and a slab whose faces each lie within one slice of cells,
    // so that a few slices hold most of the surface, with a ball through it.
    const SDFBoundingBox slabBox{{-6, -6, -0.55f}, {6, 6, 0.55f}};
    const Field slab = std::make_shared<const SDFIntersection>(
        std::make_shared<const PlaneField>(Eigen::Vector3f(0, 0, 1), 0.55f, slabBox),
        std::make_shared<const PlaneField>(Eigen::Vector3f(0, 0, -1), 0.55f, slabBox));
    for (const Field& field :
         {Field(std::make_shared<const SDFUnion>(sphere({0, 0, 0}, 4), sphere({3.5f, 1, 0.5f}, 2.5f))),
          Field(std::make_shared<const SDFUnion>(slab, sphere({1, 0.5f, 0}, 2.5f)))}) {
        ExtrudedMesh single;
        runWithThreads(1, [&] { single = meshField(*field, 0.3f, 128); });
        ASSERT_FALSE(single.isEmpty());
        // An odd count too, so that the slices' shares do not split evenly.
        for (const std::size_t threads : {3u, 8u}) {
            ExtrudedMesh many;
            runWithThreads(threads, [&] { many = meshField(*field, 0.3f, 128); });
            EXPECT_TRUE(single.vertices == many.vertices) << threads << " threads";
            EXPECT_TRUE(single.indices == many.indices) << threads << " threads";
        }
    }
}

TEST(GridExtractionTests, MisfitValuesOrFlatGridsGiveEmptyMeshes) {
    const SphereField field({0, 0, 0}, 1);
    RectilinearGridAxes axes;
    axes.xs = axes.ys = axes.zs = {-2, 0, 2};
    EXPECT_TRUE(DualContouring::extractMeshFromGridSamples(field, axes, std::vector<float>(26, -1)).vertices.empty());
    axes.zs = {0};
    EXPECT_TRUE(DualContouring::extractMeshFromGridSamples(field, axes, DualContouring::sampleGridValues(field, axes))
                    .vertices.empty());
}

TEST(GridExtractionTests, UniformGridOfAFieldWithoutSolidOrFiniteBox) {
    LogCapture log;
    // Disjoint operands: an inverted box, silently nothing.
    const SDFIntersection disjoint(sphere({0, 0, 0}, 1), sphere({5, 0, 0}, 1));
    EXPECT_FALSE(DualContouring::uniformGridAxes(disjoint, 0.5f, 128));
    EXPECT_TRUE(log.take(AppLogCategory::mesh).empty());

    // A box beyond the float range (a transform that scales past it): one warning.
    const float huge = std::numeric_limits<float>::max();
    const ConstantField unbounded(-1, {Eigen::Vector3f::Constant(-huge), Eigen::Vector3f::Constant(huge)});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ConstantField undefined(-1, {Eigen::Vector3f::Constant(nan), Eigen::Vector3f::Constant(nan)});
    for (const ConstantField* field : {&unbounded, &undefined}) {
        EXPECT_FALSE(DualContouring::uniformGridAxes(*field, 0.5f, 128));
        EXPECT_EQ(
            log.take(AppLogCategory::mesh),
            std::vector<std::string>{"[DC] ConstantField has a bounding box that is not finite; nothing to mesh."});
    }

    // A plain box is padded by two cells a side.
    const auto axes = DualContouring::uniformGridAxes(*sphere({0, 0, 0}, 1), 0.5f, 128);
    ASSERT_TRUE(axes);
    EXPECT_EQ(axes->xs.front(), -2.0f);
    EXPECT_EQ(axes->xs.back(), 2.0f);
    EXPECT_EQ(axes->nx(), 9);
}

}  // namespace

namespace {

// Meshes the block minus bore at a quality on eight threads and checks it:
// closed, manifold, one piece, of the right volume. Returns the mesh.
ExtrudedMesh expectSoundBlockMinusBore(MeshQuality quality) {
    const auto field = blockminusbore::field(quality);
    ExtrudedMesh mesh;
    runWithThreads(
        8, [&] { mesh = meshField(*field, MeshQualities::cellSize(quality), MeshQualities::maxCells(quality)); });
    const std::string name = rawValue(quality);
    // The topology by index alone: every vertex of the grid mesh is its own,
    // so this is the stricter form of the welded report.
    const MeshValidationReport report = MeshValidation::validate(mesh.indices);
    EXPECT_EQ(report.componentCount, 1) << name;
    EXPECT_EQ(report.boundaryEdgeCount, 0) << name;
    EXPECT_EQ(report.nonManifoldEdgeCount, 0) << name;
    const double tolerance = quality == MeshQuality::preview ? 0.02 : 0.01;
    EXPECT_NEAR(enclosedVolume(mesh), blockminusbore::volume, tolerance * blockminusbore::volume) << name;
    return mesh;
}

TEST(GridExtractionTests, BlockMinusBoreIsSoundAndThreadIndependent) {
    for (const MeshQuality quality : {MeshQuality::preview, MeshQuality::standard, MeshQuality::high}) {
        const ExtrudedMesh many = expectSoundBlockMinusBore(quality);
        const auto field = blockminusbore::field(quality);
        ExtrudedMesh single;
        runWithThreads(
            1, [&] { single = meshField(*field, MeshQualities::cellSize(quality), MeshQualities::maxCells(quality)); });
        EXPECT_TRUE(single.vertices == many.vertices) << rawValue(quality);
        EXPECT_TRUE(single.indices == many.indices) << rawValue(quality);
    }
}

// The finest preset (257³ grid points) on its own: one thread would take
// longer than the suite allows, so the thread check stops at high.
TEST(GridExtractionTests, BlockMinusBoreIsSoundAtUltra) { expectSoundBlockMinusBore(MeshQuality::ultra); }

}  // namespace

namespace {

// The extraction written out directly over dense per-edge and per-cell
// arrays, step by step in the documented order, to hold the sparse one to.
ExtrudedMesh denseReferenceExtraction(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                      std::span<const float> v) {
    const std::int64_t nx = axes.nx(), ny = axes.ny(), nz = axes.nz(), n = axes.vertexCount();
    const auto point = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return x + nx * (y + ny * z); };
    const auto cell = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return x + (nx - 1) * (y + (ny - 1) * z); };
    std::vector<Eigen::Vector3f> edgePoint(3 * n), edgeNormal(3 * n);
    std::vector<char> flagged(3 * n, 0);
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x)
                for (int axis = 0; axis < 3; ++axis) {
                    const std::int64_t q[3] = {x + (axis == 0), y + (axis == 1), z + (axis == 2)};
                    if (q[0] >= nx || q[1] >= ny || q[2] >= nz) continue;
                    const float a = v[point(x, y, z)], b = v[point(q[0], q[1], q[2])];
                    if ((a <= 0) == (b <= 0)) continue;
                    const float t = std::fabs(a) + std::fabs(b) > 1e-10f ? std::fabs(a) / (std::fabs(a) + std::fabs(b))
                                                                         : 0.5f;
                    Eigen::Vector3f p = axes.vertexPosition(x, y, z);
                    p[axis] = p[axis] + t * (axes.vertexPosition(q[0], q[1], q[2])[axis] - p[axis]);
                    const std::int64_t e = axis * n + point(x, y, z);
                    edgePoint[e] = p;
                    edgeNormal[e] = sdf.evaluateWithGradient(p).gradient;
                    flagged[e] = 1;
                }
    // False position from the straight-line point towards the end on the
    // other side, four samples at most, where that point's value is over a
    // twentieth of the ends'.
    const auto narrowed = [&](std::int64_t e) {
        const int axis = static_cast<int>(e / n);
        const std::int64_t start = e % n, stride = axis == 0 ? 1 : axis == 1 ? nx : nx * ny;
        const float a = v[start], b = v[start + stride];
        const float sum = std::fabs(a) + std::fabs(b), there = sdf.evaluate(edgePoint[e]);
        if (!(std::fabs(there) > 0.05f * sum)) return std::pair{edgePoint[e], edgeNormal[e]};
        const float t = std::fabs(a) / sum;
        const auto at = [&](float u) {
            Eigen::Vector3f p = axes.vertexPosition(start % nx, start / nx % ny, start / (nx * ny));
            p[axis] = p[axis] + u * (axes.vertexPosition((start + stride) % nx, (start + stride) / nx % ny,
                                                         (start + stride) / (nx * ny))[axis] -
                                     p[axis]);
            return p;
        };
        RootBracket bracket = (there <= 0) == (a <= 0) ? RootBracket(t, there, 1, b) : RootBracket(0, a, t, there);
        for (int sample = 0; sample < 4; ++sample) {
            const float u = bracket.next(), value = sdf.evaluate(at(u));
            bracket.take(u, value);
            if (std::fabs(value) <= 0.001f * sum) break;
        }
        const Eigen::Vector3f p = at(bracket.closer());
        return std::pair{p, sdf.evaluateWithGradient(p).gradient};
    };
    const std::int64_t cells = axes.cellCount();
    std::vector<std::uint8_t> mask(cells);
    std::vector<std::int64_t> base(cells, -1);
    std::int64_t total = 0;
    for (std::int64_t z = 0; z + 1 < nz; ++z)
        for (std::int64_t y = 0; y + 1 < ny; ++y)
            for (std::int64_t x = 0; x + 1 < nx; ++x) {
                std::uint8_t m = 0;
                for (int c = 0; c < 8; ++c) m |= (v[point(x + (c & 1), y + ((c >> 1) & 1), z + (c >> 2))] <= 0) << c;
                mask[cell(x, y, z)] = m;
                const int patches = CellPatchDecomposition::decompose(m).patchCount;
                if (patches > 0) base[cell(x, y, z)] = total;
                total += patches;
            }
    const int edgeTable[12][6] = {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 4, 5}, {0, 0, 1, 0, 2, 3}, {0, 0, 1, 1, 6, 7},
                                  {1, 0, 0, 0, 0, 2}, {1, 0, 0, 1, 4, 6}, {1, 1, 0, 0, 1, 3}, {1, 1, 0, 1, 5, 7},
                                  {2, 0, 0, 0, 0, 4}, {2, 0, 1, 0, 2, 6}, {2, 1, 0, 0, 1, 5}, {2, 1, 1, 0, 3, 7}};
    ExtrudedMesh mesh;
    mesh.vertices.resize(static_cast<std::size_t>(total));
    for (std::int64_t z = 0; z + 1 < nz; ++z)
        for (std::int64_t y = 0; y + 1 < ny; ++y)
            for (std::int64_t x = 0; x + 1 < nx; ++x) {
                const std::int64_t c = cell(x, y, z);
                if (base[c] < 0) continue;
                const auto entry = CellPatchDecomposition::decompose(mask[c]);
                std::vector<std::int64_t> patchEdges[4];
                for (const auto& row : edgeTable) {
                    const std::int64_t e = row[0] * n + point(x + row[1], y + row[2], z + row[3]);
                    if (!flagged[e]) continue;
                    const int corner = (mask[c] >> row[4]) & 1 ? row[4] : row[5];
                    patchEdges[(entry.packedCorner >> (2 * corner)) & 3].push_back(e);
                }
                for (int p = 0; p < entry.patchCount; ++p) {
                    // Normals more than 60 degrees apart: the crossings are narrowed.
                    bool sharp = false;
                    for (const std::int64_t e : patchEdges[p])
                        for (const std::int64_t f : patchEdges[p])
                            sharp |= e < f && edgeNormal[e].dot(edgeNormal[f]) <
                                                  0.5f * edgeNormal[e].norm() * edgeNormal[f].norm();
                    QEFSolver solver;
                    for (const std::int64_t e : patchEdges[p]) {
                        const auto [point, normal] = sharp ? narrowed(e) : std::pair{edgePoint[e], edgeNormal[e]};
                        solver.add(point, normal);
                    }
                    mesh.vertices[base[c] + p] =
                        solver.solve({axes.vertexPosition(x, y, z), axes.vertexPosition(x + 1, y + 1, z + 1)});
                }
            }
    const int around[3][4][3] = {{{0, -1, -1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}},
                                 {{-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}},
                                 {{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}}};
    for (int axis = 0; axis < 3; ++axis)
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < ny; ++y)
                for (std::int64_t x = 0; x < nx; ++x) {
                    if (!flagged[axis * n + point(x, y, z)]) continue;
                    const bool startInside = v[point(x, y, z)] <= 0;
                    const std::int64_t end[3] = {x + (!startInside && axis == 0), y + (!startInside && axis == 1),
                                                 z + (!startInside && axis == 2)};
                    std::uint32_t q[4];
                    bool complete = true;
                    for (int k = 0; k < 4 && complete; ++k) {
                        const std::int64_t cx = x + around[axis][k][0], cy = y + around[axis][k][1],
                                           cz = z + around[axis][k][2];
                        if (cx < 0 || cy < 0 || cz < 0 || cx + 1 >= nx || cy + 1 >= ny || cz + 1 >= nz ||
                            base[cell(cx, cy, cz)] < 0) {
                            complete = false;
                            break;
                        }
                        const int corner = static_cast<int>((end[0] - cx) + 2 * (end[1] - cy) + 4 * (end[2] - cz));
                        const auto entry = CellPatchDecomposition::decompose(mask[cell(cx, cy, cz)]);
                        q[k] = static_cast<std::uint32_t>(base[cell(cx, cy, cz)] +
                                                          ((entry.packedCorner >> (2 * corner)) & 3));
                    }
                    if (!complete) continue;
                    if (startInside) {
                        mesh.indices.insert(mesh.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
                    } else {
                        mesh.indices.insert(mesh.indices.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
                    }
                }
    return mesh;
}

TEST(GridExtractionTests, MatchesTheDenseStepByStepExtraction) {
    // Uneven spacing, 70 points along x (words and a remainder), balls that
    // touch each other and the grid's border.
    RectilinearGridAxes axes;
    for (int i = 0; i < 70; ++i)
        axes.xs.push_back(-3.5f + 0.1f * static_cast<float>(i) + 0.002f * static_cast<float>(i % 3));
    for (int i = 0; i < 23; ++i) axes.ys.push_back(-1.7f + 0.15f * static_cast<float>(i));
    for (int i = 0; i < 19; ++i)
        axes.zs.push_back(-1.3f + 0.14f * static_cast<float>(i) * (1 + 0.01f * static_cast<float>(i)));
    const Field balls = std::make_shared<const SDFUnion>(
        std::make_shared<const SDFUnion>(sphere({-2, 0, 0}, 1.2f), sphere({0.2f, 0.3f, 0.1f}, 1.1f)),
        sphere({2.8f, -0.5f, 0.4f}, 1.6f));
    const DualContouring::GridValues values = DualContouring::sampleGridValues(*balls, axes);
    const ExtrudedMesh expected = denseReferenceExtraction(*balls, axes, values);
    ExtrudedMesh actual;
    runWithThreads(4, [&] { actual = DualContouring::extractMeshFromGridSamples(*balls, axes, values); });
    ASSERT_GT(expected.indices.size(), 1000u);
    EXPECT_TRUE(actual.vertices == expected.vertices);
    EXPECT_TRUE(actual.indices == expected.indices);
}

}  // namespace
