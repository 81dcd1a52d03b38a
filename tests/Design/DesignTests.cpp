/*
 * Checks how a design keeps its variables, its element and constraint lists and its change
 * announcements in step. Elements and constraints join the lists when created. From then on
 * allRefs() tells which variables a cleanup must keep, directElements() which constraints leave
 * together with an element, and duplicateKey() which ones a solve drops as repeated. Observers get
 * willChange ahead of a change and didChange once after the turn. Each test makes its own design,
 * while the main queue is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ChangeCount.hpp"
#include "ConstraintTestAccess.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "LogCapture.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {
// A relation that holds a whole line directly (not its end points).
class LineHolder : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    // The constructor is private, so instances come from here and pass through registered(), which
    // puts them in the design's list.
    static std::shared_ptr<LineHolder> create(const std::shared_ptr<Design>& d, std::shared_ptr<Line3D> line) {
        return registered(new LineHolder(d, std::move(line)));
    }
    std::string typeName() const override { return "LineHolder"; }
    // No residual is added between the two calls, so the relation asks nothing of a solve.
    void update() override {
        beginUpdate();
        finalizeUpdate();
    }
    // Includes the references of the line's end points, which keeps those variables in use even
    // when an end point has left the element list.
    std::vector<VarRef> allRefs() const override { return line->allRefs(); }
    // Names the line but not its end points. Removal by direct holding goes by this list, so
    // taking out an end point leaves this constraint in place.
    std::vector<const Element3D*> directElements() const override { return {line.get()}; }
    std::shared_ptr<Line3D> line;

private:
    LineHolder(const std::shared_ptr<Design>& d, std::shared_ptr<Line3D> l) : Constraint(d), line(std::move(l)) {}
};

// A kind whose multiplier makes a different relation on the same references.
class Scaled : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    static std::shared_ptr<Scaled> create(const std::shared_ptr<Design>& d, std::vector<VarRef> refs, double k) {
        return registered(new Scaled(d, std::move(refs), k));
    }
    std::string typeName() const override { return "Scaled"; }
    void update() override {
        beginUpdate();
        finalizeUpdate();
    }
    std::vector<VarRef> allRefs() const override { return refs; }
    // The base key alone would make two multipliers on the same references look like duplicates.
    // With the suffix, 1.5 ends in "|1.500000" and 2.0 in "|2.000000"; std::to_string writes six
    // decimals, so multipliers are told apart to that precision.
    std::string duplicateKey() const override { return Constraint::duplicateKey() + "|" + std::to_string(k); }
    std::vector<VarRef> refs;
    double k;

private:
    Scaled(const std::shared_ptr<Design>& d, std::vector<VarRef> r, double m)
        : Constraint(d), refs(std::move(r)), k(m) {}
};

// The base behaviour only.
class Bare : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    // Overrides neither update() nor allRefs(), so calls to them land in the base class.
    static std::shared_ptr<Bare> create(const std::shared_ptr<Design>& d) { return registered(new Bare(d)); }
    std::string typeName() const override { return "Bare"; }

private:
    explicit Bare(const std::shared_ptr<Design>& d) : Constraint(d) {}
};
}  // namespace

TEST(DesignVariables, ReferencesAreHandedOutOnceAndAbsentOnesReadNothing) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(5);
    VarRef b = design->variables().makeVarRef(5);
    // Equal values are not shared: two requests for 5 give two neighbouring references.
    EXPECT_EQ(b, offsetRef(a, 1));
    EXPECT_EQ(design->variables().variableValue(a), 5.0);
    EXPECT_EQ(design->variables().variableValue(b), 5.0);
    EXPECT_FALSE(design->variables().variableValue(999_ref).has_value());

    // An unused reference is cleaned up; the counter never goes back.
    auto p = Point3D::create(design, 1, 2, 3);
    // Uses a as its length and is the one constraint reading it, so removing the constraint leaves
    // a without a user.
    auto distance = PointPointDistance::create(design, p, design->referenceSystem().origin(), a);
    design->removeConstraint(distance);
    EXPECT_FALSE(design->variables().variableValue(a).has_value());
    VarRef next = design->variables().nextRef();
    // The new variable gets the number announced by nextRef(), not the freed one. A stale copy of
    // a therefore cannot come to name a different variable.
    EXPECT_EQ(design->variables().makeVarRef(1), next);
    EXPECT_NE(next, a);
}

TEST(DesignVariables, TargetedCleanupKeepsWhatIsStillUsedWithItsMarks) {
    auto design = Design::create();
    VarRef a = design->variables().makeVarRef(1);
    VarRef b = design->variables().makeVarRef(2);
    design->variables().fixVar(a);
    design->variables().markVarDriving(a);
    design->variables().markVarDriving(b);
    auto p = Point3D::create(design, 0, 0, 0);
    PointPointDistance::create(design, p, design->referenceSystem().origin(), b);

    // The argument lists candidates, not a verdict: b is offered too but stays, because the
    // distance still reads it. For a, the value goes together with both of its marks, so none is
    // left behind for a reference without a value.
    design->variables().removeUnusedRefs({a, b});
    EXPECT_FALSE(design->variables().variableValue(a).has_value());
    EXPECT_FALSE(design->variables().isVariableFixed(a));
    EXPECT_FALSE(design->variables().isVariableDriving(a));
    EXPECT_EQ(design->variables().variableValue(b), 2.0);
    EXPECT_TRUE(design->variables().isVariableDriving(b));
}

TEST(DesignVariables, ReferencesHeldOutsideTheListsSurviveCleanups) {
    // A body's extrusion distance or a named script variable is not listed by
    // any element or constraint, yet must not vanish when a constraint goes.
    auto design = Design::create();
    VarRef bodyDistance = design->variables().makeVarRef(10);
    // The callback adds its references to the set of those in use whenever a cleanup asks. It
    // captures bodyDistance by reference, so the holder has to be removed before that variable
    // goes out of scope.
    auto holder = design->variables().addReferenceHolder([&](RefSet& inUse) { inUse.insert(bodyDistance); });
    auto p = Point3D::create(design, 0, 0, 0);
    auto c =
        PointPointDistance::create(design, p, design->referenceSystem().origin(), design->variables().makeVarRef(3));
    // Removing a constraint also runs a cleanup, which would drop bodyDistance if the holder did
    // not report it.
    design->removeConstraint(c);
    EXPECT_EQ(design->variables().variableValue(bodyDistance), 10.0);

    design->variables().removeReferenceHolder(holder);
    // With the holder gone nothing reports the reference any more, so this cleanup takes it.
    design->variables().cleanUnusedRefs();
    EXPECT_FALSE(design->variables().variableValue(bodyDistance).has_value());
}

TEST(DesignLists, RemovingAnElementTakesOnlyTheConstraintsThatHoldItDirectly) {
    auto design = Design::create();
    auto a = Point3D::create(design, 0, 0, 0);
    auto b = Point3D::create(design, 4, 0, 0);
    auto line = Line3D::create(design, a, b);
    VarRef length = design->variables().makeVarRef(4);
    auto direct = PointPointDistance::create(design, a, b, length);
    auto throughLine = LineHolder::create(design, line);

    // The distance names a as one of its own points and goes with it. LineHolder reaches a through
    // the line, so it stays.
    design->removeElementWithDirectConstraints(a);
    // Fetched after the removal, since a list obtained earlier is a snapshot that does not follow
    // later changes.
    const auto& constraints = design->constraints();
    EXPECT_EQ(std::count(constraints.begin(), constraints.end(), direct), 0);
    EXPECT_EQ(std::count(constraints.begin(), constraints.end(), throughLine), 1);
    const auto elements = design->elements();
    EXPECT_EQ(std::count(elements.begin(), elements.end(), a), 0);
    // The line's constraint still lists a's references; the dimension is gone.
    EXPECT_TRUE(design->variables().variableValue(a->refX).has_value());
    // The removed distance was the sole reader of length, so the variable went with it.
    EXPECT_FALSE(design->variables().variableValue(length).has_value());
}

TEST(DesignLists, RegistrationIsOnceAndRemovalOnlyKeepsReferences) {
    auto design = Design::create();
    size_t before = design->elements().size();
    auto p = Point3D::create(design, 1, 1, 1);
    // Creation has already registered the point, so adding the same object again must leave the
    // count at before + 1. The same holds for the constraint below.
    design->addElement(p);
    EXPECT_EQ(design->elements().size(), before + 1);
    auto c = PointOnPlane::create(design, p, design->referenceSystem().xy());
    design->addConstraint(c);
    EXPECT_EQ(design->constraints().size(), 1u);

    // Takes the point off the element list but leaves its constraint, which still reads the
    // references and so keeps their values.
    design->removeElementOnly(p);
    EXPECT_EQ(design->elements().size(), before);
    EXPECT_TRUE(design->variables().variableValue(p->refX).has_value());

    // The pair is already bound by c, so nothing is added, although the point is no longer listed.
    // The YZ plane makes a new pair and gets a binding of its own.
    design->ensurePointOnPlane(p, design->referenceSystem().xy());
    EXPECT_EQ(design->constraints().size(), 1u);
    design->ensurePointOnPlane(p, design->referenceSystem().yz());
    EXPECT_EQ(design->constraints().size(), 2u);
}

// The binding of a point to a plane is found by the pair, whatever removed
// an earlier binding and however many points were bound since.
TEST(DesignLists, APointIsBoundToItsPlaneOnceEvenAfterEveryKindOfRemoval) {
    auto design = Design::create();
    const auto xy = design->referenceSystem().xy();
    // Counts bindings by identity of both point and plane. constraintAs gives null for a
    // constraint of another kind, hence the test before the fields are read.
    const auto bindings = [&](const std::shared_ptr<Point3D>& point) {
        std::size_t n = 0;
        for (const auto& c : design->constraints()) {
            const auto* onPlane = constraintAs<PointOnPlane>(c.get());
            n += onPlane && onPlane->point == point && onPlane->plane == xy;
        }
        return n;
    };
    std::vector<std::shared_ptr<Point3D>> points;
    for (int i = 0; i < 5; ++i) points.push_back(Point3D::create(design, i, 0, 0));
    for (const auto& p : points) design->ensurePointOnPlane(p, xy);
    // Asked again, oldest first: every point already has its binding.
    for (const auto& p : points) design->ensurePointOnPlane(p, xy);
    EXPECT_EQ(design->constraints().size(), points.size());

    const auto& a = points[0];
    // Bindings stand in the order they were made, so the front one belongs to points[0].
    design->removeConstraint(design->constraints().front());
    design->ensurePointOnPlane(a, xy);
    EXPECT_EQ(bindings(a), 1u);

    // A duplicate dropped leaves the other binding known...
    PointOnPlane::create(design, points[1], xy);
    // Zero iterations are enough here: a solve drops duplicates whatever its iteration limit.
    design->optimizeConstraints(0, 1e-8);
    EXPECT_EQ(bindings(points[1]), 1u);
    design->ensurePointOnPlane(points[1], xy);
    EXPECT_EQ(bindings(points[1]), 1u);
    // ...and once that one goes too, the point is bound anew.
    for (const auto& c : design->constraints()) {
        const auto* onPlane = constraintAs<PointOnPlane>(c.get());
        if (onPlane && onPlane->point == points[1]) {
            // The check above found a single binding for this point, so the loop can end at the
            // first match.
            design->removeConstraint(c);
            break;
        }
    }
    EXPECT_EQ(bindings(points[1]), 0u);
    design->ensurePointOnPlane(points[1], xy);
    EXPECT_EQ(bindings(points[1]), 1u);

    // A point removed with its constraints and added back is bound again.
    design->removeElementWithDirectConstraints(points[2]);
    // The same object returns, but its binding left with it. Any record of the old pair must be
    // gone by now, or the next call would add nothing.
    design->addElement(points[2]);
    design->ensurePointOnPlane(points[2], xy);
    EXPECT_EQ(bindings(points[2]), 1u);

    design->clearAllGeometry();
    const auto fresh = Point3D::create(design, 0, 0, 0);
    // The plane is asked for again because the reset rebuilds the reference system; xy was
    // obtained before it.
    design->ensurePointOnPlane(fresh, design->referenceSystem().xy());
    EXPECT_EQ(design->constraints().size(), 1u);
}

TEST(DesignLists, DuplicatesGoAtTheNextSolveUnlessTheirKeysDiffer) {
    auto design = Design::create();
    auto p = Point3D::create(design, 1, 2, 3);
    auto first = PointOnPlane::create(design, p, design->referenceSystem().xy());
    auto second = PointOnPlane::create(design, p, design->referenceSystem().xy());
    // Covers the same point and plane as the two above, but it is a different type and so not
    // their duplicate.
    auto coincident = PointPlaneCoincidentConstraint::create(design, p, design->referenceSystem().xy());
    VarRef u = design->variables().makeVarRef(1), v = design->variables().makeVarRef(2);
    auto forward = Scaled::create(design, {u, v}, 1.5);
    // The order of the references is part of the key, so {v, u} does not repeat {u, v}.
    auto reversed = Scaled::create(design, {v, u}, 1.5);
    auto otherMultiplier = Scaled::create(design, {u, v}, 2.0);
    auto sameAsForward = Scaled::create(design, {u, v}, 1.5);

    design->optimizeConstraints(0, 1e-8);
    // The earliest of equal constraints stays, and the survivors keep their order. Of the eight
    // registered, second and sameAsForward are dropped, the latter because its key equals that of
    // forward down to "|1.500000".
    std::vector<std::shared_ptr<Constraint>> expected{first, coincident, forward, reversed, otherMultiplier};
    EXPECT_EQ(design->constraints(), expected);
}

TEST(DesignLists, ClearAllGeometryRebuildsAndKeepsDocumentState) {
    auto design = Design::create();
    design->meshQuality = MeshQuality::ultra;
    design->setWorkingDirectory(std::filesystem::path("/tmp/project"));
    Point3D::create(design, 1, 2, 3);
    design->referenceSystem().add(
        Plane3D::create(design, design->referenceSystem().origin(), design->referenceSystem().zAxis()), "Top");
    PointOnPlane::create(design, Point3D::create(design, 0, 0, 0), design->referenceSystem().xy());
    // Run to leave a solve report behind, which is copied out before the reset so that the two can
    // be compared.
    design->optimizeConstraints(1, 1e-8);
    auto report = design->lastSolveReport();
    ASSERT_TRUE(report.has_value());

    // Starts capturing after the solve, so the messages compared below come from the reset alone.
    LogCapture log;
    design->clearAllGeometry();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Clearing 3D design data.",
                                                        "Reconfiguring reference system and standard sketches.",
                                                        "3D design data cleared and reconfigured."}));
    // Unlike a cleanup, a reset starts the numbering over: the standard geometry takes the first
    // 12 references and the next variable gets number 12. References kept from before the reset
    // must not be used afterwards, since their numbers are handed out again.
    EXPECT_EQ(design->variables().nextRef(), 12_ref);
    EXPECT_EQ(design->elements().size(), 7u);
    EXPECT_TRUE(design->constraints().empty());
    EXPECT_EQ(design->referenceSystem().names(), (std::vector<std::string>{"XY", "YZ", "ZX"}));
    EXPECT_EQ(design->meshQuality, MeshQuality::ultra);
    EXPECT_EQ(design->workingDirectory(), std::filesystem::path("/tmp/project"));
    ASSERT_TRUE(design->lastSolveReport().has_value());
    EXPECT_EQ(design->lastSolveReport()->iterations, report->iterations);
    EXPECT_EQ(design->variables().makeVarRef(0), 12_ref);
}

// Each kind of change, however many steps it takes within a turn, is
// announced by one didChange after the turn.
TEST(DesignNotifications, EveryChangeIsAnnouncedOnceAfterTheTurn) {
    auto design = Design::create();
    auto p = Point3D::create(design, 0, 0, 0);
    auto q = Point3D::create(design, 3, 4, 0);
    // Declared outside the cases because one of them creates the constraint and a later one
    // removes it.
    std::shared_ptr<PointPointDistance> distance;
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The cases run in order on one design and depend on each other: the distance must exist
    // before it is solved and removed, and the reset comes last. The solve starts with the length
    // already met, as (3, 4) lies 5 from the origin, and is still announced.
    const std::vector<Case> cases = {
        {"elements added",
         [&] {
             Point3D::create(design, 1, 1, 1);
             Point3D::create(design, 2, 2, 2);
         }},
        {"a constraint added",
         [&] { distance = PointPointDistance::create(design, p, q, design->variables().makeVarRef(5)); }},
        {"a constraint's fields changed", [&] { design->changeConstraint([] {}); }},
        {"a solve", [&] { design->optimizeConstraints(200, 1e-8); }},
        {"values written and announced",
         [&] {
             q->setX(6);
             design->announceValueChanges();
         }},
        {"a constraint removed", [&] { design->removeConstraint(distance); }},
        {"an element removed", [&] { design->removeElementOnly(q); }},
        {"an element removed with its constraints", [&] { design->removeElementWithDirectConstraints(p); }},
        {"a sketch plane added",
         [&] {
             const auto& axes = design->referenceSystem();
             design->referenceSystem().add(Plane3D::create(design, axes.origin(), axes.xAxis()), "Side");
         }},
        {"the working directory", [&] { design->setWorkingDirectory(std::filesystem::path("/tmp/project")); }},
        {"a reset", [&] { design->clearAllGeometry(); }},
    };
    ChangeCount changes(design->didChange);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // The count starts afresh at each call. A running total would already give 2 in the second
        // case.
        EXPECT_EQ(changes.emitted(), 1);
    }
    EXPECT_EQ(changes.emitted(), 0) << "a turn without changes announces nothing";
}

// Observers read the design on the main thread: a change made elsewhere is
// announced there, and nothing is sent for a design that is gone, nor is it
// kept alive by the announcement.
TEST(DesignNotifications, AChangeOnAnotherThreadIsAnnouncedOnTheMainThread) {
    // Clears out what was queued earlier in the process, so that the drains below run this test's
    // announcements.
    MainQueue::drain();
    auto design = Design::create();
    std::vector<bool> onMainThread;
    design->didChange.connect([&] { onMainThread.push_back(MainQueue::isMainThread()); });
    design->willChange.connect([&] { onMainThread.push_back(MainQueue::isMainThread()); });
    std::thread([&design] { design->announceValueChanges(); }).join();
    // The other thread has finished, yet no observer was called: the announcement waits in the
    // queue until the main thread drains it.
    EXPECT_TRUE(onMainThread.empty());
    MainQueue::drain();
    // One entry from each signal. Both hold the same value, so this does not tell which came
    // first.
    EXPECT_EQ(onMainThread, (std::vector<bool>{true, true}));

    onMainThread.clear();
    std::weak_ptr<Design> weak = design;
    // The thread's copy of the pointer is gone once this statement ends, which leaves design as
    // the last owner. If the weak pointer expires after the reset, the queued announcement holds
    // no share in the design.
    std::thread([d = design] { d->announceValueChanges(); }).join();
    design.reset();
    EXPECT_TRUE(weak.expired());
    MainQueue::drain();
    EXPECT_TRUE(onMainThread.empty());
}

// willChange comes at once, ahead of the change, for a cache that must not
// answer from the old lists in the same turn.
TEST(DesignNotifications, WillChangeComesAtOnceBeforeTheListsChange) {
    auto design = Design::create();
    std::vector<std::size_t> elementsSeen;
    design->willChange.connect([&] { elementsSeen.push_back(design->elements().size()); });
    const auto before = design->elements().size();
    auto p = Point3D::create(design, 0, 0, 0);
    design->removeElementOnly(p);
    // The first call, for the addition, still sees the list without the point; the second, for the
    // removal, still sees the point in it. Two entries also show that each change sends the signal
    // once.
    EXPECT_EQ(elementsSeen, (std::vector<std::size_t>{before, before + 1}));
}

// A solve stopped on the way, its values moved part of the way, announces
// nothing: the solve that replaces it does.
TEST(DesignNotifications, AStoppedSolveLeavesTheAnnouncementToTheOneThatEnds) {
    using Termination = LevenbergMarquardtSolver::TerminationReason;
    auto design = Design::create();
    auto p = Point3D::create(design, 1, 1, 0);
    auto q = Point3D::create(design, 9, 2, 0);
    // Leaves q's x and y as the coordinates free to move. The points start sqrt(64 + 1), about
    // 8.06, apart and the length is 2, so the solve has to pull q along x, which is what the stop
    // condition below watches for.
    design->variables().fixVar(p->refX);
    design->variables().fixVar(p->refY);
    design->variables().fixVar(p->refZ);
    design->variables().fixVar(q->refZ);
    const VarRef length = design->variables().makeVarRef(2);
    design->variables().markVarDriving(length);
    PointPointDistance::create(design, p, q, length);
    ChangeCount changes(design->didChange);
    int immediate = 0;
    design->willChange.connect([&] { ++immediate; });
    // Stopped once the solve moved the point.
    const auto stopped =
        design->optimizeConstraints(200, 1e-8, nullptr, SolveScope::wholeDesign, [&] { return q->x() != 9; });
    EXPECT_EQ(stopped.termination, Termination::stopped);
    // Nothing is announced although q no longer stands where it did, so whoever stops a solve has
    // to see that another one follows.
    EXPECT_EQ(changes.emitted(), 0);
    EXPECT_EQ(immediate, 0);
    // Carries on from wherever the stopped solve left q, and its single announcement covers both
    // moves.
    EXPECT_EQ(design->optimizeConstraints(200, 1e-8).termination, Termination::converged);
    EXPECT_EQ(changes.emitted(), 1);
    EXPECT_EQ(immediate, 1);
    EXPECT_NEAR((q->toVector() - p->toVector()).norm(), 2, 1e-6);
}

TEST(ConstraintBase, StateBeforeTheFirstUpdateAndTheBaseOperations) {
    auto design = Design::create();
    auto bare = Bare::create(design);
    EXPECT_EQ(bare->error(), 0);
    EXPECT_TRUE(bare->residuals().empty());
    EXPECT_TRUE(bare->jacobianRows().empty());
    // The error has to lie strictly below the tolerance: 0 is below 1e-6 but not below 0, so a
    // tolerance of zero is not met even by a perfect constraint.
    EXPECT_TRUE(bare->hasConverged(1e-6));
    EXPECT_FALSE(bare->hasConverged(0));

    LogCapture log;
    // The base version logs an error and returns an empty list, so the caller goes on. The base
    // update() throws instead.
    EXPECT_TRUE(bare->allRefs().empty());
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Constraint subclass must implement allRefs().");
    EXPECT_EQ(entries[0].level, AppLogLevel::error);
    EXPECT_EQ(entries[0].category, AppLogCategory::constraint);

    try {
        bare->update();
        // Reached when update() returns normally. FAIL() records the failure and leaves the test
        // without throwing, so the handler below cannot swallow it.
        FAIL() << "the base update must fail";
    } catch (const ConstraintError& e) {
        EXPECT_EQ(e.kind(), ConstraintError::Kind::notImplemented);
        EXPECT_EQ(e.description(), "notImplemented(\"update()\")");
    }
    // Comparisons with NaN are false, so a broken error value does not pass as converged, however
    // wide the tolerance. Turning the check round, to "not above the tolerance", would let it
    // through.
    ConstraintTestAccess::plantError(*bare, std::nan(""));
    EXPECT_FALSE(bare->hasConverged(1e9));
}
