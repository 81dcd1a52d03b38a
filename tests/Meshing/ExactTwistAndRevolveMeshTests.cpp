#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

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

// The layers of the walls: one fewer than the heights their vertices take.
std::size_t layersOf(const ExtrudedMesh& mesh) {
    std::vector<float> heights;
    for (const auto& v : mesh.vertices) heights.push_back(v.z());
    std::sort(heights.begin(), heights.end());
    return static_cast<std::size_t>(std::unique(heights.begin(), heights.end()) - heights.begin()) - 1;
}

TEST(ExactTwistedMeshTests, LayerCountFollowsTurnRadiusAndSagitta) {
    // A quarter turn over the height at radius 10: the corner helices ask
    // for ceil((π/2)·√(10/0.8)) = 6 layers, keeping the volume within 0.5 %
    // for ceil((π/2)/√(6·0.005)) = 10.
    const auto quarter = twisted(0, 4, kPi / 2 / 4);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(layersOf(*quarter), 10u);
    EXPECT_EQ(MeshValidation::validate(*quarter), closedSolid());
    // Twisting keeps every section's area: the prism's 200 × 4.
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*quarter), 800, 4);

    const auto reversed = twisted(0, 4, -kPi / 2 / 4);
    ASSERT_TRUE(reversed);
    EXPECT_EQ(layersOf(*reversed), 10u);
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*reversed), 800, 4);

    const auto huge = twisted(0, 4, 100);
    const auto tiny = twisted(0, 4, 1e-5f);
    const auto preview = twisted(0, 4, kPi / 2 / 4, MeshQuality::preview);
    ASSERT_TRUE(huge && tiny && preview);
    // 400 rad (64 turns): the volume asks for ceil(400 / √0.03) = 2310
    // layers, far past one turn's 256.
    EXPECT_EQ(layersOf(*huge), 2310u);
    EXPECT_EQ(layersOf(*tiny), 2u);
    EXPECT_EQ(layersOf(*preview), 5u);  // corners ceil(1.571 · √(10/8)) = 2, volume ceil(1.571 / √0.12) = 5
}

TEST(ExactTwistedMeshTests, LastLayerEndsExactlyOnTheTopCap) {
    // bottomZ + (h·L)/L may round past the cap at 7.6999998.
    const auto mesh = twisted(0.3f, 7.7f, 0.17f);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(layersOf(*mesh), 8u);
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

// The horizontal distance from a profile point to the nearest profile edge,
// turned into the distance to that edge's twisted wall (whose normal leans
// by the climb of the helix through the point).
double distanceToTwistedWall(const Eigen::Vector2d& q, const std::vector<Loop>& loops, double rate) {
    double best = std::numeric_limits<double>::infinity();
    for (const Loop& loop : loops) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Eigen::Vector2d a = loop[i].cast<double>();
            const Eigen::Vector2d b = loop[(i + 1) % loop.size()].cast<double>();
            const Eigen::Vector2d ab = b - a;
            const double t = std::clamp((q - a).dot(ab) / ab.squaredNorm(), 0.0, 1.0);
            const Eigen::Vector2d nearest = a + t * ab;
            const Eigen::Vector2d n = Eigen::Vector2d(ab.y(), -ab.x()).normalized();
            const double lean = rate * (n.x() * nearest.y() - n.y() * nearest.x());
            best = std::min(best, (q - nearest).norm() / std::sqrt(1 + lean * lean));
        }
    }
    return best;
}

Loop regular(int corners, double outer, double inner, double turn = 0) {
    Loop loop;
    const int points = inner > 0 ? 2 * corners : corners;
    for (int k = 0; k < points; ++k) {
        const double r = inner > 0 && k % 2 == 1 ? inner : outer;
        const double a = turn + 2 * std::numbers::pi * k / points;
        loop.emplace_back(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)));
    }
    return loop;
}

TEST(ExactTwistedMeshTests, ManyTurnsKeepTheVolumeAtUltra) {
    // A 10 × 10 square about the axis, 60 high: twisting keeps every
    // section's 100 mm², so the body holds 6000 mm³ however often it turns.
    const Loop square = regular(4, 5 * std::sqrt(2.0), 0, std::numbers::pi / 4);
    for (const double turns : {1.0, 4.0, 6.0}) {
        ExactBodyMesher::ExtrusionProfile p;
        p.polygon = square;
        p.topZ = 60;
        p.twistRate = static_cast<float>(turns * 2 * std::numbers::pi / 60);
        const auto mesh = ExactBodyMesher::meshTwistedExtruded(p, MeshQuality::ultra);
        ASSERT_TRUE(mesh) << turns;
        EXPECT_EQ(MeshValidation::validate(MeshValidation::weldedIndices(*mesh)), closedSolid()) << turns;
        EXPECT_NEAR(ExactBodyMesher::signedVolume(*mesh), 6000, 0.001 * 6000) << turns << " turn(s)";
    }
}

TEST(ExactTwistedMeshTests, TwistedWallsHoldTheVolumeAndStayOnTheSurface) {
    struct Profile {
        const char* name;
        Loop outer;
        std::vector<Loop> holes;
    };
    const Profile profiles[] = {
        {"square", regular(4, 5 * std::sqrt(2.0), 0, std::numbers::pi / 4), {}},
        {"triangle", regular(3, 8, 0), {}},
        {"star", regular(5, 10, 4), {}},
        {"holed", regular(4, 10 * std::sqrt(2.0), 0, std::numbers::pi / 4), {regular(4, 4, 0)}},
    };
    struct Quality {
        MeshQuality quality;
        double tolerance;
    };
    const Quality qualities[] = {{MeshQuality::preview, 0.02},
                                 {MeshQuality::standard, 0.005},
                                 {MeshQuality::high, 0.002},
                                 {MeshQuality::ultra, 0.001}};
    for (const auto& profile : profiles) {
        std::vector<Loop> loops{profile.outer};
        loops.insert(loops.end(), profile.holes.begin(), profile.holes.end());
        double area = 0;
        for (const Loop& loop : loops) {
            double twice = 0;
            for (std::size_t i = 0; i < loop.size(); ++i) {
                const auto& a = loop[i];
                const auto& b = loop[(i + 1) % loop.size()];
                twice += static_cast<double>(a.x()) * b.y() - static_cast<double>(b.x()) * a.y();
            }
            area += (&loop == &loops.front() ? 1 : -1) * std::abs(twice) / 2;
        }
        for (const double degrees : {30.0, 90.0, 360.0, -90.0}) {
            for (const float height : {5.0f, 40.0f, 100.0f}) {
                for (const auto& q : qualities) {
                    ExactBodyMesher::ExtrusionProfile p;
                    p.polygon = profile.outer;
                    p.holePolygons = profile.holes;
                    p.topZ = height;
                    p.twistRate = static_cast<float>(degrees * std::numbers::pi / 180 / height);
                    const auto mesh = ExactBodyMesher::meshTwistedExtruded(p, q.quality);
                    const std::string label = std::string(profile.name) + " " + std::to_string(degrees) + "° over " +
                                              std::to_string(height) + " at " +
                                              std::to_string(static_cast<int>(q.quality));
                    ASSERT_TRUE(mesh) << label;
                    EXPECT_EQ(MeshValidation::validate(MeshValidation::weldedIndices(*mesh)), closedSolid()) << label;
                    const double expected = area * height;
                    EXPECT_NEAR(ExactBodyMesher::signedVolume(*mesh), expected, q.tolerance * expected) << label;

                    // Wall triangles' centres and edge midpoints, a few
                    // hundred of them, turned back to the profile's plane.
                    const double sagitta = MeshQualities::maxSagitta(q.quality);
                    const std::size_t step = std::max<std::size_t>(1, mesh->triangleCount() / 300);
                    double worst = 0;
                    for (std::size_t t = 0; t < mesh->triangleCount(); t += step) {
                        Eigen::Vector3d c[3];
                        bool wall = true;
                        for (int k = 0; k < 3; ++k) {
                            c[k] = mesh->vertices[mesh->indices[3 * t + k]].cast<double>();
                            wall = wall && std::abs(mesh->normals[mesh->indices[3 * t + k]].z()) < 0.999f;
                        }
                        if (!wall) continue;
                        for (const Eigen::Vector3d& point :
                             {Eigen::Vector3d((c[0] + c[1] + c[2]) / 3), Eigen::Vector3d((c[0] + c[1]) / 2),
                              Eigen::Vector3d((c[1] + c[2]) / 2), Eigen::Vector3d((c[2] + c[0]) / 2)}) {
                            const double back = -p.twistRate * point.z();
                            const Eigen::Vector2d q2(point.x() * std::cos(back) - point.y() * std::sin(back),
                                                     point.x() * std::sin(back) + point.y() * std::cos(back));
                            worst = std::max(worst, distanceToTwistedWall(q2, loops, p.twistRate));
                        }
                    }
                    EXPECT_LE(worst, 1.5 * sagitta) << label;
                }
            }
        }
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
    // The ring's own volume, π · (2² − 1²) · 1, although it has 10 sides.
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*full), 3 * std::numbers::pi, 1e-4);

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
    // Eight steps around, yet the volume of the 16-sided half disc turned
    // about its diameter: 2π times the first moment of its fan of triangles
    // from the centre, each ½ sin(π/16) in area with its centroid at a third
    // of its corners' heights: 2π · ½ sin(π/16) · 2 cot(π/32) / 3 ≈ 4.1485
    // (the true ball, 4.1888, is 1 % more).
    const double fanMoment = std::sin(std::numbers::pi / 16) / std::tan(std::numbers::pi / 32) / 3;
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*sphere), 2 * std::numbers::pi * fanMoment, 1e-4);
}

// Revolutions keep their volume at every quality, and their surface stays
// within the quality's sagitta: each vertex (on a profile corner) lies
// within it of the true radius.
TEST(ExactRevolvedMeshTests, RevolvedPartsKeepTheirVolumeWithinTheQualitysTolerance) {
    // Profiles as (position along the axis, distance from it).
    // The ring example: an L of radii 10 to 20 over 5 high and 10 to 15 on
    // up to 30: π(20² − 10²)·5 + π(15² − 10²)·25 = 1500π + 3125π = 4625π.
    const Loop ring = {{0, 10}, {0, 20}, {5, 20}, {5, 15}, {30, 15}, {30, 10}};
    // An M5 spacer, Ø10 / Ø5.3 × 8: π(5² − 2.65²)·8 = 143.82π.
    const Loop spacer = {{0, 2.65f}, {0, 5}, {8, 5}, {8, 2.65f}};
    struct Part {
        const char* name;
        const Loop& profile;
        float degrees;
        double volume;
    };
    const Part parts[] = {
        {"ring", ring, 360, 4625 * std::numbers::pi},
        {"spacer", spacer, 360, std::numbers::pi * (25 - 2.65 * 2.65) * 8},
        {"quarter spacer", spacer, 90, std::numbers::pi * (25 - 2.65 * 2.65) * 8 / 4},
    };
    // The volume tolerances of the qualities, relative.
    const std::pair<MeshQuality, double> qualities[] = {{MeshQuality::standard, 0.005}, {MeshQuality::high, 0.002}};
    for (const Part& part : parts) {
        for (const auto& [quality, tolerance] : qualities) {
            const double sagitta = MeshQualities::maxSagitta(quality);
            const std::string label = std::string(part.name) + " at sagitta " + std::to_string(sagitta);
            const auto mesh = revolved(part.profile, part.degrees, sagitta);
            ASSERT_TRUE(mesh) << label;
            EXPECT_EQ(MeshValidation::validate(MeshValidation::weldedIndices(*mesh)), closedSolid()) << label;
            EXPECT_NEAR(ExactBodyMesher::signedVolume(*mesh), part.volume, tolerance * part.volume) << label;
            double worst = 0;
            for (const Eigen::Vector3f& v : mesh->vertices) {
                const double radius = std::hypot(v.x(), v.y());
                double nearest = std::numeric_limits<double>::infinity();
                for (const auto& p : part.profile) nearest = std::min(nearest, std::abs(radius - p.y()));
                worst = std::max(worst, nearest);
            }
            EXPECT_LE(worst, sagitta) << label;
        }
    }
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
