// Solves after appended constraints take only the groups of variables those
// constraints join: the other groups keep their values bit for bit, and each
// solved group ends where a solve of the whole design puts it.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <tuple>

#include "Design/ConstraintGroups.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"

using namespace brenmoor;
using Reason = LevenbergMarquardtSolver::TerminationReason;

namespace {

using PointPair = std::pair<std::shared_ptr<Point3D>, std::shared_ptr<Point3D>>;

// Two designs built by the same steps, one solving the changed groups only,
// the other the whole design every time.
struct Twins {
    std::shared_ptr<Design> grouped = Design::create();
    std::shared_ptr<Design> whole = Design::create();
    std::mt19937 engine{5};

    Twins() { whole->solveChangedGroupsOnly = false; }

    // A chain of `size` points on "XY" from (x, y), the first fixed (or free
    // to slide along x), every y fixed, links of length 10 drawn up to 1 off: the links
    // determine every point. (Where a group leaves freedom, a rotation say,
    // where it ends depends on when the solve stops, and the whole design's
    // residual target measures the whole sketch: such groups agree to about
    // 1e-7 only.)
    std::vector<PointPair> chain(double x, double y, int size, bool fixedStart = true) {
        std::uniform_real_distribution<double> jitter(-1, 1);
        std::vector<PointPair> points;
        for (int i = 0; i < size; ++i) {
            const double px = x + 10 * i + jitter(engine), py = y + jitter(engine);
            auto a = Point3D::create(grouped, px, py, 0), b = Point3D::create(whole, px, py, 0);
            grouped->ensurePointOnPlane(a, grouped->referenceSystem().xy());
            whole->ensurePointOnPlane(b, whole->referenceSystem().xy());
            for (auto& [design, point] : {std::pair{grouped, a}, std::pair{whole, b}}) {
                design->variables().fixVar(point->refY);
                if (i == 0 && fixedStart) design->variables().fixVar(point->refX);
            }
            points.emplace_back(a, b);
            solveBoth();
        }
        for (int i = 0; i + 1 < size; ++i) join(points[i], points[i + 1], 10);
        return points;
    }

    // A distance between the two points, solved at once.
    void join(const PointPair& p, const PointPair& q, double length) {
        for (auto [design, a, b] : {std::tuple{grouped, p.first, q.first}, std::tuple{whole, p.second, q.second}}) {
            VarRef ref = design->variables().makeVarRef(length);
            design->variables().markVarDriving(ref);
            PointPointDistance::create(design, a, b, ref);
        }
        solveBoth();
    }

    void solveBoth() {
        const auto a = grouped->optimizeConstraints(200, 1e-8, nullptr, SolveScope::changedGroups);
        const auto b = whole->optimizeConstraints(200, 1e-8, nullptr, SolveScope::changedGroups);
        if (!compareReports) return;
        EXPECT_EQ(a.termination, b.termination);
        EXPECT_NEAR(a.finalError, b.finalError, 1e-12);
    }
    // Off once a group cannot be met: the whole design reports it on every
    // solve, the groups only where they take it.
    bool compareReports = true;

    void expectSameValues() const {
        std::scoped_lock locks(grouped->stateLock(), whole->stateLock());
        ASSERT_EQ(grouped->variables().vars().keys(), whole->variables().vars().keys());
        for (auto ref : grouped->variables().vars().keys()) {
            EXPECT_NEAR(grouped->variables().vars().valueOrZero(ref), whole->variables().vars().valueOrZero(ref), 1e-9)
                << ref;
        }
    }
};

std::vector<double> values(const Design& design) {
    std::lock_guard lock(design.stateLock());
    std::vector<double> out;
    for (auto ref : design.variables().vars().keys()) out.push_back(design.variables().vars().valueOrZero(ref));
    return out;
}

double distance(const Point3D& a, const Point3D& b) { return (a.toVector() - b.toVector()).norm(); }

}  // namespace

TEST(GroupSolve, AppendedConstraintsMoveOnlyTheirGroupAndMatchTheWholeDesign) {
    Twins twins;
    auto first = twins.chain(0, 0, 6);
    twins.expectSameValues();
    // A second chain far away: the first keeps every value exactly.
    const auto before = values(*twins.grouped);
    auto second = twins.chain(0, 100, 6, false);
    const auto after = values(*twins.grouped);
    ASSERT_GE(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
    twins.expectSameValues();
    // The last solve took the second chain's group: x and z of its six
    // points.
    ASSERT_TRUE(twins.grouped->lastSolvedGroupRefs().has_value());
    EXPECT_EQ(twins.grouped->lastSolvedGroupRefs()->size(), 12u);

    // A link between their ends makes one group of the two.
    twins.join(first.back(), second.back(), 101);
    twins.expectSameValues();
    // Every free coordinate of both chains (the fixed start keeps its z free).
    EXPECT_EQ(twins.grouped->lastSolvedGroupRefs()->size(), 23u);
    EXPECT_NEAR(distance(*first.back().first, *second.back().first), 101, 1e-9);
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        EXPECT_NEAR(distance(*first[i].first, *first[i + 1].first), 10, 1e-9);
        EXPECT_NEAR(distance(*second[i].first, *second[i + 1].first), 10, 1e-9);
    }
}

TEST(GroupSolve, AGroupThatCannotBeMetWaitsForTheWholeDesignWhileOthersSolve) {
    Twins twins;
    twins.compareReports = false;
    auto chain = twins.chain(0, 0, 3);
    // A link from the fixed start that no chain of two 10 mm links reaches.
    twins.join(chain.front(), chain.back(), 50);
    EXPECT_TRUE(twins.grouped->hasUnsettledGroups());

    // Another chain still solves alone, and the unmet one stays as it was.
    const auto stuck = chain.back().first->toVector();
    auto other = twins.chain(0, 100, 3);
    EXPECT_EQ(chain.back().first->toVector(), stuck);
    EXPECT_NEAR(distance(*other[0].first, *other[1].first), 10, 1e-9);
    EXPECT_TRUE(twins.grouped->hasUnsettledGroups());

    // The whole design asked for solves the unmet group again.
    const auto report = twins.grouped->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(report.termination, Reason::maxIterations);
    EXPECT_FALSE(twins.grouped->lastSolvedGroupRefs().has_value());
}

TEST(GroupSolve, GroupsJoinThroughSharedFreeVariablesOnly) {
    // Variables 0..5; 9 is fixed and joins nothing.
    ConstraintGroups groups;
    const auto isFree = [](VarRef ref) { return rawRef(ref) != 9; };
    const auto refs = [](std::initializer_list<int> raw) {
        std::vector<VarRef> out;
        for (int r : raw) out.push_back(toVarRef(r));
        return out;
    };
    groups.add(0, refs({0, 9}), isFree);
    groups.add(1, refs({1, 9}), isFree);
    groups.add(2, refs({2, 3}), isFree);
    groups.add(3, refs({9}), isFree);
    groups.add(4, refs({3, 0}), isFree);
    groups.add(5, refs({4, 5}), isFree);
    groups.add(6, refs({5, 1}), isFree);
    const std::vector<std::size_t> joined{0, 2, 4};
    const struct {
        std::vector<std::size_t> of;
        std::vector<std::size_t> expected;
    } cases[] = {
        {{0}, joined}, {{2}, joined}, {{4}, joined}, {{1}, {1, 5, 6}}, {{3}, {3}}, {{1, 4, 3}, {0, 1, 2, 3, 4, 5, 6}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(groups.groupsOf(c.of), c.expected);
}

TEST(GroupSolve, TrialValuesLeaveNoTraceEvenWhenTheTrialEndsInAnError) {
    Twins twins;
    twins.compareReports = false;
    auto chain = twins.chain(0, 0, 3);
    twins.join(chain.front(), chain.back(), 50);
    Design& design = *twins.grouped;
    const auto& point = *chain.back().first;
    const auto before = point.toVector();
    ASSERT_TRUE(design.hasUnsettledGroups());
    for (const bool fails : {false, true}) {
        std::lock_guard lock(design.stateLock());
        const auto trial = [&] {
            design.variables().mutableVars().set(point.refX, 1234);
            EXPECT_EQ(point.toVector().x(), 1234);
            if (fails) throw std::runtime_error("stopped");
        };
        if (fails) {
            EXPECT_THROW(design.withValuesRestored(trial), std::runtime_error);
        } else {
            design.withValuesRestored(trial);
        }
        EXPECT_EQ(point.toVector(), before) << "after a trial that " << (fails ? "failed" : "ended");
        EXPECT_TRUE(design.hasUnsettledGroups());
    }
}
