/*
 * Checks two things that work on a design's variables: snapshots that put values and the fixed and
 * driving sets back, and the mapper that tells which named object and property a variable belongs
 * to. The snapshot tests capture a state, change the design and apply the snapshot again. The
 * mapper tests register elements under names and look their variables up in dofToProperty(), whose
 * keys are variable references. They cover which variables are recorded, how the names are formed
 * and what a second registration of the same object does.
 */
#include <gtest/gtest.h>

#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Design/GeometryStateManager.hpp"

using namespace brenmoor;

TEST(GeometryStateManager, ApplyingASnapshotRestoresValuesAndBothSets) {
    auto design = Design::create();
    auto point = Point3D::create(design, 1, 2, 3);
    VarRef dimension = design->variables().makeVarRef(7);
    design->variables().markVarDriving(dimension);
    GeometryStateManager manager(std::make_shared<ObjectPropertyMapper>());

    auto snapshot = manager.captureCurrentState(*design);

    // Made after the snapshot, so applying the snapshot must remove it again.
    VarRef added = design->variables().makeVarRef(42);
    point->setX(10);
    point->setY(20);
    // One variable joins the fixed set and the next line takes one out of the driving set, so the
    // restore is tried in both directions.
    design->variables().fixVar(point->refZ);
    design->variables().clearVarDriving(dimension);
    auto elementCount = design->elements().size();

    // The snapshot is a copy: later changes do not reach it.
    EXPECT_EQ(snapshot.dofValues.find(point->refX), 1.0);
    EXPECT_FALSE(snapshot.dofValues.contains(added));

    manager.applyState(snapshot, *design);
    EXPECT_DOUBLE_EQ(point->x(), 1);
    EXPECT_DOUBLE_EQ(point->y(), 2);
    EXPECT_FALSE(design->variables().variableValue(added).has_value());
    EXPECT_FALSE(design->variables().isVariableFixed(point->refZ));
    EXPECT_TRUE(design->variables().isVariableDriving(dimension));
    // The origin was fixed before the snapshot. Emptying the fixed set would pass the check on
    // refZ but fail here.
    EXPECT_TRUE(design->variables().isVariableFixed(design->referenceSystem().origin()->refX));
    // Elements made after the snapshot stay; only the variable state moves.
    EXPECT_EQ(design->elements().size(), elementCount);
    // The reference counter is not wound back: the next variable comes after the removed one, so
    // its reference is not given out a second time.
    EXPECT_EQ(design->variables().nextRef(), offsetRef(added, 1));
}

// Both manager calls run on a thread that already holds the state lock, so neither may block on
// it.
TEST(GeometryStateManager, SnapshotsCanBeTakenWhileTheLockIsHeld) {
    auto design = Design::create();
    GeometryStateManager manager(std::make_shared<ObjectPropertyMapper>());
    std::lock_guard lock(design->stateLock());
    auto snapshot = manager.captureCurrentState(*design);
    manager.applyState(snapshot, *design);
    // A new design holds 12 variables of its own; applying its unchanged snapshot neither adds nor
    // drops one.
    EXPECT_EQ(design->variables().vars().size(), 12u);
}

TEST(ObjectPropertyMapper, SplineHandlesAreNamedPerControlPoint) {
    auto design = Design::create();
    std::vector<std::shared_ptr<Point3D>> at{
        Point3D::create(design, 0, 0, 0), Point3D::create(design, 10, 0, 0), Point3D::create(design, 10, 10, 0)};
    auto spline = Spline3D::create(design, at);
    // Clearing the tangents at both ends leaves only the middle control point with handles, and
    // the mapper must pass over the null ones.
    for (int i : {0, 2}) {
        spline->controlPoints[i].inTangent = nullptr;
        spline->controlPoints[i].outTangent = nullptr;
    }
    ObjectPropertyMapper mapper;
    mapper.registerSpline(*spline, "s1");

    const auto& table = mapper.dofToProperty();
    // Two tangents with three coordinates each. The control points' own coordinates are not
    // recorded by registering the spline.
    EXPECT_EQ(table.size(), 6u);
    const auto& in = *spline->controlPoints[1].inTangent;
    const auto& out = *spline->controlPoints[1].outTangent;
    // A handle's name is the spline's name, the control point's index counted from 0 and the side.
    // The property also repeats the reference it is stored under.
    const std::pair<VarRef, ObjectProperty> expected[] = {
        {in.refX, {"s1_cp1_in_tangent", "x", in.refX}},    {in.refY, {"s1_cp1_in_tangent", "y", in.refY}},
        {in.refZ, {"s1_cp1_in_tangent", "z", in.refZ}},    {out.refX, {"s1_cp1_out_tangent", "x", out.refX}},
        {out.refY, {"s1_cp1_out_tangent", "y", out.refY}}, {out.refZ, {"s1_cp1_out_tangent", "z", out.refZ}},
    };
    for (const auto& [ref, property] : expected) {
        // Stops before at(), which would throw on a missing key.
        ASSERT_TRUE(table.count(ref)) << ref;
        EXPECT_EQ(table.at(ref), property);
    }
}

TEST(ObjectPropertyMapper, RecordsCoordinatesAndRadiiAndTheLaterNameWins) {
    auto design = Design::create();
    auto point = Point3D::create(design, 1, 2, 3);
    auto other = Point3D::create(design, 4, 5, 6);
    auto circle = Circle3D::create(design, Sphere3D::create(design, point, 5), design->referenceSystem().xy());
    ObjectPropertyMapper mapper;

    mapper.registerPoint(*point, "a");
    // The same three variables again, so the entries are renamed and the table does not grow.
    mapper.registerPoint(*point, "b");
    // The circle's centre is the point just named "b". If registering the circle recorded its
    // centre too, the checks on that name below would fail.
    mapper.registerCircle(*circle, "c1");
    mapper.registerLine(*Line3D::create(design, point, other), "l1");
    mapper.registerEllipse(*Ellipse3D::create(design, point, other, other), "e1");

    const auto& table = mapper.dofToProperty();
    EXPECT_EQ(table.size(), 4u);  // lines, ellipses and the circle's centre add nothing
    EXPECT_EQ(table.at(point->refX), (ObjectProperty{"b", "x", point->refX}));
    EXPECT_EQ(table.at(point->refZ), (ObjectProperty{"b", "z", point->refZ}));
    // The radius variable belongs to the sphere but is recorded under the circle's name.
    EXPECT_EQ(table.at(circle->sphere->refRadius), (ObjectProperty{"c1", "radius", circle->sphere->refRadius}));
}

// Names of every length, registered in a row, each stay with their own
// object: none takes a piece of its neighbour's.
TEST(ObjectPropertyMapper, EachObjectKeepsItsWholeName) {
    auto design = Design::create();
    const std::string names[] = {"p", "", "a_name_longer_than_any_short_string_buffer", "größe_1", "q2"};
    std::vector<std::shared_ptr<Point3D>> points;
    ObjectPropertyMapper mapper;
    for (const auto& name : names) {
        // The points share the same coordinates, so only their variable references can keep the
        // entries apart.
        points.push_back(Point3D::create(design, 1, 2, 3));
        mapper.registerPoint(*points.back(), name);
    }
    auto circle = Circle3D::create(design, Sphere3D::create(design, points[0], 5), design->referenceSystem().xy());
    mapper.registerCircle(*circle, "rim");

    const auto& table = mapper.dofToProperty();
    // Three coordinates for each of the five points and one radius make 16 entries.
    ASSERT_EQ(table.size(), 3 * std::size(names) + 1);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(table.at(points[i]->refX), (ObjectProperty{names[i], "x", points[i]->refX})) << i;
        EXPECT_EQ(table.at(points[i]->refZ), (ObjectProperty{names[i], "z", points[i]->refZ})) << i;
    }
    EXPECT_EQ(table.at(circle->sphere->refRadius), (ObjectProperty{"rim", "radius", circle->sphere->refRadius}));
}

// The table is read while registration goes on (an editor between runs):
// each read holds everything registered before it, a renaming after a read
// included.
TEST(ObjectPropertyMapper, EachReadHoldsEveryRegistrationBeforeIt) {
    auto design = Design::create();
    auto first = Point3D::create(design, 1, 2, 3);
    auto second = Point3D::create(design, 4, 5, 6);
    ObjectPropertyMapper mapper;

    mapper.registerPoint(*first, "a");
    // Kept as a reference on purpose: the later checks read the table through it after more
    // registrations.
    const auto& table = mapper.dofToProperty();
    EXPECT_EQ(table.size(), 3u);

    mapper.registerPoint(*second, "b");
    mapper.registerPoint(*first, "c");
    // The table must stay the same object between reads. This call also comes before the old
    // reference is used again, so the test shows the table up to date after a read, not straight
    // after a registration.
    EXPECT_EQ(&mapper.dofToProperty(), &table);
    // Two points with three coordinates each; renaming the first adds nothing.
    EXPECT_EQ(table.size(), 6u);
    EXPECT_EQ(table.at(first->refY), (ObjectProperty{"c", "y", first->refY}));
    EXPECT_EQ(table.at(second->refZ), (ObjectProperty{"b", "z", second->refZ}));
}
