#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Design/Design.hpp"
#include "Design/SolvingThreadReads.hpp"

using namespace brenmoor;

// Reads go straight to a table only for the design being solved, on the
// thread that solves it, while that thread holds its lock; nested solves
// give the outer one back when they end.
TEST(SolvingThreadReads, ServeOnlyTheSolvedDesignWhileItsLockIsHeld) {
    auto solved = Design::create();
    auto other = Design::create();
    const std::weak_ptr<Design> solvedRef = solved, otherRef = other, none;
    std::scoped_lock locks(solved->stateLock(), other->stateLock());
    const VariableTable& solvedVars = solved->variables().vars();
    const VariableTable& otherVars = other->variables().vars();

    EXPECT_EQ(SolvingThreadReads::tableFor(solvedRef), nullptr);
    {
        const SolvingThreadReads reads(*solved, solvedVars);
        EXPECT_EQ(SolvingThreadReads::tableFor(solvedRef), &solvedVars);
        EXPECT_EQ(SolvingThreadReads::tableFor(otherRef), nullptr);
        EXPECT_EQ(SolvingThreadReads::tableFor(none), nullptr);
        solved->stateLock().unlockedDuring([&] { EXPECT_EQ(SolvingThreadReads::tableFor(solvedRef), nullptr); });
        std::thread([&] { EXPECT_EQ(SolvingThreadReads::tableFor(solvedRef), nullptr); }).join();
        {
            const SolvingThreadReads inner(*other, otherVars);
            EXPECT_EQ(SolvingThreadReads::tableFor(otherRef), &otherVars);
            EXPECT_EQ(SolvingThreadReads::tableFor(solvedRef), nullptr);
        }
        EXPECT_EQ(SolvingThreadReads::tableFor(solvedRef), &solvedVars);
    }
    EXPECT_EQ(SolvingThreadReads::tableFor(solvedRef), nullptr);
}
