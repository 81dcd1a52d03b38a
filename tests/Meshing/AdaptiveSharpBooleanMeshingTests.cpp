#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "BenchSupport.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/AdaptiveSharpBooleanMeshing.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshTopologyRepair.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "LogCapture.hpp"
#include "MeshTestSupport.hpp"
#include "ProfileBodies.hpp"
#include "RefinementBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using DualContouring::AdaptiveBooleanOperation;
using DualContouring::AdaptiveBooleanRoot;

namespace {

std::vector<std::string> adaptiveLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& message : log.messages()) {
        if (message.rfind("[DC] Adaptive", 0) == 0) lines.push_back(message);
    }
    return lines;
}

std::vector<float> range(float first, float step, int count) {
    std::vector<float> axis;
    for (int i = 0; i < count; ++i) axis.push_back(first + step * static_cast<float>(i));
    return axis;
}

std::shared_ptr<const SDFEvaluable> halfSpace(Eigen::Vector3f normal, float offset, float boxHalf) {
    return std::make_shared<const PlaneField>(
        normal, offset, SDFBoundingBox{Eigen::Vector3f::Constant(-boxHalf), Eigen::Vector3f::Constant(boxHalf)});
}

AdaptiveBooleanRoot rootOf(const SDFDifference& difference) { return *DualContouring::adaptiveBooleanRoot(difference); }

ExtrudedMesh uniformMesh(const SDFEvaluable& field, float cellSize, int maxCells) {
    const auto axes = DualContouring::uniformGridAxes(field, cellSize, maxCells);
    return DualContouring::extractMeshFromGridSamples(field, *axes, DualContouring::sampleGridValues(field, *axes));
}

}  // namespace

TEST(AdaptiveSharpBoolean, SampledIndicesKeepEveryStepAndTheLast) {
    struct Case {
        int count;
        std::size_t expected;
        int step;
    };
    for (const Case c : {Case{1000, 1000, 1}, Case{2000, 668, 3}, Case{300, 300, 1}, Case{512, 512, 1}}) {
        SCOPED_TRACE(c.count);
        std::vector<int> indices;
        for (int i = 0; i < c.count; ++i) indices.push_back(10 * i);
        const std::vector<int> sampled = DualContouring::sampledIndices(indices, c.count == 1000 ? 1000 : 512);
        ASSERT_EQ(sampled.size(), c.expected);
        for (std::size_t i = 0; i + 1 < sampled.size(); ++i) {
            EXPECT_EQ(sampled[i], 10 * c.step * static_cast<int>(i));
        }
        EXPECT_EQ(sampled.back(), indices.back());
    }
    // 1000 indices under 512 samples: every one, as the step is 1.
    std::vector<int> thousand(1000);
    for (int i = 0; i < 1000; ++i) thousand[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(DualContouring::sampledIndices(thousand, 512), thousand);
    // A last entry already taken is not repeated.
    EXPECT_EQ(DualContouring::sampledIndices({1, 2, 3, 4, 5, 6, 7}, 3), (std::vector<int>{1, 3, 5, 7}));
}

TEST(AdaptiveSharpBoolean, IntervalSetsMeetTheRangeAndStayOnTheAxis) {
    const std::vector<float> axis{0, 1, 2, 3, 4};
    struct Case {
        const char* what;
        std::vector<float> axis;
        float lo, hi;
        int radius;
        std::set<int> expected;
    };
    const Case cases[] = {
        {"hit on interval 0 with radius 1", axis, 0.2f, 0.4f, 1, {0, 1}},
        {"touching an interval's end includes it", axis, 2, 2, 0, {1, 2}},
        {"inside one interval", axis, 2.5f, 2.7f, 0, {2}},
        {"last interval with radius 2", axis, 3.5f, 9, 2, {1, 2, 3}},
        {"apart from the axis", axis, 5.5f, 6, 1, {}},
        {"single coordinate", {1}, 0, 2, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DualContouring::intervalSet(c.axis, c.lo, c.hi, c.radius), c.expected);
    }
}

TEST(AdaptiveSharpBoolean, BridgeBoundsSpanTheClosestPair) {
    ExtrudedMesh mesh;
    mesh.vertices = {{0, 0, 0}, {5, 1, -2}, {9, 9, 9}, {6, 1, -1}, {20, 0, 0}};
    DualContouring::MeshComponent first, second;
    first.vertexIndices = {1};
    second.vertexIndices = {3};
    const Eigen::Vector3f pad(0.5f, 1, 2);
    const SDFBoundingBox box = DualContouring::bridgeBounds(mesh, first, second, pad);
    EXPECT_EQ(box.min, Eigen::Vector3f(4.5f, 0, -4));
    EXPECT_EQ(box.max, Eigen::Vector3f(6.5f, 2, 1));
    // Several vertices each: the closest pair, the first one found on ties.
    first.vertexIndices = {0, 1, 2};
    second.vertexIndices = {4, 3};
    const SDFBoundingBox closest = DualContouring::bridgeBounds(mesh, first, second, Eigen::Vector3f::Zero());
    EXPECT_EQ(closest.min, Eigen::Vector3f(5, 1, -2));
    EXPECT_EQ(closest.max, Eigen::Vector3f(6, 1, -1));
}

TEST(AdaptiveSharpBoolean, RefineAxesSplitsTheIntervalsMeetingTheBox) {
    const RectilinearGridAxes axes{range(0, 1, 5), range(0, 1, 5), range(0, 1, 5)};
    const auto refined = DualContouring::refineAxes(axes, {1.5f, 0.5f, 3.2f}, {1.7f, 0.6f, 9}, 2, 0);
    ASSERT_TRUE(refined);
    EXPECT_EQ(added(refined->xs, axes.xs), (std::set<float>{1 + 1 / 3.0f, 1 + 2 / 3.0f}));
    EXPECT_EQ(added(refined->ys, axes.ys), (std::set<float>{1 / 3.0f, 2 / 3.0f}));
    EXPECT_EQ(added(refined->zs, axes.zs), (std::set<float>{3 + 1 / 3.0f, 3 + 2 / 3.0f}));

    // A box apart from the grid, and intervals too short to split.
    EXPECT_FALSE(DualContouring::refineAxes(axes, {7, 7, 7}, {8, 8, 8}, 2, 1));
    const RectilinearGridAxes fine{range(0, 1e-5f, 4), range(0, 1e-5f, 4), range(0, 1e-5f, 4)};
    EXPECT_FALSE(DualContouring::refineAxes(fine, Eigen::Vector3f::Zero(), Eigen::Vector3f::Constant(1), 2, 1));
}

TEST(AdaptiveSharpBoolean, SeamRefinementMarksTheCellsWhereTheOperandsMeet) {
    // The block z ≤ 0 minus the grown slab x ≤ 0: the seam runs along y at
    // x = 0.5, z = 0.
    const auto block = halfSpace({0, 0, 1}, 0, 12);
    const auto slab = std::make_shared<const SDFOffset>(halfSpace({1, 0, 0}, 0, 12), 0.5f);
    const SDFDifference field(block, slab);
    const AdaptiveBooleanRoot root = rootOf(field);
    const RectilinearGridAxes axes{range(-10, 1, 21), range(-10, 1, 21), range(-10, 1, 21)};
    const auto values = DualContouring::sampleGridValues(field, axes);

    const auto refined = DualContouring::refineAxesForAdaptiveBoolean(root, axes, values, 1.25f, 1.5f, 1, 0);
    ASSERT_TRUE(refined);
    // Cells a few diagonals away still count; the far ends of the grid not.
    for (const float x : added(refined->xs, axes.xs)) EXPECT_LT(std::abs(x - 0.5f), 7) << x;
    for (const float z : added(refined->zs, axes.zs)) EXPECT_LT(std::abs(z), 7) << z;
    EXPECT_FALSE(added(refined->xs, axes.xs).empty());
    EXPECT_FALSE(added(refined->zs, axes.zs).empty());
    // The seam crosses every y interval.
    EXPECT_EQ(refined->ys.size(), 2 * axes.ys.size() - 1);
    // A wider pass marks at least as much.
    const auto wider = DualContouring::refineAxesForAdaptiveBoolean(root, axes, values, 2.25f, 2.0f, 1, 1);
    ASSERT_TRUE(wider);
    EXPECT_GE(wider->xs.size(), refined->xs.size());
    EXPECT_GE(wider->zs.size(), refined->zs.size());

    struct Case {
        const char* what;
        RectilinearGridAxes axes;
        std::shared_ptr<const SDFEvaluable> block;
    };
    const Case nothing[] = {
        {"operand boxes apart", axes,
         std::make_shared<const PlaneField>(
             Eigen::Vector3f(0, 0, 1), 0.0f,
             SDFBoundingBox{Eigen::Vector3f::Constant(20), Eigen::Vector3f::Constant(30)})},
        {"marked intervals too short to split",
         {range(0.5f, 1e-5f, 4), range(0, 1e-5f, 4), range(-1e-5f, 1e-5f, 4)},
         block},
    };
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.what);
        const SDFDifference other(c.block, slab);
        EXPECT_FALSE(DualContouring::refineAxesForAdaptiveBoolean(
            rootOf(other), c.axes, DualContouring::sampleGridValues(other, c.axes), 1.25f, 1.5f, 1, 0));
    }
}

TEST(AdaptiveSharpBoolean, CleanBaseMeshIsReturnedAtOnceWithoutALine) {
    const SDFDifference field(sphere({0, 0, 0}, 4), std::make_shared<const SDFOffset>(sphere({3, 0, 0}, 1.5f), 0.5f));
    DebugLogging debug;
    LogCapture log;
    const ExtrudedMesh mesh = DualContouring::meshAdaptiveSharpBoolean(field, rootOf(field), 0.5f, 128);
    EXPECT_TRUE(log.messages().empty());
    // Clean as the mesher judges it: one piece, no open or overused edge
    // (crease copies are mended by the pipeline's later steps).
    const MeshValidationReport report = MeshValidation::validate(mesh);
    EXPECT_EQ(report.componentCount, 1);
    EXPECT_FALSE(report.isSuspicious());
    const ExtrudedMesh base = uniformMesh(field, 0.5f, 128);
    EXPECT_EQ(mesh.vertices, base.vertices);
    EXPECT_EQ(mesh.indices, base.indices);
}

TEST(AdaptiveSharpBoolean, OpenSheetRunsTheThreeSeamPassesWithoutBridging) {
    // A half-space boxed to a cube meshes as one open sheet: one piece with
    // boundary edges, which no pass closes.
    const SDFDifference field(
        halfSpace({1, 0, 0}, 0, 2), std::make_shared<const SDFOffset>(sphere({0, 0, 0}, 1), 0.5f));
    DebugLogging debug;
    LogCapture log;
    ExtrudedMesh single;
    WorkerPool one(1);
    benchsupport::onThreads(
        one, [&] { single = DualContouring::meshAdaptiveSharpBoolean(field, rootOf(field), 0.5f, 128); });
    const auto lines = adaptiveLines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("[DC] Adaptive boolean refinement pass 1: 12x12x12 -> ", 0), 0u) << lines[0];
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lines[k].rfind("[DC] Adaptive boolean refinement pass " + std::to_string(k + 1) + ": ", 0), 0u);
        EXPECT_EQ(lines[k].substr(lines[k].size() - 8), "x cells)");
    }
    const MeshValidationReport report = MeshValidation::validate(single);
    EXPECT_EQ(report.componentCount, 1);
    EXPECT_GT(report.boundaryEdgeCount, 0);

    // The same mesh on eight threads.
    ExtrudedMesh eight;
    WorkerPool many(8);
    benchsupport::onThreads(
        many, [&] { eight = DualContouring::meshAdaptiveSharpBoolean(field, rootOf(field), 0.5f, 128); });
    EXPECT_EQ(eight.vertices, single.vertices);
    EXPECT_EQ(eight.indices, single.indices);
}

TEST(AdaptiveSharpBoolean, PiecesApartInTheFieldAreMeshedOnTheFirstGrid) {
    // Two grown balls minus a ball far off: two solids 3 apart, whose
    // pieces no refinement between them joins.
    const auto balls = std::make_shared<const SDFOffset>(
        std::make_shared<const SDFUnion>(sphere({-3, 0, 0}, 1), sphere({3, 0, 0}, 1)), 0.5f);
    const SDFDifference field(balls, sphere({40, 0, 0}, 1));
    DebugLogging debug;
    LogCapture log;
    const ExtrudedMesh mesh = DualContouring::meshAdaptiveSharpBoolean(field, rootOf(field), 0.5f, 128);
    // One bridge pass finds the pieces as apart as before; the closed mesh
    // of the first grid is kept.
    EXPECT_EQ(
        adaptiveLines(log), std::vector<std::string>{"[DC] Adaptive bridge refinement pass 1: 22x10x10 -> 46x22x22"});
    const MeshValidationReport report = MeshValidation::validate(mesh);
    EXPECT_EQ(report.componentCount, 2);
    EXPECT_EQ(report.boundaryEdgeCount, 0);
    EXPECT_EQ(report.nonManifoldEdgeCount, 0);
    const ExtrudedMesh base = uniformMesh(field, 0.5f, 128);
    EXPECT_EQ(mesh.vertices, base.vertices);
    EXPECT_EQ(mesh.indices, base.indices);
}

TEST(AdaptiveSharpBoolean, ABlendOfSeparateSolidsCombinedWithItselfIsMeshedAsTheBlend) {
    // Two 10 mm cubes 16 mm apart, smoothly joined with k = 4 (which
    // changes neither): intersected with themselves they have no seam.
    const auto design = Design::create();
    const auto left = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 10, 10), 10);
    const auto right = profilebodies::extrusion(design, profilebodies::rectangle(26, 0, 10, 10), 10);
    const auto blend = std::make_shared<const SDFSmoothUnion>(left->makeSDF(*design), right->makeSDF(*design), 4.0f);
    const SDFIntersection itself(blend, blend);

    // No cell of the self-intersection holds a seam.
    const auto axes = DualContouring::uniformGridAxes(itself, 0.5f, 128);
    ASSERT_TRUE(axes);
    EXPECT_FALSE(DualContouring::refineAxesForAdaptiveBoolean(*DualContouring::adaptiveBooleanRoot(itself), *axes,
                                                              DualContouring::sampleGridValues(itself, *axes), 2.25f,
                                                              2.0f, 2, 1));

    const GeneratedBodyMesh alone = sealedGenerate(*blend, MeshQuality::standard, std::nullopt);
    const GeneratedBodyMesh result = sealedGenerate(itself, MeshQuality::standard, std::nullopt);
    EXPECT_EQ(result.validation, (MeshValidationReport{2, 0, 0}));
    EXPECT_NEAR(ExactBodyMesher::signedVolume(result.mesh) / 2000, 1, 0.005);
    // A few times the blend's own mesh, not a grid refined all over the
    // faces the operands share.
    EXPECT_LT(result.mesh.triangleCount(), 4 * alone.mesh.triangleCount());
}

TEST(AdaptiveSharpBoolean, GridsOverTheSampleCapAreSkipped) {
    const auto field = refinementbodies::slottedWebBlock();
    const SDFDifference& difference = static_cast<const SDFDifference&>(*field);
    DebugLogging debug;
    LogCapture log;
    const ExtrudedMesh mesh = DualContouring::meshAdaptiveSharpBoolean(*field, rootOf(difference), 0.5f, 128, 50000);
    // Bridging stops at once; each boolean pass starts again from the base grid.
    const std::vector<std::string> expected{
        "[DC] Adaptive bridge refinement pass 1 skipped: 123725 samples exceeds cap 50000",
        "[DC] Adaptive boolean refinement pass 1 skipped: 194481 samples exceeds cap 50000",
        "[DC] Adaptive boolean refinement pass 2 skipped: 199283 samples exceeds cap 50000",
        "[DC] Adaptive boolean refinement pass 3 skipped: 538229 samples exceeds cap 50000",
    };
    EXPECT_EQ(adaptiveLines(log), expected);
    const ExtrudedMesh base = uniformMesh(*field, 0.5f, 128);
    EXPECT_EQ(mesh.vertices, base.vertices);
    EXPECT_EQ(mesh.indices, base.indices);
}

TEST(AdaptiveSharpBoolean, SlottedWebIsBridgedIntoOnePieceThroughThePipeline) {
    const auto field = refinementbodies::slottedWebBlock();
    EXPECT_EQ(MeshValidation::validate(uniformMesh(*field, 0.5f, 128)).componentCount, 2);

    DebugLogging debug;
    LogCapture log;
    const GeneratedBodyMesh result = sealedGenerate(*field, MeshQuality::standard, std::nullopt);
    const double error = (ExactBodyMesher::signedVolume(result.mesh) - refinementbodies::slottedWebVolume) /
                         refinementbodies::slottedWebVolume;
    std::printf("slotted web, standard: volume %+.4f %%\n", 100 * error);
    const auto lines = adaptiveLines(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[DC] Adaptive CPU meshing for sharp boolean over advanced subtree");
    EXPECT_EQ(lines[1].rfind("[DC] Adaptive bridge refinement pass 1: 64x24x24 -> ", 0), 0u) << lines[1];
    EXPECT_EQ(lines.back().rfind("[DC] Adaptive CPU mesh complete: ", 0), 0u) << lines.back();
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    EXPECT_LT(std::abs(error), 0.002);
}

namespace {

// A ball of radius 4 about the origin whose gradients send the vertices of
// the slab 0 < x < 2 to two points: those with x below 1 to the origin, the
// others to (1.5, 0, 0), each in one exact Newton step (the value returned is
// the squared length of the gradient, so the step is the gradient itself).
// Every triangle inside the slab collapses and the mesh falls apart in two;
// the other vertices stay where they are.
class SlabCollapsingBall final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    float evaluate(const Eigen::Vector3f& p) const override { return p.norm() - 4; }
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override {
        return sqrt(xs * xs + ys * ys + zs * zs) - Float8(4.0f);
    }
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override {
        const auto towards = [&](const Eigen::Vector3f& target) {
            const Eigen::Vector3f g = p - target;
            return SDFValueGradient{(g.x() * g.x() + g.y() * g.y()) + g.z() * g.z(), g};
        };
        if (p.x() > 0 && p.x() < 1) return towards(Eigen::Vector3f::Zero());
        if (p.x() >= 1 && p.x() < 2) return towards(Eigen::Vector3f(1.5f, 0, 0));
        return {0, p.norm() > 0 ? Eigen::Vector3f(p.normalized()) : Eigen::Vector3f(1, 0, 0)};
    }
    SDFBoundingBox boundingBox() const override {
        return {Eigen::Vector3f::Constant(-4), Eigen::Vector3f::Constant(4)};
    }
    std::string_view typeName() const override { return "SlabCollapsingBall"; }
};

}  // namespace

TEST(AdaptiveSharpBoolean, RawMeshIsKeptWhenTheProjectionSpoilsIt) {
    // Minus a grown ball far away: an adaptive root whose clean base mesh
    // the projection splits in two.
    const SDFDifference field(
        std::make_shared<const SlabCollapsingBall>(), std::make_shared<const SDFOffset>(sphere({40, 0, 0}, 1), 0.5f));
    const ExtrudedMesh raw =
        DualContouring::meshAdaptiveSharpBoolean(field, rootOf(field), 0.5f, BodyMeshPipeline::overrideMaxCells);
    ASSERT_EQ(MeshValidation::validate(raw).componentCount, 1);
    ASSERT_FALSE(MeshValidation::validate(raw).isSuspicious());
    const ExtrudedMesh projected = DualContouring::projectVerticesToSurface(raw, field, 0.5f);
    ASSERT_TRUE(MeshValidation::validate(projected).isSuspicious());

    DebugLogging debug;
    LogCapture log;
    const SimplificationSwitch unsimplified(false);
    const RefinementSwitch unrefined(false);
    const GeneratedBodyMesh result = sealedGenerate(field, MeshQuality::standard, 0.5);
    EXPECT_TRUE(
        log.contains("[DC] Preserving raw adaptive mesh because surface projection introduced topology warnings"));
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    // The raw mesh, as the pipeline's last step (mending it by position)
    // leaves it.
    const ExtrudedMesh kept = MeshTopologyRepair::repaired(raw);
    EXPECT_EQ(result.mesh.vertices, kept.vertices);
    EXPECT_EQ(result.mesh.indices, kept.indices);
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    // Normals from the field where it is trusted, never left empty.
    ASSERT_EQ(result.mesh.normals.size(), raw.vertices.size());
    EXPECT_EQ(result.mesh.normals, DualContouring::computeGradientNormals(raw.vertices, raw.indices, field));
}
