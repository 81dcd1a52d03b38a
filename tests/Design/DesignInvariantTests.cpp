#include <gtest/gtest.h>

#include <atomic>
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

TEST(DesignLockDeathTest, TableAccessorsOutsideTheLockStopInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the lock-holder check of the table accessors is a Debug-build check";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto design = Design::create();
    EXPECT_EQ(design->withStateLock([&] { return design->vars().size(); }), 12u);
    EXPECT_DEATH((void)design->vars(), "stateLock must be held");
    EXPECT_DEATH((void)design->fixedRefs(), "stateLock must be held");
#endif
}

TEST(DesignLists, ASolveWithoutDuplicatesKeepsTheListAndOneWithDuplicatesPublishesANewOne) {
    auto design = Design::create();
    auto p = Point3D::create(design, 1, 2, 3);
    auto q = Point3D::create(design, 4, 6, 3);
    auto distance = PointPointDistance::create(design, p, q, design->makeVarRef(5));
    PointOnPlane::create(design, p, design->sketchXY());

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

// Readers on other threads read the lists without the lock while a solve
// removes duplicates and the main thread keeps adding them.
TEST(DesignLists, UnlockedReadersSeeCompleteListsWhileSolvesRemoveDuplicates) {
    auto design = Design::create();
    std::vector<std::shared_ptr<Point3D>> points;
    for (int i = 0; i < 8; ++i) points.push_back(Point3D::create(design, i, i * 0.5, 1));
    std::vector<std::shared_ptr<PointPointDistance>> distances;
    for (int i = 0; i + 1 < 8; ++i) {
        distances.push_back(PointPointDistance::create(design, points[i], points[i + 1], design->makeVarRef(2)));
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
