/*
 * Checks that variable values can be stored under any 64-bit reference, from the table itself up
 * to a solve. The compile-time checks keep numbers and references apart; the table tests cover
 * lookup, erasure, key order and equality. The design tests then show that a far reference neither
 * moves the counter for new references nor fills the range below it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <type_traits>

#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Constraints/FractionConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/VariableTable.hpp"

using namespace brenmoor;

namespace {

// A number never becomes a reference by itself, nor a reference a number, so
// swapped (value, reference) arguments do not compile.
static_assert(!std::is_convertible_v<std::int64_t, VarRef>);
static_assert(!std::is_convertible_v<int, VarRef>);
static_assert(!std::is_convertible_v<double, VarRef>);
static_assert(!std::is_convertible_v<VarRef, std::int64_t>);
static_assert(!std::is_convertible_v<VarRef, double>);
// Shows that the proper argument order is accepted; without it, the two refusals below could hold
// merely because no call fits.
static_assert(std::is_invocable_v<decltype(&VariableBook::setVariableValue), VariableBook&, VarRef, double>);
static_assert(!std::is_invocable_v<decltype(&VariableBook::setVariableValue), VariableBook&, double, VarRef>);
static_assert(!std::is_invocable_v<decltype(&VariableBook::setVariableValue), VariableBook&, double, double>);

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(VariableTable, OddReferencesKeepTheirOwnEntry) {
    // Each of these once grew the flat array to the reference's size (or
    // dropped the value): far, largest, negative and smallest references.
    const std::int64_t odd[] = {1'000'000'000'000, kMax, -1, -7, kMin, 5'000'000'000};
    VariableTable table;
    table.set(0_ref, 0.5);
    double value = 1;
    // Values count up from 1 in array order, so an entry stored under the wrong reference would
    // show.
    for (auto raw : odd) table.set(toVarRef(raw), value++);
    value = 1;
    for (auto raw : odd) EXPECT_EQ(table.find(toVarRef(raw)), value++) << raw;
    // The six odd references and reference 0.
    EXPECT_EQ(table.size(), 7u);
    EXPECT_FALSE(table.contains(toVarRef(kMax - 1)));
    EXPECT_EQ(table.valueOrZero(toVarRef(-2)), 0.0);
    // Keys come in signed order, negatives before 0, wherever the entries are stored. The list
    // also shows that looking up absent references added none.
    EXPECT_EQ(
        table.keys(), (std::vector<VarRef>{toVarRef(kMin), toVarRef(-7), toVarRef(-1), 0_ref, toVarRef(5'000'000'000),
                                           toVarRef(1'000'000'000'000), toVarRef(kMax)}));

    EXPECT_TRUE(table.erase(toVarRef(-7)));
    // Erasing reports whether an entry was there, so the second attempt returns false.
    EXPECT_FALSE(table.erase(toVarRef(-7)));
    EXPECT_TRUE(table.erase(toVarRef(kMax)));
    EXPECT_EQ(table.size(), 5u);
    EXPECT_FALSE(table.find(toVarRef(kMax)));
}

TEST(VariableTable, ReferencesAheadOfTheDenseRangeJoinItWhenTheGapFills) {
    VariableTable table;
    table.set(3_ref, 3);  // ahead of the handed-out range
    table.set(0_ref, 0);
    table.set(1_ref, 1);
    table.set(2_ref, 2);
    table.set(4_ref, 4);
    table.set(3_ref, 33);  // overwrites, whichever storage holds it
    // Reference 3 must count once although it was set before 0 to 2 closed the gap and again
    // afterwards.
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(table.keys(), (std::vector<VarRef>{0_ref, 1_ref, 2_ref, 3_ref, 4_ref}));
    EXPECT_EQ(table.find(3_ref), 33);

    // Filled in ascending order with the final values: equality depends on the contents, not on
    // the order of insertion.
    VariableTable same;
    for (auto raw : {0, 1, 2, 3, 4}) same.set(toVarRef(raw), raw == 3 ? 33 : raw);
    EXPECT_EQ(table, same);
    same.erase(2_ref);
    EXPECT_FALSE(table == same);
}

TEST(DesignVariables, OddReferencesAreStoredAsTheyAreWithoutTouchingTheCounter) {
    auto design = Design::create();
    const VarRef next = design->variables().nextRef();
    for (auto raw : {std::int64_t{1'000'000'000'000}, kMax, std::int64_t{-3}}) {
        design->variables().setVariableValue(toVarRef(raw), 2.5);
        EXPECT_EQ(design->variables().variableValue(toVarRef(raw)), 2.5) << raw;
    }
    EXPECT_EQ(design->variables().nextRef(), next);
    // The next reference handed out is still the one noted at the start. A counter that followed
    // stored references would have no room left after kMax.
    EXPECT_EQ(design->variables().makeVarRef(1), next);
}

TEST(DesignVariables, ScriptFractionOnAFarReferenceSolvesWithoutAllocatingItsRange) {
    // A script may name any 64-bit number as a fraction's reference.
    auto design = Design::create();
    const VarRef b = design->variables().makeVarRef(3);
    auto constraint = ConstraintRegistry::shared().createConstraint(
        "FractionConstraint", {{"refA", std::int64_t{5'000'000'000}}, {"refB", rawRef(b)}, {"multiplier", 2.0}},
        *design);
    auto fraction = std::dynamic_pointer_cast<FractionConstraint>(constraint);
    // Fatal on failure, since a null cast result would be dereferenced next.
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->refA, toVarRef(5'000'000'000));

    auto report = design->optimizeConstraints(100, 1e-10);
    EXPECT_EQ(report.termination, LevenbergMarquardtSolver::TerminationReason::converged);
    const double a = design->variables().variableValue(toVarRef(5'000'000'000)).value_or(0);
    const double bValue = design->variables().variableValue(b).value_or(0);
    // A squared error of 1e-10 means a residual of about 1e-5, well inside this bound.
    EXPECT_NEAR(a, 2 * bValue, 1e-4);  // within the solve's tolerance on the squared error
    // Filling the range up to the far reference would take five billion entries; the loose bound
    // leaves room for the design's own variables.
    EXPECT_LT(design->withStateLock([&] { return design->variables().vars().size(); }), 100u);
}

}  // namespace
