/*
 * Tests two ways of getting flat outlines from a body: exact cuts and projections of extruded
 * polygons, and sampling of a distance field on a grid. The sampled way runs in a fixed order: a
 * grid of field values becomes loose segments, these are chained into closed loops, and the loops
 * are then simplified. The helpers build planes and prisms inside a design supplied by the test,
 * and results are compared in the plane's own 2D coordinates. Point comparison ignores order, so
 * polygon areas are used beside it to check that vertices follow the outline.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Design/Bodies/AnalyticalSection.hpp"
#include "Design/Bodies/ContourToSpline.hpp"
#include "Design/Bodies/MarchingSquares.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;

namespace {

using Outline = profilebodies::Outline;
using profilebodies::square;

// The normal may have any length: cases below pass (0, −2, 1) and (1, 1, 0) and still expect areas
// in true units.
std::shared_ptr<Plane3D> planeThrough(const std::shared_ptr<Design>& design, Eigen::Vector3d origin,
                                      Eigen::Vector3d normal) {
    return Plane3D::create(design, Point3D::create(design, origin.x(), origin.y(), origin.z()),
                           Vector3D::create(design, normal.x(), normal.y(), normal.z()));
}

// An extrusion on the XY plane from z = 0 to `height`, with optional holes.
std::shared_ptr<const SDFExtrudedPolygon> prism(const std::shared_ptr<Design>& design, const Outline& outline,
                                                double height, const std::vector<Outline>& holes = {}) {
    const auto body = profilebodies::extrusion(design, outline, height);
    // The holes have to be on the body before makeSDF is called, since the field is built from the
    // body as it stands then.
    if (!holes.empty()) body->holes = holes;
    return std::dynamic_pointer_cast<const SDFExtrudedPolygon>(body->makeSDF(*design));
}

// Keeps the contour's vertex order, which polygonArea depends on, and leaves out the corner flags.
std::vector<Eigen::Vector2d> positionsOf(const SectionContour& contour) {
    std::vector<Eigen::Vector2d> positions;
    for (const auto& vertex : contour.vertices) positions.push_back(vertex.position);
    return positions;
}

// Every expected point appears in the contour, and nothing else.
void expectSamePoints(const std::vector<Eigen::Vector2d>& actual, const std::vector<Eigen::Vector2d>& expected) {
    // The size check stops only this helper, not the calling test. With equal counts and expected
    // points well apart, finding each one within 1e-5 also rules out extra points. Start vertex
    // and direction are free.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& e : expected) {
        const bool found =
            std::any_of(actual.begin(), actual.end(), [&](const auto& a) { return (a - e).norm() < 1e-5; });
        EXPECT_TRUE(found) << "missing (" << e.x() << ", " << e.y() << ")";
    }
}

// Shoelace sum, positive for counter-clockwise loops and negative for clockwise ones. The unit
// square (0, 0), (1, 0), (1, 1), (0, 1) adds 0 + 1 + 1 + 0 = 2, giving area 1. Callers that accept
// either direction take the absolute value.
double polygonArea(const std::vector<Eigen::Vector2d>& points) {
    double twice = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const auto& a = points[k];
        // The modulo closes the loop by pairing the last point with the first.
        const auto& b = points[(k + 1) % points.size()];
        twice += a.x() * b.y() - a.y() * b.x();
    }
    return twice / 2;
}

}  // namespace

// ---- Exact sections and projections of extrusions --------------------------

TEST(AnalyticalSectionTest, SectionsOfAUnitCubeByPlane) {
    struct Case {
        std::string what;
        Eigen::Vector3d origin, normal;
        std::vector<Eigen::Vector2d> expected;  // in the plane's coordinates; empty: no contour
    };
    // YZ plane coordinates are (y, z); XY plane coordinates are (x, y).
    const std::vector<Case> cases = {
        {"across the axis", {0, 0, 0.5}, {0, 0, 1}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"bottom cap in the plane", {0, 0, 0}, {0, 0, 1}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"top cap in the plane", {0, 0, 1}, {0, 0, 1}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"wall face in the plane", {0, 0, 0}, {1, 0, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"parallel to a wall", {0.25, 0, 0}, {1, 0, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"missing the body", {0, 0, 3}, {0, 0, 1}, {}},
        {"touching one edge", {2, 0, 0}, {1, 1, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto design = Design::create();
        const auto sdf = prism(design, profilebodies::rectangle(0, 0, 1, 1), 1);
        const auto contours = AnalyticalSection::sectionExtruded(*sdf, *planeThrough(design, c.origin, c.normal));
        // Empty covers both a plane beyond the body and one that only touches it: x + y = 2 meets
        // the unit cube in the single edge at (1, 1), which encloses no area.
        if (c.expected.empty()) {
            EXPECT_TRUE(contours.empty());
            continue;
        }
        ASSERT_EQ(contours.size(), 1u);
        EXPECT_TRUE(contours[0].isClosed);
        expectSamePoints(positionsOf(contours[0]), c.expected);
        // Needed because expectSamePoints accepts any order. The same corners taken as (0, 0), (1,
        // 1), (1, 0), (0, 1) would cross over and give area 0.
        EXPECT_NEAR(std::abs(polygonArea(positionsOf(contours[0]))), 1.0, 1e-6) << "vertices in outline order";
        for (const auto& vertex : contours[0].vertices) EXPECT_TRUE(vertex.isCorner);
    }
}

// square takes half the side length, so the outer contour is 4 × 4 = 16 and the hole 2 × 2 = 4.
// The hole is reported with its own full area; nothing is subtracted from the outer contour.
TEST(AnalyticalSectionTest, HoleComesSecond) {
    const auto design = Design::create();
    const auto sdf = prism(design, profilebodies::square(2), 1, {profilebodies::square(1)});
    const auto contours = AnalyticalSection::sectionExtruded(*sdf, *planeThrough(design, {0, 0, 0.5}, {0, 0, 1}));
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_NEAR(std::abs(polygonArea(positionsOf(contours[0]))), 16.0, 1e-5);
    EXPECT_NEAR(std::abs(polygonArea(positionsOf(contours[1]))), 4.0, 1e-5);
}

TEST(AnalyticalSectionTest, CornerFlagsFollowTheTurnAngle) {
    // A regular polygon turns by 360° / sides at each vertex: 30° for 12 sides counts as a corner,
    // 10° for 36 sides as part of a smooth curve. The limit lies somewhere between, and the test
    // does not pin it more closely.
    for (const auto& [sides, corner] : std::vector<std::pair<int, bool>>{{12, true}, {36, false}}) {
        const auto design = Design::create();
        const auto sdf = prism(design, profilebodies::regularPolygon(sides, 10), 2);
        const auto contours = AnalyticalSection::sectionExtruded(*sdf, *planeThrough(design, {0, 0, 1}, {0, 0, 1}));
        ASSERT_EQ(contours.size(), 1u);
        ASSERT_EQ(contours[0].vertices.size(), static_cast<std::size_t>(sides));
        for (const auto& vertex : contours[0].vertices) EXPECT_EQ(vertex.isCorner, corner) << sides << " sides";
    }
}

// Cuts through the walls of profiles that are not one convex loop: each
// piece is its own contour, holes come after the pieces, and the areas are
// those of the cut region (a plane leaning by angle α shows the profile's
// area stretched by 1 / cos α).
TEST(AnalyticalSectionTest, CutsThroughTheWallsKeepPiecesAndHoles) {
    const Outline u = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    const Outline notched = {{0, 0}, {10, 0}, {10, 6}, {6, 6}, {6, 3}, {4, 3}, {4, 6}, {0, 6}};
    struct Case {
        std::string what;
        Outline outline;
        std::vector<Outline> holes;
        double height;
        Eigen::Vector3d origin, normal;
        std::vector<double> areas;  // pieces first, then holes
    };
    const std::vector<Case> cases = {
        // U, 1 high, cut at y = 2 through both arms: two 1 × 1 walls.
        {"U through both arms", u, {}, 1, {0, 2, 0}, {0, 1, 0}, {1, 1}},
        // U cut at y = 0.5 through its base: one 3 × 1 wall.
        {"U through its base", u, {}, 1, {0, 0.5, 0}, {0, 1, 0}, {3}},
        // Notched plate (10 × 6, notch 2 wide and 3 deep), 4 high, cut along
        // its length at y = 5: two runs of 4 beside the notch, 4 high.
        {"notched plate beside the notch", notched, {}, 4, {0, 5, 0}, {0, 1, 0}, {16, 16}},
        // Square 4 × 4 with a 2 × 2 hole, 4 high, cut at x = 0 through the
        // hole: two 1 × 4 walls either side of it, no hole contour.
        {"square with a hole along the axis", square(2), {square(1)}, 4, {0, 0, 0}, {1, 0, 0}, {4, 4}},
        // The same with a 1 × 1 hole, cut by z = 2 + 2y (the strip
        // −1 ≤ y ≤ 1 of the profile, holding the whole hole): a 4 × 2 piece
        // with the 1 × 1 hole, both stretched by √5.
        {"square with a hole, leaning",
         square(2),
         {square(0.5)},
         4,
         {0, 0, 2},
         {0, -2, 1},
         {8 * std::sqrt(5.0), std::sqrt(5.0)}},
        // U, 4 high, cut by z = 2 + y: the strip −2 ≤ y ≤ 2 keeps the base
        // (3 × 1) and both arms up to y = 2 (1 × 1 each): one piece of 5,
        // stretched by √2.
        {"U, leaning", u, {}, 4, {0, 0, 2}, {0, -1, 1}, {5 * std::sqrt(2.0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto design = Design::create();
        const auto sdf = prism(design, c.outline, c.height, c.holes);
        const auto contours = AnalyticalSection::sectionExtruded(*sdf, *planeThrough(design, c.origin, c.normal));
        // The count has to match before indexing, and it also shows that separate pieces are not
        // joined into one contour.
        ASSERT_EQ(contours.size(), c.areas.size());
        for (std::size_t k = 0; k < contours.size(); ++k) {
            EXPECT_TRUE(contours[k].isClosed);
            // Areas are compared by index. The leaning square, with 8√5 before √5, is the case
            // that pins a hole after its piece; the other cases with two contours have equal
            // areas, so a swap there would not show.
            EXPECT_NEAR(std::abs(polygonArea(positionsOf(contours[k]))), c.areas[k], 1e-5) << "contour " << k;
        }
    }
}

// The exact road reads the profile as a straight prism: a drafted box cuts as
// the undrafted one, which is why callers send drafted leaves to sampling.
TEST(AnalyticalSectionTest, DraftIsNotConsulted) {
    const auto design = Design::create();
    const auto body = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 10, 10), 10);
    body->draftDegrees = 10;
    const auto sdf = std::dynamic_pointer_cast<const SDFExtrudedPolygon>(body->makeSDF(*design));
    // Proves that the draft reached the field. With a zero sine the area of 100 below would hold
    // for any reading of the profile.
    ASSERT_NE(sdf->draftSin, 0.0f);
    const auto contours = AnalyticalSection::sectionExtruded(*sdf, *planeThrough(design, {0, 0, 5}, {0, 0, 1}));
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_NEAR(std::abs(polygonArea(positionsOf(contours[0]))), 100.0, 1e-4);
}

TEST(AnalyticalSectionTest, ProjectionsMergeCoincidentPointsAndEdges) {
    struct Case {
        std::string what;
        Eigen::Vector3d normal;
        std::vector<Eigen::Vector2d> expected;
    };
    // Along the axis both caps fall on the same four points and the upright edges shrink to
    // points, so eight corners and twelve edges become four of each. Seen along x, the faces at x
    // = 0 and x = 1 coincide in the same way.
    const std::vector<Case> cases = {
        {"along the axis", {0, 0, 1}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"parallel to a face", {1, 0, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto design = Design::create();
        // The hole sits well inside the profile, so any trace of it would show as extra points or
        // edges.
        const auto sdf = prism(design, profilebodies::rectangle(0, 0, 1, 1), 1, {profilebodies::square(0.2, 0.5, 0.5)});
        const auto result = AnalyticalSection::projectExtruded(*sdf, *planeThrough(design, {0, 0, 0}, c.normal));
        expectSamePoints(result.points, c.expected);
        ASSERT_EQ(result.edges.size(), 4u) << "holes take no part";
        for (const auto& [a, b] : result.edges) EXPECT_NEAR((a - b).norm(), 1.0, 1e-6);
    }
}

// The outline of the shadow, whatever edges lie inside it: corners in order
// counter-clockwise, side k from corner k to corner k + 1, one side per
// straight run.
TEST(AnalyticalSectionTest, ProjectionsGiveTheShadowsOutlineInOrder) {
    struct Case {
        std::string what;
        Outline profile;
        double height;
        Eigen::Vector3d normal;
        std::size_t corners;
        double area;
    };
    // Makes (r, r, 0) a unit vector, since 0.5 + 0.5 = 1.
    const double r = std::sqrt(0.5);
    // A regular 36-gon of circumradius 5: its width across two vertices is 10.
    Outline polygon36;
    for (int k = 0; k < 36; ++k)
        polygon36.push_back({5 * std::cos(k * std::numbers::pi / 18), 5 * std::sin(k * std::numbers::pi / 18)});
    const Outline ell{{0, 0}, {20, 0}, {20, 5}, {5, 5}, {5, 15}, {0, 15}};
    // The six corners of the L show that the outline is not reduced to its convex hull. The round
    // bar shows the opposite need: many vertices land along each cap's line, and these must merge
    // into one straight side, leaving a 10 × 30 rectangle.
    const std::vector<Case> cases = {
        {"a bar seen from its side", profilebodies::rectangle(0, 0, 10, 10), 30, {1, 0, 0}, 4, 300},
        {"a round bar seen from its side", polygon36, 30, {0, 1, 0}, 4, 300},
        {"an L along its axis keeps its inner corner", ell, 10, {0, 0, 1}, 6, 150},
        {"an L from its side", ell, 10, {0, 1, 0}, 4, 200},
        // A cube seen along a face diagonal: its diagonal 10 sqrt 2 wide and
        // 10 high, the edge in front inside the outline.
        {"a box seen across its edge", profilebodies::rectangle(0, 0, 10, 10), 10, {r, r, 0}, 4, 100 * std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto design = Design::create();
        const auto sdf = prism(design, c.profile, c.height);
        const auto result = AnalyticalSection::projectExtruded(*sdf, *planeThrough(design, {0, 0, 0}, c.normal));
        ASSERT_EQ(result.points.size(), c.corners);
        ASSERT_EQ(result.edges.size(), c.corners);
        for (std::size_t k = 0; k < c.corners; ++k) {
            // Ties the two lists together: each side starts at its own point and ends at the next,
            // with the last side returning to point 0.
            EXPECT_LT((result.edges[k].first - result.points[k]).norm(), 1e-9);
            EXPECT_LT((result.edges[k].second - result.points[(k + 1) % c.corners]).norm(), 1e-9);
        }
        // The area keeps its sign on purpose, so a clockwise outline fails even when its size is
        // right.
        EXPECT_NEAR(polygonArea(result.points), c.area, 1e-3 * c.area) << "counter-clockwise";
    }
}

// ---- Sampling ---------------------------------------------------------------

TEST(MarchingSquaresTest, GridSpansTheBoxWithTwoCellsOfPadding) {
    struct Case {
        Eigen::Vector3f boxMax;
        int resolution;
        int samples;
        double cellSize;
    };
    // The cell size is the box extent divided by the resolution, and there is one more sample than
    // cells: 10 / 200 = 0.05 and 200 + 2 × 2 + 1 = 205. Resolutions of 0 and below act as 1,
    // giving cells of 1 and 1 + 4 + 1 = 6 samples.
    for (const auto& c :
         {Case{{10, 10, 10}, 200, 205, 0.05}, Case{{1, 1, 1}, 0, 6, 1.0}, Case{{1, 1, 1}, -3, 6, 1.0}}) {
        const auto design = Design::create();
        // Only the box matters here; the values of the field are not checked.
        const PlaneField field({0, 0, 1}, 100, {{0, 0, 0}, c.boxMax});
        const auto grid = MarchingSquares::sampleSectionGrid(field, *design->referenceSystem().xy(), c.resolution);
        EXPECT_EQ(grid.nx, c.samples);
        EXPECT_EQ(grid.ny, c.samples);
        EXPECT_DOUBLE_EQ(grid.cellSize, c.cellSize);
        EXPECT_NEAR(grid.originU, -2 * c.cellSize, 1e-12);
        EXPECT_EQ(grid.values.size(), static_cast<std::size_t>(c.samples * c.samples));
    }
}

TEST(MarchingSquaresTest, BoxCutThroughItsMiddleGivesOneLoopNearItsOutline) {
    const auto design = Design::create();
    const auto sdf = prism(design, profilebodies::rectangle(0, 0, 10, 10), 10);
    const auto grid = MarchingSquares::sampleSectionGrid(*sdf, *planeThrough(design, {0, 0, 5}, {0, 0, 1}), 200);
    const auto segments = MarchingSquares::extractContours(grid);
    // Half a cell is enough to join the shared ends of segments from neighbouring cells, while
    // staying below the spacing of the grid.
    const auto chains = ContourToSpline::chainSegments(segments, 0.5 * grid.cellSize);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_NEAR(std::abs(polygonArea(chains[0])), 100.0, 0.2);
    for (const auto& p : chains[0]) {
        const double toOutline =
            std::min({std::abs(p.x()), std::abs(p.x() - 10), std::abs(p.y()), std::abs(p.y() - 10)});
        // Distance to the nearest of the four side lines, which may not exceed one cell (10 / 200
        // = 0.05).
        EXPECT_LT(toOutline, grid.cellSize);
    }
}

TEST(MarchingSquaresTest, PlaneOutsideTheBodyGivesNoSegments) {
    const auto design = Design::create();
    // The ball reaches from z = 4 to z = 6, so every sample on z = 0 is positive and no cell has a
    // change of sign.
    const SphereField ball({0, 0, 5}, 1);
    const auto grid = MarchingSquares::sampleSectionGrid(ball, *design->referenceSystem().xy(), 50);
    EXPECT_TRUE(MarchingSquares::extractContours(grid).empty());
}

TEST(MarchingSquaresTest, ExtractionByCase) {
    struct Case {
        std::string what;
        std::vector<float> values;  // BL, BR, TL, TR (row-major)
        std::vector<MarchingSquares::Segment> expected;
    };
    // Crossings are placed by linear interpolation: from −2 to 1 the zero lies at 2 / (2 + 1) =
    // 2/3 of the edge. In a saddle the mean of the four corners decides. A mean of 0 is not
    // inside, so each inside corner is cut off by itself; a mean of −0.5 joins the inside corners
    // and cuts off the outside ones.
    const std::vector<Case> cases = {
        {"all inside", {-1, -1, -1, -1}, {}},
        {"all outside", {1, 1, 1, 1}, {}},
        {"zero counts as outside", {0, 0, 0, 0}, {}},
        {"one corner", {-1, 1, 1, 1}, {{{0.5, 0}, {0, 0.5}}}},
        {"one side", {-1, -1, 1, 1}, {{{0, 0.5}, {1, 0.5}}}},
        {"saddle, centre not inside", {-1, 1, 1, -1}, {{{0.5, 0}, {0, 0.5}}, {{1, 0.5}, {0.5, 1}}}},
        {"saddle, centre inside", {-2, 1, 1, -2}, {{{2.0 / 3, 0}, {1, 1.0 / 3}}, {{1.0 / 3, 1}, {0, 2.0 / 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MarchingSquares::Grid grid;
        grid.values = c.values;
        grid.nx = grid.ny = 2;
        grid.cellSize = 1;
        const auto segments = MarchingSquares::extractContours(grid);
        ASSERT_EQ(segments.size(), c.expected.size());
        for (std::size_t k = 0; k < segments.size(); ++k) {
            // The ends are compared in order, so the direction in which a segment is emitted is
            // part of the expectation.
            EXPECT_NEAR((segments[k].first - c.expected[k].first).norm(), 0, 1e-9);
            EXPECT_NEAR((segments[k].second - c.expected[k].second).norm(), 0, 1e-9);
        }
    }
    // A single row has changes of sign but no cell with four corners, so nothing can be extracted.
    MarchingSquares::Grid row;
    row.values = {-1, 1, -1};
    row.nx = 3;
    row.ny = 1;
    row.cellSize = 1;
    EXPECT_TRUE(MarchingSquares::extractContours(row).empty());
}

TEST(MarchingSquaresTest, ProjectionTakesAtLeastTwoDepthSamples) {
    const auto design = Design::create();
    const SphereField ball({0, 0, 0}, 3);
    const auto& plane = *design->referenceSystem().yz();
    // The reference grid with two depth samples; a depth of 0 or 1 must be raised to it, giving
    // exactly equal values.
    const auto two = MarchingSquares::sampleProjectionGrid(ball, plane, 20, 2);
    for (int depth : {0, 1})
        EXPECT_EQ(MarchingSquares::sampleProjectionGrid(ball, plane, 20, depth).values, two.values);
}

TEST(MarchingSquaresTest, ProjectionOfASphereIsADiscOutline) {
    const auto design = Design::create();
    const SphereField ball({1, 2, 3}, 4);
    const auto plane = planeThrough(design, {0, 0, 0}, Eigen::Vector3d(1, 2, 2).normalized());
    const auto grid = MarchingSquares::sampleProjectionGrid(ball, *plane, 100, 64);
    const auto chains = ContourToSpline::chainSegments(MarchingSquares::extractContours(grid), 0.5 * grid.cellSize);
    ASSERT_EQ(chains.size(), 1u);
    // toSketch drops the part along the normal, so the ball's centre lands on the disc's centre
    // although the plane passes through the origin.
    const Eigen::Vector2d centre = plane->localFrame().toSketch(Eigen::Vector3d(1, 2, 3));
    // The deepest sample spacing leaves the outline a little inside the ball.
    for (const auto& p : chains[0]) EXPECT_NEAR((p - centre).norm(), 4.0, 0.1);
}

TEST(MarchingSquaresTest, BoxThatIsNotFiniteGivesNoGrid) {
    const auto design = Design::create();
    const float inf = std::numeric_limits<float>::infinity();
    // With an infinite extent there is no finite cell size to derive from the resolution. The
    // result is an empty grid, which extractContours has to accept.
    const PlaneField halfSpace({0, 0, 1}, 0, {{-inf, -inf, -inf}, {inf, inf, 0}});
    const auto grid = MarchingSquares::sampleSectionGrid(halfSpace, *design->referenceSystem().zx(), 200);
    EXPECT_TRUE(grid.values.empty());
    EXPECT_TRUE(MarchingSquares::extractContours(grid).empty());
}

// ---- Chaining and simplification --------------------------------------------

TEST(ContourToSplineTest, ChainsClosedLoopsOnly) {
    using S = ContourToSpline::Segment;
    const Eigen::Vector2d a(0, 0), b(1, 0), c(1, 1), d(0, 1);
    const Eigen::Vector2d e(5, 5), f(6, 5), g(6, 6);
    struct Case {
        std::string what;
        std::vector<S> segments;
        std::vector<std::vector<Eigen::Vector2d>> expected;
    };
    // The shuffled square holds {d, c} and {c, b} against the direction of travel, so segments are
    // joined by their ends whatever their direction. Loops come out in the order of their first
    // segment and start at its first point, which is why e, f, g precedes a, b, c, d. Two segments
    // between the same two points enclose nothing and give no loop.
    const std::vector<Case> cases = {
        {"no segments", {}, {}},
        {"shuffled square", {{a, b}, {d, c}, {d, a}, {c, b}}, {{a, b, c, d}}},
        {"open curve", {{a, b}, {b, c}, {c, d}}, {}},
        {"there and back", {{a, b}, {b, a}}, {}},
        {"two loops", {{e, f}, {a, b}, {f, g}, {b, c}, {g, e}, {c, d}, {d, a}}, {{e, f, g}, {a, b, c, d}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ContourToSpline::chainSegments(c.segments, 0.1), c.expected);
    }
    // The triangle is a proper closed loop, so the empty result comes from the tolerance alone.
    // NaN is in the list because it fails every ordered comparison.
    for (double tolerance : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(ContourToSpline::chainSegments({{a, b}, {b, c}, {c, a}}, tolerance).empty());
    }
    // 1e300 is 1e303 tolerances away from the origin, far beyond what a 64-bit integer can count.
    // Such input gives no chain, even though the loop closes.
    const double huge = 1e300;
    EXPECT_TRUE(ContourToSpline::chainSegments({{a, {huge, 0}}, {{huge, 0}, c}, {c, a}}, 1e-3).empty());
}

TEST(ContourToSplineTest, SimplifiesSplitAtTheFarthestPair) {
    // A 2 × 2 square with a point in the middle of each side. Split along a diagonal, the other
    // corners lie √2 from it, more than 0.3, and stay; the middle points lie on the lines between
    // kept corners and go.
    const std::vector<Eigen::Vector2d> ring = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    EXPECT_EQ(
        ContourToSpline::simplifyClosed(ring, 0.3), (std::vector<Eigen::Vector2d>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    // A ring of four points comes back unchanged, although its height of 0.01 is far below the
    // tolerance.
    const std::vector<Eigen::Vector2d> four = {{0, 0}, {1, 0}, {1, 0.01}, {0, 0.01}};
    EXPECT_EQ(ContourToSpline::simplifyClosed(four, 0.3), four);
    // All points coincide, so no pair is farthest apart and a single point is left.
    const std::vector<Eigen::Vector2d> same(6, Eigen::Vector2d(3, 3));
    EXPECT_EQ(ContourToSpline::simplifyClosed(same, 0.3), (std::vector<Eigen::Vector2d>{{3, 3}}));
}

TEST(ContourToSplineTest, ProcessingDropsLoopsThatCollapse) {
    using S = ContourToSpline::Segment;
    // A sliver six cells long and a tenth of a cell wide simplifies to two points.
    const std::vector<Eigen::Vector2d> sliver = {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {6, 0.1}, {3, 0.1}};
    std::vector<S> segments;
    for (std::size_t k = 0; k < sliver.size(); ++k) segments.emplace_back(sliver[k], sliver[(k + 1) % sliver.size()]);
    // The farthest pair is (0, 0) and (6, 0.1). The other points lie within 0.1 of the line
    // between them, so two points remain, too few to enclose an area.
    EXPECT_TRUE(ContourToSpline::processContours(segments, 1.0).empty());
    // The counterpart that must survive: only (2, 0), in the middle of a side, is dropped.
    const std::vector<Eigen::Vector2d> square = {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}};
    segments.clear();
    for (std::size_t k = 0; k < square.size(); ++k) segments.emplace_back(square[k], square[(k + 1) % square.size()]);
    EXPECT_EQ(ContourToSpline::processContours(segments, 1.0),
              (std::vector<std::vector<Eigen::Vector2d>>{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}}));
}
