/*
 * Checks GeometryFactory, which makes a sketch element and its 3D twin, stores it in a plane's
 * sketch, names it in the symbol registry and enters its variables in the property mapper. The
 * tests reach registry, mapper and factory through one sketch model and compare them after each
 * call. Whether an unnamed element gets a name depends on the model's replay state, so several
 * tests switch script mode first. The last tests run a factory without a sketch model, and
 * geometry that was there before the mapper was asked for.
 */
#include <gtest/gtest.h>

#include "ChangeCount.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/ObjectPropertyMapper.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchListEdits.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

// Takes any range and any test, so the callers pass a lambda for what they look for.
std::size_t countOf(const auto& list, const auto& pred) {
    std::size_t n = 0;
    for (const auto& e : list) n += pred(e) ? 1 : 0;
    return n;
}

class GeometryFactoryTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    std::shared_ptr<Plane3D> xy = design->referenceSystem().xy();
    CADSymbolRegistry& registry() { return model->commandLogger()->symbolRegistry(); }
    const std::unordered_map<VarRef, ObjectProperty>& mapped() {
        return model->objectPropertyMapper()->dofToProperty();
    }
    GeometryFactory& factory() { return model->geometryFactory(); }

    // Checks that each coordinate variable of the twin leads back to the given name and its axis.
    // The ASSERT leaves only this helper, so a missing twin is reported but the calling test goes
    // on.
    void expectPointMapped(const Point2D& point, const std::string& name) {
        auto twin = point.point3D.lock();
        ASSERT_TRUE(twin);
        EXPECT_EQ(mapped().at(twin->refX), (ObjectProperty{name, "x", twin->refX}));
        EXPECT_EQ(mapped().at(twin->refY), (ObjectProperty{name, "y", twin->refY}));
        EXPECT_EQ(mapped().at(twin->refZ), (ObjectProperty{name, "z", twin->refZ}));
    }
};

TEST_F(GeometryFactoryTest, NamedPointDuringScriptReplay) {
    model->replay().setExecutingScript(true);
    // Keeps the counter from the first signal only. Registering "p7" moves the counter to 8, so an
    // 8 seen by the observer means that the name was in place before the point was announced.
    std::optional<std::int64_t> counterWhenAnnounced;
    model->didChange.connect([&] {
        if (!counterWhenAnnounced) counterWhenAnnounced = registry().nextVariableId;
    });
    auto point = factory().createPoint2D(2, 3, xy, "p7");
    // Runs what is still waiting in the main queue before the observer's value is read.
    MainQueue::drain();

    // Observers of the new point find it named.
    EXPECT_EQ(counterWhenAnnounced, 8);
    EXPECT_EQ(point->scriptSymbolName, "p7");
    EXPECT_EQ(registry().variableMap.at(point->objectId()), "p7");
    EXPECT_EQ(registry().variableNameBy3DRef(point), "p7");
    expectPointMapped(*point, "p7");
    EXPECT_EQ(point->point3D.lock()->toVector(), Eigen::Vector3d(2, 3, 0));
    EXPECT_EQ(pointOnPlaneCount(*design, point->point3D.lock().get()), 1u);
    ASSERT_EQ(model->points().size(), 1u);
    EXPECT_EQ(model->points()[0], point);
    // The list published by the model and the stored one for sketch 0 have to agree after the
    // point is added.
    EXPECT_EQ(model->sketchStore().sketchStorage(0)->points, model->points());
}

TEST_F(GeometryFactoryTest, UnnamedPointGetsAnAutomaticNameOnlyInInteractiveUse) {
    // The number counter is shared by all kinds of element: after "l3" the next automatic name is
    // "p4", and the counter then stands at 5.
    registry().setVariableName(ModelObjectRef::freshKey(), "l3");
    auto interactive = factory().createPoint2D(1, 1, xy);
    EXPECT_EQ(interactive->scriptSymbolName, "p4");
    EXPECT_EQ(registry().nextVariableId, 5);
    // An automatic name gets no mapper entry.
    EXPECT_FALSE(mapped().contains(interactive->point3D.lock()->refX));

    model->replay().setExecutingScript(true);
    auto replayed = factory().createPoint2D(1, 1, xy);
    EXPECT_FALSE(replayed->scriptSymbolName);
    EXPECT_FALSE(registry().existingVariableName(replayed));

    // Script mode is switched off again, so that suppressed logging alone must account for the
    // missing name.
    model->replay().setExecutingScript(false);
    model->replay().setSuppressingInternalLogging(true);
    EXPECT_FALSE(factory().createPoint2D(1, 1, xy)->scriptSymbolName);
}

TEST_F(GeometryFactoryTest, PointsGoToTheRequestedPlane) {
    // Without an index the point goes to the active sketch. The second call passes index 1 and
    // lands in that sketch's storage, without showing up in the published list.
    auto active = factory().createPoint2D(0, 0, xy, "p1");
    auto other = factory().createPoint2D(2, 3, design->referenceSystem().yz(), "p2", 1);
    EXPECT_EQ(model->points(), std::vector<std::shared_ptr<Point2D>>{active});
    EXPECT_EQ(model->sketchStore().sketchStorage(1)->points, std::vector<std::shared_ptr<Point2D>>{other});
    // The twin is made through the given plane's frame: on YZ, sketch x is world y.
    EXPECT_EQ(other->point3D.lock()->toVector(), Eigen::Vector3d(0, 2, 3));
}

// Points drawn in a row share the plane's frame; a plane moved or turned
// between two of them places the second through its new frame.
TEST_F(GeometryFactoryTest, PointsFollowThePlaneMovedBetweenThem) {
    // A plane with its own origin and normal, so that moving it leaves the design's reference
    // planes where they are.
    const auto plane = Plane3D::create(design, Point3D::create(design, 0, 0, 0), Vector3D::create(design, 0, 0, 1));
    const auto twinOf = [&](double x, double y, const std::string& name) {
        return factory().createPoint2D(x, y, plane, name)->point3D.lock()->toVector();
    };
    EXPECT_EQ(twinOf(1, 2, "p1"), Eigen::Vector3d(1, 2, 0));
    plane->origin->setZ(5);
    EXPECT_EQ(twinOf(1, 2, "p2"), Eigen::Vector3d(1, 2, 5));
    // Normal along x: sketch x is world y, sketch y is world z.
    plane->normal->setX(1);
    // Cleared last: with x already set, the normal goes from (0, 0, 1) through (1, 0, 1) to (1, 0,
    // 0) and at no moment has zero length.
    plane->normal->setZ(0);
    // The origin still lies at z = 5, so sketch point (2, 3) becomes y = 2 and z = 5 + 3 = 8.
    EXPECT_EQ(twinOf(2, 3, "p3"), Eigen::Vector3d(0, 2, 8));
}

TEST_F(GeometryFactoryTest, AnIndexNoSketchHasIsRefusedAndChangesNothing) {
    auto a = factory().createPoint2D(0, 0, xy, "p1");
    auto b = factory().createPoint2D(3, 4, xy, "p2");
    const auto elements = design->elements().size();
    const auto constraints = design->constraints().size();
    // The variables are read under the design's state lock, both here and in the comparison below.
    const auto variables = design->withStateLock([&] { return design->variables().vars().size(); });
    const auto names = registry().variableMap.size();
    LogCapture log;
    // The sketches are numbered 0 to 2, so 3 is the first index past the end; 99 and −1 cover the
    // far and the negative side.
    for (int index : {3, 99, -1}) {
        EXPECT_FALSE(factory().createPoint2D(1, 1, xy, "lost", index)) << index;
        // The unnamed form is tried as well, since in interactive use it would draw an automatic
        // name and move the registry on.
        EXPECT_FALSE(factory().createPoint2D(1, 1, xy, std::nullopt, index)) << index;
        EXPECT_FALSE(factory().createLine2D(a, b, xy, "l9", index)) << index;
        EXPECT_FALSE(factory().createCircle2D(a, 2, xy, "c9", index)) << index;
        EXPECT_FALSE(factory().createSpline2D({a, b}, false, xy, "s9", index)) << index;
    }
    // A refused call must leave no half-made parts: no twin, no constraint, no variable and no
    // registered name, not just an empty sketch list.
    EXPECT_EQ(design->elements().size(), elements);
    EXPECT_EQ(design->constraints().size(), constraints);
    EXPECT_EQ(design->withStateLock([&] { return design->variables().vars().size(); }), variables);
    EXPECT_EQ(registry().variableMap.size(), names);
    EXPECT_EQ(model->points(), (std::vector<std::shared_ptr<Point2D>>{a, b}));
    EXPECT_TRUE(model->lines().empty());
    ASSERT_FALSE(log.entries().empty());
    // Index 3 is tried first, so its warning is the first entry.
    EXPECT_EQ(log.entries().front().message, "No sketch has index 3; the element was not created.");
    EXPECT_EQ(log.entries().front().level, AppLogLevel::warning);
}

TEST_F(GeometryFactoryTest, CoincidentPointsStaySeparate) {
    auto a = factory().createPoint2D(5, 5, xy, "p1");
    auto b = factory().createPoint2D(5, 5, xy, "p2");
    // Equal coordinates do not join the points: each keeps its own twin and its own hold on the
    // plane, and no merge is requested.
    EXPECT_NE(a->point3D.lock(), b->point3D.lock());
    EXPECT_EQ(model->points().size(), 2u);
    EXPECT_EQ(pointOnPlaneCount(*design, a->point3D.lock().get()), 1u);
    EXPECT_EQ(pointOnPlaneCount(*design, b->point3D.lock().get()), 1u);
    EXPECT_EQ(model->mergeRequests, 0);
}

TEST_F(GeometryFactoryTest, LineAndCircleWithNames) {
    model->replay().setExecutingScript(true);
    auto a = factory().createPoint2D(0, 0, xy, "p1");
    auto b = factory().createPoint2D(3, 4, xy, "p2");
    // Both counts are taken after the end points exist, so they show what the line and the circle
    // add by themselves.
    std::size_t mappedBefore = mapped().size();
    std::size_t constraintsBefore = design->constraints().size();
    auto line = factory().createLine2D(a, b, xy, "l3");
    ASSERT_FALSE(line->line3D.expired());
    EXPECT_EQ(line->scriptSymbolName, "l3");
    EXPECT_EQ(mapped().size(), mappedBefore);  // a line records nothing
    EXPECT_EQ(model->lines(), std::vector<std::shared_ptr<Line2D>>{line});

    auto circle = factory().createCircle2D(a, 5, xy, "c4");
    ASSERT_TRUE(circle->circle3D);
    // The circle's radius is the variable of its sphere, so that is the reference under which the
    // mapper knows it.
    VarRef radius = circle->circle3D->sphere->refRadius;
    EXPECT_EQ(mapped().at(radius), (ObjectProperty{"c4", "radius", radius}));
    EXPECT_EQ(model->circles(), std::vector<std::shared_ptr<Circle2D>>{circle});
    // The line and the circle add no constraint of their own; what holds them on the plane belongs
    // to their points.
    EXPECT_EQ(design->constraints().size(), constraintsBefore);
    EXPECT_EQ(model->mergeRequests, 0);
    EXPECT_TRUE(model->areaRefreshes.empty());
}

TEST_F(GeometryFactoryTest, SplineOverThreePoints) {
    model->replay().setExecutingScript(true);
    std::vector<std::shared_ptr<Point2D>> points{factory().createPoint2D(0, 0, xy, "p1"),
                                                 factory().createPoint2D(10, 0, xy, "p2"),
                                                 factory().createPoint2D(10, 10, xy, "p3")};
    // Connected after the points, so the single signal expected below is the spline's.
    ChangeCount changes(model->didChange);
    auto spline = factory().createSpline2D(points, false, xy, "s4");

    ASSERT_TRUE(spline->spline3D);
    EXPECT_EQ(
        countOf(design->elements(), [](const auto& e) { return dynamic_cast<Spline3D*>(e.get()) != nullptr; }), 1u);
    for (const auto& p : points) EXPECT_EQ(pointOnPlaneCount(*design, p->point3D.lock().get()), 1u);
    // The total equals the number of points: the spline adds no second hold to them, and none for
    // its tangent handles either.
    EXPECT_EQ(pointOnPlaneCount(*design), 3u);
    EXPECT_EQ(model->mergeRequests, 1);
    EXPECT_EQ(model->areaRefreshes, std::vector<bool>{false});
    EXPECT_EQ(changes.emitted(), 1);
    EXPECT_EQ(model->splines(), std::vector<std::shared_ptr<Spline2D>>{spline});

    // The spline's handles and its control points are in the mapper.
    const auto& middle = spline->spline3D->controlPoints[1];
    ASSERT_TRUE(middle.inTangent);
    EXPECT_EQ(mapped().at(middle.inTangent->refX).objectName, "s4_cp1_in_tangent");
    EXPECT_EQ(mapped().at(middle.outTangent->refZ).objectName, "s4_cp1_out_tangent");
    for (std::size_t i = 0; i < points.size(); ++i) expectPointMapped(*points[i], "p" + std::to_string(i + 1));
}

TEST_F(GeometryFactoryTest, EllipseRegistersItsPointsAndCompletes) {
    model->replay().setExecutingScript(true);
    auto f1 = factory().createPoint2D(-3, 0, xy, "p1");
    auto f2 = factory().createPoint2D(3, 0, xy);  // unnamed: named on registration
    auto on = factory().createPoint2D(0, 4, xy, "p2");
    auto ellipse = factory().createEllipse2D(f1, f2, on, xy, "e3");
    ASSERT_TRUE(ellipse->ellipse3D);
    EXPECT_EQ(ellipse->scriptSymbolName, "e3");
    expectPointMapped(*f1, "p1");
    expectPointMapped(*on, "p2");
    // The point had no name when it was made. It gets "p4" and not "p3", which shows that "e3" had
    // already taken its number when the points were registered.
    expectPointMapped(*f2, "p4");
    EXPECT_EQ(model->mergeRequests, 1);
    EXPECT_EQ(model->areaRefreshes, std::vector<bool>{false});
}

TEST_F(GeometryFactoryTest, PropertyRegistrationByKind) {
    LogCapture log;
    auto& f = factory();
    // Neither the plane nor the arc adds entries, so the count must still match after both. Only
    // the plane is reported as unknown; the arc passes without a message.
    std::size_t before = mapped().size();
    f.registerGeometryProperties(*xy, std::string("plane1"));
    EXPECT_TRUE(log.contains("Unknown geometry type for property registration: Plane3D"));
    EXPECT_EQ(log.entries().at(0).category, AppLogCategory::design);

    auto arc = Arc2D::create(Point2D::create(0, 0), Point2D::create(1, 0), Point2D::create(0, 1), false);
    arc->convert2Dto3D(design, xy, xy->localFrame().sketch2world);
    f.registerGeometryProperties(*arc, std::string("a1"));
    // Without a name nothing is entered, whatever the kind.
    f.registerGeometryProperties(*design->referenceSystem().origin(), std::nullopt);
    EXPECT_EQ(mapped().size(), before);

    f.registerGeometryProperties(*design->referenceSystem().origin(), std::string("origin"));
    EXPECT_EQ(mapped().at(design->referenceSystem().origin()->refY).objectName, "origin");
    // Still the one message about the plane, so the arc, the unnamed call and the origin logged
    // nothing.
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(GeometryFactoryTest, WithoutSketchModelOnlyTheGeometryIsMade) {
    // The empty weak pointer stands for a factory without a sketch model. It still makes the twin
    // and its constraint, but there is no list to store the point in and no registry to name it.
    GeometryFactory orphan(design, std::weak_ptr<SketchModel>());
    auto point = orphan.createPoint2D(1, 2, xy, "p1");
    ASSERT_FALSE(point->point3D.expired());
    EXPECT_EQ(pointOnPlaneCount(*design, point->point3D.lock().get()), 1u);
    EXPECT_FALSE(point->scriptSymbolName);
    EXPECT_TRUE(model->points().empty());
    // The name given still reaches the factory's own mapper, although the point itself carries
    // none.
    EXPECT_EQ(orphan.objectPropertyMapper().dofToProperty().at(point->point3D.lock()->refX).objectName, "p1");
}

TEST_F(GeometryFactoryTest, ExistingGeometryIsNamedOnce) {
    // The elements are built by hand and not by the factory, so none of them is registered or
    // mapped yet.
    auto frame = xy->localFrame();
    auto named = Point2D::create(1, 1);
    named->scriptSymbolName = "p9";
    auto plain = Point2D::create(2, 2);
    auto arc = Arc2D::create(named, plain, Point2D::create(0, 0), false);  // no twin
    for (const auto& p : {named, plain}) {
        p->convert2Dto3D(design, xy, frame.sketch2world);
        model->sketchStore().addPointToStorage(p);
    }
    auto detached = Point2D::create(3, 3);  // no twin: skipped
    model->sketchStore().addPointToStorage(detached);
    // Puts the arc straight into the published lists, without a creation call that would name it.
    editPublishedLists(*model, [&](SketchPlaneStorage& lists) { lists.arcs.push_back(arc); });

    // The first request for the mapper in this test, so all the geometry above has to be in place
    // before it.
    auto mapper = model->objectPropertyMapper();
    // A name of its own is kept and the registry is not consulted.
    expectPointMapped(*named, "p9");
    // "p9" did not move the counter, so numbering starts at 1: the plain point becomes "p1" and
    // the arc "a2". These names live in the registry only; the elements' own symbol names stay
    // empty.
    expectPointMapped(*plain, "p1");
    EXPECT_FALSE(plain->scriptSymbolName);
    EXPECT_EQ(registry().variableMap.at(arc->objectId()), "a2");
    EXPECT_FALSE(arc->scriptSymbolName);
    EXPECT_FALSE(registry().existingVariableName(detached));
    // Two points with three coordinates each. The arc has no twin and adds nothing, and the
    // detached point is skipped.
    EXPECT_EQ(mapped().size(), 6u);

    // Asking again neither makes another factory nor names anything again.
    GeometryFactory* first = &model->geometryFactory();
    model->initializeStateManagement();
    EXPECT_EQ(&model->geometryFactory(), first);
    EXPECT_EQ(model->objectPropertyMapper(), mapper);
    // Two names were given out, so the counter stands at 3; a second round of naming would have
    // moved it further.
    EXPECT_EQ(registry().nextVariableId, 3);
}

}  // namespace
