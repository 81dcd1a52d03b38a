#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <memory>

#include <Eigen/Geometry>

#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/MeshValidation.hpp"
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
    const std::vector<float> values = DualContouring::sampleGridValues(field, axes);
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
    const std::vector<float> values = DualContouring::sampleGridValues(*balls, axes);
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
    const Field field = std::make_shared<const SDFUnion>(sphere({0, 0, 0}, 4), sphere({3.5f, 1, 0.5f}, 2.5f));
    ExtrudedMesh single, many;
    runWithThreads(1, [&] { single = meshField(*field, 0.3f, 128); });
    runWithThreads(8, [&] { many = meshField(*field, 0.3f, 128); });
    ASSERT_FALSE(single.isEmpty());
    EXPECT_TRUE(single.vertices == many.vertices);
    EXPECT_TRUE(single.indices == many.indices);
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
