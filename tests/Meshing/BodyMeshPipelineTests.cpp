/*
 * Checks how a field becomes a mesh: exactly where the shape allows it, and otherwise by dual
 * contouring on the processor, which also takes over when an exact mesh does not pass validation.
 * The tests build fields directly or through bodies of a design, mesh them, and compare the label
 * of the route taken, the validation report and often the signed volume. The log serves as a
 * second witness of the route, since the exact route leaves no mesh lines when its result is
 * accepted. Reading the captured lines also removes them, so each check sees only what was logged
 * since the last one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <Eigen/Geometry>

#include "BlockMinusBore.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshExecutionBackend.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "LogCapture.hpp"
#include "MeshTestSupport.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace profilebodies;

namespace brenmoor {
// Defined beside the validation tests.
void PrintTo(const MeshValidationReport& r, std::ostream* os);
}  // namespace brenmoor

namespace {

// An axis-aligned box [min, max] as a field (exact outside, -distance to
// the nearest face inside).
class BoxField final : public SDFEvaluable {
public:
    SDFKind kind() const override { return SDFKind::opaque; }
    BoxField(Eigen::Vector3f min, Eigen::Vector3f max) : min_(min), max_(max) {}
    // q tells per axis how far the point lies beyond the faces, negative when between them.
    // Outside, the positive parts give the distance; inside, the largest q is the nearest face.
    // For a box from 0 to 10, the point (13, 14, 5) has q = (3, 4, -5) and gives 5, while (5, 5,
    // 9) has q = (-5, -5, -1) and gives -1.
    float evaluate(const Eigen::Vector3f& p) const override {
        const Eigen::Vector3f centre = (min_ + max_) / 2, half = (max_ - min_) / 2;
        const Eigen::Vector3f q = (p - centre).cwiseAbs() - half;
        return q.cwiseMax(0.0f).norm() + std::min(q.maxCoeff(), 0.0f);
    }
    SDFBoundingBox boundingBox() const override { return {min_, max_}; }
    std::string_view typeName() const override { return "BoxField"; }

private:
    Eigen::Vector3f min_, max_;
};

class BodyMeshPipelineTest : public ::testing::Test {
protected:
    // The tests compare lines down to the debug level, so the level is forced here and given back
    // in TearDown.
    void SetUp() override { AppLogSettings::setOverride(AppLogLevel::debug); }
    void TearDown() override { AppLogSettings::setOverride(std::nullopt); }

    // The mesh entries that start with a prefix, in order.
    std::vector<std::string> meshLines() { return log.take(AppLogCategory::mesh); }

    LogCapture log;
    std::shared_ptr<Design> design = Design::create();
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// These texts are more than decoration: they appear as the backend label of a result and inside
// the log lines compared further down.
TEST(MeshExecutionBackendTests, DebugLabels) {
    EXPECT_EQ(debugLabel(MeshExecutionBackend::gpuDirect), "GPU (direct)");
    EXPECT_EQ(debugLabel(MeshExecutionBackend::gpuBooleanGrid), "GPU (boolean grid)");
    EXPECT_EQ(debugLabel(MeshExecutionBackend::cpuFallback), "CPU (fallback)");
}

TEST_F(BodyMeshPipelineTest, FieldWithoutExactMesherTakesTheProcessorRouteWithItsLogLinesInOrder) {
    const SphereField ball({1, 2, 3}, 5);
    const GeneratedBodyMesh result = sealedGenerate(ball, MeshQuality::preview, std::nullopt);
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    // The first number of the report counts the closed shells, so a sound single solid reads {1,
    // 0, 0} throughout these tests.
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    ASSERT_FALSE(result.mesh.isEmpty());
    EXPECT_EQ(result.mesh.normals.size(), result.mesh.vertices.size());

    const auto lines = meshLines();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "[DC] CPU fallback for SphereField \u2014 cellSize: 2.0, maxCells: 64");
    // Radius 5 padded by two cells of 2: 18 wide, 9 cells of 2 per axis.
    EXPECT_EQ(lines[1], "[DC] CPU grid: 9\u00d79\u00d79 (1000 vertices) for SphereField");
    // Nine cells need ten grid points per axis. That gives the 10 × 10 × 10 = 1000 vertices of the
    // line before and the ten slices here.
    EXPECT_EQ(lines[2], "[DC] CPU grid sampling (SIMD8, 10 z-slices)...");
    const std::string complete = "[DC] CPU mesh complete: " + std::to_string(result.mesh.vertices.size()) + " verts, " +
                                 std::to_string(result.mesh.triangleCount()) + " tris in ";
    EXPECT_TRUE(startsWith(lines[3], complete)) << lines[3];
    // A leaf has no crease: the projection times its two passes only.
    EXPECT_TRUE(startsWith(lines[4], "[PROFILE]     projectVertices pass1 (" +
                                         std::to_string(result.mesh.vertices.size()) + " verts \u00d7 2 Newton): "))
        << lines[4];
    EXPECT_TRUE(startsWith(lines[5], "[PROFILE]     computeGradientNormals: ")) << lines[5];
    EXPECT_TRUE(startsWith(lines[6], "[PROFILE]   meshWithBackend (CPU (fallback)): ")) << lines[6];
    EXPECT_TRUE(startsWith(lines[7], "[PROFILE]   cleanStrayGeometry: ")) << lines[7];
    EXPECT_TRUE(startsWith(lines[8], "[PROFILE]   MeshValidation.validate: ")) << lines[8];
    // A closed, consistently wound mesh is not mended.
    for (const std::string& line : lines) EXPECT_FALSE(startsWith(line, "[PROFILE]   MeshTopologyRepair")) << line;
}

TEST_F(BodyMeshPipelineTest, FieldWithoutSurfaceGivesAnEmptyMesh) {
    // Everywhere outside: the box reaches no negative value.
    const PlaneField outside({0, 0, 1}, -100, {{0, 0, 0}, {4, 4, 4}});
    // Without a change of sign no cell holds a piece of surface. This is an ordinary result with
    // an empty mesh and a report of zeros, not a failure.
    const GeneratedBodyMesh result = sealedGenerate(outside, MeshQuality::preview, std::nullopt);
    EXPECT_TRUE(result.mesh.isEmpty());
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    EXPECT_EQ(result.validation, (MeshValidationReport{0, 0, 0}));
}

TEST_F(BodyMeshPipelineTest, ThinPlatesMeshToTheirVolumeAtPreview) {
    // The cell budget alone would keep the aspect ratio and leave the thin
    // axis with cells wider than the plate.
    struct Case {
        Eigen::Vector3f size;
        MeshQuality quality;
    };
    // The preview budget is 64 cells per axis. Spread over a length of 1000, a cell would be more
    // than 15 wide, about five times the plate's thickness of 3. The second case turns the thin
    // axis from z to x, so that no single axis can be favoured.
    const Case cases[] = {{{1000, 1000, 3}, MeshQuality::preview},
                          {{3, 1000, 1000}, MeshQuality::preview},
                          {{600, 1, 600}, MeshQuality::preview}};
    for (const Case& c : cases) {
        const BoxField plate({0, 0, 0}, c.size);
        const GeneratedBodyMesh result = sealedGenerate(plate, c.quality, std::nullopt);
        const double volume = static_cast<double>(c.size.x()) * c.size.y() * c.size.z();
        EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0})) << c.size.transpose();
        // The allowance of 2 % amounts to 0.06 of a plate 3 thick, so a mesh that misplaces the
        // thin faces by a good part of a cell does not pass.
        EXPECT_NEAR(ExactBodyMesher::signedVolume(result.mesh), volume, 0.02 * volume) << c.size.transpose();
    }
}

TEST(BodyMeshPipelineSolid, FieldsShowSolidAtTheCentreOrAnOctantCentre) {
    const auto plate = std::make_shared<BoxField>(Eigen::Vector3f{0, 0, 0}, Eigen::Vector3f{1000, 1000, 3});
    // A bore through the plate's centre leaves material round the octant centres.
    const SDFDifference bored(plate, std::make_shared<SphereField>(Eigen::Vector3f{500, 500, 1.5f}, 100));
    // The cutter reaches 1 beyond the plate on every side, so nothing of the plate is left, not
    // even a skin.
    const SDFDifference emptied(
        plate, std::make_shared<BoxField>(Eigen::Vector3f{-1, -1, -1}, Eigen::Vector3f{1001, 1001, 4}));
    const PlaneField outside({0, 0, 1}, -100, {{0, 0, 0}, {4, 4, 4}});
    EXPECT_TRUE(BodyMeshPipeline::showsSolid(*plate));
    EXPECT_TRUE(BodyMeshPipeline::showsSolid(bored));
    EXPECT_FALSE(BodyMeshPipeline::showsSolid(emptied));
    EXPECT_FALSE(BodyMeshPipeline::showsSolid(outside));
}

TEST_F(BodyMeshPipelineTest, QualitiesAndOverridesChooseCellSizeAndBudget) {
    const BoxField box({0, 0, 0}, {10, 10, 10});
    struct Case {
        MeshQuality quality;
        std::optional<double> override;
        float cellSize;
        int maxCells;
    };
    // Without an override the quality fixes both numbers. An override replaces the cell size and
    // brings a budget of 320 with it, even at preview, whose own budget is 64.
    const Case cases[] = {
        {MeshQuality::preview, std::nullopt, 2.0f, 64}, {MeshQuality::standard, std::nullopt, 0.5f, 128},
        {MeshQuality::high, std::nullopt, 0.25f, 200},  {MeshQuality::ultra, std::nullopt, 0.1f, 256},
        {MeshQuality::preview, 0.3, 0.3f, 320},
    };
    for (const Case& c : cases) {
        const auto choice = BodyMeshPipeline::gridChoice(box, c.quality, c.override);
        EXPECT_EQ(choice.cellSize, c.cellSize);
        EXPECT_EQ(choice.maxCells, c.maxCells);
    }
    // The box is small enough for all five choices: even cells of 0.1 need only about 104 per axis
    // with padding. So no clamping is reported.
    EXPECT_TRUE(meshLines().empty());
}

TEST_F(BodyMeshPipelineTest, OverrideBeyondTheBudgetIsReportedAndClampedByTheGrid) {
    const BoxField box({0, 0, 0}, {100, 100, 100});
    // The grid is padded by two cells on each side, which makes it 100 + 4 × 0.05 = 100.2 wide.
    const auto choice = BodyMeshPipeline::gridChoice(box, MeshQuality::standard, 0.05);
    // 100.2 / 0.05 = 2004 cells per axis, scaled to 320.
    EXPECT_NEAR(DualContouring::effectiveCellSize(box, 0.05f, 320), 100.2f / 320, 1e-4f);
    EXPECT_EQ(choice.cellSize, DualContouring::effectiveCellSize(box, 0.05f, 320));
    EXPECT_EQ(choice.maxCells, 320);
    EXPECT_EQ(
        meshLines(),
        (std::vector<std::string>{"cell_size 0.05 exceeds the 320^3-cell budget for this body; clamped to ~0.31."}));

    // At the budget (cell × 1.02 ≥ effective) nothing is said and the
    // override is used as given.
    const float fits = DualContouring::effectiveCellSize(box, 0.32f, 320);
    // Cells of 0.32 make the grid 100 + 4 × 0.32 = 101.28 wide, which takes about 316.5 of them
    // and stays within 320. The margin of 1.02 keeps a slight difference from being reported.
    ASSERT_GE(0.32f * 1.02f, fits);
    EXPECT_EQ(BodyMeshPipeline::gridChoice(box, MeshQuality::standard, 0.32).cellSize, 0.32f);
    EXPECT_TRUE(meshLines().empty());

    // Tiny overrides (1e-50 is 0 as a float) take the whole budget.
    for (const auto& [value, text] : {std::pair{1e-9, "1e-09"}, std::pair{1e-50, "1e-50"}}) {
        // Preview is used on purpose: the override's budget has to win over the quality's own 64.
        // The cell expected is the plain box width over the budget, as padding with cells this
        // small adds nothing.
        const auto tiny = BodyMeshPipeline::gridChoice(box, MeshQuality::preview, value);
        EXPECT_EQ(tiny.maxCells, 320);
        EXPECT_NEAR(tiny.cellSize, 100.0f / 320, 1e-4f);
        const auto axes = DualContouring::uniformGridAxes(box, tiny.cellSize, tiny.maxCells);
        ASSERT_TRUE(axes);
        // 321 points bound 320 cells, so the budget is used up on each axis but not exceeded.
        EXPECT_EQ(axes->nx(), 321);
        EXPECT_EQ(axes->ny(), 321);
        EXPECT_EQ(axes->nz(), 321);
        const auto lines = meshLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(startsWith(lines[0], std::string("cell_size ") + text + " exceeds the 320^3-cell budget"))
            << lines[0];
    }
}

// ---- Exact meshes through the pipeline ----

TEST_F(BodyMeshPipelineTest, RevolvedRingIsExactUnlessRounded) {
    // Radius 1 to 2 along sketch x, axial 0 to 1 along the axis (sketch y).
    const auto ring = [&](double degrees) {
        return revolution(design, rectangle(1, 0, 1, 1), {0, 0}, {0, 1}, degrees);
    };
    const GeneratedBodyMesh full = sealedGenerate(*ring(360)->makeSDF(*design), MeshQuality::standard, {});
    EXPECT_EQ(full.backendLabel, "exact");
    EXPECT_EQ(full.mesh.triangleCount(), 80u);
    EXPECT_EQ(full.validation, (MeshValidationReport{1, 0, 0}));
    // The signed volume is positive only if the triangles are wound outwards, which the report
    // alone does not tell.
    EXPECT_GT(ExactBodyMesher::signedVolume(full.mesh), 0);

    // Two whole turns are one full revolution.
    const auto twice = ExactBodyMesher::meshIfEligible(*ring(720)->makeSDF(*design), MeshQuality::standard);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->triangleCount(), 80u);

    const GeneratedBodyMesh quarter = sealedGenerate(*ring(90)->makeSDF(*design), MeshQuality::standard, {});
    EXPECT_EQ(quarter.backendLabel, "exact");
    // The swept sides give 64 triangles: eight steps, four profile edges and two triangles for
    // each. The two cut ends are rectangles of two triangles each and add the 4. A full turn has
    // no ends to close.
    EXPECT_EQ(quarter.mesh.triangleCount(), 64u + 4);
    EXPECT_EQ(quarter.validation, (MeshValidationReport{1, 0, 0}));
    EXPECT_TRUE(meshLines().empty());

    // A negative angle sweeps from itself up to 0: the same ring turned back.
    const auto backwards = ExactBodyMesher::meshIfEligible(*ring(-90)->makeSDF(*design), MeshQuality::standard);
    ASSERT_TRUE(backwards);
    EXPECT_EQ(backwards->triangleCount(), 64u + 4);
    EXPECT_EQ(MeshValidation::validate(*backwards), (MeshValidationReport{1, 0, 0}));
    // Turning a solid round does not change its volume, and an equal sign shows that the negative
    // sweep did not flip the winding.
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*backwards), ExactBodyMesher::signedVolume(quarter.mesh), 1e-4);

    auto rounded = ring(90);
    // A rounded edge is no longer a plain sweep of the outline, so the exact mesher declines and
    // the same kind of body goes to the grid.
    rounded->edgeRadius = 0.2;
    const GeneratedBodyMesh dc = sealedGenerate(*rounded->makeSDF(*design), MeshQuality::preview, {});
    EXPECT_EQ(dc.backendLabel, "CPU (fallback)");
    const auto lines = meshLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[DC] CPU fallback for SDFRevolvedPolygon \u2014 cellSize: 2.0, maxCells: 64");
}

TEST_F(BodyMeshPipelineTest, PlainExtrusionIsMeshedExactlyWithoutCleanupOrTiming) {
    auto body = extrusion(design, rectangle(0, 0, 10, 10), 5);
    // The cell size override matters only to the grid, so passing one must neither refine this
    // mesh nor bring the body to the other route.
    const GeneratedBodyMesh result = sealedGenerate(*body->makeSDF(*design), MeshQuality::standard, 0.1);
    EXPECT_EQ(result.backendLabel, "exact");
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    EXPECT_EQ(result.mesh.triangleCount(), 12u);
    // Four vertices for each of the six faces: corners are not shared between faces, which lets
    // each face keep its own flat normals.
    EXPECT_EQ(result.mesh.vertices.size(), 24u);
    EXPECT_TRUE(meshLines().empty());  // no override warning, no "[PROFILE]" lines
}

// A twist alone keeps an extrusion eligible, while draft, a rounded edge or a height of zero rules
// it out. A transform counts as a node of its own, so it hides an otherwise eligible leaf from the
// mesher.
TEST_F(BodyMeshPipelineTest, EligibilityLooksAtTheLeafItself) {
    auto plain = extrusion(design, rectangle(0, 0, 10, 10), 5);
    auto twisted = extrusion(design, rectangle(0, 0, 10, 10), 5);
    twisted->twistDegrees = 90;
    auto drafted = extrusion(design, rectangle(0, 0, 10, 10), 5);
    drafted->draftDegrees = 5;
    auto rounded = extrusion(design, rectangle(0, 0, 10, 10), 5);
    rounded->edgeRadius = 1;
    auto flat = extrusion(design, rectangle(0, 0, 10, 10), 0);

    const auto plainField = plain->makeSDF(*design);
    const SDFTransformed moved(plainField, Eigen::Affine3d(Eigen::Translation3d(1, 2, 3)).matrix(), 1);
    // Both solids rise by the same 5 along the same direction, so the difference can be seen as
    // one layer whose outline has a hole.
    const SDFDifference cut(plainField, extrusion(design, rectangle(2, 2, 2, 2), 5)->makeSDF(*design));

    const auto eligible = [&](const SDFEvaluable& field) {
        return ExactBodyMesher::meshIfEligible(field, MeshQuality::standard).has_value();
    };
    EXPECT_TRUE(eligible(*plainField));
    EXPECT_TRUE(eligible(*twisted->makeSDF(*design)));
    EXPECT_FALSE(eligible(*drafted->makeSDF(*design)));
    EXPECT_FALSE(eligible(*rounded->makeSDF(*design)));
    EXPECT_FALSE(eligible(*flat->makeSDF(*design)));
    EXPECT_FALSE(eligible(moved));
    // A boolean of extrusions along one direction is a stack of extrusions.
    EXPECT_TRUE(eligible(cut));

    const auto twistedMesh = ExactBodyMesher::meshIfEligible(*twisted->makeSDF(*design), MeshQuality::standard);
    // Being eligible says nothing about orientation, so the winding of the twisted sides is
    // checked through the sign of the volume.
    EXPECT_GT(ExactBodyMesher::signedVolume(*twistedMesh), 0);
}

TEST_F(BodyMeshPipelineTest, RoundedExtrusionFallsBackToTheProcessorWithTheFourLines) {
    auto body = extrusion(design, rectangle(0, 0, 20, 20), 10);
    body->edgeRadius = 1;
    const GeneratedBodyMesh result = sealedGenerate(*body->makeSDF(*design), MeshQuality::preview, {});
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    const auto lines = meshLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[DC] CPU fallback for SDFExtrudedPolygon — cellSize: 2.0, maxCells: 64");
    // The grid's dimensions are left out of the comparison; only the fixed parts of the line and
    // the field's name matter here.
    EXPECT_TRUE(startsWith(lines[1], "[DC] CPU grid: ") && lines[1].ends_with(" vertices) for SDFExtrudedPolygon"))
        << lines[1];
    EXPECT_TRUE(startsWith(lines[2], "[DC] CPU grid sampling (SIMD8, ")) << lines[2];
    EXPECT_TRUE(startsWith(lines[3], "[DC] CPU mesh complete: ")) << lines[3];
}

TEST_F(BodyMeshPipelineTest, BlockMinusBoreIsMeshedClosedOnTheProcessor) {
    const auto tree = blockminusbore::field(MeshQuality::standard);
    const DualContouredBooleans dualContoured;
    const GeneratedBodyMesh result = sealedGenerate(*tree, MeshQuality::standard, std::nullopt);
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    // The report shows that the surface is closed but not where it lies. The volume, within 1 %,
    // shows that the bore was really taken out and has about the right size.
    EXPECT_NEAR(ExactBodyMesher::signedVolume(result.mesh), blockminusbore::volume, 0.01 * blockminusbore::volume);
}

TEST_F(BodyMeshPipelineTest, TinyOverrideKeepsTheSolidOffTheGridEdge) {
    // Two cells of 1e-9 of padding vanish beside a coordinate of 20, so grid
    // points would lie on the surface at the grid's edge and leave the mesh
    // open there; the budget's cell pads by two real cells.
    const BoxField box({0, 0, 0}, {20, 20, 20});
    // The chosen cell is about 20 / 320 = 0.0625 instead of the 1e-9 asked for, which is large
    // enough to move a float coordinate of 20.
    const auto choice = BodyMeshPipeline::gridChoice(box, MeshQuality::preview, 1e-9);
    const auto axes = DualContouring::uniformGridAxes(box, choice.cellSize, choice.maxCells);
    ASSERT_TRUE(axes);
    EXPECT_EQ(axes->nx(), 321);
    for (const auto* axis : {&axes->xs, &axes->ys, &axes->zs}) {
        const float spacing = (*axis)[1] - (*axis)[0];
        // Two cells of padding put the first point near -0.125, while the spacing is about 20.25 /
        // 320 = 0.063. At least one whole cell therefore lies outside the solid on each side, and
        // the surface can close there.
        EXPECT_LT(axis->front(), -spacing);
        EXPECT_GT(axis->back(), 20 + spacing);
    }
}

TEST_F(BodyMeshPipelineTest, ExactMeshIsAcceptedWithSeveralShellsButNotWithOpenEdges) {
    // A ring with a hole in its profile revolves into two closed shells.
    auto hollow = revolution(design, rectangle(1, 0, 4, 4), {0, 0}, {0, 1}, 360);
    hollow->holes = std::vector<Outline>{rectangle(2, 1, 2, 2)};
    const GeneratedBodyMesh shells = sealedGenerate(*hollow->makeSDF(*design), MeshQuality::preview, {});
    EXPECT_EQ(shells.backendLabel, "exact");
    // Two shells are right for this body: the outer skin and the wall of the closed cavity inside
    // it. Validation must therefore reject for open edges and not for a shell count other than
    // one.
    EXPECT_EQ(shells.validation, (MeshValidationReport{2, 0, 0}));
    EXPECT_TRUE(meshLines().empty());

    // A self-crossing outline: the ear clipper stops early, the caps stay open.
    auto crossed = extrusion(design, {{0, 0}, {10, 10}, {10, 0}, {0, 6}}, 5);
    // The field is eligible, so an exact mesh is made first and then discarded. The caller gets
    // the grid's mesh with its label, and the log gives the reason before the usual fallback line.
    const GeneratedBodyMesh fallback = sealedGenerate(*crossed->makeSDF(*design), MeshQuality::preview, {});
    EXPECT_EQ(fallback.backendLabel, "CPU (fallback)");
    const auto lines = meshLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Exact mesh rejected by validation (6 boundary edges); falling back to dual contouring.");
    EXPECT_EQ(lines[1], "[DC] CPU fallback for SDFExtrudedPolygon \u2014 cellSize: 2.0, maxCells: 64");
}

TEST_F(BodyMeshPipelineTest, PlacedPegsMeshClosedToTheirVolume) {
    // A 10 x 10 x 20 post moved as component instances are: translated so
    // that its faces fall on grid planes, and turned a quarter about x.
    const auto post = extrusion(design, rectangle(0, 0, 10, 10), 20)->makeSDF(*design);
    // The quarter turn takes (x, y, z) to (x, -z, y) before the shift, so the post ends up from 30
    // to 40 in x, -15 to 5 in y and 15 to 25 in z, again on whole numbers. The matrix keeps about
    // 6e-17 where an exact turn has 0, because the cosine of the double nearest to a right angle
    // is not quite zero.
    const Eigen::Matrix4d turned =
        (Eigen::Translation3d(30, 5, 15) * Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitX())).matrix();
    struct Case {
        const char* what;
        Eigen::Matrix4d transform;
    };
    const Case cases[] = {
        {"moved by (30, 0, 0)", Eigen::Affine3d(Eigen::Translation3d(30, 0, 0)).matrix()},
        {"turned about x and mated", turned},
    };
    for (const Case& c : cases) {
        const SDFTransformed placed(post, c.transform, 1);
        const GeneratedBodyMesh result = sealedGenerate(placed, MeshQuality::standard, std::nullopt);
        // The report is worked out here from the welded indices, so a gap between neighbouring
        // triangles cannot hide behind vertices that merely lie at the same place.
        const auto byIndex = MeshValidation::validate(MeshValidation::weldedIndices(result.mesh));
        EXPECT_EQ(byIndex, (MeshValidationReport{1, 0, 0})) << c.what;
        // Moving and turning keep the volume of 10 × 10 × 20 = 2000, and the allowance is 10.
        // Losing or doubling a layer of cells of 0.5 along one of the long faces would change it
        // by about 100.
        EXPECT_NEAR(ExactBodyMesher::signedVolume(result.mesh), 2000, 0.005 * 2000) << c.what;
    }
}

}  // namespace
