#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFCombiner.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "FieldVolume.hpp"
#include "ProfileBodies.hpp"

// A blend reads its operands' values as how near each one is. An operand
// whose profile is large enough for a distance grid (a tube of 64-gons:
// 128 points) must keep measuring beyond its grid, or a blend moves faces
// far from the seam. The plate blended with it keeps its 70 × 24 × 5
// outline (its sides are 27 mm from the tube, its faces 4 mm at the
// nearest), as it does with the operand drawn as a plain circle or revolved.

using namespace brenmoor;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

constexpr float blendRadius = 3;
constexpr int yzPlane = 1;  // sketch (a, b) is world (0, a, b)

// The operands of one case in one design, their curves flattened at the
// case's quality.
class Parts {
public:
    explicit Parts(MeshQuality quality) : quality_(quality) {}

    // The plate [−35, 35] × [−12, 12] × [0, 5].
    Field plate() { return extruded(profilebodies::rectangle(-35, -12, 70, 24), std::nullopt, 0, 5); }

    // Outer radius 8, bore 4, from z0 to z1 about the z axis.
    Field polygonTube(double z0, double z1) {
        return extruded(profilebodies::regularPolygon(64, 8),
                        std::vector<profilebodies::Outline>{profilebodies::regularPolygon(64, 4)}, z0, z1);
    }
    // A star of 120 points (radii 5 and 8) about (6, 2), off the plate's
    // centre: most of its box lies within the circle about it.
    Field star(double z0, double z1) {
        profilebodies::Outline outline;
        for (int k = 0; k < 120; ++k) {
            const double angle = 2 * M_PI * k / 120, radius = k % 2 == 0 ? 8 : 5;
            outline.push_back(Eigen::Vector2d(6, 2) + radius * Eigen::Vector2d(std::cos(angle), std::sin(angle)));
        }
        return extruded(outline, std::nullopt, z0, z1);
    }
    Field circle(double z0, double z1) {
        const auto body = profilebodies::extrusion(design_, {}, z1 - z0);
        body->curvedBoundary = profilebodies::circleArcs({0, 0}, 8, 2);
        body->offset = z0;
        return std::make_shared<const SDFExtrudedPolygon>(*body, *design_, quality_, 0.0f);
    }
    // The ring of radii 4 to 8 on the YZ plane, 12 points a side, turned
    // about the z axis.
    Field revolvedTube(double z0, double z1) {
        profilebodies::Outline ring;
        const Eigen::Vector2d corners[] = {{4, z0}, {8, z0}, {8, z1}, {4, z1}, {4, z0}};
        for (int side = 0; side < 4; ++side) {
            for (int k = 0; k < 12; ++k) ring.push_back(corners[side] + (corners[side + 1] - corners[side]) * k / 12.0);
        }
        const auto body = profilebodies::revolution(design_, ring, {0, 0}, {0, 1}, 360, yzPlane);
        return std::make_shared<const SDFRevolvedPolygon>(*body, *design_, quality_, 0.0f);
    }

private:
    Field extruded(const profilebodies::Outline& outline, std::optional<std::vector<profilebodies::Outline>> holes,
                   double z0, double z1) {
        const auto body = ExtrudedBody::create(Uuid(), "Body",
                                               SketchProfile{0, outline, std::nullopt, holes, std::nullopt},
                                               design_->variables().makeVarRef(z1 - z0), ExtrusionDirection::positive);
        body->offset = z0;
        return std::make_shared<const SDFExtrudedPolygon>(*body, *design_, quality_, 0.0f);
    }

    MeshQuality quality_;
    std::shared_ptr<Design> design_ = Design::create();
};

struct Operand {
    const char* name;
    // The operand from z0 to z1.
    std::function<Field(Parts&, double, double)> build;
    // Meshed at every quality, or at standard only.
    bool meshedAtEveryQuality;
};

const Operand operands[] = {
    {"tube of 64-gons", [](Parts& parts, double z0, double z1) { return parts.polygonTube(z0, z1); }, true},
    {"plain circle", [](Parts& parts, double z0, double z1) { return parts.circle(z0, z1); }, false},
    {"revolved tube", [](Parts& parts, double z0, double z1) { return parts.revolvedTube(z0, z1); }, false},
};

struct Blend {
    CSGOperation operation;
    BlendMode mode;
    const char* name;
};

const Blend blends[] = {
    {CSGOperation::union_, BlendMode::smooth, "smooth union"},
    {CSGOperation::union_, BlendMode::chamfer, "chamfer union"},
    {CSGOperation::difference, BlendMode::smooth, "smooth difference"},
    {CSGOperation::difference, BlendMode::chamfer, "chamfer difference"},
};

// Standing on the plate for a union; through it, beyond both faces, for a
// difference.
Field blended(const Operand& operand, const Blend& blend, MeshQuality quality) {
    Parts parts(quality);
    const bool joins = blend.operation == CSGOperation::union_;
    const Field other = joins ? operand.build(parts, 5, 25) : operand.build(parts, -5, 10);
    return SDFCombiner::combine(blend.operation, parts.plate(), other, blend.mode, blendRadius);
}

// How far a mesh may place the plate's flat faces.
double faceTolerance(MeshQuality quality) { return quality == MeshQuality::preview ? 0.02 : 0.01; }

double volumeTolerance(MeshQuality quality) { return quality == MeshQuality::high ? 0.002 : 0.005; }

struct Extent {
    Eigen::Vector3d min = Eigen::Vector3d::Constant(INFINITY);
    Eigen::Vector3d max = Eigen::Vector3d::Constant(-INFINITY);
};

Extent extentOf(const ExtrudedMesh& mesh) {
    Extent extent;
    for (const auto& v : mesh.vertices) {
        extent.min = extent.min.cwiseMin(v.cast<double>());
        extent.max = extent.max.cwiseMax(v.cast<double>());
    }
    return extent;
}

// An operand as it is, but never offering a bound: blended with it, a
// smooth union measures both operands everywhere.
class Measured final : public SDFEvaluable {
public:
    explicit Measured(Field inner) : inner_(std::move(inner)) {}
    float evaluate(const Eigen::Vector3f& p) const override { return inner_->evaluate(p); }
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override {
        return inner_->evaluateWithGradient(p);
    }
    SDFValueGradient8 evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const override {
        return inner_->evaluateWithGradient8(xs, ys, zs);
    }
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override { return inner_->evaluate8(xs, ys, zs); }
    SDFBoundingBox boundingBox() const override { return inner_->boundingBox(); }
    std::string_view typeName() const override { return "Measured"; }
    SDFKind kind() const override { return SDFKind::opaque; }

private:
    Field inner_;
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// A smooth union reads a gridded operand only as far as the blend can reach
// beyond the other one, and its values and gradients are bit for bit those
// of the union that measures it everywhere, in each of its four forms,
// whichever side the operand is on, for a round outline and a pointed one.
TEST(CachedOperandBlend, TheSmoothUnionsValuesAreThoseOfTheMeasuredOperand) {
    Parts parts(MeshQuality::standard);
    const Field plate = parts.plate();
    struct Order {
        Field bounded, reference;
    };
    std::vector<Order> orders;
    for (const Field& gridded : {parts.polygonTube(5, 25), parts.star(5, 25)}) {
        ASSERT_TRUE(gridded->boundsCheaply());
        const Field measured = std::make_shared<const Measured>(gridded);
        orders.push_back({std::make_shared<const SDFSmoothUnion>(plate, gridded, blendRadius),
                          std::make_shared<const SDFSmoothUnion>(plate, measured, blendRadius)});
        orders.push_back({std::make_shared<const SDFSmoothUnion>(gridded, plate, blendRadius),
                          std::make_shared<const SDFSmoothUnion>(measured, plate, blendRadius)});
    }
    // Rows of eight along x, over the plate, its faces and beyond, at the
    // tube's sides, its top and its bore.
    std::vector<Eigen::Vector3f> points;
    for (float z = -3; z <= 28; z += 0.9f) {
        for (float y = -16; y <= 16; y += 1.3f) {
            for (float x = -40; x < 40; x += 0.7f) points.emplace_back(x, y, z);
        }
    }
    points.resize(points.size() / 8 * 8);
    for (const Order& order : orders) {
        std::size_t differing = 0;
        for (std::size_t row = 0; row < points.size(); row += 8) {
            alignas(32) float x[8], y[8], z[8];
            for (int i = 0; i < 8; ++i)
                x[i] = points[row + i].x(), y[i] = points[row + i].y(), z[i] = points[row + i].z();
            const Float8 xs = Float8::load(x), ys = Float8::load(y), zs = Float8::load(z);
            alignas(32) float got[8], want[8], gotPairs[4][8], wantPairs[4][8];
            order.bounded->evaluate8(xs, ys, zs).store(got);
            order.reference->evaluate8(xs, ys, zs).store(want);
            const SDFValueGradient8 gotLanes = order.bounded->evaluateWithGradient8(xs, ys, zs);
            const SDFValueGradient8 wantLanes = order.reference->evaluateWithGradient8(xs, ys, zs);
            gotLanes.value.store(gotPairs[0]), gotLanes.gx.store(gotPairs[1]), gotLanes.gy.store(gotPairs[2]),
                gotLanes.gz.store(gotPairs[3]);
            wantLanes.value.store(wantPairs[0]), wantLanes.gx.store(wantPairs[1]), wantLanes.gy.store(wantPairs[2]),
                wantLanes.gz.store(wantPairs[3]);
            for (int i = 0; i < 8; ++i) {
                const Eigen::Vector3f& p = points[row + i];
                const SDFValueGradient gotPair = order.bounded->evaluateWithGradient(p);
                const SDFValueGradient wantPair = order.reference->evaluateWithGradient(p);
                bool same = sameBits(got[i], want[i]) &&
                            sameBits(order.bounded->evaluate(p), order.reference->evaluate(p)) &&
                            sameBits(gotPair.value, wantPair.value);
                for (int axis = 0; axis < 3; ++axis)
                    same = same && sameBits(gotPair.gradient[axis], wantPair.gradient[axis]);
                for (int part = 0; part < 4; ++part) same = same && sameBits(gotPairs[part][i], wantPairs[part][i]);
                if (!same && ++differing <= 5) ADD_FAILURE() << "differs at " << p.transpose();
            }
        }
        EXPECT_EQ(differing, 0u) << "of " << points.size() << " points";
    }
}

// Far from the seam the blended field is the plate's own distance: zero on
// its sides and faces, a millimetre a millimetre outside.
TEST(CachedOperandBlend, FarFromTheSeamTheFieldIsThePlates) {
    Parts parts(MeshQuality::high);
    const auto tube = std::dynamic_pointer_cast<const SDFExtrudedPolygon>(parts.polygonTube(5, 25));
    ASSERT_TRUE(tube && tube->sdfCache2D) << "the tube of 64-gons has a distance grid";
    // Beside the tube, well outside its grid: the distance to its wall.
    EXPECT_NEAR(tube->evaluate({30, 0, 15}), 22, 0.01);
    EXPECT_NEAR(tube->evaluate({-30, 30, 15}), std::sqrt(1800.0) - 8, 0.01);

    struct Probe {
        Eigen::Vector3f p;
        float distance;  // to the plate
    };
    const Probe probes[] = {
        {{35, 0, 2.5f}, 0},  {{-35, 0, 2.5f}, 0}, {{36, 0, 2.5f}, 1}, {{20, 12, 2.5f}, 0}, {{0, -12, 2.5f}, 0},
        {{0, -13, 2.5f}, 1}, {{20, 0, 0}, 0},     {{-20, 5, -1}, 1},  {{30, -10, 5}, 0},   {{30, 10, 6}, 1},
    };
    for (const MeshQuality quality : {MeshQuality::preview, MeshQuality::standard, MeshQuality::high}) {
        for (const Operand& operand : operands) {
            for (const Blend& blend : blends) {
                const Field field = blended(operand, blend, quality);
                for (const auto& [p, distance] : probes) {
                    EXPECT_NEAR(field->evaluate(p), distance, 1e-4f)
                        << operand.name << ", " << blend.name << " at " << MeshQualities::displayName(quality)
                        << ", point " << p.transpose();
                }
            }
        }
    }
}

// Meshed, the plate keeps its outline and the part its field's volume.
TEST(CachedOperandBlend, MeshesKeepThePlatesOutlineAndTheFieldsVolume) {
    for (const MeshQuality quality : {MeshQuality::preview, MeshQuality::standard, MeshQuality::high}) {
        for (const Operand& operand : operands) {
            if (!operand.meshedAtEveryQuality && quality != MeshQuality::standard) continue;
            for (const Blend& blend : blends) {
                SCOPED_TRACE(std::string(operand.name) + ", " + blend.name + " at " +
                             MeshQualities::displayName(quality));
                const Field field = blended(operand, blend, quality);
                const ExtrudedMesh mesh = BodyMeshPipeline::generate(*field, quality, std::nullopt).mesh;
                ASSERT_GT(mesh.triangleCount(), 0u);
                const Extent extent = extentOf(mesh);
                const double tolerance = faceTolerance(quality);
                const bool joins = blend.operation == CSGOperation::union_;
                const Eigen::Vector3d min(-35, -12, 0), max(35, 12, joins ? 25 : 5);
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_NEAR(extent.min[axis], min[axis], tolerance) << "axis " << axis;
                    EXPECT_NEAR(extent.max[axis], max[axis], tolerance) << "axis " << axis;
                }
                // The difference's volume has been seen off by 4 % with a grid
                // that stopped measuring; its integral is the reference.
                if (joins || quality == MeshQuality::preview) continue;
                const double volume = fieldvolume::integratedVolume(*field, 0.2f);
                EXPECT_NEAR(ExactBodyMesher::signedVolume(mesh) / volume, 1, volumeTolerance(quality));
            }
        }
    }
}
