#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string_view>

#include <Eigen/Geometry>

#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/ExactMeshBuilder.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "MeshTestSupport.hpp"

using namespace brenmoor;

namespace {

using Loop = std::vector<Eigen::Vector2f>;

Loop squareLoop(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Loop regularPolygon(int sides, float radius) {
    Loop loop;
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * std::numbers::pi * i / sides;
        loop.emplace_back(static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)));
    }
    return loop;
}

struct Extrusion {
    explicit Extrusion(Loop outerLoop, std::vector<Loop> holeLoops = {})
        : outer(std::move(outerLoop)), holes(std::move(holeLoops)) {}

    Loop outer;
    std::vector<Loop> holes;
    float bottomZ = 0;
    float topZ = 5;
    Eigen::Matrix4f s2w = Eigen::Matrix4f::Identity();

    ExactBodyMesher::ExtrusionProfile profile() const {
        ExactBodyMesher::ExtrusionProfile p;
        p.polygon = outer;
        p.holePolygons = holes;
        p.s2w = s2w;
        p.bottomZ = bottomZ;
        p.topZ = topZ;
        return p;
    }
    std::optional<ExtrudedMesh> mesh() const { return ExactBodyMesher::meshExtruded(profile()); }
};

// Vertices whose normal lies in the cap plane: the walls' own vertices.
int wallVertexCount(const ExtrudedMesh& mesh) {
    int count = 0;
    for (const auto& n : mesh.normals) count += std::abs(n.z()) < 1e-6f ? 1 : 0;
    return count;
}

TEST(ExactExtrusionMeshTests, SquarePrismHasSplitCornersAndPositiveVolume) {
    const auto mesh = Extrusion(squareLoop(0, 0, 10, 10)).mesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->triangleCount(), 12u);
    EXPECT_EQ(mesh->vertices.size(), 24u);
    EXPECT_EQ(wallVertexCount(*mesh), 16);
    EXPECT_EQ(MeshValidation::validate(*mesh), closedSolid());
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*mesh), 500.0, 1e-9);
    ASSERT_EQ(mesh->normals.size(), mesh->vertices.size());
    for (const auto& n : mesh->normals) EXPECT_NEAR(n.norm(), 1.0f, 1e-6f);
}

TEST(ExactExtrusionMeshTests, WallsAreSmoothAcrossGentleTurnsAndCreasedAcrossSharpOnes) {
    // A 12-gon turns 30° at each corner (smooth), an octagon 45° (crease).
    const auto smooth = Extrusion(regularPolygon(12, 5)).mesh();
    const auto creased = Extrusion(regularPolygon(8, 5)).mesh();
    ASSERT_TRUE(smooth && creased);
    EXPECT_EQ(wallVertexCount(*smooth), 12 * 2);
    EXPECT_EQ(wallVertexCount(*creased), 8 * 4);
    // A smooth corner's normal is the normalised sum of its two edge normals,
    // which for a regular polygon points straight away from the centre.
    for (std::size_t i = 0; i < smooth->vertices.size(); ++i) {
        const Eigen::Vector3f& n = smooth->normals[i];
        if (std::abs(n.z()) > 1e-6f) continue;
        const Eigen::Vector2f radial = smooth->vertices[i].head<2>().normalized();
        EXPECT_NEAR(n.head<2>().dot(radial), 1.0f, 1e-5f);
    }
    for (const auto* mesh : {&*smooth, &*creased}) EXPECT_EQ(MeshValidation::validate(*mesh), closedSolid());
}

TEST(ExactExtrusionMeshTests, SanitizingAndOrientingLoopsDoesNotChangeTheMesh) {
    const Extrusion plain(squareLoop(0, 0, 10, 10), {squareLoop(4, 4, 6, 6)});
    const auto expected = plain.mesh();
    ASSERT_TRUE(expected);
    EXPECT_EQ(MeshValidation::validate(*expected), closedSolid());
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*expected), (100 - 4) * 5.0, 1e-6);

    Extrusion repeatedClose = plain;
    repeatedClose.outer.push_back(repeatedClose.outer.front());
    repeatedClose.outer.insert(repeatedClose.outer.begin() + 2, repeatedClose.outer[1] + Eigen::Vector2f(0, 1e-7f));
    Extrusion reversedOuterAndCounterClockwiseHole = plain;
    std::reverse(reversedOuterAndCounterClockwiseHole.outer.begin(), reversedOuterAndCounterClockwiseHole.outer.end());
    Extrusion withTwoPointHole = plain;
    withTwoPointHole.holes.push_back({{1, 1}, {2, 2}});
    Extrusion clockwiseHole = plain;
    std::reverse(clockwiseHole.holes[0].begin(), clockwiseHole.holes[0].end());

    // The reversed outer loop starts elsewhere once turned back, so only its
    // counts are compared; the others give the very same mesh.
    const Extrusion* same[] = {&repeatedClose, &withTwoPointHole, &clockwiseHole};
    for (const Extrusion* e : same) {
        const auto mesh = e->mesh();
        ASSERT_TRUE(mesh);
        EXPECT_TRUE(sameMesh(*mesh, *expected));
    }
    const auto reversed = reversedOuterAndCounterClockwiseHole.mesh();
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->triangleCount(), expected->triangleCount());
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*reversed), 480.0, 1e-6);
}

TEST(ExactExtrusionMeshTests, HolesSideBySideShareNoWall) {
    // A 40 x 40 plate with a 20 x 20 pocket split into two holes by a line:
    // the same solid as one square hole, 8 cap triangles a side and 8 walls.
    struct Case {
        const char* name;
        std::vector<Loop> holes;
        double volume;
        std::size_t triangles;
        Loop outer = squareLoop(0, 0, 40, 40);
    };
    const Case cases[] = {
        {"split pocket", {squareLoop(10, 10, 20, 30), squareLoop(20, 10, 30, 30)}, 6000, 32},
        {"quartered pocket",
         {squareLoop(10, 10, 20, 20), squareLoop(20, 10, 30, 20), squareLoop(10, 20, 20, 30),
          squareLoop(20, 20, 30, 30)},
         6000,
         32},
        {"holes sharing a corner", {squareLoop(10, 10, 20, 20), squareLoop(20, 20, 30, 30)}, 7000, 0},
        {"hole on the plate's side",
         {squareLoop(0, 10, 10, 20)},
         7500,
         0,
         {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 20}, {0, 10}}},
    };
    for (const auto& c : cases) {
        const auto mesh = Extrusion(c.outer, c.holes).mesh();
        ASSERT_TRUE(mesh) << c.name;
        const MeshValidationReport report = MeshValidation::validate(*mesh);
        EXPECT_EQ((MeshValidationReport{report.componentCount, report.boundaryEdgeCount, report.nonManifoldEdgeCount}),
                  closedSolid())
            << c.name;
        // Holes sharing a corner still put both corners on one position:
        // written with each position once, the wall edge there has four
        // sides, and the pipeline contours such a body instead.
        EXPECT_EQ(report.windingFaultCount, std::string_view(c.name) == "holes sharing a corner" ? 4 : 0) << c.name;
        EXPECT_NEAR(ExactBodyMesher::signedVolume(*mesh), c.volume, 1e-6 * c.volume) << c.name;
        if (c.triangles != 0) {
            EXPECT_EQ(mesh->triangleCount(), c.triangles) << c.name;
        }
    }
}

TEST(ExactExtrusionMeshTests, DegenerateInputGivesNoMesh) {
    Extrusion flat(squareLoop(0, 0, 10, 10));
    flat.topZ = flat.bottomZ = 2;
    Extrusion inverted(squareLoop(0, 0, 10, 10));
    inverted.topZ = -1;
    const Extrusion twoPoints(Loop{{0, 0}, {1, 1}});
    const Extrusion collinear(Loop{{0, 0}, {1, 0}, {2, 0}});
    const Extrusion duplicatesOnly(Loop{{0, 0}, {0, 0}, {1e-7f, 0}, {0, 1e-7f}});
    const Extrusion* cases[] = {&flat, &inverted, &twoPoints, &collinear, &duplicatesOnly};
    for (const Extrusion* e : cases) EXPECT_FALSE(e->mesh());
}

TEST(ExactExtrusionMeshTests, FramePlacesTheMeshAndItsHandednessDecidesTheVolumeSign) {
    Extrusion tilted(squareLoop(0, 0, 10, 10));
    // Sketch x → world y, sketch y → world z, sketch z → world x, moved by (1, 2, 3).
    tilted.s2w << 0, 0, 1, 1, 1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 0, 1;
    const auto mesh = tilted.mesh();
    ASSERT_TRUE(mesh);
    EXPECT_NEAR(ExactBodyMesher::signedVolume(*mesh), 500.0, 1e-3);
    for (std::size_t i = 0; i < mesh->vertices.size(); ++i) {
        const Eigen::Vector3f& v = mesh->vertices[i];
        EXPECT_TRUE(v.x() == 1 || v.x() == 6) << v.transpose();
        if (std::abs(mesh->normals[i].x()) > 0.5f) {
            EXPECT_EQ(mesh->normals[i].x() > 0, v.x() == 6);
        }
    }

    Extrusion mirrored(squareLoop(0, 0, 10, 10));
    mirrored.s2w(2, 2) = -1;
    const auto inside = mirrored.mesh();
    ASSERT_TRUE(inside);
    EXPECT_LT(ExactBodyMesher::signedVolume(*inside), 0);
}

// A mesh as the builder leaves it: its triangles' corners asked of a new
// builder in order give the very same vertices, normals and indices (each
// position and normal one vertex, numbered in order of first use).
bool numberedAsTheBuilderNumbers(const ExtrudedMesh& mesh) {
    ExactMeshBuilder builder;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const auto corner = [&](std::size_t k) {
            const std::uint32_t v = mesh.indices[i + k];
            return ExactMeshBuilder::Corner{mesh.vertices[v], mesh.normals[v]};
        };
        builder.addTriangle(corner(0), corner(1), corner(2));
    }
    return sameMesh(builder.mesh(), mesh);
}

// A ring of `count` points whose radius waves `waves` times: a long smooth
// outline, concave between the waves, as a traced spline gives.
Loop wavyRing(int count, int waves, float radius, float amplitude) {
    Loop loop;
    for (int k = 0; k < count; ++k) {
        const double a = 2 * std::numbers::pi * k / count;
        const double r = radius + amplitude * std::sin(waves * a);
        loop.emplace_back(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)));
    }
    return loop;
}

TEST(ExactExtrusionMeshTests, PrismsAreClosedSolidsOfTheirAreaTimesHeightNumberedAsTheBuilderNumbers) {
    struct Case {
        const char* name;
        Extrusion extrusion;
        double volume;  // 0: not checked
    };
    // An L of six corners: concave, creased everywhere.
    const Loop ell{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
    Extrusion tilted(squareLoop(0, 0, 10, 10));
    tilted.s2w << 0, 0, 1, 1, 1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 0, 1;
    Extrusion turned(wavyRing(500, 7, 40, 3));
    turned.s2w.topLeftCorner<3, 3>() =
        Eigen::AngleAxisf(0.7f, Eigen::Vector3f(1, 2, 3).normalized()).toRotationMatrix();
    // Far from the origin the float grid is 8 mm: the 10 mm square's corners
    // stay apart, its 12-gon's points meet.
    Extrusion far(squareLoop(0, 0, 10, 10));
    far.s2w(0, 3) = 1e8f;
    Extrusion farPolygon(regularPolygon(12, 5));
    farPolygon.s2w(0, 3) = 1e8f;
    // Touching itself at one corner: two outline points at one position.
    const Extrusion bowTie(Loop{{0, 0}, {4, 2}, {8, 0}, {8, 4}, {4, 2}, {0, 4}});
    const double ringArea = std::numbers::pi * (40.0 * 40.0 + 3.0 * 3.0 / 2);
    const std::vector<Case> cases{
        {"square", Extrusion(squareLoop(0, 0, 10, 10)), 500},
        {"smooth 12-gon", Extrusion(regularPolygon(12, 5)), 5 * 6 * 25 * std::sin(std::numbers::pi / 6)},
        {"creased octagon", Extrusion(regularPolygon(8, 5)), 5 * 4 * 25 * std::sin(std::numbers::pi / 4)},
        {"L", Extrusion(ell), 5 * 64.0},
        {"tilted frame", tilted, 500},
        {"wavy ring", Extrusion(wavyRing(2000, 7, 40, 3)), 5 * ringArea},
        {"wavy ring turned", turned, 5 * ringArea},
        {"far from the origin", far, 0},
        {"12-gon far from the origin", farPolygon, 0},
        {"bow tie", bowTie, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mesh = c.extrusion.mesh();
        if (!mesh) continue;
        EXPECT_TRUE(mesh->isWellFormed());
        EXPECT_TRUE(numberedAsTheBuilderNumbers(*mesh));
        if (c.volume == 0) continue;
        EXPECT_EQ(MeshValidation::validate(*mesh), closedSolid());
        // The wavy ring's polygon falls short of its curve by the chords.
        EXPECT_NEAR(ExactBodyMesher::signedVolume(*mesh), c.volume, 1e-4 * c.volume);
    }
}

TEST(ExactExtrusionMeshTests, BuilderSharesExactKeysDropsRepeatedCornersKeepsThinTriangles) {
    ExactMeshBuilder builder;
    const Eigen::Vector3f n(0, 0, 1);
    builder.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n);
    builder.addTriangle({-0.0f, 0, 0}, {0, 1, 0}, {0, 0, 0}, n);  // two corners equal (+0 = −0): dropped
    EXPECT_EQ(builder.mesh().vertices.size(), 3u);
    EXPECT_EQ(builder.mesh().triangleCount(), 1u);
    builder.addTriangle({1, 0, 0}, {-0.0f, 0, -0.0f}, {2, 0, 0}, n);  // collinear but distinct: kept
    EXPECT_EQ(builder.mesh().triangleCount(), 2u);
    EXPECT_EQ(builder.mesh().vertices.size(), 4u);
    EXPECT_EQ(builder.index({0, 0, 0}, {0, 0, -1}), 4u);  // same position, other normal: new vertex
    EXPECT_EQ(builder.index({0, -0.0f, 0}, {0, 0, 1}), 0u);
}

TEST(ExactExtrusionMeshTests, BuilderSharesAKeyHoweverLongAgoItWasAdded) {
    ExactMeshBuilder builder;
    const Eigen::Vector3f n(0, 0, 1);
    const int count = 40;
    for (int i = 0; i < count; ++i) EXPECT_EQ(builder.index({static_cast<float>(i), 0, 0}, n), i);
    // Asked again in the same order, in reverse and with −0 for +0: each key
    // names the vertex it was added as, whatever was asked in between.
    for (int i = 0; i < count; ++i) EXPECT_EQ(builder.index({static_cast<float>(i), 0, 0}, n), i);
    for (int i = count - 1; i >= 0; --i) EXPECT_EQ(builder.index({static_cast<float>(i), -0.0f, 0}, n), i);
    // A coordinate that is not a number equals nothing, not even the key
    // asked just before.
    const float nan = std::nanf("");
    EXPECT_EQ(builder.index({nan, 0, 0}, n), count);
    EXPECT_EQ(builder.index({nan, 0, 0}, n), count + 1);
    EXPECT_EQ(builder.mesh().vertices.size(), static_cast<std::size_t>(count + 2));
}

TEST(ExactExtrusionMeshTests, LoopHelpersFollowTheirRules) {
    using V = Eigen::Vector2d;
    EXPECT_EQ(ExactBodyMesher::sanitizedLoop({V(0, 0), V(0, 0), V(1, 0), V(1, 5e-7), V(1, 1), V(5e-7, 0)}),
              (std::vector<V>{V(0, 0), V(1, 0), V(1, 1)}));
    EXPECT_TRUE(ExactBodyMesher::smoothedLoopNormals2D({}, 0.766f).empty());

    // Near 40° the single-precision dot product against 0.766 decides.
    const auto startNormalIsOwn = [](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        const Eigen::Vector2f turned(static_cast<float>(std::sin(a)), static_cast<float>(-std::cos(a)));
        return ExactBodyMesher::smoothedLoopNormals2D({{0, -1}, turned}, 0.766f)[1].start == turned;
    };
    EXPECT_FALSE(startNormalIsOwn(30));
    EXPECT_FALSE(startNormalIsOwn(39.9));
    EXPECT_TRUE(startNormalIsOwn(40.1));
    EXPECT_TRUE(startNormalIsOwn(45));
}

}  // namespace
