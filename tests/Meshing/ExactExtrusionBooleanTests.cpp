/*
 * Builds solids as trees of signed distance fields and checks which route the meshing pipeline
 * takes for them and how good the result is. Small helpers make extruded operands that share a
 * design, and sharp or blended combinations join them into one field. Each table row defers its
 * construction to a function, so a test builds the field under the row's trace name and then
 * meshes it. Stackable trees must come back labelled "exact" with the calculated volume, while the
 * others must be refused by the exact mesher and still come out closed from the pipeline.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFCombiner.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshTopologyRepair.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "MeshTestSupport.hpp"
#include "ProfileBodies.hpp"

// Booleans of straight extrusions along one direction meshed exactly, slab
// by slab: closed as a package writes them, at the true volume, every
// vertex on the surface; and what the road cannot mesh exactly left to
// dual contouring.

using namespace brenmoor;

namespace {

using StackField = std::shared_ptr<const SDFEvaluable>;

// Operands of one case, all in one design at standard quality.
class StackParts {
public:
    // The quality is set before any operand is made, because every makeSDF call below is handed
    // this design.
    StackParts() { design_->meshQuality = MeshQuality::standard; }

    // The box [x0, x1] × [y0, y1] × [z0, z1], drawn on a plane at z0.
    StackField box(double x0, double y0, double z0, double x1, double y1, double z1,
                   std::vector<profilebodies::Outline> holes = {}) {
        auto body = profilebodies::extrusion(design_, profilebodies::rectangle(x0, y0, x1 - x0, y1 - y0), z1 - z0,
                                             ExtrusionDirection::positive, plane(z0));
        // Holes are assigned just when given, so a plain box keeps whatever the extrusion helper
        // set up.
        if (!holes.empty()) body->holes = std::move(holes);
        return body->makeSDF(*design_);
    }

    // The cylinder of `radius` about (cx, cy) from z0 to z1.
    StackField cylinder(double cx, double cy, double radius, double z0, double z1) {
        // The straight outline is left empty and the boundary comes from four arcs alone. This is
        // why cylinder cases can keep the tight default tolerance, unlike bores that also carry a
        // polygon.
        auto body = profilebodies::extrusion(design_, {}, z1 - z0, ExtrusionDirection::positive, plane(z0));
        body->curvedBoundary = profilebodies::circleArcs({cx, cy}, radius, 4);
        return body->makeSDF(*design_);
    }

    // A box with a round hole of `radius` about its middle.
    StackField boxWithBore(double x0, double y0, double z0, double x1, double y1, double z1, double radius) {
        const Eigen::Vector2d centre((x0 + x1) / 2, (y0 + y1) / 2);
        auto body = profilebodies::extrusion(design_, profilebodies::rectangle(x0, y0, x1 - x0, y1 - y0), z1 - z0,
                                             ExtrusionDirection::positive, plane(z0));
        // The same circle is given twice, as a 32-sided polygon and as arcs. Both lists need one
        // entry per hole, in the same order and about the same centre.
        body->holes = std::vector<profilebodies::Outline>{profilebodies::regularPolygon(32, radius, centre)};
        body->curvedHoles = std::vector<profilebodies::Segments>{profilebodies::circleArcs(centre, radius, 4, true)};
        return body->makeSDF(*design_);
    }

    // A box along x: drawn on a plane across x.
    StackField boxAlongX(double x0, double x1, double size) {
        // The plane's normal is world x, so the positive extrusion runs from x0 to x1 instead of
        // along z.
        const auto across =
            Plane3D::create(design_, Point3D::create(design_, x0, 0, 0), Vector3D::create(design_, 1, 0, 0));
        const int index = design_->referenceSystem().add(across, "Across " + std::to_string(x0));
        // `size` is half the side: 3 gives a 6 × 6 section centred on the x axis.
        return profilebodies::extrusion(design_, profilebodies::rectangle(-size, -size, 2 * size, 2 * size), x1 - x0,
                                        ExtrusionDirection::positive, index)
            ->makeSDF(*design_);
    }

    StackField twisted(double size, double height) {
        auto body = profilebodies::extrusion(design_, profilebodies::rectangle(0, 0, size, size), height);
        // With a twist the cross-section turns as it rises, so no slab of this body has one
        // constant outline.
        body->twistDegrees = 45;
        return body->makeSDF(*design_);
    }

private:
    // Height 0 uses plane index 0 directly; any other height, negative ones included, goes through
    // the helper that supplies a horizontal plane.
    int plane(double z) { return z == 0 ? 0 : profilebodies::horizontalPlane(design_, z); }

    std::shared_ptr<Design> design_ = Design::create();
};

// Operand order matters for a difference, where `b` is taken out of `a`. The defaults give a sharp
// join with no blend radius.
StackField combined(CSGOperation operation, StackField a, StackField b, BlendMode mode = BlendMode::sharp,
                    float radius = 0) {
    return SDFCombiner::combine(operation, std::move(a), std::move(b), mode, radius);
}

StackField unite(StackField a, StackField b) { return combined(CSGOperation::union_, std::move(a), std::move(b)); }
StackField subtract(StackField a, StackField b) {
    return combined(CSGOperation::difference, std::move(a), std::move(b));
}
StackField intersect(StackField a, StackField b) {
    return combined(CSGOperation::intersection, std::move(a), std::move(b));
}

StackField shifted(StackField field, Eigen::Vector3d offset) {
    // A pure translation leaves the extrusion direction alone, so a shifted operand still stacks
    // with unmoved ones.
    return std::make_shared<const SDFTransformed>(
        std::move(field), Eigen::Affine3d(Eigen::Translation3d(offset)).matrix(), 1.0);
}

// A 100 × 60 × 5 plate with a 10 × 6 grid of 3 mm holes, and a 60 × 40 × 3
// block standing on it over 24 of them.
StackField plateWithBlock() {
    StackParts parts;
    std::vector<profilebodies::Outline> holes;
    std::vector<profilebodies::Segments> curved;
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 10; ++i) {
            const Eigen::Vector2d centre(5 + 10 * i, 5 + 10 * j);
            // Both lists grow together, so entry k of each describes the same hole. The centres
            // run from 5 to 95 in x and from 5 to 55 in y.
            holes.push_back(profilebodies::regularPolygon(32, 1.5, centre));
            curved.push_back(profilebodies::circleArcs(centre, 1.5, 4, true));
        }
    }
    auto design = Design::create();
    design->meshQuality = MeshQuality::standard;
    auto plate = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 100, 60), 5);
    plate->holes = std::move(holes);
    plate->curvedHoles = std::move(curved);
    auto block = profilebodies::extrusion(design, profilebodies::rectangle(20, 10, 60, 40), 3,
                                          ExtrusionDirection::positive, profilebodies::horizontalPlane(design, 5));
    // The block's underside lies in the plate's top face at z = 5, so the holes beneath it become
    // blind but keep their full depth. The volume is 30000 + 7200 less 60 · π · 1.5² · 5 = 675π.
    return unite(plate->makeSDF(*design), block->makeSDF(*design));
}

// `volume` is worked out by hand from the dimensions, independently of the mesher. `build` runs
// when the test asks, not when the table is made.
struct StackCase {
    const char* name;
    std::function<StackField()> build;
    double volume;
    // Of the volume. Round holes in a straight outline are measured by the
    // field as their inscribed polygons, which the mesh follows; the
    // circles the field measures exactly are divided to keep their areas.
    double tolerance = 1e-5;
};

// The table is made on the first call and shared afterwards. Fields outlive the `StackParts` local
// to each lambda, so they have to stay usable once it is gone.
const std::vector<StackCase>& stackCases() {
    static const std::vector<StackCase> all{
        {"plate_with_block", plateWithBlock, 37200 - 675 * M_PI, 5e-4},
        {"stacked_union",
         [] {
             StackParts p;
             // The operands meet at z = 10 without overlapping, so the volumes simply add up.
             return unite(p.box(0, 0, 0, 20, 20, 10), p.box(5, 5, 10, 15, 15, 20));
         },
         4000 + 1000},
        {"overlapping_union",
         [] {
             StackParts p;
             // The boxes share x and y from 10 to 20 and z from 5 to 10, and those 500 must be
             // counted once: 8000 - 500 = 7500.
             return unite(p.box(0, 0, 0, 20, 20, 10), p.box(10, 10, 5, 30, 30, 15));
         },
         4000 + 4000 - 10 * 10 * 5},
        {"side_by_side_union",
         [] {
             StackParts p;
             // The touching faces at x = 10 must vanish, leaving a single 20 × 20 × 10 box.
             return unite(p.box(0, 0, 0, 10, 20, 10), p.box(10, 0, 0, 20, 20, 10));
         },
         4000},
        {"flush_cylinder_cut",
         [] {
             StackParts p;
             // The cutter ends exactly in both caps of the box, so coincident faces must not leave
             // a skin over the hole.
             return subtract(p.box(0, 0, 0, 20, 20, 20), p.cylinder(10, 10, 3, 0, 20));
         },
         8000 - 9 * M_PI * 20},
        {"overhanging_cylinder_cut",
         [] {
             StackParts p;
             return subtract(p.box(0, 0, 0, 20, 20, 20), p.cylinder(10, 10, 3, -2, 22));
         },
         8000 - 9 * M_PI * 20},
        {"cylinder_cut_across_an_edge",
         [] {
             StackParts p;
             // The axis lies in the face x = 20, so just half the circle cuts material: 25π / 2 =
             // 12.5π per unit of height.
             return subtract(p.box(0, 0, 0, 20, 20, 20), p.cylinder(20, 10, 5, -1, 21));
         },
         8000 - 12.5 * M_PI * 20},
        {"pocket",
         [] {
             StackParts p;
             // The cutter's top is flush with the box's at z = 30, which opens the pocket upwards
             // and leaves walls and floor 2 thick.
             return subtract(p.box(0, 0, 0, 60, 40, 30), p.box(2, 2, 2, 58, 38, 30));
         },
         72000 - 56 * 36 * 28},
        {"blind_bore",
         [] {
             StackParts p;
             return subtract(p.box(0, 0, 0, 20, 20, 20), p.cylinder(10, 10, 4, 12, 20));
         },
         8000 - 16 * M_PI * 8},
        {"box_intersection",
         [] {
             StackParts p;
             // The common part spans 10 to 20 in x and 5 to 20 in y and z.
             return intersect(p.box(0, 0, 0, 20, 20, 20), p.box(10, 5, 5, 30, 30, 25));
         },
         10 * 15 * 15},
        {"cylinder_in_box_intersection",
         [] {
             StackParts p;
             return intersect(p.box(0, 0, 0, 20, 20, 20), p.cylinder(10, 10, 5, -5, 25));
         },
         25 * M_PI * 20},
        {"holes_in_both_operands",
         [] {
             StackParts p;
             // The two layers have different holes, so at z = 5 the square opening is partly
             // covered by the bored layer. The bore's 32-gon is about 0.6% smaller than its
             // circle, which shifts the whole volume by roughly 2.7e-4, hence the wider tolerance.
             return unite(p.box(0, 0, 0, 20, 20, 5, {profilebodies::rectangle(5, 5, 10, 10)}),
                          p.boxWithBore(0, 0, 5, 20, 20, 10, 3));
         },
         5 * (400 - 100) + 5 * (400 - 9 * M_PI), 5e-4},
        {"moved_operand",
         [] {
             StackParts p;
             // The moved box covers z from 4 to 14, so the overlap is 10 × 10 × 6.
             return unite(p.box(0, 0, 0, 20, 20, 10), shifted(p.box(0, 0, 0, 20, 20, 10), {10, 10, 4}));
         },
         8000 - 10 * 10 * 6},
        {"nested_tree",
         [] {
             StackParts p;
             const StackField disc = unite(p.cylinder(0, 0, 20, 0, 5), p.cylinder(0, 0, 8, 5, 15));
             // The result of one boolean is an operand of the next. The cutter overhangs at both
             // ends, but just the 15 units inside the disc and its hub count.
             return subtract(disc, p.cylinder(0, 0, 3, -5, 20));
         },
         M_PI * (400 * 5 + 64 * 10 - 9 * 15)},
    };
    return all;
}

// The edges of the mesh as a package writes it (every position once) not
// used exactly once each way.
std::size_t writtenEdgeFaults(const ExtrudedMesh& mesh) {
    // Welding has to come first: vertices split for different normals at a crease would otherwise
    // make the edges there look unpaired.
    return MeshTopologyRepair::orientedEdgeFaults(MeshValidation::weldedIndices(mesh));
}

}  // namespace

TEST(ExactExtrusionBooleans, AreClosedAtTheTrueVolumeWithEveryVertexOnTheSurface) {
    for (const StackCase& c : stackCases()) {
        SCOPED_TRACE(c.name);
        const StackField field = c.build();
        const GeneratedBodyMesh generated = sealedGenerate(*field, MeshQuality::standard, std::nullopt);
        // The label proves which route was taken; the checks below could also be met by a mesh
        // from another one.
        EXPECT_EQ(generated.backendLabel, "exact");
        // An empty mesh would have no edge faults and no stray vertices, so it must stop the test
        // here.
        ASSERT_GT(generated.mesh.triangleCount(), 0u);
        EXPECT_EQ(writtenEdgeFaults(generated.mesh), 0u);
        // Dividing makes the tolerance relative, and the sign counts too: a mesh turned inside out
        // would give about -1.
        EXPECT_NEAR(ExactBodyMesher::signedVolume(generated.mesh) / c.volume, 1, c.tolerance);
        // Corners of arcs stand out by up to two thirds of the sagitta.
        float farthest = 0;
        // The absolute value catches vertices inside the solid as well as outside it.
        for (const Eigen::Vector3f& v : generated.mesh.vertices)
            farthest = std::max(farthest, std::abs(field->evaluate(v)));
        EXPECT_LE(farthest, MeshQualities::maxSagitta(MeshQuality::standard));
    }
}

TEST(ExactExtrusionBooleans, ThePlateTakesFewTrianglesAtEveryQuality) {
    const StackField plate = plateWithBlock();
    for (const MeshQuality quality : {MeshQuality::preview, MeshQuality::standard, MeshQuality::high}) {
        const GeneratedBodyMesh generated = sealedGenerate(*plate, quality, std::nullopt);
        EXPECT_EQ(generated.backendLabel, "exact");
        EXPECT_EQ(generated.validation, closedSolid());
        // The polygonal holes alone account for about 3.9e-4 of this tolerance, at each quality
        // alike.
        EXPECT_NEAR(ExactBodyMesher::signedVolume(generated.mesh) / (37200 - 675 * M_PI), 1, 5e-4);
        if (quality == MeshQuality::standard) {
            EXPECT_LE(generated.mesh.triangleCount(), 10000u);
        }
    }
}

TEST(ExactExtrusionBooleans, WhatIsNoStackIsLeftToDualContouring) {
    const std::vector<std::pair<const char*, std::function<StackField()>>> rows{
        {"operands along different axes",
         [] {
             StackParts p;
             return subtract(p.box(0, 0, 0, 20, 20, 20), p.boxAlongX(-2, 22, 3));
         }},
        {"smooth union",
         [] {
             StackParts p;
             // These are the boxes of "stacked_union", so the blend is what rules out the exact
             // route.
             return combined(
                 CSGOperation::union_, p.box(0, 0, 0, 20, 20, 10), p.box(5, 5, 10, 15, 15, 20), BlendMode::smooth, 2);
         }},
        {"twisted operand",
         [] {
             StackParts p;
             return unite(p.box(0, 0, 0, 20, 20, 10), p.twisted(10, 20));
         }},
        {"tilted operand",
         [] {
             StackParts p;
             // The turn is 0.3 radians, about 17°, around x, which takes the operand's extrusion
             // direction away from z.
             const Eigen::Matrix4d tilt = Eigen::Affine3d(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX())).matrix();
             return unite(p.box(0, 0, 0, 20, 20, 10),
                          std::make_shared<const SDFTransformed>(p.box(0, 0, 0, 10, 10, 10), tilt, 1.0));
         }},
    };
    for (const auto& [name, build] : rows) {
        SCOPED_TRACE(name);
        const StackField field = build();
        // The mesher is asked directly first, then the whole pipeline, which must fall back and
        // still deliver a closed solid.
        EXPECT_FALSE(ExactBodyMesher::meshIfEligible(*field, MeshQuality::standard).has_value());
        const GeneratedBodyMesh generated = sealedGenerate(*field, MeshQuality::preview, std::nullopt);
        EXPECT_NE(generated.backendLabel, "exact");
        EXPECT_EQ(generated.validation, closedSolid());
    }
}

TEST(ExactExtrusionBooleans, TheSwitchLeavesStacksToDualContouring) {
    const StackField field = plateWithBlock();
    // The same plate is meshed exactly in the test above, so the refusal comes from this object.
    // It needs a name to live until the query; a temporary would be destroyed at the end of its
    // own statement.
    const DualContouredBooleans dualContoured;
    EXPECT_FALSE(ExactBodyMesher::meshIfEligible(*field, MeshQuality::standard).has_value());
}
