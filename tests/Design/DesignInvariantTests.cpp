#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Utilities/OwnedRecursiveMutex.hpp"

using namespace brenmoor;

namespace {

// Hands over two residuals with a single Jacobian row.
class MismatchedOutputs : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    static std::shared_ptr<MismatchedOutputs> create(const std::shared_ptr<Design>& d) {
        return registered(new MismatchedOutputs(d));
    }
    std::string typeName() const override { return "MismatchedOutputs"; }
    void update() override { setOutputs({1.0, 2.0}, std::vector<JacobianRow>(1)); }
    std::vector<VarRef> allRefs() const override { return {}; }

private:
    explicit MismatchedOutputs(const std::shared_ptr<Design>& d) : Constraint(d) {}
};

// The output-count check is a cheap one and runs in every build type.
TEST(ConstraintOutputsDeathTest, ARowCountUnlikeTheResidualCountStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto design = Design::create();
    auto mismatched = MismatchedOutputs::create(design);
    EXPECT_DEATH(mismatched->update(), "one Jacobian row per residual");
}

TEST(OwnedRecursiveMutex, KnowsWhetherTheCallingThreadHoldsIt) {
    OwnedRecursiveMutex mutex;
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
    {
        std::lock_guard outer(mutex);
        {
            std::lock_guard inner(mutex);
            EXPECT_TRUE(mutex.isHeldByCurrentThread());
        }
        EXPECT_TRUE(mutex.isHeldByCurrentThread());  // still the outer hold
        bool heldElsewhere = true;
        std::thread([&] { heldElsewhere = mutex.isHeldByCurrentThread(); }).join();
        EXPECT_FALSE(heldElsewhere);
    }
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
    std::thread([&] {
        std::unique_lock lock(mutex, std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock());
        EXPECT_TRUE(mutex.isHeldByCurrentThread());
    }).join();
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
}

// Work run with the mutex let go leaves it free to others whatever depth the
// caller held it at, and the caller holds it again afterwards at that depth,
// also when the work throws.
TEST(OwnedRecursiveMutex, WorkRunUnlockedLeavesItFreeAndTakesItBackAtTheSameDepth) {
    OwnedRecursiveMutex mutex;
    auto takenElsewhere = [&] {
        bool taken = false;
        std::thread([&] {
            std::unique_lock lock(mutex, std::try_to_lock);
            taken = lock.owns_lock();
        }).join();
        return taken;
    };
    std::lock_guard outer(mutex);
    {
        std::lock_guard inner(mutex);
        bool freeDuringWork = false;
        mutex.unlockedDuring([&] { freeDuringWork = takenElsewhere() && !mutex.isHeldByCurrentThread(); });
        EXPECT_TRUE(freeDuringWork);
        EXPECT_TRUE(mutex.isHeldByCurrentThread());
        EXPECT_THROW(mutex.unlockedDuring([] { throw std::runtime_error("work failed"); }), std::runtime_error);
        EXPECT_TRUE(mutex.isHeldByCurrentThread());
        EXPECT_FALSE(takenElsewhere());
    }
    EXPECT_TRUE(mutex.isHeldByCurrentThread());  // the outer hold is left
    EXPECT_FALSE(takenElsewhere());
}

TEST(DesignLockDeathTest, TableAccessorsOutsideTheLockStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto design = Design::create();
    EXPECT_EQ(design->withStateLock([&] { return design->variables().vars().size(); }), 12u);
    EXPECT_DEATH((void)design->variables().vars(), "stateLock must be held");
    EXPECT_DEATH((void)design->variables().fixedRefs(), "stateLock must be held");
}

TEST(DesignLists, ASolveWithoutDuplicatesKeepsTheListAndOneWithDuplicatesPublishesANewOne) {
    auto design = Design::create();
    auto p = Point3D::create(design, 1, 2, 3);
    auto q = Point3D::create(design, 4, 6, 3);
    auto distance = PointPointDistance::create(design, p, q, design->variables().makeVarRef(5));
    PointOnPlane::create(design, p, design->referenceSystem().xy());

    const auto before = design->constraints();
    design->optimizeConstraints(50, 1e-10);
    EXPECT_EQ(&design->constraints().list(), &before.list());

    auto duplicate = PointPointDistance::create(design, p, q, distance->refDist);
    const auto withDuplicate = design->constraints();
    ASSERT_EQ(withDuplicate.size(), 3u);
    design->optimizeConstraints(50, 1e-10);
    // The held snapshot is untouched; the design publishes the shorter list.
    EXPECT_EQ(withDuplicate.size(), 3u);
    EXPECT_EQ(withDuplicate.back(), duplicate);
    EXPECT_EQ(design->constraints().size(), 2u);
}

// A counting stand-in for a satisfied constraint: it tells how often a solve
// measured it.
class CountingDistance : public Constraint {
public:
    ConstraintKind kind() const override { return ConstraintKind::opaque; }
    static std::shared_ptr<CountingDistance> create(const std::shared_ptr<Design>& d, std::shared_ptr<Point3D> p,
                                                    std::shared_ptr<Point3D> q, double length, std::string key) {
        return registered(new CountingDistance(d, std::move(p), std::move(q), length, std::move(key)));
    }
    std::string typeName() const override { return "CountingDistance"; }
    std::string duplicateKey() const override { return key_; }
    std::vector<VarRef> allRefs() const override { return {p->refX, p->refY, p->refZ, q->refX, q->refY, q->refZ}; }
    void update() override {
        ++updates;
        const Eigen::Vector3d d = p->toVector() - q->toVector();
        const double n = std::max(d.norm(), 1e-12);
        JacobianRow row;
        for (int i = 0; i < 3; ++i) {
            row.add(std::array{p->refX, p->refY, p->refZ}[i], d[i] / n);
            row.add(std::array{q->refX, q->refY, q->refZ}[i], -d[i] / n);
        }
        setOutputs({n - length_}, {row});
    }
    int updates = 0;

private:
    CountingDistance(const std::shared_ptr<Design>& d, std::shared_ptr<Point3D> a, std::shared_ptr<Point3D> b,
                     double length, std::string key)
        : Constraint(d), p(std::move(a)), q(std::move(b)), length_(length), key_(std::move(key)) {}
    std::shared_ptr<Point3D> p, q;
    double length_;
    std::string key_;
};

// A solved design that only gains constraints which already hold is not
// measured again; anything else solves the whole design as before.
TEST(DesignSolve, AppendedConstraintsThatHoldAreAnsweredWithoutMeasuringTheRest) {
    using Termination = LevenbergMarquardtSolver::TerminationReason;
    auto design = Design::create();
    auto p = Point3D::create(design, 0, 0, 0);
    auto q = Point3D::create(design, 3, 4, 0);
    auto r = Point3D::create(design, 3, 10, 0);
    auto first = CountingDistance::create(design, p, q, 5, "pq");
    ASSERT_EQ(design->optimizeConstraints(200, 1e-8).termination, Termination::converged);
    const int measured = first->updates;

    auto second = CountingDistance::create(design, q, r, 6, "qr");
    const auto answer = design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(answer.termination, Termination::converged);
    EXPECT_EQ(answer.iterations, 0);
    EXPECT_EQ(first->updates, measured);
    EXPECT_EQ(second->updates, 1);

    // A duplicate still goes, through a whole solve.
    CountingDistance::create(design, q, r, 6, "qr");
    design->optimizeConstraints(200, 1e-8);
    EXPECT_GT(first->updates, measured);
    EXPECT_EQ(design->constraints().size(), 2u);

    // A moved point is measured again, and so is a constraint that does not hold.
    const int before = first->updates;
    q->setX(3.5);
    CountingDistance::create(design, p, r, 0.5, "pr-moved");
    design->optimizeConstraints(200, 1e-8);
    EXPECT_GT(first->updates, before + 1);
    const int afterMove = first->updates;
    CountingDistance::create(design, p, r, 1, "pr");
    design->optimizeConstraints(200, 1e-8);
    EXPECT_GT(first->updates, afterMove);
}

// A value written after a solve is measured only through the constraints that
// read it: when they still hold, the rest of the design is not measured.
TEST(DesignSolve, AMovedValueIsMeasuredOnlyThroughItsReaders) {
    using Termination = LevenbergMarquardtSolver::TerminationReason;
    auto design = Design::create();
    auto p = Point3D::create(design, 0, 0, 0);
    auto q = Point3D::create(design, 3, 4, 0);
    auto r = Point3D::create(design, 10, 0, 0);
    auto s = Point3D::create(design, 10, 2, 0);
    auto pq = CountingDistance::create(design, p, q, 5, "pq");
    auto rs = CountingDistance::create(design, r, s, 2, "rs");
    ASSERT_EQ(design->optimizeConstraints(200, 1e-8).termination, Termination::converged);
    const int pqMeasured = pq->updates, rsMeasured = rs->updates;

    // q moves along the circle pq keeps it on: only pq is measured again.
    q->setX(4);
    q->setY(3);
    const auto answer = design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(answer.termination, Termination::converged);
    EXPECT_EQ(answer.iterations, 0);
    EXPECT_EQ(pq->updates, pqMeasured + 1);
    EXPECT_EQ(rs->updates, rsMeasured);

    // A move its reader does not allow solves the whole design.
    s->setY(5);
    const auto solved = design->optimizeConstraints(200, 1e-8);
    EXPECT_EQ(solved.termination, Termination::converged);
    EXPECT_GT(solved.iterations, 0);
    EXPECT_NEAR((s->toVector() - r->toVector()).norm(), 2.0, 1e-6);
    EXPECT_GT(pq->updates, pqMeasured + 1);
}

// Readers on other threads read the lists without the lock while a solve
// removes duplicates and the main thread keeps adding them.
TEST(DesignLists, UnlockedReadersSeeCompleteListsWhileSolvesRemoveDuplicates) {
    auto design = Design::create();
    std::vector<std::shared_ptr<Point3D>> points;
    for (int i = 0; i < 8; ++i) points.push_back(Point3D::create(design, i, i * 0.5, 1));
    std::vector<std::shared_ptr<PointPointDistance>> distances;
    for (int i = 0; i + 1 < 8; ++i) {
        distances.push_back(
            PointPointDistance::create(design, points[i], points[i + 1], design->variables().makeVarRef(2)));
    }

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread solver([&] {
        while (!done.load()) design->optimizeConstraints(3, 1e-12);
    });
    std::thread reader([&] {
        while (!done.load()) {
            std::size_t named = 0;
            for (const auto& c : design->constraints()) named += c && !c->typeName().empty();
            for (const auto& e : design->elements()) named += e != nullptr;
            if (named > 0) ++reads;
        }
    });
    for (int round = 0; round < 200; ++round) {
        const auto& d = distances[round % distances.size()];
        PointPointDistance::create(design, d->p0, d->p1, d->refDist);  // a duplicate for the next solve
        for (const auto& c : design->constraints()) ASSERT_TRUE(c);
    }
    // On a busy machine the reader may not have started yet: let it read while the solver still runs.
    while (reads.load() < 20) std::this_thread::yield();
    done = true;
    solver.join();
    reader.join();
    EXPECT_GT(reads.load(), 0);
    design->optimizeConstraints(3, 1e-12);
    EXPECT_EQ(design->constraints().size(), distances.size());
}

}  // namespace
