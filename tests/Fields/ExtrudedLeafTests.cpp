#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Eigen/Geometry>

#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFCombiner.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFPrimitives.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "FieldTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;
using namespace profilebodies;
using Eigen::Vector2d;
using Eigen::Vector3f;

namespace {

class ExtrudedLeafTest : public ::testing::Test {
protected:
    SDFExtrudedPolygon leaf(const ExtrudedBody& body, float edgeRadius = 0) {
        return SDFExtrudedPolygon(body, *design, std::nullopt, edgeRadius);
    }
    std::shared_ptr<Design> design = Design::create();
    LogCapture log;
};

// A plane through `origin` with the unit normal along `direction`; returns
// its sketch index.
int addPlane(const std::shared_ptr<Design>& design, Eigen::Vector3d origin, Eigen::Vector3d direction) {
    const Eigen::Vector3d normal = direction.normalized();
    auto o = Point3D::create(design, origin.x(), origin.y(), origin.z());
    auto n = Vector3D::create(design, normal.x(), normal.y(), normal.z());
    return design->referenceSystem().add(Plane3D::create(design, o, n), "tilted");
}

}  // namespace

// ---- Which representation the construction picks ----

TEST_F(ExtrudedLeafTest, OneCircleOfOneElementIsAStandaloneCircle) {
    auto body = extrusion(design, {}, 5);
    body->curvedBoundary = circleArcs({3, 4}, 2, 2);
    body->draftDegrees = 5;
    const auto field = leaf(*body, 1);
    ASSERT_TRUE(field.standaloneCircle);
    EXPECT_FLOAT_EQ(field.standaloneCircle->center.x(), 3);
    EXPECT_FLOAT_EQ(field.standaloneCircle->center.y(), 4);
    EXPECT_FLOAT_EQ(field.standaloneCircle->radius, 2);
    EXPECT_TRUE(field.segments);
    EXPECT_GT(field.polygon.size(), 8u);
    EXPECT_FALSE(field.roundOuter);
    EXPECT_FALSE(field.draftMiterOuter);
    // Mid-height, 1 outside the circle: drafted, since no miters carry the taper.
    EXPECT_NEAR(field.evaluate({6, 4, 2.5f}), 1 * std::cos(5 * M_PI / 180) - std::sin(5 * M_PI / 180) * 2.5, 1e-5);
}

TEST_F(ExtrudedLeafTest, CircleWithAHoleOrAnEllipseUsesTheFlattenedPolygon) {
    auto withHole = extrusion(design, {}, 5);
    withHole->curvedBoundary = circleArcs({0, 0}, 10, 2);
    withHole->holes = std::vector<Outline>{regularPolygon(4, 2)};
    const auto holed = leaf(*withHole);
    EXPECT_FALSE(holed.standaloneCircle);
    EXPECT_FALSE(holed.segments);
    EXPECT_NEAR(holed.evaluate({0, 0, 2.5f}), std::sqrt(2.0f), 1e-5f);  // inside the hole
    EXPECT_NEAR(holed.evaluate({5, 0, 2.5f}), -2.5f, 1e-5f);

    auto ellipse = extrusion(design, {}, 5);
    ellipse->curvedBoundary = ellipseArcs({0, 0}, 6, 3, 4);
    const auto flattened = leaf(*ellipse);
    EXPECT_FALSE(flattened.segments);
    EXPECT_FALSE(flattened.standaloneCircle);
    EXPECT_NEAR(flattened.evaluate({0, 0, 2.5f}), -2.5f, 1e-5f);  // the nearer cap
    EXPECT_NEAR(flattened.evaluate({0, 4, 2.5f}), 1, 0.01f);
}

TEST_F(ExtrudedLeafTest, MixedCurvesKeepTheirRecordsAndConvertEveryHole) {
    design->meshQuality = MeshQuality::preview;  // few enough flattened points for no grid
    auto body = extrusion(design, {}, 5);
    Segments outline = circleArcs({0, 0}, 10, 2);
    outline[1].sourceElementID = nextObjectId();  // arcs of two elements
    body->curvedBoundary = outline;
    body->holes = std::vector<Outline>{regularPolygon(16, 2, {-4, 0}), rectangle(3, -1, 2, 2)};
    body->curvedHoles = std::vector<Segments>{circleArcs({-4, 0}, 2, 2, true), {}};
    const auto field = leaf(*body);
    ASSERT_FALSE(field.sdfCache2D);
    ASSERT_TRUE(field.segments);
    ASSERT_TRUE(field.holeSegments);
    ASSERT_EQ(field.holeSegments->size(), 2u);
    EXPECT_EQ((*field.holeSegments)[0].size(), 2u);  // converted although one circle
    EXPECT_TRUE((*field.holeSegments)[1].empty());
    // Exact circle outline (not its chords) and both holes.
    EXPECT_NEAR(field.evaluate({10, 0, 2.5f}), 0, 1e-5f);
    EXPECT_NEAR(field.evaluate({-4, 0, 2.5f}), 2, 1e-5f);
    EXPECT_NEAR(field.evaluate({4, 0, 2.5f}), 1, 1e-5f);
}

TEST_F(ExtrudedLeafTest, CurvedHolesBeyondTheHolesAreIgnored) {
    auto body = extrusion(design, {}, 5);
    Segments outline = circleArcs({0, 0}, 10, 2);
    outline[1].sourceElementID = nextObjectId();
    body->curvedBoundary = outline;
    body->holes = std::vector<Outline>{regularPolygon(16, 2, {-4, 0})};
    body->curvedHoles = std::vector<Segments>{circleArcs({-4, 0}, 2, 2, true), circleArcs({4, 0}, 2, 2, true)};
    const auto field = leaf(*body);
    ASSERT_TRUE(field.holeSegments);
    EXPECT_EQ(field.holeSegments->size(), 1u);
    EXPECT_EQ(field.holePolygons.size(), 1u);
    EXPECT_LT(field.evaluate({4, 0, 2.5f}), 0);
}

TEST_F(ExtrudedLeafTest, LargeProfilesGetADistanceGridUnlessMiteredDraftBypassesIt) {
    struct Case {
        const char* what;
        int points;
        int extraSegments;  // zero-length lines: segments without points
        double draft, edgeRadius;
        bool grid, miters, rounding;
    };
    const Case cases[] = {
        {"41 points", 41, 0, 0, 0, true, false, false},
        {"40 points", 40, 0, 0, 0, false, false, false},
        {"30 points, 45 segments", 30, 15, 0, 0, true, false, false},
        {"draft, no edge radius", 100, 0, 5, 0, false, true, false},
        {"draft, edge radius 2", 100, 0, 5, 2, true, false, true},
    };
    for (const auto& c : cases) {
        auto body = extrusion(design, regularPolygon(c.points, 20), 10);
        if (c.extraSegments > 0) {
            Segments curves = lines(body->boundary);
            for (int k = 0; k < c.extraSegments; ++k) {
                const Vector2d at = body->boundary[k];
                curves.insert(curves.begin() + 2 * k, segment(at, at, BoundaryLine{}, nextObjectId()));
            }
            body->curvedBoundary = curves;
        }
        body->draftDegrees = c.draft;
        body->edgeRadius = c.edgeRadius;
        const auto field = leaf(*body, static_cast<float>(c.edgeRadius));
        EXPECT_EQ(field.polygon.size(), static_cast<std::size_t>(c.points)) << c.what;
        EXPECT_EQ(field.sdfCache2D.has_value(), c.grid) << c.what;
        EXPECT_EQ(field.draftMiterOuter.has_value(), c.miters) << c.what;
        EXPECT_EQ(field.roundOuter.has_value(), c.rounding) << c.what;
        expectEightLanesMatch(field, -25, 25, c.what);
    }
}

TEST_F(ExtrudedLeafTest, DistanceGoesOnGrowingBeyondTheDistanceGrid) {
    // A 41-gon of radius 20 standing 10 high: its grid reaches a few cells
    // past the outline. Along the ray through the vertex at angle 0 the
    // nearest point is that vertex; straight above the top it is the cap.
    const auto field = leaf(*extrusion(design, regularPolygon(41, 20), 10));
    ASSERT_TRUE(field.sdfCache2D);
    const SDFOffset grown(std::make_shared<SDFExtrudedPolygon>(field), 12);
    struct Case {
        Vector3f at;
        float distance;
        Vector3f gradient;
        float gradientTolerance;
    };
    const Case cases[] = {
        {{21, 0, 5}, 1, {1, 0, 0}, 0.1f},      // within the grid, interpolated
        {{32, 0, 5}, 12, {1, 0, 0}, 1e-3f},    // beyond it, where an offset of 12 has its surface
        {{120, 0, 5}, 100, {1, 0, 0}, 1e-3f},  // farther still
        {{50, 0, 50}, 40, {0, 0, 1}, 1e-3f},   // above the top, beside the grid: the cap is nearer
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(field.evaluate(c.at), c.distance, 0.01f) << c.at.transpose();
        EXPECT_NEAR(grown.evaluate(c.at), c.distance - 12, 0.01f) << c.at.transpose();
        const SDFValueGradient withGradient = field.evaluateWithGradient(c.at);
        EXPECT_NEAR(withGradient.value, c.distance, 0.01f) << c.at.transpose();
        EXPECT_NEAR((withGradient.gradient - c.gradient).norm(), 0, c.gradientTolerance) << c.at.transpose();
    }
    expectEightLanesMatch(field, -150, 150, "beyond the grid");
}

// ---- Heights, draft, rounding, quality, box ----

TEST_F(ExtrudedLeafTest, HeightsAndDraftBaseFollowTheDirection) {
    struct Case {
        ExtrusionDirection direction;
        double distance, offset;
        float bottom, top, base, dir;
    };
    const Case cases[] = {
        {ExtrusionDirection::symmetric, 10, 2, -3, 7, 2, 0},
        {ExtrusionDirection::negative, 10, 0, -10, 0, 0, -1},
        {ExtrusionDirection::positive, 10, 1, 1, 11, 1, 1},
    };
    for (const auto& c : cases) {
        auto body = extrusion(design, rectangle(0, 0, 4, 4), c.distance, c.direction);
        body->offset = c.offset;
        const auto field = leaf(*body);
        EXPECT_FLOAT_EQ(field.bottomZ, c.bottom);
        EXPECT_FLOAT_EQ(field.topZ, c.top);
        EXPECT_FLOAT_EQ(field.draftBaseZ, c.base);
        EXPECT_FLOAT_EQ(field.draftDir, c.dir);
    }
}

// At most 0.4 of the profile box's narrower side (1.6 on a 10 x 4
// rectangle), whatever the height; below the cap the radius asked for.
TEST_F(ExtrudedLeafTest, RoundingRadiusIsCappedAtFourTenthsOfTheNarrowerSide) {
    struct Case {
        double height;
        float edgeRadius, roundR;
        bool profile;
    };
    for (const Case& c :
         {Case{5, 3, 1.6f, true}, Case{5, 2, 1.6f, true}, Case{5, 1.6f, 1.6f, true}, Case{5, 1, 1, true},
          Case{3, 2, 1.6f, true}, Case{1, 1.5f, 1.5f, true}, Case{5, 1e-5f, 0, false}}) {
        const auto field = leaf(*extrusion(design, rectangle(0, 0, 10, 4), c.height), c.edgeRadius);
        EXPECT_FLOAT_EQ(field.roundR, c.roundR) << c.edgeRadius << " at height " << c.height;
        EXPECT_EQ(field.roundOuter.has_value(), c.profile) << c.edgeRadius;
        EXPECT_FLOAT_EQ(field.edgeRadius, c.edgeRadius);
    }
}

// A 10 x 20 x 10 block rounded at 4 (edge radius 4.5, capped) is the
// rounded box around a 2 x 12 x 2 core: the field is its exact distance.
TEST_F(ExtrudedLeafTest, ACappedRadiusRoundsTheBlockAsARoundedBox) {
    const auto field = leaf(*extrusion(design, rectangle(0, 0, 10, 20), 10), 4.5f);
    ASSERT_FLOAT_EQ(field.roundR, 4);
    auto roundedBox = [](const Vector3f& p) {
        const Vector3f q = (p - Vector3f(5, 10, 5)).cwiseAbs() - Vector3f(1, 6, 1);
        return q.cwiseMax(0).norm() + std::min(q.maxCoeff(), 0.0f) - 4;
    };
    for (const Vector3f& p : {Vector3f(5, 10, 5), Vector3f(0, 10, 5), Vector3f(0, 0, 0), Vector3f(1, 1, 9),
                              Vector3f(-1, 3, 12), Vector3f(5, 19.5f, 2)}) {
        EXPECT_NEAR(field.evaluate(p), roundedBox(p), 1e-4f) << p.transpose();
    }
}

TEST_F(ExtrudedLeafTest, DesignQualitySetsTheSagittaAndTheGridCell) {
    design->meshQuality = MeshQuality::ultra;
    auto body = extrusion(design, {}, 5);
    body->curvedBoundary = circleArcs({0, 0}, 50, 2);
    const auto field = leaf(*body);
    EXPECT_EQ(field.polygon.size(), ExtrudedMesh::discretizeCurvedBoundary(*body->curvedBoundary, {}, 0.005).size());
    ASSERT_TRUE(field.sdfCache2D);
    const float extent = 100;  // the flattened circle's box: its points reach ±50 on both axes
    EXPECT_NEAR(field.sdfCache2D->cellSize(), std::max(0.5f * extent / 256, 0.1f), 1e-6f);

    body->setMeshQuality(MeshQuality::preview);  // the body's own quality wins
    EXPECT_EQ(
        leaf(*body).polygon.size(), ExtrudedMesh::discretizeCurvedBoundary(*body->curvedBoundary, {}, 1.0).size());
}

TEST_F(ExtrudedLeafTest, DraftGrowsTheBoxByTheLongestMiter) {
    auto body = extrusion(design, rectangle(0, 0, 10, 10), 10);
    body->draftDegrees = 10;
    const auto field = leaf(*body);
    ASSERT_TRUE(field.draftMiterOuter);
    float longest = 0;
    for (const auto& m : *field.draftMiterOuter) longest = std::max(longest, m.norm());
    EXPECT_NEAR(longest, std::sqrt(2.0f), 1e-6f);
    const float e = 10 * std::tan(10 * 3.1415925f / 180) * longest;
    expectBox(field.boundingBox(), {-e, -e, 0}, {10 + e, 10 + e, 10}, 1e-4f);
}

TEST_F(ExtrudedLeafTest, TwistedBoxIsTheCircleAroundTheCentre) {
    auto body = extrusion(design, rectangle(0, 0, 4, 2), 10);
    body->twistDegrees = 90;
    const auto field = leaf(*body);
    EXPECT_FLOAT_EQ(field.twistCenter.x(), 2);  // centroid of the stored outline
    EXPECT_FLOAT_EQ(field.twistCenter.y(), 1);
    EXPECT_FLOAT_EQ(field.twistRate, static_cast<float>(M_PI / 2 / 10));
    const float r = std::sqrt(5.0f);
    expectBox(field.boundingBox(), {2 - r, 1 - r, 0}, {2 + r, 1 + r, 10}, 1e-4f);
}

TEST_F(ExtrudedLeafTest, BoxIsTransformedToTheWorld) {
    // Plane YZ: sketch x, y along world y, z; the normal along world x.
    auto body = extrusion(design, rectangle(1, 2, 3, 4), 5, ExtrusionDirection::positive, 1);
    const auto field = leaf(*body);
    const Eigen::Vector4f corner = field.s2w * Eigen::Vector4f(1, 2, 0, 1);
    const Eigen::Vector4f opposite = field.s2w * Eigen::Vector4f(4, 6, 5, 1);
    const SDFBoundingBox box = field.boundingBox();
    EXPECT_TRUE(box.min.isApprox(corner.head<3>().cwiseMin(opposite.head<3>())));
    EXPECT_TRUE(box.max.isApprox(corner.head<3>().cwiseMax(opposite.head<3>())));
    EXPECT_TRUE((field.w2s * field.s2w).isIdentity(1e-6f));
}

// ---- Degenerate bodies ----

TEST_F(ExtrudedLeafTest, TwoPointOutlineWarnsAndIsOutsideEverywhere) {
    auto body = extrusion(design, {{0, 0}, {5, 0}}, 5, ExtrusionDirection::positive, 0, "Plate");
    for (float k : {0.0f, 1.0f}) {
        log.clear();
        const auto field = leaf(*body, k);
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, AppLogLevel::warning);
        EXPECT_EQ(entries[0].category, AppLogCategory::mesh);
        EXPECT_EQ(entries[0].message,
                  "Extrude SDF 'Plate' has a degenerate outer profile (2 points); the body will be empty.");
        const Vector3f p(1, 0, 2);
        EXPECT_GE(field.evaluate(p), greatestFloat);
        EXPECT_GE(field.evaluateWithGradient(p).value, greatestFloat);
        const Float8 lanes = field.evaluate8(Float8(1), Float8(0), Float8(2));
        for (int i = 0; i < 8; ++i) EXPECT_GE(lanes[i], greatestFloat);
    }
}

TEST_F(ExtrudedLeafTest, EmptyOutlineReportsAZeroBoxAtItsBase) {
    auto body = extrusion(design, {}, 5);
    body->offset = 2;
    const auto field = leaf(*body);
    expectBox(field.boundingBox(), {0, 0, 2}, {0, 0, 2}, 0);
    EXPECT_GE(field.evaluate({0, 0, 3}), greatestFloat);
}

TEST_F(ExtrudedLeafTest, MissingPlaneWarnsAndGivesAnEmptyLeaf) {
    auto body = extrusion(design, rectangle(0, 0, 4, 4), 5, ExtrusionDirection::positive, 9, "Ghost");
    const auto field = leaf(*body);
    EXPECT_TRUE(log.contains("Extrude SDF 'Ghost' uses sketch plane 9, which does not exist; the body will be empty."));
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(field.s2w.isIdentity());
    EXPECT_GE(field.evaluate({1, 1, 1}), greatestFloat);
    expectBox(field.boundingBox(), {0, 0, 0}, {0, 0, 0}, 0);
}

// ---- Values ----

TEST_F(ExtrudedLeafTest, PlainPathIsTheNearerOfWallAndCap) {
    const auto field = leaf(*extrusion(design, rectangle(0, 0, 10, 10), 10));
    EXPECT_FLOAT_EQ(field.evaluate({5, 4, 5}), -4);  // nearest wall
    EXPECT_FLOAT_EQ(field.evaluate({5, 5, 9}), -1);  // nearest cap
    EXPECT_FLOAT_EQ(field.evaluate({12, 5, 5}), 2);
    EXPECT_FLOAT_EQ(field.evaluate({13, 5, 14}), 4);  // beyond the edge: the larger, not the corner distance
}

TEST_F(ExtrudedLeafTest, PlainPathEdgeRadiusRemovesEdgeMaterial) {
    // A standalone circle keeps the plain path with its edge radius.
    auto body = extrusion(design, {}, 10);
    body->curvedBoundary = circleArcs({0, 0}, 20, 4);
    const float k = 2;
    const auto field = leaf(*body, k);
    ASSERT_FALSE(field.roundOuter);
    EXPECT_NEAR(field.evaluate({20, 0, 10}), k * (std::sqrt(2.0f) - 1), 1e-5f);  // wall-to-cap edge
    EXPECT_NEAR(field.evaluate({0, 0, 10}), 0, 1e-6f);                           // cap far from the walls
    const auto g = field.evaluateWithGradient({0, 0, 10});
    EXPECT_TRUE(g.gradient.isApprox(Vector3f(0, 0, 1), 1e-5f));
}

TEST_F(ExtrudedLeafTest, RoundingPathKeepsCapsAndWalls) {
    const auto field = leaf(*extrusion(design, rectangle(0, 0, 10, 10), 10), 1);
    ASSERT_TRUE(field.roundOuter);
    EXPECT_NEAR(field.evaluate({5, 5, 10}), 0, 1e-6f);  // on the top cap, well inside
    EXPECT_NEAR(field.evaluate({0, 5, 5}), 0, 1e-5f);   // on a wall at mid-height
    // The edge's arc: from the rounding centre (1, ·, 9) the surface lies 1 away.
    const float s = std::sqrt(0.5f);
    EXPECT_NEAR(field.evaluate({1 - s, 5, 9 + s}), 0, 1e-5f);
    EXPECT_GT(field.evaluate({0.05f, 5, 9.95f}), 0);
}

TEST_F(ExtrudedLeafTest, MiteredDraftMovesEveryVertexAlongItsMiter) {
    auto body = extrusion(design, {{0, 0}, {10, 0}, {12, 6}, {3, 8}}, 10);
    body->draftDegrees = 8;
    body->holes = std::vector<Outline>{rectangle(4, 3, 2, 2)};
    const auto field = leaf(*body);
    ASSERT_TRUE(field.draftMiterOuter);
    const float h = 10, t = h * field.draftTan;
    for (std::size_t i = 0; i < field.polygon.size(); ++i) {
        const Eigen::Vector2f bottom = field.polygon[i];
        const Eigen::Vector2f top = bottom + t * (*field.draftMiterOuter)[i];
        EXPECT_NEAR(field.evaluate({bottom.x(), bottom.y(), 0}), 0, 1e-5f) << i;
        EXPECT_NEAR(field.evaluate({top.x(), top.y(), h}), 0, 1e-4f) << i;
        // Half-way up the wall the vertex has moved by half.
        const Eigen::Vector2f mid = bottom + 0.5f * t * (*field.draftMiterOuter)[i];
        EXPECT_NEAR(field.evaluate({mid.x(), mid.y(), h / 2}), 0, 1e-4f) << i;
    }
    // The hole narrows as the outline widens.
    const Eigen::Vector2f holeCorner = field.holePolygons[0][0] + t * field.draftMiterHoles[0][0];
    EXPECT_NEAR(field.evaluate({holeCorner.x(), holeCorner.y(), h}), 0, 1e-4f);
    EXPECT_GT(field.evaluate({13, 3, 0.5f}), 0);
    EXPECT_LT(field.evaluate({12.4f, 6.3f, 9.9f}), 0);
}

TEST_F(ExtrudedLeafTest, SymmetricDraftGrowsBothWaysFromTheMidPlane) {
    auto body = extrusion(design, {}, 10, ExtrusionDirection::symmetric);
    body->curvedBoundary = circleArcs({0, 0}, 5, 2);  // a standalone circle: the lateral distance is drafted
    body->draftDegrees = 10;
    const auto field = leaf(*body);
    EXPECT_FLOAT_EQ(field.evaluate({6, 0, 3}), field.evaluate({6, 0, -3}));
    EXPECT_LT(field.evaluate({6, 0, 3}), field.evaluate({6, 0, 0}));
}

TEST_F(ExtrudedLeafTest, TwistTurnsTheProfileWithHeightFromTheSketchPlane) {
    // A 10 × 10 square about the origin, starting at z = 5, a quarter turn per 10.
    auto body = extrusion(design, rectangle(-5, -5, 10, 10), 10);
    body->offset = 5;
    body->twistDegrees = 90;
    const auto field = leaf(*body);
    const float rate = field.twistRate;
    EXPECT_FLOAT_EQ(rate, static_cast<float>(M_PI / 20));
    // At the bottom cap the square is already turned by rate · 5 = 45°.
    const float diagonal = 5 * std::sqrt(2.0f);
    EXPECT_NEAR(field.evaluate({0, diagonal, 5.001f}), 0, 2e-3f);
    EXPECT_NEAR(field.evaluate({5, 5, 5.001f}), diagonal - 5, 2e-3f);
    // At z = 10 (turned 90°) the square is its own shape again.
    EXPECT_NEAR(field.evaluate({5, 0, 10}), 0, 1e-5f);
    expectEightLanesMatch(field, -9, 16, "twist");
}

// ---- Gradients ----

TEST_F(ExtrudedLeafTest, AnalyticGradientPicksWallOrCapInWorldSpace) {
    // Plane YZ maps sketch points to the world exactly, so mid-height stays a tie.
    const auto upright = leaf(*extrusion(design, rectangle(-10, -10, 20, 20), 4, ExtrusionDirection::positive, 1));
    const Vector3f uprightNormal = upright.s2w.col(2).head<3>();
    // Mid-height (a = b), wall distance (−10) below the caps' (−2): the cap
    // value and the lower cap's normal (0, 0, −1) mapped to the world.
    const auto mid = upright.evaluateWithGradient({2, 0, 0});
    EXPECT_FLOAT_EQ(mid.value, -2);
    EXPECT_TRUE(mid.gradient.isApprox(-uprightNormal));

    const int plane = addPlane(design, {1, 2, 3}, {1, 1, 0});
    const auto field = leaf(*extrusion(design, rectangle(-10, -10, 20, 20), 4, ExtrusionDirection::positive, plane));
    const auto toWorld = [&](float x, float y, float z) {
        return Vector3f((field.s2w * Eigen::Vector4f(x, y, z, 1)).head<3>());
    };
    const Vector3f normal = field.s2w.col(2).head<3>();
    const auto top = field.evaluateWithGradient(toWorld(0, 0, 3.5f));
    EXPECT_NEAR(top.value, -0.5f, 1e-5f);
    EXPECT_TRUE(top.gradient.isApprox(normal, 1e-5f));
    // Nearest the wall x = 10: the wall's outward normal.
    const auto wall = field.evaluateWithGradient(toWorld(9.5f, 0, 2));
    EXPECT_NEAR(wall.value, -0.5f, 1e-5f);
    EXPECT_TRUE(wall.gradient.isApprox(field.s2w.col(0).head<3>(), 1e-5f));
    // Drafted leaves differentiate numerically and agree with the analytic direction.
    auto drafted = extrusion(design, rectangle(-10, -10, 20, 20), 4, ExtrusionDirection::positive, plane);
    drafted->draftDegrees = 3;
    const auto numeric = leaf(*drafted).evaluateWithGradient(toWorld(0, 0, 3.5f));
    EXPECT_NEAR(numeric.value, -0.5f, 1e-5f);
    EXPECT_TRUE(numeric.gradient.isApprox(normal, 1e-3f));
}

TEST_F(ExtrudedLeafTest, HoleTakesTheGradientOnlyWhereStrictlyDeeper) {
    auto body = extrusion(design, rectangle(0, 0, 10, 10), 100, ExtrusionDirection::symmetric);
    body->holes = std::vector<Outline>{rectangle(4, 4, 2, 2)};
    const auto field = leaf(*body);
    // (2, 5): 2 from the outer wall x = 0 and 2 from the hole wall x = 4 — the outline keeps it.
    const auto tie = field.evaluateWithGradient({2, 5, 0});
    EXPECT_FLOAT_EQ(tie.value, -2);
    EXPECT_TRUE(tie.gradient.isApprox(Vector3f(-1, 0, 0)));
    const auto hole = field.evaluateWithGradient({3, 5, 0});
    EXPECT_FLOAT_EQ(hole.value, -1);
    EXPECT_TRUE(hole.gradient.isApprox(Vector3f(1, 0, 0)));
}

// ---- Eight lanes on every path ----

// A body and the edge radius its leaf is built with, for the lane-against-point tables.
namespace {
struct LaneCase {
    const char* what;
    std::shared_ptr<ExtrudedBody> body;
    float edgeRadius;
};
}  // namespace

TEST_F(ExtrudedLeafTest, EightLanesEqualOnePointOnEveryPath) {
    const auto tilted = addPlane(design, {3, -2, 1}, {0.3, -0.5, 0.8});
    std::vector<LaneCase> cases;
    cases.push_back(
        {"plain polygon", extrusion(design, regularPolygon(7, 10), 8, ExtrusionDirection::positive, tilted), 0});
    cases.push_back({"plain polygon, edge radius via circle", extrusion(design, {}, 8), 1.5f});
    cases.back().body->curvedBoundary = circleArcs({1, 2}, 9, 3);
    cases.push_back({"grid", extrusion(design, regularPolygon(64, 10), 8, ExtrusionDirection::negative), 0});
    auto curved = extrusion(design, {}, 8, ExtrusionDirection::symmetric);
    Segments outline = circleArcs({0, 0}, 10, 2);
    outline[0].sourceElementID = nextObjectId();
    curved->curvedBoundary = outline;
    curved->holes = std::vector<Outline>{regularPolygon(12, 2, {-4, 0}), rectangle(2, -1, 3, 2)};
    curved->curvedHoles = std::vector<Segments>{circleArcs({-4, 0}, 2, 2, true)};
    cases.push_back({"curved with holes", curved, 0});
    cases.push_back({"rounding", extrusion(design, regularPolygon(9, 10), 8), 2});
    cases.back().body->holes = std::vector<Outline>{rectangle(-2, -2, 4, 4)};
    auto drafted = extrusion(design, regularPolygon(6, 10), 8, ExtrusionDirection::symmetric, tilted);
    drafted->draftDegrees = 12;
    drafted->holes = std::vector<Outline>{rectangle(-2, -2, 4, 4)};
    cases.push_back({"mitered draft", drafted, 0});
    auto twisted = extrusion(design, rectangle(-6, -3, 12, 6), 8);
    twisted->twistDegrees = 120;
    twisted->offset = -3;
    cases.push_back({"twist", twisted, 0});
    for (const auto& c : cases) {
        const auto field = std::make_shared<const SDFExtrudedPolygon>(*c.body, *design, std::nullopt, c.edgeRadius);
        expectEightLanesMatch(*field, -14, 14, c.what);
        Eigen::Matrix4d placement = Eigen::Matrix4d::Identity();
        placement.topLeftCorner<3, 3>() =
            Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
        placement.topRightCorner<3, 1>() = Eigen::Vector3d(1, -2, 0.5);
        const SDFTransformed moved(field, placement, 1);
        expectEightLanesMatch(moved, -14, 14, c.what);
        expectEightLanesMatch(SDFOffset(field, 0.5f), -14, 14, c.what);
        for (auto operation : {CSGOperation::union_, CSGOperation::difference, CSGOperation::intersection}) {
            for (auto blend : {BlendMode::sharp, BlendMode::smooth, BlendMode::chamfer}) {
                const auto node = SDFCombiner::combine(operation, field, sphere({2, 1, 3}, 5), blend, 1.5f);
                // The sharp union's one-point form culls by box distance, which
                // this leaf's max(wall, cap) may undercut beyond its edges.
                if (operation == CSGOperation::union_ && blend == BlendMode::sharp) continue;
                expectEightLanesMatch(*node, -14, 14, c.what);
            }
        }
        const SDFUnion unculled(field, sphere({2, 1, 3}, 5));
        const Float8 xs(-9, -5, -1, 0, 2, 4, 7, 11), ys(3, -8, 0, 5, 1, -2, 6, 9), zs(-2, 7, 1, 3, 12, -6, 4, 0);
        const Float8 lanes = unculled.evaluate8(xs, ys, zs);
        for (int i = 0; i < 8; ++i) {
            const Vector3f p(xs[i], ys[i], zs[i]);
            EXPECT_NEAR(lanes[i], std::min(field->evaluate(p), unculled.b->evaluate(p)), 2e-5f) << c.what;
        }
    }
}

TEST_F(ExtrudedLeafTest, GradientLanesEqualOnePointBitForBit) {
    const auto tilted = addPlane(design, {3, -2, 1}, {0.3, -0.5, 0.8});
    std::vector<LaneCase> cases;
    cases.push_back({"square", extrusion(design, rectangle(-6, -6, 12, 12), 12, ExtrusionDirection::symmetric), 0});
    cases.push_back(
        {"polygon, tilted", extrusion(design, regularPolygon(7, 10), 8, ExtrusionDirection::positive, tilted), 0});
    cases.push_back({"circle", extrusion(design, {}, 8, ExtrusionDirection::symmetric), 0});
    cases.back().body->curvedBoundary = circleArcs({1, 2}, 5, 2);
    cases.push_back({"edge radius", extrusion(design, rectangle(-6, -6, 12, 12), 8), 1.5f});
    cases.push_back({"hole", extrusion(design, rectangle(-6, -6, 12, 12), 8), 0});
    cases.back().body->holes = std::vector<Outline>{rectangle(-2, -2, 4, 4)};
    cases.push_back({"grid", extrusion(design, regularPolygon(64, 10), 8, ExtrusionDirection::negative), 0});
    auto twisted = extrusion(design, rectangle(-6, -3, 12, 6), 8);
    twisted->twistDegrees = 120;
    cases.push_back({"twist", twisted, 0});
    auto boreBody = extrusion(design, {}, 40, ExtrusionDirection::symmetric);
    boreBody->curvedBoundary = circleArcs({0, 0}, 3, 2);
    const auto bore = std::make_shared<const SDFExtrudedPolygon>(*boreBody, *design, std::nullopt, 0);
    for (const auto& c : cases) {
        const auto field = std::make_shared<const SDFExtrudedPolygon>(*c.body, *design, std::nullopt, c.edgeRadius);
        expectGradientLanesMatch(*field, -12, 12, c.what);
        for (auto operation : {CSGOperation::union_, CSGOperation::difference, CSGOperation::intersection}) {
            for (auto blend : {BlendMode::sharp, BlendMode::smooth, BlendMode::chamfer}) {
                expectGradientLanesMatch(*SDFCombiner::combine(operation, field, bore, blend, 1.5f), -12, 12, c.what);
            }
        }
    }
    // A union whose one-point form skips the farther child: the lanes choose
    // as it does, also where both children give the same value.
    const auto left = std::make_shared<const SDFExtrudedPolygon>(
        *extrusion(design, rectangle(0, 0, 4, 4), 4), *design, std::nullopt, 0);
    const auto right = std::make_shared<const SDFExtrudedPolygon>(
        *extrusion(design, rectangle(8, 0, 4, 4), 4), *design, std::nullopt, 0);
    expectGradientLanesMatch(SDFUnion(left, right), -4, 16, "culled union");
    expectGradientLanesMatch(SDFUnion(right, left), -4, 16, "culled union, swapped");
}

// ---- A tree ----

TEST_F(ExtrudedLeafTest, BlockMinusBore) {
    auto block = extrusion(design, rectangle(0, 0, 30, 30), 30);
    auto bore = extrusion(design, {}, 80, ExtrusionDirection::symmetric);
    bore->curvedBoundary = circleArcs({15, 15}, 5, 2);
    const SDFDifference tree(block->makeSDF(*design), bore->makeSDF(*design));
    EXPECT_NEAR(tree.evaluate({15, 15, 15}), 5, 1e-5f);
    EXPECT_NEAR(tree.evaluate({2, 15, 15}), -2, 1e-5f);
    EXPECT_NEAR(tree.evaluate({40, 15, 15}), 10, 1e-5f);
    expectBox(tree.boundingBox(), {0, 0, 0}, {30, 30, 30}, 0);
    expectEightLanesMatch(tree, -5, 35, "block minus bore");
}

TEST_F(ExtrudedLeafTest, AHoleTheDraftClosesStaysClosedAboveItsApex) {
    // A 20 × 20 plate, 10 high, with a square hole of half-width 2 in the
    // middle, drafted 30° outwards: the hole narrows by tan 30° per unit of
    // height and closes at 2 / tan 30° = 3.464 in a point.
    auto body = extrusion(design, rectangle(0, 0, 20, 20), 10);
    body->holes = std::vector<Outline>{square(2, 10, 10)};
    body->draftDegrees = 30;
    const auto field = leaf(*body);
    const float apex = 2 / std::tan(3.1415925f / 6);
    ASSERT_EQ(field.draftHoleClosingSteps.size(), 1u);
    EXPECT_NEAR(field.draftHoleClosingSteps[0] / field.draftTan, apex, 1e-4f);
    struct Case {
        float x, z;
        bool material;
    };
    const Case cases[] = {
        {10, 1, false},             // in the hole below the apex
        {11.3f, 1, false},          // the hole's half-width at z = 1 is 2 − 0.577
        {11.5f, 1, true},           //
        {10, apex - 0.05f, false},  // just below the apex
        {10, apex + 0.05f, true},   // just above it
        {10, 6, true},              // where the miters would open it again
        {11, 9.9f, true},           //
        {10, 9.9f, true},           //
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field.evaluate({c.x, 10, c.z}) < 0, c.material) << c.x << ", " << c.z;
        EXPECT_EQ(field.evaluateWithGradient({c.x, 10, c.z}).value < 0, c.material) << c.x << ", " << c.z;
    }
    // Above the apex the hole is as near as its apex.
    EXPECT_NEAR(field.evaluate({10, 10, apex + 1}), -std::cos(3.1415925f / 6), 1e-3f);
    expectEightLanesMatch(field, -2, 22, "drafted plate with a closing hole");
    EXPECT_TRUE(std::isinf(field.draftHoleMeetingHeight()));
}

TEST_F(ExtrudedLeafTest, AnInwardDraftFindsWhereAHoleMeetsTheOutlineOrAnotherHole) {
    const float slope = std::tan(3.1415925f / 6);
    struct Case {
        const char* what;
        std::vector<Outline> holes;
        float expected;  // the height at which the walls meet
    };
    const Case cases[] = {
        // Half-width 2 in the middle of 20: 2 + s = 10 − s at s = 4.
        {"one hole in the middle", {square(2, 10, 10)}, 4 / slope},
        // Two holes 5 apart edge to edge would meet at s = 2.5; the outline,
        // 4 from the first, is reached at s = 2 first.
        {"two holes near the outline", {square(1, 5, 10), square(1, 12, 10)}, 2 / slope},
        // Two holes 2 apart, 4 from the outline: they meet at s = 1.
        {"two holes near each other", {square(1, 8, 10), square(1, 12, 10)}, 1 / slope},
    };
    for (const auto& c : cases) {
        auto body = extrusion(design, rectangle(0, 0, 20, 20), 10);
        body->holes = c.holes;
        body->draftDegrees = -30;
        EXPECT_NEAR(leaf(*body).draftHoleMeetingHeight(), c.expected, 1e-3f * c.expected) << c.what;
    }
}
