#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "BenchSupport.hpp"
#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/SharpCreaseResolution.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "LogCapture.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using DualContouring::projectVerticesToSurface;

namespace {

// |p|² − 25: not a distance, so Newton steps land short of the sphere by a
// known amount.
class SquaredRadiusField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    float evaluate(const Eigen::Vector3f& p) const override { return p.squaredNorm() - 25; }
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override { return {evaluate(p), 2 * p}; }
    SDFBoundingBox boundingBox() const override {
        return {Eigen::Vector3f::Constant(-5), Eigen::Vector3f::Constant(5)};
    }
    std::string_view typeName() const override { return "SquaredRadiusField"; }
};

// A constant value with a fixed gradient.
class ConstantGradientField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    ConstantGradientField(float value, Eigen::Vector3f gradient) : value_(value), gradient_(gradient) {}
    float evaluate(const Eigen::Vector3f&) const override { return value_; }
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f&) const override { return {value_, gradient_}; }
    SDFBoundingBox boundingBox() const override {
        return {Eigen::Vector3f::Constant(-1), Eigen::Vector3f::Constant(1)};
    }
    std::string_view typeName() const override { return "ConstantField"; }

private:
    float value_;
    Eigen::Vector3f gradient_;
};

std::shared_ptr<const SDFEvaluable> plane(Eigen::Vector3f normal, float offset = 0) {
    return std::make_shared<const PlaneField>(
        normal, offset, SDFBoundingBox{Eigen::Vector3f::Constant(-20), Eigen::Vector3f::Constant(20)});
}

ExtrudedMesh oneTriangle(Eigen::Vector3f p0, Eigen::Vector3f p1, Eigen::Vector3f p2) {
    return {{p0, p1, p2}, {}, {0, 1, 2}};
}

std::vector<std::string> profileLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& message : log.messages()) {
        if (message.rfind("[PROFILE]", 0) == 0) lines.push_back(message);
    }
    return lines;
}

// Debug lines pass while it lives.
bool bitwiseEqual(const Eigen::Vector3f& a, const Eigen::Vector3f& b) {
    return std::memcmp(a.data(), b.data(), sizeof(float) * 3) == 0;
}

}  // namespace

TEST(SurfaceProjection, EmptyMeshComesBackAsItIsWithoutTiming) {
    LogCapture log;
    const DebugLogging debugLogging;
    ExtrudedMesh empty;
    empty.normals = {Eigen::Vector3f(1, 2, 3)};
    const ExtrudedMesh result = projectVerticesToSurface(empty, SquaredRadiusField(), 0.5f);
    EXPECT_TRUE(result.vertices.empty());
    ASSERT_EQ(result.normals.size(), 1u);
    EXPECT_EQ(result.normals[0], Eigen::Vector3f(1, 2, 3));
    EXPECT_TRUE(profileLines(log).empty());
}

TEST(SurfaceProjection, TwoNewtonStepsWithoutClampAndTheGuards) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::shared_ptr<const SDFEvaluable> field;
        Eigen::Vector3f start;
        Eigen::Vector3f expected;
    };
    const Case cases[] = {
        {"two steps land short of the sphere", std::make_shared<SquaredRadiusField>(), {10, 0, 0}, {5.125f, 0, 0}},
        {"on the surface", plane({0, 0, 1}, 0.3f), {1, 2, 0.3f}, {1, 2, 0.3f}},
        {"below 1e-6", std::make_shared<ConstantGradientField>(5e-7f, Eigen::Vector3f(1, 0, 0)), {1, 2, 3}, {1, 2, 3}},
        {"vanishing gradient",
         std::make_shared<ConstantGradientField>(2.0f, Eigen::Vector3f(0, 1e-6f, 0)),
         {1, 2, 3},
         {1, 2, 3}},
        {"far away, one exact step", plane({0, 1, 0}, 0), {0, 1000, 0}, {0, 0, 0}},
        {"NaN value", std::make_shared<ConstantGradientField>(nan, Eigen::Vector3f(1, 0, 0)), {1, 2, 3}, {1, 2, 3}},
        {"NaN gradient",
         std::make_shared<ConstantGradientField>(1.0f, Eigen::Vector3f(nan, 0, 0)),
         {1, 2, 3},
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DualContouring::projectedVertex(c.start, *c.field, 0.5f), c.expected);
        const ExtrudedMesh mesh = projectVerticesToSurface(oneTriangle(c.start, c.start, c.start), *c.field, 0.5f);
        EXPECT_EQ(mesh.vertices[0], c.expected);
        EXPECT_EQ(mesh.normals.size(), 3u);
    }
}

TEST(SurfaceProjection, ParallelPathMatchesThePlainLoop) {
    // The ball's gradient lanes are asked one by one; the block minus bore
    // answers all eight together. Either way every vertex lands where the
    // one-point projection puts it, and the gradients taken in lanes at the
    // unmoved vertices are the one-point ones.
    struct Case {
        const char* what;
        std::shared_ptr<const SDFEvaluable> field;
        Eigen::Vector3f centre;
        float radius;
    };
    const Case cases[] = {
        {"ball", sphere({0, 0, 0}, 4), {0, 0, 0}, 5},
        {"block minus bore", blockminusbore::field(MeshQuality::standard), {15, 15, 1}, 12},
    };
    for (const Case& c : cases) {
        for (const std::size_t count : {std::size_t{2047}, std::size_t{2048}}) {
            ExtrudedMesh mesh;
            for (std::size_t i = 0; i < count; ++i) {
                const float angle = static_cast<float>(i) * 0.37f;
                mesh.vertices.push_back(c.centre + Eigen::Vector3f(c.radius * std::cos(angle),
                                                                   c.radius * std::sin(angle),
                                                                   0.01f * static_cast<float>(i)));
            }
            const ExtrudedMesh result = projectVerticesToSurface(mesh, *c.field, 0.5f);
            const std::vector<Eigen::Vector3f> gradients = DualContouring::gradientsInLanes(mesh.vertices, *c.field);
            ASSERT_EQ(result.vertices.size(), count);
            ASSERT_EQ(gradients.size(), count);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_TRUE(
                    bitwiseEqual(result.vertices[i], DualContouring::projectedVertex(mesh.vertices[i], *c.field, 0.5f)))
                    << c.what << ", vertex " << i << " of " << count;
                ASSERT_TRUE(bitwiseEqual(gradients[i], c.field->evaluateWithGradient(mesh.vertices[i]).gradient))
                    << c.what << ", gradient " << i << " of " << count;
            }
        }
    }
}

TEST(SurfaceProjection, ThinBlendedWallKeepsItsThickness) {
    // Material from x = 0 less a pocket from x = 2, rounded by 3: a wall
    // whose faces lie at 1 ∓ √2/2 and whose field is at most 0.17 deep, a
    // third of the distance near the faces. Unit-gradient steps by the value
    // would stop 0.17 inside from where a coarse grid puts the vertices
    // (0.71 and 1.29); the vertices land on the faces instead, from either
    // side, one by one and in lanes alike. A cell too small to reach the
    // face keeps the two steps.
    const auto wall =
        std::make_shared<SDFSmoothDifference>(std::make_shared<PlaneField>(Eigen::Vector3f(-1, 0, 0), 0.0f),
                                              std::make_shared<PlaneField>(Eigen::Vector3f(-1, 0, 0), -2.0f), 3.0f);
    const float faces[] = {1 - std::sqrt(0.5f), 1 + std::sqrt(0.5f)};
    const auto nearestFace = [&](float x) {
        return std::abs(x - faces[0]) < std::abs(x - faces[1]) ? faces[0] : faces[1];
    };
    ExtrudedMesh mesh;
    for (const float x : {0.71f, 1.29f, 0.5f, 1.5f, 0.1f, 1.9f, -0.4f, 2.4f}) mesh.vertices.emplace_back(x, 3, -1);
    mesh.indices = {0, 1, 2};
    const ExtrudedMesh projected = projectVerticesToSurface(mesh, *wall, 2.0f);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        SCOPED_TRACE("from x = " + std::to_string(mesh.vertices[i].x()));
        const Eigen::Vector3f alone = DualContouring::projectedVertex(mesh.vertices[i], *wall, 2.0f);
        EXPECT_NEAR(alone.x(), nearestFace(mesh.vertices[i].x()), 1e-4f);
        EXPECT_EQ(alone.y(), 3);
        EXPECT_EQ(alone.z(), -1);
        EXPECT_TRUE(bitwiseEqual(projected.vertices[i], alone));
    }
    // Two steps by the value from 0.71: 0.568, then 0.462.
    float x = 0.71f;
    for (int step = 0; step < 2; ++step) x -= -wall->evaluate({x, 3, -1});
    EXPECT_NEAR(DualContouring::projectedVertex({0.71f, 3, -1}, *wall, 0.05f).x(), x, 1e-6f);
    EXPECT_NEAR(x, 0.462f, 1e-3f);
}

TEST(SurfaceProjection, SameMeshOnOneThreadAndOnEight) {
    // Every pass spread over the workers, the crease passes included.
    const auto field = blockminusbore::field(MeshQuality::standard);
    const auto axes = DualContouring::uniformGridAxes(*field, 0.5f, 128);
    ASSERT_TRUE(axes);
    const ExtrudedMesh raw =
        DualContouring::extractMeshFromGridSamples(*field, *axes, DualContouring::sampleGridValues(*field, *axes));
    const auto projectOn = [&](std::size_t threads) {
        WorkerPool pool(threads);
        ExtrudedMesh result;
        benchsupport::onThreads(pool, [&] { result = projectVerticesToSurface(raw, *field, 0.5f); });
        return result;
    };
    const ExtrudedMesh one = projectOn(1);
    const ExtrudedMesh eight = projectOn(8);
    EXPECT_GT(one.vertices.size(), raw.vertices.size());
    EXPECT_EQ(one.vertices, eight.vertices);
    EXPECT_EQ(one.normals, eight.normals);
    EXPECT_EQ(one.indices, eight.indices);
}

TEST(SurfaceProjection, OnlySharpBooleanRootsResolveCreases) {
    const auto a = sphere({0, 0, 0}, 3);
    const auto b = sphere({2, 0, 0}, 3);
    const auto sharp = std::make_shared<const SDFUnion>(a, b);
    struct Case {
        const char* what;
        std::shared_ptr<const SDFEvaluable> field;
        bool resolves;
    };
    const Case cases[] = {
        {"leaf", a, false},
        {"smooth union", std::make_shared<const SDFSmoothUnion>(a, b, 1.0f), false},
        {"transformed sharp union", std::make_shared<const SDFTransformed>(sharp, Eigen::Matrix4d::Identity(), 1.0),
         false},
        {"sharp union", sharp, true},
        {"sharp difference", std::make_shared<const SDFDifference>(a, b), true},
        {"sharp intersection", std::make_shared<const SDFIntersection>(a, b), true},
    };
    const ExtrudedMesh mesh{{{0, 0, 3.2f}, {0, 3.2f, 0}, {3.2f, 0, 0}, {2.5f, 2.5f, 0}}, {}, {0, 1, 2, 0, 2, 3}};
    const DebugLogging debugLogging;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DualContouring::sharpEdgeOperands(*c.field).has_value(), c.resolves);
        LogCapture log;
        const ExtrudedMesh result = projectVerticesToSurface(mesh, *c.field, 0.5f);
        const auto lines = profileLines(log);
        ASSERT_EQ(lines.size(), c.resolves ? 3u : 2u);
        EXPECT_EQ(lines[0].rfind("[PROFILE]     projectVertices pass1 (4 verts \u00d7 2 Newton): ", 0), 0u);
        EXPECT_EQ(lines[1].rfind("[PROFILE]     computeGradientNormals: ", 0), 0u);
        if (c.resolves) {
            EXPECT_EQ(lines[2].rfind("[PROFILE]     resolveSharpCrease + fixInverted (" +
                                         std::to_string(result.indices.size() / 3) + " tris): ",
                                     0),
                      0u);
        } else {
            EXPECT_EQ(result.indices, mesh.indices);
        }
    }
    const auto operands = DualContouring::sharpEdgeOperands(*std::make_shared<const SDFDifference>(a, b));
    EXPECT_EQ(operands->a, a.get());
    EXPECT_EQ(operands->b, b.get());
}

TEST(SurfaceProjection, CoincidingCornersAreDroppedAfterTheCrease) {
    // Two corners projected onto the same point of a sharp root's surface.
    const auto field = std::make_shared<const SDFIntersection>(plane({1, 0, 0}), plane({0, 0, 1}));
    const ExtrudedMesh mesh{{{5, 1, -3}, {7, 1, -3}, {5, 2, -3}}, {}, {0, 1, 2}};
    const DebugLogging debugLogging;
    LogCapture log;
    const ExtrudedMesh result = projectVerticesToSurface(mesh, *field, 0.5f);
    EXPECT_TRUE(result.indices.empty());
    EXPECT_EQ(profileLines(log).back().rfind("[PROFILE]     resolveSharpCrease + fixInverted (0 tris): ", 0), 0u);
}

TEST(SurfaceProjection, InvertedCreaseTrianglesTurnAroundTheirFirstCorner) {
    // x ≤ 0 and z ≤ 0: the crease runs along y.
    const auto a = plane({1, 0, 0});
    const auto b = plane({0, 0, 1});
    const SDFIntersection field(a, b);
    // Centroid (0.1, 0, -0.3): near both, on the face x = 0 whose outside is +x.
    const std::vector<Eigen::Vector3f> vertices{{0.1f, -1, -1}, {0.1f, 1, -1}, {0.1f, 0, 1.1f}};
    std::vector<std::uint32_t> inward{0, 2, 1};
    std::vector<std::uint32_t> outward{0, 1, 2};
    const Eigen::Vector3f n = (vertices[1] - vertices[0]).cross(vertices[2] - vertices[0]);
    if (n.x() < 0) std::swap(inward, outward);
    std::vector<std::uint32_t> indices = inward;
    DualContouring::fixInvertedTriangles(indices, vertices, field, *a, *b, 1.0f);
    EXPECT_EQ(indices[0], inward[0]);
    EXPECT_EQ(indices, outward);
    DualContouring::fixInvertedTriangles(indices, vertices, field, *a, *b, 1.0f);
    EXPECT_EQ(indices, outward);
    // Far from b's surface: left alone.
    std::vector<Eigen::Vector3f> far = vertices;
    for (auto& p : far) p.z() -= 10;
    indices = inward;
    DualContouring::fixInvertedTriangles(indices, far, field, *a, *b, 1.0f);
    EXPECT_EQ(indices, inward);
}

TEST(SurfaceProjection, SliversCollinearUpToRoundingKeepTheirWindingAtTheCrease) {
    // The union of z ≤ 5 and y ≤ 50, far enough from the origin that one
    // unit in the last place of y is 4e-6: a sliver along the crease whose
    // middle corner is one such unit off the line has a "normal" made of
    // rounding alone, and either winding must stay as its neighbours made it.
    const SDFBoundingBox box{Eigen::Vector3f::Constant(-100), Eigen::Vector3f::Constant(100)};
    const auto a = std::make_shared<const PlaneField>(Eigen::Vector3f(0, 0, 1), 5.0f, box);
    const auto b = std::make_shared<const PlaneField>(Eigen::Vector3f(0, 1, 0), 50.0f, box);
    const SDFUnion field(a, b);
    const float above = std::nextafter(50.0f, 100.0f);
    const std::vector<Eigen::Vector3f> sliver{{48.333332f, 50, 5}, {48.8f, above, 5}, {48.2f, 50, 5}};
    for (const std::vector<std::uint32_t>& winding : {std::vector<std::uint32_t>{0, 1, 2}, {0, 2, 1}}) {
        std::vector<std::uint32_t> indices = winding;
        DualContouring::fixInvertedTriangles(indices, sliver, field, *a, *b, 0.5f);
        EXPECT_EQ(indices, winding);
    }
    // A crease triangle of the same size there, on the face z = 5 and wound
    // inward, is still turned.
    const std::vector<Eigen::Vector3f> real{{48, 50.1f, 5}, {48.5f, 50.1f, 5}, {48.2f, 50.4f, 5}};
    std::vector<std::uint32_t> indices{0, 2, 1};
    DualContouring::fixInvertedTriangles(indices, real, field, *a, *b, 0.5f);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(SurfaceProjection, CreaseBandIsTheWholeEffectiveCell) {
    // An inward-wound triangle on the face z = 0 of the quarter x ≤ 0, z ≤ 0,
    // its centroid 1.5 from the face x = 0 and its corners at least 1.2 away:
    // within twice the band of both faces exactly when the band is the cell.
    const auto a = plane({1, 0, 0});
    const auto b = plane({0, 0, 1});
    const SDFIntersection field(a, b);
    const ExtrudedMesh inward{{{-1.2f, -1, 0}, {-1.2f, 1, 0}, {-2.1f, 0, 0}}, {}, {0, 2, 1}};
    struct Case {
        float cell;
        std::vector<std::uint32_t> indices;
    };
    for (const Case& c : {Case{1.0f, {0, 1, 2}}, Case{0.7f, {0, 2, 1}}}) {
        EXPECT_EQ(projectVerticesToSurface(inward, field, c.cell).indices, c.indices) << c.cell;
    }
}

TEST(SurfaceProjection, CreaseBandHasAFloorForCellsWithoutSize) {
    // A crease fan a few ten-thousandths across at the edge x = 0, z = 0 of
    // the quarter x ≤ 0, z ≤ 0: only a band of at least 0.0001 reaches it.
    const auto a = plane({1, 0, 0});
    const auto b = plane({0, 0, 1});
    const SDFIntersection field(a, b);
    const ExtrudedMesh fan{
        {{0, 0, 0}, {0, 1e-4f, -2.4e-4f}, {0, -1e-4f, -2.4e-4f}, {-2.4e-4f, -1e-4f, 0}, {-2.4e-4f, 1e-4f, 0}},
        {},
        {0, 2, 1, 0, 4, 3}};
    const ExtrudedMesh floor = projectVerticesToSurface(fan, field, 0.0001f);
    ASSERT_EQ(floor.vertices.size(), 6u);
    EXPECT_TRUE(bitwiseEqual(floor.vertices[5], floor.vertices[0]));
    EXPECT_EQ(floor.indices, (std::vector<std::uint32_t>{0, 2, 1, 5, 4, 3}));
    // Cells of no size, a negative or NaN one, and one below the floor all
    // take the floor; a band of 0 or NaN would reach no triangle at all.
    for (const float cell : {0.0f, -1.0f, 0.00005f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(cell);
        const ExtrudedMesh result = projectVerticesToSurface(fan, field, cell);
        EXPECT_EQ(result.vertices, floor.vertices);
        EXPECT_EQ(result.normals, floor.normals);
        EXPECT_EQ(result.indices, floor.indices);
    }
}

// --- Sharp crease resolution ------------------------------------------------

namespace {

// Two faces of the edge x = 0, z = 0 of the quarter x ≤ 0, z ≤ 0 sharing
// vertex 0 just off the edge, plus two far triangles through vertex 0, one
// on each face, outside the band.
struct RightAngleCrease {
    std::shared_ptr<const SDFEvaluable> a = plane({1, 0, 0});
    std::shared_ptr<const SDFEvaluable> b = plane({0, 0, 1});
    SDFIntersection sdf{a, b};
    std::vector<Eigen::Vector3f> vertices{{0.1f, 0, 0.1f}, {0, 1, -0.5f}, {0, -1, -0.5f}, {-0.5f, -1, 0}, {-0.5f, 1, 0},
                                          {0, 5, -10},     {0, 6, -10},   {-10, 5, 0},    {-10, 6, 0}};
    std::vector<Eigen::Vector3f> normals = std::vector<Eigen::Vector3f>(9, Eigen::Vector3f(0, 1, 0));
    std::vector<std::uint32_t> indices{0, 2, 1, 0, 4, 3, 0, 6, 5, 0, 7, 8};
};

}  // namespace

TEST(SharpCrease, RightAngleVertexMovesOntoTheEdgeAndSplits) {
    RightAngleCrease crease;
    DualContouring::resolveSharpCrease(
        crease.vertices, crease.normals, crease.indices, crease.sdf, *crease.a, *crease.b, 1.0f);
    ASSERT_EQ(crease.vertices.size(), 10u);
    ASSERT_EQ(crease.normals.size(), 10u);
    EXPECT_LT(crease.vertices[0].norm(), 1e-6f);
    EXPECT_TRUE(bitwiseEqual(crease.vertices[9], crease.vertices[0]));
    EXPECT_EQ(crease.normals[0], Eigen::Vector3f(1, 0, 0));
    EXPECT_EQ(crease.normals[9], Eigen::Vector3f(0, 0, 1));
    // Each face's crease triangle uses its own copy; the far triangles
    // follow the gradient at their centroids.
    EXPECT_EQ(crease.indices, (std::vector<std::uint32_t>{0, 2, 1, 9, 4, 3, 0, 6, 5, 9, 7, 8}));

    RightAngleCrease again;
    DualContouring::resolveSharpCrease(
        again.vertices, again.normals, again.indices, again.sdf, *again.a, *again.b, 1.0f);
    EXPECT_EQ(again.indices, crease.indices);
    EXPECT_EQ(again.vertices, crease.vertices);
}

TEST(SharpCrease, ThreeSheetsAtACornerGiveTwoCopies) {
    // The corner of x ≤ 0, y ≤ 0, z ≤ 0 as the intersection of a quarter and
    // a half-space: one crease triangle on each of the three faces.
    const auto a = std::make_shared<const SDFIntersection>(plane({1, 0, 0}), plane({0, 1, 0}));
    const auto b = plane({0, 0, 1});
    const SDFIntersection sdf(a, b);
    std::vector<Eigen::Vector3f> vertices{{0.05f, 0.05f, 0.05f}, {0, -1, -0.5f}, {0, -0.5f, -1}, {-1, 0, -0.5f},
                                          {-0.5f, 0, -1},        {-1, -0.5f, 0}, {-0.5f, -1, 0}};
    std::vector<Eigen::Vector3f> normals(vertices.size(), Eigen::Vector3f(0, 1, 0));
    std::vector<std::uint32_t> indices{0, 1, 2, 0, 3, 4, 0, 5, 6};
    DualContouring::resolveSharpCrease(vertices, normals, indices, sdf, *a, *b, 1.0f);
    ASSERT_EQ(vertices.size(), 9u);
    ASSERT_EQ(normals.size(), 9u);
    // The vertex's own index keeps the first sheet; the copies follow in the
    // order their sheets' triangles come.
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 7, 3, 4, 8, 5, 6}));
    EXPECT_EQ(normals[0], Eigen::Vector3f(1, 0, 0));
    EXPECT_EQ(normals[7], Eigen::Vector3f(0, 1, 0));
    EXPECT_EQ(normals[8], Eigen::Vector3f(0, 0, 1));
    EXPECT_TRUE(bitwiseEqual(vertices[7], vertices[0]));
    EXPECT_TRUE(bitwiseEqual(vertices[8], vertices[0]));
    EXPECT_NEAR(a->evaluate(vertices[0]), 0, 1e-6f);
    EXPECT_NEAR(b->evaluate(vertices[0]), 0, 1e-6f);
}

TEST(SharpCrease, NothingChangesWithoutTwoSheetsOrAConvergedProjection) {
    struct Case {
        const char* what;
        float band;
        float maxOffEdge;  // how far vertex 0 is moved off the edge first
        bool farOperands;
    };
    const Case cases[] = {
        {"operand boxes apart", 1.0f, 0.1f, true},
        {"no triangle within twice the band of both", 0.1f, 0.1f, false},
        {"projection farther than 1.5 band", 0.3f, 0.35f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RightAngleCrease crease;
        crease.vertices[0] = {c.maxOffEdge, 0, c.maxOffEdge};
        std::shared_ptr<const SDFEvaluable> a = crease.a, b = crease.b;
        if (c.farOperands) {
            a = std::make_shared<const PlaneField>(
                Eigen::Vector3f(1, 0, 0), 0.0f,
                SDFBoundingBox{Eigen::Vector3f::Constant(-20), Eigen::Vector3f::Constant(-10)});
            b = std::make_shared<const PlaneField>(
                Eigen::Vector3f(0, 0, 1), 0.0f,
                SDFBoundingBox{Eigen::Vector3f::Constant(10), Eigen::Vector3f::Constant(20)});
        }
        const auto vertices = crease.vertices;
        const auto normals = crease.normals;
        const auto indices = crease.indices;
        DualContouring::resolveSharpCrease(crease.vertices, crease.normals, crease.indices, crease.sdf, *a, *b, c.band);
        EXPECT_EQ(crease.vertices, vertices);
        EXPECT_EQ(crease.normals, normals);
        EXPECT_EQ(crease.indices, indices);
    }
}

TEST(SharpCrease, OneSheetIsNeitherMovedNorSplit) {
    // Both triangles on the face x = 0: one group at vertex 0.
    RightAngleCrease crease;
    crease.vertices[3] = {0, -1, -0.8f};
    crease.vertices[4] = {0, 1, -0.8f};
    crease.indices = {0, 2, 1, 0, 3, 4};
    const auto sheets = DualContouring::classifyCreaseTriangles(
        crease.vertices, crease.indices, crease.sdf, *crease.a, *crease.b, 1.0f);
    EXPECT_EQ(sheets.size(), 2u);
    const auto vertices = crease.vertices;
    DualContouring::resolveSharpCrease(
        crease.vertices, crease.normals, crease.indices, crease.sdf, *crease.a, *crease.b, 1.0f);
    EXPECT_EQ(crease.vertices, vertices);
}

TEST(SharpCrease, EqualDistancesCountOnOperandA) {
    RightAngleCrease crease;
    const std::vector<Eigen::Vector3f> vertices{{-0.3f, -1, -0.3f}, {-0.3f, 1, -0.3f}, {-0.3f, 0, -0.3f}};
    const auto sheets =
        DualContouring::classifyCreaseTriangles(vertices, {0, 1, 2}, crease.sdf, *crease.a, *crease.b, 1.0f);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].offset, 0u);
    EXPECT_TRUE(sheets[0].sheet.onOperandA);
}

TEST(SharpCrease, ProjectionOntoTheEdge) {
    const auto a = plane({1, 0, 0});
    const auto b = plane({0, 0, 1});
    const auto parallel = plane({1, 0, 0}, 1);
    const Eigen::Vector3f onEdge(0, 3, 0);
    EXPECT_EQ(DualContouring::projectToSharpEdgeIfConverged(onEdge, *a, *b, 0.0f), onEdge);
    EXPECT_FALSE(DualContouring::projectToSharpEdgeIfConverged({0.5f, 0, 0.5f}, *a, *parallel, 10.0f));
    EXPECT_FALSE(DualContouring::projectToSharpEdgeIfConverged({0.5f, 0, 0.5f}, *a, *b, 0.5f));
    const auto moved = DualContouring::projectToSharpEdgeIfConverged({0.5f, 2, 0.5f}, *a, *b, 0.75f);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, Eigen::Vector3f(0, 2, 0));
    // Curved operands: three steps may stop short of the curve and still count.
    const auto ballA = sphere({0, 0, 0}, 5);
    const auto ballB = sphere({6, 0, 0}, 5);
    const auto curved = DualContouring::projectToSharpEdgeIfConverged({3, 4.5f, 0}, *ballA, *ballB, 2.0f);
    ASSERT_TRUE(curved);
    EXPECT_NEAR(ballA->evaluate(*curved), 0, 1e-3f);
    EXPECT_NEAR(ballB->evaluate(*curved), 0, 1e-3f);
}

namespace {

struct CreaseCase {
    const char* what;
    std::shared_ptr<const SDFEvaluable> a, b, sdf;
    ExtrudedMesh mesh;
    float band;
};

// A grid mesh of the field, projected and given its normals as the
// projection hands it to the crease.
ExtrudedMesh projectedGridMesh(const SDFEvaluable& field, float cell) {
    const auto axes = DualContouring::uniformGridAxes(field, cell, 128);
    ExtrudedMesh mesh =
        DualContouring::extractMeshFromGridSamples(field, *axes, DualContouring::sampleGridValues(field, *axes));
    for (auto& p : mesh.vertices) p = DualContouring::projectedVertex(p, field, cell);
    mesh.normals = DualContouring::computeGradientNormals(mesh.vertices, mesh.indices, field);
    return mesh;
}

CreaseCase rightAngleWithExtras() {
    // The right-angle crease plus: an inverted triangle on the face x = 0 in
    // the band but away from vertex 0; an inverted one through vertex 0 that
    // only the split brings into the band; a triangle naming a vertex twice;
    // and one whose corner 10 sits where vertex 0 lands, so its corners
    // coincide only after the split.
    RightAngleCrease crease;
    crease.vertices.insert(crease.vertices.end(), {{0, 2, -0.2f}, {0, 3, -0.2f}, {0, 2.5f, -0.6f}, {0, 0, 0}});
    crease.normals.resize(crease.vertices.size(), Eigen::Vector3f(0, 1, 0));
    crease.indices.insert(crease.indices.end(), {9, 11, 10, 0, 5, 6, 9, 10, 10, 0, 12, 1});
    return {"right angle with extras",
            crease.a,
            crease.b,
            std::make_shared<const SDFIntersection>(crease.a, crease.b),
            {crease.vertices, crease.normals, crease.indices},
            1.0f};
}

}  // namespace

TEST(SharpCrease, OnePassGivesWhatTheThreeStepsGive) {
    // The crease, the dropping of coinciding corners and the turning of
    // inverted triangles in one go, against the three in a row.
    const auto block = blockminusbore::field(MeshQuality::standard);
    const auto& blockRoot = dynamic_cast<const SDFDifference&>(*block);
    const auto ballA = sphere({0, 0, 0}, 3), ballB = sphere({2.5f, 0.3f, 0}, 2);
    const auto balls = std::make_shared<const SDFUnion>(ballA, ballB);
    const auto lens = std::make_shared<const SDFIntersection>(ballA, ballB);
    const CreaseCase cases[] = {
        rightAngleWithExtras(),
        {"block minus bore", blockRoot.a, blockRoot.b, block, projectedGridMesh(*block, 1.0f), 1.0f},
        {"union of two balls", ballA, ballB, balls, projectedGridMesh(*balls, 0.25f), 0.25f},
        {"intersection of two balls", ballA, ballB, lens, projectedGridMesh(*lens, 0.2f), 0.2f},
        {"union of two balls, wide band", ballA, ballB, balls, projectedGridMesh(*balls, 0.25f), 0.6f},
    };
    for (const CreaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExtrudedMesh stepwise = c.mesh;
        DualContouring::resolveSharpCrease(
            stepwise.vertices, stepwise.normals, stepwise.indices, *c.sdf, *c.a, *c.b, c.band);
        const ExtrudedMesh resolved = stepwise;
        stepwise.indices = DualContouring::droppingPositionDegenerateTriangles(stepwise.indices, stepwise.vertices);
        DualContouring::fixInvertedTriangles(stepwise.indices, stepwise.vertices, *c.sdf, *c.a, *c.b, c.band);
        // Each step did something.
        EXPECT_GT(resolved.vertices.size(), c.mesh.vertices.size());
        EXPECT_NE(stepwise.indices, resolved.indices);

        ExtrudedMesh once = c.mesh;
        DualContouring::resolveSharpCreaseDroppingAndFixing(
            once.vertices, once.normals, once.indices, *c.sdf, *c.a, *c.b, c.band);
        EXPECT_EQ(once.vertices, stepwise.vertices);
        EXPECT_EQ(once.normals, stepwise.normals);
        EXPECT_EQ(once.indices, stepwise.indices);
    }
}

TEST(SharpCrease, BrokenMeshesDoNotCrash) {
    RightAngleCrease crease;
    crease.indices.push_back(0);                              // a partial triangle
    crease.indices.insert(crease.indices.end(), {0, 1, 99});  // an index past the list
    crease.normals.resize(2);                                 // fewer normals than vertices
    DualContouring::resolveSharpCrease(
        crease.vertices, crease.normals, crease.indices, crease.sdf, *crease.a, *crease.b, 1.0f);
    EXPECT_EQ(crease.normals.size(), crease.vertices.size());
    ExtrudedMesh mesh{crease.vertices, {}, crease.indices};
    const ExtrudedMesh result = projectVerticesToSurface(mesh, crease.sdf, 1.0f);
    EXPECT_EQ(result.normals.size(), result.vertices.size());
}
