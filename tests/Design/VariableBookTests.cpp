/*
 * Checks which references a set of constraints leaves free to solve for: those they read, minus
 * fixed and driving ones, without repeats and in ascending order. Each table row builds its own
 * design.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "Design/VariableBook.hpp"
#include "DesignTestSupport.hpp"

using namespace brenmoor;
using designtest::Unfinished;

namespace {

// References are counted from past every one the design holds (its
// reference system's are fixed).
TEST(VariableBook, FreeReferencesAreTheDistinctUnfixedNonDrivingOnesAscending) {
    // Far enough off that an array spanning the whole range of references would need about 10¹²
    // entries.
    constexpr std::int64_t far = std::int64_t{1} << 40;
    const struct {
        const char* what;
        std::vector<std::int64_t> read;
        std::vector<std::int64_t> fixed;
        std::vector<std::int64_t> driving;
        std::vector<std::int64_t> free;
    } cases[] = {
        {"one", {5}, {}, {}, {5}},
        {"dense, repeated, unordered", {9, 3, 4, 9, 3, 7}, {}, {}, {3, 4, 7, 9}},
        {"fixed and driving left out", {9, 3, 4, 9, 3, 7}, {4}, {9}, {3, 7}},
        {"a stray reference far off", {far, 3, far, 2, 3}, {}, {}, {2, 3, far}},
        {"far below", {-far, 4, -7, 4}, {-7}, {}, {-far, 4}},
        {"every one fixed", {1, 2}, {1, 2}, {}, {}},
    };
    for (const auto& c : cases) {
        auto design = Design::create();
        std::lock_guard lock(design->stateLock());
        const std::int64_t base = rawRef(design->variables().nextRef()) + 100;
        // Raw numbers are offsets from base, so -7 means base - 7. Only -far is taken as it
        // stands, which makes it a truly negative reference that sorts first.
        auto ref = [&](std::int64_t raw) { return toVarRef(raw == -far ? raw : base + raw); };
        std::vector<std::shared_ptr<Constraint>> constraints;
        // One constraint per number, so a repeated 9 becomes two constraints sharing a reference.
        for (auto raw : c.read) constraints.push_back(Unfinished::create(design, ref(raw)));
        for (auto raw : c.fixed) design->variables().fixVar(ref(raw));
        for (auto raw : c.driving) design->variables().markVarDriving(ref(raw));
        std::vector<VarRef> expected;
        for (auto raw : c.free) expected.push_back(ref(raw));
        EXPECT_EQ(design->variables().freeReferences(constraints), expected) << c.what;
    }
}

}  // namespace
