#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFCombiner.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshTopologyRepair.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "FieldVolume.hpp"
#include "MeshTestSupport.hpp"
#include "ProfileBodies.hpp"
#include "TestLeaves.hpp"

// Booleans whose operands share faces or meet edge to edge, the way parts
// are drawn (cutters exactly as long as the part, pockets up to a face,
// bodies placed against each other), meshed through the whole pipeline:
// closed and consistently wound by vertex index, at the true volume.

using namespace brenmoor;
using fieldvolume::integratedVolume;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

// Builds the operands of one case in one design.
class Parts {
public:
    // The solid box [min, max], drawn on a plane across `axis` at min and
    // extruded along it.
    Field box(Eigen::Vector3d min, Eigen::Vector3d max, int axis = 2) {
        const int plane = plane_(min, axis);
        const PlaneFrame frame = design_->referenceSystem().list()[static_cast<std::size_t>(plane)]->localFrame();
        Eigen::Vector3d far = max;
        far[axis] = min[axis];
        const Eigen::Vector2d a = frame.toSketch(min), b = frame.toSketch(far);
        const Eigen::Vector2d lo = a.cwiseMin(b), hi = a.cwiseMax(b);
        const auto body = profilebodies::extrusion(
            design_, profilebodies::rectangle(lo.x(), lo.y(), hi.x() - lo.x(), hi.y() - lo.y()), max[axis] - min[axis],
            ExtrusionDirection::positive, plane);
        return body->makeSDF(*design_);
    }

    // A cylinder of `radius` along `axis` from `base`, `length` long.
    Field cylinder(Eigen::Vector3d base, int axis, double radius, double length) {
        const auto body =
            profilebodies::extrusion(design_, {}, length, ExtrusionDirection::positive, plane_(base, axis));
        body->curvedBoundary = profilebodies::circleArcs({0, 0}, radius, 2);
        return body->makeSDF(*design_);
    }

private:
    int plane_(const Eigen::Vector3d& origin, int axis) {
        Eigen::Vector3d normal = Eigen::Vector3d::Zero();
        normal[axis] = 1;
        const auto plane = Plane3D::create(design_, Point3D::create(design_, origin.x(), origin.y(), origin.z()),
                                           Vector3D::create(design_, normal.x(), normal.y(), normal.z()));
        return design_->referenceSystem().add(
            plane, "Plane " + std::to_string(design_->referenceSystem().list().size()));
    }

    std::shared_ptr<Design> design_ = Design::create();
};

struct Blend {
    BlendMode mode;
    float radius;
};

Field combine(CSGOperation operation, Field a, Field b, Blend blend) {
    return SDFCombiner::combine(operation, std::move(a), std::move(b), blend.mode, blend.radius);
}

Field difference(Field a, Field b, Blend blend = {BlendMode::sharp, 0}) {
    return combine(CSGOperation::difference, std::move(a), std::move(b), blend);
}

Field unionOf(Field a, Field b, Blend blend = {BlendMode::sharp, 0}) {
    return combine(CSGOperation::union_, std::move(a), std::move(b), blend);
}

Field moved(Field field, Eigen::Vector3d offset) {
    Eigen::Matrix4d transform = Eigen::Matrix4d::Identity();
    transform.topRightCorner<3, 1>() = offset;
    return std::make_shared<const SDFTransformed>(std::move(field), transform, 1.0);
}

Field cubeMinusCylinder(double x0, double x1, Blend blend) {
    Parts parts;
    return difference(parts.box({0, 0, 0}, {20, 20, 20}), parts.cylinder({x0, 10, 10}, 0, 3, x1 - x0), blend);
}

// A 20 × 20 wall 5 thick across `axis`, drawn on the plane across the next
// axis, minus a hole of 5 mm through its thickness, flush with both faces.
Field wallMinusHole(int axis, Blend blend) {
    Parts parts;
    Eigen::Vector3d max(20, 20, 20);
    max[axis] = 5;
    Eigen::Vector3d centre(10, 10, 10);
    centre[axis] = 0;
    return difference(parts.box({0, 0, 0}, max, (axis + 1) % 3), parts.cylinder(centre, axis, 2.5, 5), blend);
}

Field discHubBore(Blend blend) {
    Parts parts;
    const Field joined = unionOf(parts.cylinder({0, 0, 0}, 2, 20, 5), parts.cylinder({0, 0, 5}, 2, 8, 10), blend);
    return difference(joined, parts.cylinder({0, 0, -5}, 2, 3, 25));
}

Field flange(Blend blend) {
    Parts parts;
    Field body = unionOf(parts.cylinder({0, 0, 0}, 2, 30, 6), parts.cylinder({0, 0, 6}, 2, 12, 14), blend);
    body = difference(body, parts.cylinder({0, 0, 0}, 2, 6, 20));
    for (int i = 0; i < 6; ++i) {
        const double angle = M_PI * i / 3;
        body = difference(body, parts.cylinder({22 * std::cos(angle), 22 * std::sin(angle), 0}, 2, 3, 6));
    }
    return body;
}

Field twoCubes(Eigen::Vector3d offset, Blend blend) {
    Parts parts;
    return unionOf(parts.box({0, 0, 0}, {20, 20, 20}), moved(parts.box({0, 0, 0}, {20, 20, 20}), offset), blend);
}

double twoCubesVolume(Eigen::Vector3d offset) {
    return 16000 - (20 - std::abs(offset.x())) * (20 - std::abs(offset.y())) * (20 - std::abs(offset.z()));
}

struct Case {
    const char* name;
    std::function<Field(Blend)> build;
    // Of the sharp result.
    double volume;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"flush_both_ends", [](Blend b) { return cubeMinusCylinder(0, 20, b); }, 8000 - 9 * M_PI * 20},
        {"flush_one_end", [](Blend b) { return cubeMinusCylinder(0, 22, b); }, 8000 - 9 * M_PI * 20},
        {"overhanging", [](Blend b) { return cubeMinusCylinder(-2, 22, b); }, 8000 - 9 * M_PI * 20},
        {"flush_pocket",
         [](Blend b) {
             Parts parts;
             return difference(parts.box({0, 0, 0}, {60, 40, 30}), parts.box({2, 2, 2}, {58, 38, 30}), b);
         },
         72000 - 56 * 36 * 28},
        {"wall_x_minus_hole", [](Blend b) { return wallMinusHole(0, b); }, 2000 - 6.25 * M_PI * 5},
        {"wall_y_minus_hole", [](Blend b) { return wallMinusHole(1, b); }, 2000 - 6.25 * M_PI * 5},
        {"wall_z_minus_hole", [](Blend b) { return wallMinusHole(2, b); }, 2000 - 6.25 * M_PI * 5},
        {"disc_hub_bore", discHubBore, M_PI * (400 * 5 + 64 * 10 - 9 * 15)},
        {"flange", flange, M_PI * (900 * 6 + 144 * 14 - 36 * 20 - 6 * 9 * 6)},
        {"cubes_offset_one_axis",
         [](Blend b) {
             return twoCubes({15, 0, 0}, b);
         },
         twoCubesVolume({15, 0, 0})},
        {"cubes_offset_two_axes",
         [](Blend b) {
             return twoCubes({15, 15, 0}, b);
         },
         twoCubesVolume({15, 15, 0})},
        {"cubes_offset_three_axes",
         [](Blend b) {
             return twoCubes({15, 15, 10}, b);
         },
         twoCubesVolume({15, 15, 10})},
        {"cube_cylinder_touching",
         [](Blend b) {
             Parts parts;
             return unionOf(parts.box({0, 0, 0}, {20, 20, 20}), parts.cylinder({10, 10, 20}, 2, 6, 15), b);
         },
         8000 + 36 * M_PI * 15},
        {"spheres_touching",
         [](Blend b) {
             return unionOf(sphere({0, 0, 0}, 8), sphere({16, 0, 0}, 8), b);
         },
         2 * 4.0 / 3 * M_PI * 512},
    };
    return all;
}

const Case& caseNamed(const std::string& name) {
    for (const Case& c : cases()) {
        if (name == c.name) return c;
    }
    throw std::invalid_argument(name);
}

double tolerance(MeshQuality quality) {
    switch (quality) {
        case MeshQuality::preview: return 0.02;
        case MeshQuality::standard: return 0.005;
        case MeshQuality::high: return 0.002;
        case MeshQuality::ultra: return 0.001;
    }
    return 0;
}

const char* qualityName(MeshQuality quality) {
    switch (quality) {
        case MeshQuality::preview: return "preview";
        case MeshQuality::standard: return "standard";
        case MeshQuality::high: return "high";
        case MeshQuality::ultra: return "ultra";
    }
    return "";
}

// The edges of the mesh as a 3MF package carries it (every position written
// once) not used exactly once in each direction.
std::size_t faultsAsWritten(const ExtrudedMesh& mesh) {
    const std::vector<std::uint32_t> first = MeshValidation::firstVertexAtPosition(mesh.vertices);
    std::vector<std::uint32_t> indices;
    indices.reserve(mesh.indices.size());
    for (const std::uint32_t index : mesh.indices) indices.push_back(first[index]);
    return MeshTopologyRepair::orientedEdgeFaults(indices);
}

const Blend sharp{BlendMode::sharp, 0};

using Combination = std::tuple<std::string, BlendMode, int, MeshQuality>;

// Sealed, but still short of their volume, each for its reason; the volume
// is checked for every other combination.
const std::set<Combination>& knownShort() {
    static const std::set<Combination> short_{
        // A ball of radius 8 on 2 mm cells: ~280 vertices on the sphere,
        // which lose 2.5 % of one ball alone (touching adds < 0.1 %); even
        // spread evenly (a geodesic sphere) that many lose 2.0 %.
        {"spheres_touching", BlendMode::sharp, 0, MeshQuality::preview},
    };
    return short_;
}

// Meshes the case's field and checks the mesh as a slicer reads it and, but
// for a combination known short of it, its volume.
void expectClosedAt(const std::string& name, Blend blend, const Field& field, MeshQuality quality, double volume) {
    const GeneratedBodyMesh generated = sealedGenerate(*field, quality, std::nullopt);
    ASSERT_GT(generated.mesh.triangleCount(), 0u);
    EXPECT_EQ(faultsAsWritten(generated.mesh), 0u);
    if (knownShort().contains({name, blend.mode, static_cast<int>(blend.radius), quality})) return;
    EXPECT_NEAR(ExactBodyMesher::signedVolume(generated.mesh) / volume, 1, tolerance(quality));
}

}  // namespace

TEST(BooleanCaseTable, SharpCasesAreClosedAtTheirTrueVolume) {
    // Ultra on the small parts only: it samples ~240 points per axis of a
    // 20 mm part.
    const std::set<std::string> small{"flush_both_ends", "wall_x_minus_hole", "cube_cylinder_touching"};
    for (const MeshQuality quality :
         {MeshQuality::preview, MeshQuality::standard, MeshQuality::high, MeshQuality::ultra}) {
        for (const Case& c : cases()) {
            if (quality == MeshQuality::ultra && !small.contains(c.name)) continue;
            SCOPED_TRACE(std::string(c.name) + " at " + qualityName(quality));
            expectClosedAt(c.name, sharp, c.build(sharp), quality, c.volume);
        }
    }
}

// Every blend of every case, at the volume of its own field.
TEST(BooleanCaseTable, BlendedCasesAreClosedAtTheirFieldsVolume) {
    for (const Case& c : cases()) {
        for (const BlendMode mode : {BlendMode::smooth, BlendMode::chamfer}) {
            for (const float radius : {1.0f, 3.0f}) {
                const Blend blend{mode, radius};
                const Field field = c.build(blend);
                const double volume = integratedVolume(*field, 0.2f);
                // A chamfer of 3 leaves nothing of the pocket's 2 mm walls.
                if (volume == 0) continue;
                for (const MeshQuality quality : {MeshQuality::preview, MeshQuality::standard}) {
                    SCOPED_TRACE(std::string(c.name) + (mode == BlendMode::smooth ? " smooth " : " chamfer ") +
                                 std::to_string(radius) + " at " + qualityName(quality));
                    expectClosedAt(c.name, blend, field, quality, volume);
                }
            }
        }
    }
}

// The finer qualities on two of the cases: the blends of bodies side by
// side and of a cutter flush with both faces of a wall.
TEST(BooleanCaseTable, BlendsAtTheFinerQualities) {
    const std::tuple<const char*, MeshQuality> rows[] = {
        {"cubes_offset_three_axes", MeshQuality::high},
        {"wall_x_minus_hole", MeshQuality::high},
        {"wall_x_minus_hole", MeshQuality::ultra},
    };
    for (const auto& [name, quality] : rows) {
        for (const BlendMode mode : {BlendMode::smooth, BlendMode::chamfer}) {
            for (const float radius : {1.0f, 3.0f}) {
                const Blend blend{mode, radius};
                SCOPED_TRACE(std::string(name) + (mode == BlendMode::smooth ? " smooth " : " chamfer ") +
                             std::to_string(radius) + " at " + qualityName(quality));
                const Field field = caseNamed(name).build(blend);
                expectClosedAt(
                    name, blend, field, quality, integratedVolume(*field, quality == MeshQuality::ultra ? 0.1f : 0.2f));
            }
        }
    }
}
