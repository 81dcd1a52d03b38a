/*
 * Builds small meshes (a box, a folded sheet, a cylinder), hands BodyFacePicker::pickFace a
 * triangle index and candidate points, and checks either the refusal or the face it returns. A
 * result carries the chosen point IDs, the normal, the centroid and the face's triangles as a flat
 * list of corner positions, three per triangle. Candidates are mostly named "c" plus their corner
 * number, so the expected names can be traced back to the mesh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Scene3D/BodyFacePicker.hpp"
#include "SurfacePickMeshes.hpp"

using namespace brenmoor;
using Candidates = std::vector<BodyFacePicker::CandidatePoint>;

namespace {

// The order of which becomes the order of the candidates, and that order settles ties between
// equally good points.
Candidates topologyCorners(const ExtrudedMesh& mesh, const std::vector<int>& which) {
    Candidates points;
    for (int k : which) points.push_back({PointSelectionID::topology("c" + std::to_string(k)), mesh.vertices[k]});
    return points;
}

// A refused pick gives an empty list, the same as a result without points.
std::vector<std::string> pickedNames(const std::optional<BodyFacePicker::Result>& result) {
    std::vector<std::string> names;
    if (result) {
        for (const auto& id : result->pointIDs) names.push_back(id.rawValue());
    }
    return names;
}

// Two squares of side 10 meeting along x = 10, the second one raised by the
// fold angle.
ExtrudedMesh foldedSheet(float degrees) {
    const float angle = degrees * std::numbers::pi_v<float> / 180;
    const float c = 10 * std::cos(angle), s = 10 * std::sin(angle);
    // The squares share edge 1–2, and all four triangles are wound to face upwards. At 20° the
    // raised corners 4 and 5 lie at x ≈ 19.40, z ≈ 3.42.
    return {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {10 + c, 0, s}, {10 + c, 10, s}},
            {},
            {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}};
}

}  // namespace

TEST(BodyFacePicker, ACubesTopFaceGivesThreeCornersWoundAboutItsNormal) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared corners" : "corners repeated per face");
        ExtrudedMesh cube = surfacepickmeshes::box({10, 10, 5}, shared);
        // The corners as topology points, in the order of the 8 corners.
        Candidates points;
        for (int k = 0; k < 8; ++k)
            points.push_back(
                {PointSelectionID::topology("c" + std::to_string(k)), surfacepickmeshes::boxCorner({10, 10, 5}, k)});
        for (int triangle : {surfacepickmeshes::topTriangle, surfacepickmeshes::topTriangle + 1}) {
            auto result = BodyFacePicker::pickFace(cube, triangle, points);
            ASSERT_TRUE(result);
            // The widest pair is the first diagonal, c4–c7; c5 and c6 lie
            // equally far from it and the first listed wins.
            EXPECT_EQ(pickedNames(result), (std::vector<std::string>{"c4", "c5", "c7"}));
            // Two triangles of three corners each: starting from either half of the top square has
            // to give the whole square.
            EXPECT_EQ(result->triangles.size(), 6u);
            EXPECT_TRUE(result->normal.isApprox(Eigen::Vector3f::UnitZ()));
            EXPECT_TRUE(result->centroid.isApprox(Eigen::Vector3f(5, 5, 5)));
            for (const auto& corner : result->triangles) EXPECT_FLOAT_EQ(corner.z(), 5);
        }
    }
}

TEST(BodyFacePicker, RefusesWhatIsNotACleanPlanarFaceWithGoodPoints) {
    ExtrudedMesh cube = surfacepickmeshes::box({10, 10, 5}, true);
    Candidates corners;
    for (int k = 0; k < 8; ++k)
        corners.push_back(
            {PointSelectionID::topology("c" + std::to_string(k)), surfacepickmeshes::boxCorner({10, 10, 5}, k)});
    // The same positions as corners, so only the kind of ID can cause the refusal.
    Candidates sketchOnly;
    for (const auto& corner : corners)
        sketchOnly.push_back({PointSelectionID::sketch(0, sketchOnly.size()), corner.position});
    // All three lie in the top face's plane z = 5, but b is only about 0.018 off the line from a
    // to c, which is about 14.2 long.
    Candidates collinear{{PointSelectionID::topology("a"), {0, 0, 5}},
                         {PointSelectionID::topology("b"), {5, 5, 5}},
                         {PointSelectionID::topology("c"), {10, 10.05f, 5}}};
    ExtrudedMesh degenerate = cube;
    // Corner 5 is used twice, so this triangle has no area and no normal of its own.
    degenerate.indices.insert(degenerate.indices.end(), {4, 5, 5});
    // One number serves two cases: it is one past the last triangle of cube, and the index of the
    // triangle appended to degenerate.
    const auto triangles = static_cast<std::int64_t>(cube.triangleCount());
    struct Case {
        const char* name;
        const ExtrudedMesh& mesh;
        std::int64_t triangle;
        const Candidates& points;
    };
    // The reference members copy nothing. The temporary two-point list lives as long as this
    // array, because brace-initialising an aggregate extends the lifetime of what its references
    // bind to.
    const Case cases[] = {
        {"index -1", cube, -1, corners},
        {"index = the triangle count", cube, triangles, corners},
        {"two candidates only", cube, surfacepickmeshes::topTriangle, Candidates(corners.begin(), corners.begin() + 2)},
        {"sketch points only", cube, surfacepickmeshes::topTriangle, sketchOnly},
        {"nearly collinear", cube, surfacepickmeshes::topTriangle, collinear},
        {"a degenerate triangle", degenerate, triangles, corners},
    };
    for (const auto& c : cases) EXPECT_FALSE(BodyFacePicker::pickFace(c.mesh, c.triangle, c.points)) << c.name;
}

TEST(BodyFacePicker, AFaceEndsAtACreaseNotAtAGentleFold) {
    for (auto [degrees, pickable] : {std::pair{5.0f, false}, {20.0f, true}}) {
        ExtrudedMesh sheet = foldedSheet(degrees);
        auto result = BodyFacePicker::pickFace(sheet, 0, topologyCorners(sheet, {0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(result.has_value(), pickable) << degrees;
        if (result) {
            EXPECT_EQ(result->triangles.size(), 6u);
            // Of the flat square's equally long diagonals c0–c2 is listed first, and c1 comes
            // before c3, which is equally far from it. c4 and c5 lie off the plane.
            EXPECT_EQ(pickedNames(result), (std::vector<std::string>{"c0", "c1", "c2"}));
        }
    }
}

TEST(BodyFacePicker, ASliverTurnedOverInTheFacesPlaneIsNoBorder) {
    // Meshed flat faces can hold a triangle lying in the face but wound the
    // other way; the face still ends only at its creases.
    ExtrudedMesh sheet = foldedSheet(20);
    sheet.vertices.push_back({-1, 5, 0});
    // Runs along edge 3–0 in the same direction as the face's own triangle 0, 2, 3, so its normal
    // points down while it lies in the same plane.
    sheet.indices.insert(sheet.indices.end(), {3, 0, 6});
    auto result = BodyFacePicker::pickFace(sheet, 0, topologyCorners(sheet, {0, 1, 2, 3}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->triangles.size(), 6u);
    // A tenth off the plane, it is a crease.
    sheet.vertices.back().z() = -0.1f;
    // Only the sliver's tip has moved, tilting it by about 5.7° (0.1 over a width of 1). The
    // square itself is unchanged, so the refusal comes from its neighbour alone.
    EXPECT_FALSE(BodyFacePicker::pickFace(sheet, 0, topologyCorners(sheet, {0, 1, 2, 3})));
}

TEST(BodyFacePicker, ACylindersSideIsNoFaceButItsCapIs) {
    // 48 segments: neighbouring side facets 7.5° apart.
    const int segments = 48;
    ExtrudedMesh cylinder;
    for (int k = 0; k < segments; ++k) {
        float angle = 2 * std::numbers::pi_v<float> * k / segments;
        // Segment k puts its bottom corner at index 2k and its top corner at 2k + 1; the two
        // centres follow at 96 and 97.
        cylinder.vertices.push_back({10 * std::cos(angle), 10 * std::sin(angle), 0});
        cylinder.vertices.push_back({10 * std::cos(angle), 10 * std::sin(angle), 20});
    }
    cylinder.vertices.push_back({0, 0, 0});
    cylinder.vertices.push_back({0, 0, 20});
    const auto bottomCentre = static_cast<std::uint32_t>(2 * segments), topCentre = bottomCentre + 1;
    for (std::uint32_t k = 0; k < segments; ++k) {
        // The modulo closes the ring: for k = 47, a is 94 and b is 0.
        std::uint32_t a = 2 * k, b = 2 * ((k + 1) % segments);
        // Each segment adds two side triangles, then one of the top cap and one of the bottom.
        // Hence triangle 0 below is on the side and triangle 2 on the top cap.
        cylinder.indices.insert(cylinder.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
        cylinder.indices.insert(cylinder.indices.end(), {topCentre, a + 1, b + 1, bottomCentre, b, a});
    }
    // Odd indices are on the top rim, even ones on the bottom, each at 0°, 120° and 240° (segments
    // 0, 16 and 32).
    const auto rim = topologyCorners(cylinder, {1, 33, 65, 0, 32, 64});
    EXPECT_FALSE(BodyFacePicker::pickFace(cylinder, 0, rim));
    auto cap = BodyFacePicker::pickFace(cylinder, 2, rim);
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->triangles.size(), 3u * segments);
    EXPECT_TRUE(cap->normal.isApprox(Eigen::Vector3f::UnitZ()));
}
