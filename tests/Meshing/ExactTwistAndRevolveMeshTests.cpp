#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "MeshTestSupport.hpp"

using namespace brenmoor;

namespace {

using Loop = std::vector<Eigen::Vector2f>;
constexpr float kPi = std::numbers::pi_v<float>;

// A diamond whose corners lie 10 from the origin.
const Loop kDiamond = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};

std::optional<ExtrudedMesh> twisted(float bottomZ, float topZ, float rate,
                                    MeshQuality quality = MeshQuality::standard) {
    ExactBodyMesher::ExtrusionProfile p;
    p.polygon = kDiamond;
    p.bottomZ = bottomZ;
    p.topZ = topZ;
    p.twistRate = rate;
    return ExactBodyMesher::meshTwistedExtruded(p, quality);
}

// Triangles of the walls of the diamond: its four edges, two per layer.
std::size_t layersOf(const ExtrudedMesh& mesh) { return (mesh.triangleCount() - 4) / (4 * 2); }

TEST(ExactTwistedMeshTests, LayerCountFollowsTurnRadiusAndSagitta) {
    // A quarter turn over the height at radius 10: ceil((π/2)·√(10/0.8)) = 6.
    const auto quarter = twisted(0, 4, kPi / 2 / 4);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(layersOf(*quarter), 6u);
    EXPECT_EQ(MeshValidation::validate(*quarter), closedSolid());
    // Twisting keeps every section's area (the prism's 200 × 4); the ruled
    // wall quads bow inwards between layers, so the mesh holds a little less.
    const double volume = ExactBodyMesher::signedVolume(*quarter);
    EXPECT_GT(volume, 700);
    EXPECT_LT(volume, 800);

    const auto reversed = twisted(0, 4, -kPi / 2 / 4);
    ASSERT_TRUE(reversed);
    EXPECT_EQ(layersOf(*reversed), 6u);
    EXPECT_GT(ExactBodyMesher::signedVolume(*reversed), 0);

    const auto huge = twisted(0, 4, 100);
    const auto tiny = twisted(0, 4, 1e-5f);
    const auto preview = twisted(0, 4, kPi / 2 / 4, MeshQuality::preview);
    ASSERT_TRUE(huge && tiny && preview);
    EXPECT_EQ(layersOf(*huge), 256u);
    EXPECT_EQ(layersOf(*tiny), 2u);
    EXPECT_EQ(layersOf(*preview), 2u);  // ceil(1.571 · √(10/8)) = 2
}

TEST(ExactTwistedMeshTests, LastLayerEndsExactlyOnTheTopCap) {
    // bottomZ + (h·5)/5 rounds to 7.7000003 here, beside the cap at 7.6999998.
    const auto mesh = twisted(0.3f, 7.7f, 0.17f);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(layersOf(*mesh), 5u);
    EXPECT_EQ(MeshValidation::validate(*mesh), closedSolid());
    for (const auto& v : mesh->vertices) EXPECT_LE(v.z(), 7.7f);
}

TEST(ExactTwistedMeshTests, NoTwistOrNoHeightGivesNothing) {
    EXPECT_FALSE(twisted(0, 4, 0));
    EXPECT_FALSE(twisted(4, 4, 0.3f));
}

TEST(ExactTwistedMeshTests, CapsTurnWithTheirHeightMeasuredFromZero) {
    const float rate = 0.3f;
    const auto mesh = twisted(2, 6, rate);
    ASSERT_TRUE(mesh);
    const auto hasCapCorner = [&](float z, float nz) {
        const float angle = rate * z;
        const Eigen::Vector3f expected(10 * std::cos(angle), 10 * std::sin(angle), z);
        for (std::size_t i = 0; i < mesh->vertices.size(); ++i) {
            if ((mesh->vertices[i] - expected).norm() < 1e-4f && mesh->normals[i].z() == nz) return true;
        }
        return false;
    };
    EXPECT_TRUE(hasCapCorner(2, -1));
    EXPECT_TRUE(hasCapCorner(6, 1));
    EXPECT_EQ(MeshValidation::validate(*mesh), closedSolid());
}

TEST(ExactTwistedMeshTests, WallNormalsAreUnitAndPerpendicularToTheTwistedSurface) {
    const float rate = 0.2f;
    const auto mesh = twisted(0, 4, rate);
    ASSERT_TRUE(mesh);
    // The helix a wall point climbs along, (−ω·y, ω·x, 1), lies in the surface.
    for (std::size_t i = 0; i < mesh->vertices.size(); ++i) {
        const Eigen::Vector3f& n = mesh->normals[i];
        const Eigen::Vector3f& p = mesh->vertices[i];
        EXPECT_NEAR(n.norm(), 1, 1e-5f);
        if (std::abs(n.z()) > 0.999f) continue;  // cap
        EXPECT_NEAR(n.dot(Eigen::Vector3f(-rate * p.y(), rate * p.x(), 1)), 0, 1e-4f);
    }
}

// The rectangle from radius 1 to 2 and axial 0 to 1.
const Loop kRing = {{0, 1}, {1, 1}, {1, 2}, {0, 2}};

std::optional<ExtrudedMesh> revolved(const Loop& polygon, float degrees, double sagitta = 0.1,
                                     std::vector<Loop> holes = {}) {
    ExactBodyMesher::RevolutionProfile p;
    p.polygon = polygon;
    p.holeProfiles = holes;
    p.endAngle = degrees * 3.1415925f / 180;
    p.isFullRevolution = std::abs(degrees - 360) < 0.01f;
    return ExactBodyMesher::meshRevolved(p, sagitta);
}

TEST(ExactRevolvedMeshTests, FullAndPartialRingsHaveTheExpectedBandsAndCaps) {
    const auto full = revolved(kRing, 360);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->triangleCount(), 80u);  // 4 edges × 10 steps × 2, no caps
    EXPECT_EQ(MeshValidation::validate(*full), closedSolid());
    EXPECT_GT(ExactBodyMesher::signedVolume(*full), 0);
    // The solid between two 10-gon prisms: 5 · sin 36° · (2² − 1²) · 1.
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*full), 15 * std::sin(std::numbers::pi / 5), 1e-4);

    const auto quarter = revolved(kRing, 90);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(quarter->triangleCount(), 64u + 2 * 2);  // 8 steps (the minimum), 9 rings, two caps of 2
    EXPECT_EQ(MeshValidation::validate(*quarter), closedSolid());
    EXPECT_GT(ExactBodyMesher::signedVolume(*quarter), 0);

    // Within 0.01° of a full turn counts as full: exactly 2π, no caps.
    const auto almost = revolved(kRing, 359.995f);
    ASSERT_TRUE(almost);
    EXPECT_EQ(almost->triangleCount(), 80u);
    const auto justShort = revolved(kRing, 359.98f);
    ASSERT_TRUE(justShort);
    EXPECT_EQ(justShort->triangleCount(), 80u + 4);
}

TEST(ExactRevolvedMeshTests, HalfDiscClosesIntoFansWithoutAxisTriangles) {
    Loop halfDisc;
    for (int i = 0; i <= 16; ++i) {
        const float a = kPi * static_cast<float>(i) / 16;
        halfDisc.emplace_back(std::cos(a), std::sin(a));  // from (1, 0) over the top to (−1, 0)
    }
    for (const float degrees : {360.0f, 120.0f}) {
        const auto mesh = revolved(halfDisc, degrees);
        ASSERT_TRUE(mesh) << degrees;
        EXPECT_EQ(MeshValidation::validate(*mesh), closedSolid()) << degrees;
        EXPECT_GT(ExactBodyMesher::signedVolume(*mesh), 0);
        for (std::size_t t = 0; t < mesh->triangleCount(); ++t) {
            const auto& v = mesh->vertices;
            const Eigen::Vector3f a = v[mesh->indices[3 * t]], b = v[mesh->indices[3 * t + 1]],
                                  c = v[mesh->indices[3 * t + 2]];
            EXPECT_GT((b - a).cross(c - a).norm(), 0) << "degenerate triangle " << t;
        }
    }
    const auto sphere = revolved(halfDisc, 360);
    // Eight steps around (4 · sin 45° / π of the sphere), a 16-gon profile.
    EXPECT_GT(ExactBodyMesher::signedVolume(*sphere), 0.85 * 4 * std::numbers::pi / 3);
    EXPECT_LT(ExactBodyMesher::signedVolume(*sphere), 0.9 * 4 * std::numbers::pi / 3);
}

TEST(ExactRevolvedMeshTests, HolesAreCutFromBandsAndCaps) {
    const Loop block = {{0, 1}, {4, 1}, {4, 5}, {0, 5}};
    const Loop hole = {{1, 2}, {1, 3}, {3, 3}, {3, 2}};
    for (const float degrees : {360.0f, 90.0f}) {
        const auto mesh = revolved(block, degrees, 0.1, {hole});
        ASSERT_TRUE(mesh);
        // A hole makes a torus: one closed surface outside, one inside.
        EXPECT_EQ(MeshValidation::validate(*mesh).boundaryEdgeCount, 0) << degrees;
        EXPECT_EQ(MeshValidation::validate(*mesh).nonManifoldEdgeCount, 0) << degrees;
        EXPECT_GT(ExactBodyMesher::signedVolume(*mesh), 0);
    }
}

TEST(ExactRevolvedMeshTests, SweepsOutOfRangeAndDegenerateProfilesGiveNothing) {
    EXPECT_FALSE(revolved(kRing, -90));
    EXPECT_FALSE(revolved(kRing, 0));
    EXPECT_FALSE(revolved(kRing, 361));
    EXPECT_FALSE(revolved({{0, 0}, {1, 0}, {2, 0}}, 360));      // on the axis
    EXPECT_FALSE(revolved({{0, 0}, {1, 5e-7f}, {2, 0}}, 360));  // snapped onto the axis
    EXPECT_FALSE(revolved({{0, 1}, {1, 1}}, 360));
}

TEST(ExactRevolvedMeshTests, AngularStepsFollowTheSagittaRule) {
    EXPECT_EQ(ExactBodyMesher::angularSteps(2 * std::numbers::pi, 2, 0.1), 10);
    EXPECT_EQ(ExactBodyMesher::angularSteps(std::numbers::pi / 2, 2, 0.1), 8);
    EXPECT_EQ(ExactBodyMesher::angularSteps(2 * std::numbers::pi, 1000, 0.0001), 1024);
    EXPECT_EQ(ExactBodyMesher::angularSteps(2 * std::numbers::pi, 0, 0.1), 8);
    EXPECT_EQ(ExactBodyMesher::angularSteps(0, 5, 0.1), 8);
    EXPECT_EQ(ExactBodyMesher::angularSteps(2 * std::numbers::pi, 1, 5), 8);  // sagitta beyond the radius
}

}  // namespace
