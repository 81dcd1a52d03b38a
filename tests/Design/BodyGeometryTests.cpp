/*
 * Checks the geometry behind bodies: transform matrices, boundary vertices, draft miters, topology
 * points, and the twist, draft and angle values of extrusions and revolutions. Lengths and angles
 * that belong to a design are held as variable references, so those tests create a Design first
 * and pass it to the call that resolves them. Many cases feed degenerate input, such as a zero
 * axis, a collinear profile or a reference without a variable, and pin the fallback value. The
 * last test covers how appearances treat values that are not finite and how opaque glass is
 * written to scripts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Bodies/BodyTopology.hpp"
#include "Design/Bodies/BodyTopologyServiceError.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "SettingsFixture.hpp"

using namespace brenmoor;
using V2 = Eigen::Vector2d;
using V3 = Eigen::Vector3d;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The fourth component is 1 so that the translation part of the matrix takes effect.
V3 apply(const Eigen::Matrix4d& m, const V3& p) { return (m * Eigen::Vector4d(p.x(), p.y(), p.z(), 1)).head<3>(); }

void expectNear(const V3& actual, const V3& expected, const std::string& what) {
    // A NaN in the actual point also fails here, because a comparison with NaN is false.
    EXPECT_LT((actual - expected).norm(), 1e-12) << what << ": " << actual.transpose();
}

void expectNear(const V2& actual, const V2& expected, const std::string& what) {
    EXPECT_LT((actual - expected).norm(), 1e-12) << what << ": " << actual.transpose();
}

// A plane of the design through origin along normal, named for the mirror tests.
int addPlane(const std::shared_ptr<Design>& design, const std::string& name, V3 origin, V3 normal) {
    // Origin and normal are passed on as given, without normalising, so a test can make a plane
    // with a zero normal or one of length 2.
    auto o = Point3D::create(design, origin.x(), origin.y(), origin.z());
    auto n = Vector3D::create(design, normal.x(), normal.y(), normal.z());
    return design->referenceSystem().add(Plane3D::create(design, o, n), name);
}

// The profile and boundary are left empty, which is enough for tests that only compute from
// distance, direction and the fields they set afterwards.
std::shared_ptr<ExtrudedBody> extrusion(VarRef distance, ExtrusionDirection direction) {
    return ExtrudedBody::create(
        Uuid(), "box", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt}, distance, direction);
}

// The source is the id of the sketch element that the segment came from; neighbouring segments
// with the same id belong to one run.
BoundarySegment lineSegment(V2 from, V2 to, std::optional<ObjectId> source) {
    BoundarySegment segment;
    segment.fromPoint = from;
    segment.toPoint = to;
    segment.sourceElementID = source;
    return segment;
}

class BodyGeometry : public SettingsFixture {};

}  // namespace

TEST_F(BodyGeometry, TransformMatrices) {
    auto design = Design::create();
    // A zero normal falls back to the z direction, so this plane mirrors at z = 5 and takes 3 to 2
    // * 5 - 3 = 7.
    addPlane(design, "Side", {0, 0, 5}, {0, 0, 0});
    // The normal has length 2 and must be normalised first. The plane lies at x = 1, so x = 3 goes
    // to 2 * 1 - 3 = -1.
    addPlane(design, "shifted", {1, 0, 0}, {2, 0, 0});
    struct Case {
        const char* what;
        BodyTransformSpec spec;
        V3 point;
        V3 expected;
    };
    // Rotation takes axis, degrees and a point on the axis. In the first case (2,0,0) lies 1 along
    // x from the axis point (1,0,0); a quarter turn moves that offset to y and gives (1,1,0). The
    // axis of length 2 must not scale the result, and a zero or non-finite axis gives the
    // identity.
    const Case cases[] = {
        {"rotate about a shifted z axis", BodyTransformSpec::rotate({0, 0, 2}, 90, {1, 0, 0}), {2, 0, 0}, {1, 1, 0}},
        {"a point on the axis stays", BodyTransformSpec::rotate({0, 0, 2}, 90, {1, 0, 0}), {1, 0, 5}, {1, 0, 5}},
        {"zero axis", BodyTransformSpec::rotate({0, 0, 0}, 90, {1, 0, 0}), {2, 3, 4}, {2, 3, 4}},
        {"axis not finite", BodyTransformSpec::rotate({kNaN, 0, 0}, 90, {0, 0, 0}), {2, 3, 4}, {2, 3, 4}},
        {"scale about the origin", BodyTransformSpec::scale({2, 2, 2}), {10, 0, 0}, {20, 0, 0}},
        {"translate", BodyTransformSpec::translate({1, -2, 0.5}), {1, 1, 1}, {2, -1, 1.5}},
        {"mirror XY", BodyTransformSpec::mirror("XY"), {1, 2, 3}, {1, 2, -3}},
        {"mirror xy", BodyTransformSpec::mirror("xy"), {1, 2, 3}, {1, 2, -3}},
        {"mirror Xy", BodyTransformSpec::mirror("Xy"), {1, 2, 3}, {1, 2, -3}},
        {"a named plane in any case, zero normal", BodyTransformSpec::mirror("side"), {1, 2, 3}, {1, 2, 7}},
        {"a plane off the origin", BodyTransformSpec::mirror("shifted"), {3, 5, 6}, {-1, 5, 6}},
        {"copy", BodyTransformSpec::copy(), {3, 5, 6}, {3, 5, 6}},
    };
    for (const auto& c : cases) expectNear(apply(c.spec.matrix(*design), c.point), c.expected, c.what);
}

TEST_F(BodyGeometry, AMirrorPlaneThatIsNotFoundWarnsAndChangesNothing) {
    auto design = Design::create();
    // The capture starts before the matrix is built, since the warning is logged during that call.
    LogCapture log;
    EXPECT_EQ(BodyTransformSpec::mirror("xz").matrix(*design), Eigen::Matrix4d::Identity());
    // The message quotes the plane name just as it was given, in lower case.
    EXPECT_EQ(log.take(AppLogCategory::design),
              std::vector<std::string>{"Mirror plane 'xz' not found; using identity transform."});
}

TEST_F(BodyGeometry, VertexExtraction) {
    const V2 a(0, 0), b(4, 0), c(4, 3), d(0, 3), cut(2, 0);
    // Each side has its own source id, so each segment starts a new run and its start point
    // becomes a vertex.
    const std::vector<BoundarySegment> rectangle = {
        lineSegment(a, b, 1), lineSegment(b, c, 2), lineSegment(c, d, 3), lineSegment(d, a, 4)};
    EXPECT_EQ(BodyTopology::extractVertices(rectangle, {}), (BodyTopology::Points2D{a, b, c, d}));
    // The bottom side is cut at (2,0), but both halves carry id 1. They form one run, so the cut
    // does not become a corner.
    const std::vector<BoundarySegment> splitSide = {lineSegment(a, cut, 1), lineSegment(cut, b, 1),
                                                    lineSegment(b, c, 2), lineSegment(c, d, 3), lineSegment(d, a, 4)};
    EXPECT_EQ(BodyTopology::extractVertices(splitSide, {}), (BodyTopology::Points2D{a, b, c, d}));
    // One circle cut into two arcs: one run gives one vertex, so every start counts.
    const std::vector<BoundarySegment> circle = {lineSegment({1, 0}, {-1, 0}, 7), lineSegment({-1, 0}, {1, 0}, 7)};
    EXPECT_EQ(BodyTopology::extractVertices(circle, {}), (BodyTopology::Points2D{{1, 0}, {-1, 0}}));
    // The fallback loses a closing point that repeats the first within 1e-6.
    EXPECT_EQ(BodyTopology::extractVertices(std::nullopt, {{0, 0}, {1, 0}, {1, 1}, {5e-7, -5e-7}}),
              (BodyTopology::Points2D{{0, 0}, {1, 0}, {1, 1}}));
    // An empty segment list uses the fallback points just as a missing one does, and a single
    // point is not dropped as a repeat of itself.
    EXPECT_EQ(
        BodyTopology::extractVertices(std::vector<BoundarySegment>{}, {{2, 2}}), (BodyTopology::Points2D{{2, 2}}));
}

TEST_F(BodyGeometry, DraftMiters) {
    // The same unit square in both directions. The corner (1,0) is at index 1 here and at index 2
    // in the clockwise list, and its miter must be the same in both.
    const BodyTopology::Points2D ccw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const BodyTopology::Points2D cw = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const auto expand = BodyTopology::draftMiterVectors(ccw, true);
    // The edges that meet here face outward along (0,-1) and (1,0). Moving the corner by (1,-1)
    // shifts both edges by exactly 1, so a miter is longer than 1 at a corner.
    expectNear(expand[1], {1, -1}, "ccw (1,0)");
    expectNear(expand[2], {1, 1}, "ccw (1,1)");
    const auto shrink = BodyTopology::draftMiterVectors(ccw, false);
    expectNear(shrink[1], {-1, 1}, "inward (1,0)");
    const auto clockwise = BodyTopology::draftMiterVectors(cw, true);
    expectNear(clockwise[2], {1, -1}, "cw (1,0)");
    expectNear(clockwise[1], {1, 1}, "cw (1,1)");

    // With fewer than three points there is no area to expand, but the result still has one zero
    // vector per point, so indexes keep matching.
    EXPECT_EQ(BodyTopology::draftMiterVectors({{0, 0}, {1, 0}}, true), (BodyTopology::Points2D(2, V2::Zero())));
    // An exact turn-back gives a zero miter; a spike stays within sqrt(10).
    const auto back = BodyTopology::draftMiterVectors({{0, 0}, {2, 0}, {1, 0}, {1, 1}}, true);
    expectNear(back[1], V2::Zero(), "turn-back");
    // Without a limit the miter at the tip (100,1) would be about 100 long, because the half angle
    // there has a tangent of 1/100.
    for (const auto& miter : BodyTopology::draftMiterVectors({{0, 0}, {100, 1}, {0, 2}}, true)) {
        EXPECT_LE(miter.norm(), std::sqrt(10.0) + 1e-12);
    }
    // Offset 0 keeps even a degenerate profile as it is.
    EXPECT_EQ(BodyTopology::draftedProfile({{0, 0}, {1, 0}}, 0, true), (BodyTopology::Points2D{{0, 0}, {1, 0}}));
    // The miter is scaled by the offset: (1,1) + 0.5 * (1,1) = (1.5,1.5).
    expectNear(BodyTopology::draftedProfile(ccw, 0.5, true)[2], {1.5, 1.5}, "drafted corner");
}

TEST_F(BodyGeometry, TopologyPointsAreFixedDesignPoints) {
    auto design = Design::create();
    const auto frame = design->referenceSystem().xy()->localFrame();
    // References are handed out in sequence, so comparing nextRef before and after a call shows
    // how many variables it made.
    const VarRef before = design->variables().nextRef();
    const auto points =
        BodyTopology::createTranslatedPoints({{0, 0}, {1, 0}, {0, 1}}, frame.sketch2world, {0, 0, 5}, *design);
    ASSERT_EQ(points.size(), 3u);
    // Three points with three coordinates each take nine variables.
    EXPECT_EQ(design->variables().nextRef(), offsetRef(before, 9));
    for (const auto& p : points) {
        EXPECT_DOUBLE_EQ(*design->variables().variableValue(p->refZ), 5);
        // Every coordinate must be a fixed variable, and each point must also be registered among
        // the design's elements.
        for (VarRef ref : {p->refX, p->refY, p->refZ}) EXPECT_TRUE(design->variables().isVariableFixed(ref));
        EXPECT_NE(std::find(design->elements().begin(), design->elements().end(), p), design->elements().end());
    }
    EXPECT_DOUBLE_EQ(*design->variables().variableValue(points[1]->refX), 1);

    // Nothing to place, or a plane without a usable frame: nothing is made.
    const VarRef after = design->variables().nextRef();
    EXPECT_TRUE(BodyTopology::createTranslatedPoints({}, frame.sketch2world, {0, 0, 0}, *design).empty());
    Eigen::Matrix4d broken = frame.sketch2world;
    // Only the copy is damaged; the frame itself is used again further down.
    broken(0, 0) = kNaN;
    EXPECT_TRUE(BodyTopology::createTranslatedPoints({{1, 1}}, broken, {0, 0, 0}, *design).empty());
    EXPECT_TRUE(BodyTopology::createRotatedPoints({{1, 1}}, broken, {0, 0, 0}, {0, 0, 1}, M_PI / 2, *design).empty());
    // The refused calls must not leave stray variables behind in the design.
    EXPECT_EQ(design->variables().nextRef(), after);

    // A quarter turn about z takes (1,0) to (0,1). The angle is in radians here, while
    // BodyTransformSpec::rotate takes degrees.
    const auto turned =
        BodyTopology::createRotatedPoints({{1, 0}}, frame.sketch2world, {0, 0, 0}, {0, 0, 1}, M_PI / 2, *design);
    ASSERT_EQ(turned.size(), 1u);
    expectNear(turned[0]->toVector(), {0, 1, 0}, "rotated point");
    // The argument order differs from createRotatedPoints: rodriguesRotate takes the axis before
    // the centre, the other takes the centre before the axis.
    expectNear(rodriguesRotate({1, 0, 0}, {0, 0, 1}, {0, 0, 0}, M_PI / 2), {0, 1, 0}, "rodrigues");
    expectNear(rodriguesRotate({1, 2, 3}, {0, 0, 1}, {0, 0, 0}, 0), {1, 2, 3}, "rodrigues by 0");

    EXPECT_EQ(BodyTopologyServiceError::emptyBoundary("box").description(),
              "Body topology generation failed for 'box': boundary produced no vertices.");
}

TEST_F(BodyGeometry, NewBodiesStartWithTheirDefaults) {
    auto ex = extrusion(0_ref, ExtrusionDirection::positive);
    auto rev = RevolvedBody::create(
        Uuid(), "r", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt}, {0, 0}, {0, 1}, 0_ref);
    auto loft = LoftedBody::create(Uuid(), "l", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt},
                                   SketchProfile{1, {}, std::nullopt, std::nullopt, std::nullopt});
    auto multi = MultiLoftedBody::create(Uuid(), "m", {0, 1}, {{}, {}}, {std::nullopt, std::nullopt});
    // The loop goes through the common Body interface, so the kind label is printed to tell which
    // body failed.
    for (const Body* body : std::initializer_list<const Body*>{ex.get(), rev.get(), loft.get(), multi.get()}) {
        EXPECT_TRUE(body->shouldExport()) << body->kindLabel();
        EXPECT_FALSE(body->appearance() || body->meshQuality() || body->meshCellSize() || body->topology() ||
                     body->mesh() || body->meshValidation() || body->sdf())
            << body->kindLabel();
    }
    EXPECT_FALSE(ex->regionRecipe || rev->regionRecipe);
    EXPECT_TRUE(loft->startRegionRecipes.empty() && loft->endRegionRecipes.empty());
    EXPECT_EQ(ex->edgeRadius + rev->edgeRadius + loft->edgeRadius + multi->edgeRadius, 0);
    EXPECT_EQ(
        ex->parametricSignature + rev->parametricSignature + loft->parametricSignature + multi->parametricSignature, 0);
    EXPECT_EQ(ex->offset + ex->draftDegrees + ex->twistDegrees, 0);
    EXPECT_FALSE(ex->twistCenter);

    // Some labels carry a detail in brackets: the boolean operation, the kind of transform or the
    // name of the component.
    const std::pair<std::shared_ptr<Body>, const char*> labels[] = {
        {ex, "Extrude"},
        {rev, "Revolve"},
        {loft, "Loft"},
        {multi, "Multi-Loft"},
        {BooleanBody::create(Uuid(), "b", CSGOperation::intersection, {"a", "c"}), "Boolean (intersection)"},
        {TransformedBody::create(Uuid(), "t", "a", BodyTransformSpec::mirror("XY"), Eigen::Matrix4d::Identity()),
         "Transform (mirror)"},
        {ComponentInstanceBody::create(Uuid(), "i", "bracket", std::nullopt, {}, {}, Eigen::Matrix4d::Identity()),
         "Instance (bracket)"},
        {InstancePart::create(Uuid(), "p", "p", nullptr, std::nullopt, true), "Instance part"},
    };
    for (const auto& [body, label] : labels) EXPECT_EQ(body->kindLabel(), label);

    EXPECT_EQ(displayName(ExtrusionDirection::symmetric), "Symmetric");
    // Raw values are case-sensitive, so the capitalised word gives no direction.
    EXPECT_FALSE(fromRaw<ExtrusionDirection>("Positive"));
}

TEST_F(BodyGeometry, ExtrusionAndRevolutionQuantities) {
    auto design = Design::create();
    const VarRef ten = design->variables().makeVarRef(10);
    struct TwistCase {
        ExtrusionDirection direction;
        double expected;
    };
    // A twist of 90 degrees is pi/2 radians, and over a distance of 10 that is pi/20 per unit. The
    // negative direction flips the sign, and the symmetric one divides by the whole distance, not
    // by half of it.
    for (const auto& c :
         {TwistCase{ExtrusionDirection::positive, M_PI / 20}, TwistCase{ExtrusionDirection::negative, -M_PI / 20},
          TwistCase{ExtrusionDirection::symmetric, M_PI / 20}}) {
        auto body = extrusion(ten, c.direction);
        body->twistDegrees = 90;
        EXPECT_NEAR(body->twistRateRadians(*design), c.expected, 1e-15);
    }
    // A reference 100 past the next one names no variable. The distance then reads as 0, and the
    // twist rate must be 0 too instead of a division by zero.
    auto untwistable = extrusion(offsetRef(design->variables().nextRef(), 100), ExtrusionDirection::positive);
    untwistable->twistDegrees = 90;
    EXPECT_EQ(untwistable->distance(*design), 0);
    EXPECT_EQ(untwistable->twistRateRadians(*design), 0);
    // This distance is not zero but counts as too short to twist; dividing by it would give a rate
    // of about 3e9.
    auto tiny = extrusion(design->variables().makeVarRef(5e-10), ExtrusionDirection::positive);
    tiny->twistDegrees = 90;
    EXPECT_EQ(tiny->twistRateRadians(*design), 0);

    expectNear(ExtrudedBody::polygonCentroid({}), {0, 0}, "no points");
    expectNear(ExtrudedBody::polygonCentroid({{0, 0}, {2, 2}}), {1, 1}, "two points");
    // Collinear points enclose no area, so the area formula would divide by zero; the expected
    // (1,1) is the mean of the points.
    expectNear(ExtrudedBody::polygonCentroid({{0, 0}, {1, 1}, {2, 2}}), {1, 1}, "collinear");
    // Clockwise order makes the signed area negative, which must cancel out and leave the centroid
    // inside the square.
    expectNear(ExtrudedBody::polygonCentroid({{0, 1}, {1, 1}, {1, 0}, {0, 0}}), {0.5, 0.5}, "clockwise square");
    auto square = extrusion(ten, ExtrusionDirection::positive);
    square->boundary = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    expectNear(square->resolvedTwistCenter(*design), {1, 1}, "centroid as twist centre");
    // A twist centre that is set wins over the centroid of the boundary.
    square->twistCenter = V2(5, 5);
    expectNear(square->resolvedTwistCenter(*design), {5, 5}, "given twist centre");

    auto drafted = extrusion(ten, ExtrusionDirection::symmetric);
    // Without a draft angle the wall stays straight at any height.
    EXPECT_EQ(drafted->draftLateralOffset(7), 0);
    drafted->draftDegrees = 45;
    drafted->offset = 2;
    // The tangent of 45 degrees is 1, so the lateral offset equals the distance from the middle
    // plane, which the offset puts at height 2. Heights 5 and -1 are both 3 away from it.
    EXPECT_NEAR(drafted->draftLateralOffset(5), 3, 1e-12);
    EXPECT_NEAR(drafted->draftLateralOffset(-1), 3, 1e-12);
    drafted->direction = ExtrusionDirection::positive;
    // Below the base (where a negative distance reaches) the wall moves out as much.
    EXPECT_NEAR(drafted->draftLateralOffset(1), 1, 1e-12);

    // An angle reference that names no variable means a full turn, unlike a missing extrusion
    // distance, which reads as 0.
    auto revolved = RevolvedBody::create(Uuid(), "r", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt},
                                         {0, 0}, {0, 1}, offsetRef(design->variables().nextRef(), 100));
    EXPECT_EQ(revolved->angle(*design), 360);
    // The reference can be replaced after creation, and the angle is looked up again on each call,
    // in degrees.
    revolved->refAngle = design->variables().makeVarRef(90);
    EXPECT_EQ(revolved->angle(*design), 90);
}

TEST_F(BodyGeometry, AppearanceClampsEveryValueAndOpaqueGlassKeepsItsOpacity) {
    // NaN becomes 0, and the infinities go to the nearer end of the range: plus to 1, minus to 0.
    const BodyAppearance clamped(kNaN, kInf, -kInf, kNaN, BodyFinish::glossy);
    EXPECT_EQ(clamped, BodyAppearance(0, 1, 0, 0, BodyFinish::glossy));
    EXPECT_EQ(clamped.hexString(), "#00FF0000");

    const BodyAppearance opaqueGlass(0.9, 0.2, 0.2, 1, BodyFinish::glass);
    EXPECT_EQ(opaqueGlass.hexString(), "#E63333");
    // The plain hex text drops full opacity, and glass read back from it would get the default
    // 0.45. The script text therefore adds FF for opaque glass, so that alpha stays 1.
    EXPECT_EQ(opaqueGlass.scriptColorText(), "#E63333FF");
    const auto readBack = BodyAppearance::parse(opaqueGlass.scriptColorText(), "glass");
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->alpha, 1);
    EXPECT_EQ(readBack->finish, BodyFinish::glass);
    // Other finishes are opaque by default, so their script text needs no alpha digits.
    EXPECT_EQ(BodyAppearance(0.9, 0.2, 0.2, 1, BodyFinish::matte).scriptColorText(), "#E63333");
}
