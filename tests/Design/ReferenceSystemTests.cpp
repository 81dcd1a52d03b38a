/*
 * Checks what a new design already contains and how its basic elements keep their numbers. Points,
 * lines, planes and spheres hold references into the variable table of their design, so reading,
 * fixing and merging all act on that table rather than on the element alone. Tests that need
 * geometry create their own design, so none relies on variables left by another. Within a test the
 * steps build on each other: later expectations depend on earlier writes and fixes.
 */
#include <gtest/gtest.h>

#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Sphere3D.hpp"

using namespace brenmoor;

TEST(ReferenceSystem, NewDesignHasFixedOriginAxesAndStandardPlanes) {
    auto design = Design::create();
    EXPECT_EQ(design->variables().nextRef(), 12_ref);
    // Four triples in reference order: the origin, then the x, y and z axes.
    const double expected[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (std::int64_t r = 0; r < 12; ++r) {
        EXPECT_EQ(design->variables().variableValue(toVarRef(r)), expected[r]) << r;
        EXPECT_TRUE(design->variables().isVariableFixed(toVarRef(r))) << r;
    }
    // Origin, three axes and three planes make seven elements but only 4 × 3 = 12 variables,
    // because the planes add none of their own.
    EXPECT_EQ(design->elements().size(), 7u);
    EXPECT_TRUE(design->withStateLock([&] { return design->variables().drivingRefs().empty(); }));
    EXPECT_EQ(design->referenceSystem().names(), (std::vector<std::string>{"XY", "YZ", "ZX"}));
    EXPECT_EQ(design->referenceSystem().xy()->normal->toVector(), Eigen::Vector3d(0, 0, 1));
    EXPECT_EQ(design->referenceSystem().yz()->normal->toVector(), Eigen::Vector3d(1, 0, 0));
    EXPECT_EQ(design->referenceSystem().zx()->normal->toVector(), Eigen::Vector3d(0, 1, 0));

    auto custom = Plane3D::create(design, design->referenceSystem().origin(), design->referenceSystem().zAxis());
    EXPECT_EQ(design->referenceSystem().add(custom, "Top"), 3);
    // A name already taken does not replace its first holder: the plane gets the next index, 4,
    // and index 0 still reads "XY".
    EXPECT_EQ(design->referenceSystem().add(custom, "XY"), 4);
    EXPECT_EQ(design->referenceSystem().names()[0], "XY");
}

TEST(ReferenceSystem, MeshQualityPresets) {
    EXPECT_EQ(fromRaw<MeshQuality>("ultra"), MeshQuality::ultra);
    // The raw value is matched exactly, including case, and a miss gives an empty optional instead
    // of a default quality.
    EXPECT_FALSE(fromRaw<MeshQuality>("Ultra").has_value());
    EXPECT_FALSE(fromRaw<MeshQuality>("").has_value());
    struct Row {
        MeshQuality q;
        float cell;
        int cells;
        double sagitta;
    } rows[] = {{MeshQuality::preview, 2.0f, 64, 1.0},
                {MeshQuality::standard, 0.5f, 128, 0.1},
                {MeshQuality::high, 0.25f, 200, 0.02},
                {MeshQuality::ultra, 0.1f, 256, 0.005}};
    for (const auto& r : rows) {
        EXPECT_EQ(MeshQualities::cellSize(r.q), r.cell);
        EXPECT_EQ(MeshQualities::maxCells(r.q), r.cells);
        EXPECT_EQ(MeshQualities::maxSagitta(r.q), r.sagitta);
    }
}

TEST(PlaneFrame, AxesFollowTheNormal) {
    auto design = Design::create();
    struct Case {
        Eigen::Vector3d normal, u, v;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},           {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},          {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {{0, 0.6, 0.8}, {-1, 0, 0}, {0, -0.8, 0.6}},
    };
    // The expected axes follow one rule: u is z × normal, scaled to length 1, and v is normal × u.
    // For (0, 0.6, 0.8) the first product is (−0.6, 0, 0), so u is (−1, 0, 0). A vertical normal
    // makes that product zero, and u is then the world x axis.
    for (const auto& c : cases) {
        auto plane = Plane3D::create(design, Point3D::create(design, 0, 0, 0),
                                     Vector3D::create(design, c.normal.x(), c.normal.y(), c.normal.z()));
        auto frame = plane->localFrame();
        EXPECT_TRUE(frame.u.isApprox(c.u, 1e-12)) << c.normal.transpose() << " u " << frame.u.transpose();
        EXPECT_TRUE(frame.v.isApprox(c.v, 1e-12)) << c.normal.transpose() << " v " << frame.v.transpose();
    }
    auto frame = design->referenceSystem().xy()->localFrame();
    EXPECT_TRUE(frame.toWorld(2, 3).isApprox(Eigen::Vector3d(2, 3, 0)));
    // The height above the plane, 5 here, is dropped.
    EXPECT_TRUE(frame.toSketch({2, 3, 5}).isApprox(Eigen::Vector2d(2, 3)));
}

TEST(PlaneFrame, DefiningPointsMoveThePlaneUnlessDegenerate) {
    auto design = Design::create();
    auto plane = Plane3D::create(design, Point3D::create(design, 5, 5, 5), Vector3D::create(design, 1, 0, 0));
    plane->updateFromDefiningPoints();  // none: untouched
    EXPECT_EQ(plane->origin->toVector(), Eigen::Vector3d(5, 5, 5));

    auto p0 = Point3D::create(design, 0, 0, 0);
    auto p1 = Point3D::create(design, 1, 0, 0);
    auto p2 = Point3D::create(design, 0, 1, 0);
    // Fixing comes first to show that the defining points still move a plane whose variables are
    // all fixed, unlike the setters on a fixed coordinate.
    plane->fixAll();
    plane->definingPoints = {{p0, p1, p2}};
    plane->updateFromDefiningPoints();
    EXPECT_EQ(plane->origin->toVector(), Eigen::Vector3d(0, 0, 0));
    EXPECT_EQ(plane->normal->toVector(), Eigen::Vector3d(0, 0, 1));
    // The order of the points sets the side: (p1 − p0) × (p2 − p0) is +z, and swapping the last
    // two turns it to −z.
    plane->definingPoints = {{p0, p2, p1}};
    plane->updateFromDefiningPoints();
    EXPECT_EQ(plane->normal->toVector(), Eigen::Vector3d(0, 0, -1));

    auto collinear = Point3D::create(design, 2, 0, 0);
    // Three points on one line span no plane, so the normal from the previous update has to
    // survive.
    plane->definingPoints = {{p0, p1, collinear}};
    plane->updateFromDefiningPoints();
    EXPECT_EQ(plane->normal->toVector(), Eigen::Vector3d(0, 0, -1));
}

TEST(Elements, ReadsWritesFixingAndMerging) {
    auto design = Design::create();
    VarRef next = design->variables().nextRef();
    auto p = Point3D::create(design, 1, 2, 3);
    EXPECT_EQ(p->refX, next);
    EXPECT_EQ(p->refZ, offsetRef(next, 2));
    design->variables().fixVar(p->refY);
    // A write to a fixed coordinate is silently ignored, so y stays 2 while the free x changes.
    p->setY(9);
    p->setX(7);
    EXPECT_EQ(p->y(), 2);
    EXPECT_EQ(p->x(), 7);
    // Erasing the entry leaves refZ pointing at nothing, and the read then falls back to 0.
    design->withStateLock([&] { return design->variables().mutableVars().erase(p->refZ); });
    EXPECT_EQ(p->z(), 0);

    auto line = Line3D::create(design, Point3D::create(design, 0, 0, 0), Point3D::create(design, 1, 1, 1));
    line->fixAll();
    for (auto r : line->allRefs()) EXPECT_TRUE(design->variables().isVariableFixed(r));
    EXPECT_EQ(line->allRefs().size(), 6u);
    auto sphere = Sphere3D::create(design, Point3D::create(design, 0, 0, 0), 2.5);
    sphere->fixAll();
    EXPECT_EQ(sphere->allRefs().size(), 4u);
    EXPECT_TRUE(design->variables().isVariableFixed(sphere->refRadius));
    EXPECT_EQ(sphere->radius(), 2.5);

    // Merging: fixedness carries over; the old variables go unless still used.
    auto a = Point3D::create(design, 1, 1, 1);
    auto b = Point3D::create(design, 2, 2, 2);
    design->variables().fixVar(a->refX);
    // Saved before the merge, because replaceRefs rewrites a->refX to the reference held by b.
    VarRef oldX = a->refX;
    a->replaceRefs(*b);
    EXPECT_EQ(a->refX, b->refX);
    EXPECT_TRUE(design->variables().isVariableFixed(b->refX));
    EXPECT_FALSE(design->variables().variableValue(oldX).has_value());
}
