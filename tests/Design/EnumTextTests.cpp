/*
 * Checks the tables that pair enum cases with their texts, partly while compiling and partly at
 * run time. Three deliberately bad tables must be refused by coversEveryCase, and the typed test
 * then takes each real enum through rawValue and fromRaw and back. A last test pins a few texts
 * literally, since a round trip alone would still pass if a text were changed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/BodyFinish.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/Constraints/ConstraintDefinitionCatalog.hpp"
#include "Design/LevenbergMarquardtSolver.hpp"
#include "Design/MeshQuality.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/EnumText.hpp"

using namespace brenmoor;

namespace brenmoor {
// Tables the completeness check must refuse: a case left out at the end, and
// cases out of declaration order.
enum class Shortened { first, second, third };
template <>
struct EnumTextTable<Shortened> {
    static constexpr EnumText<Shortened> entries[] = {{Shortened::first, "first"}, {Shortened::second, "second"}};
};
enum class Reordered { first, second };
template <>
struct EnumTextTable<Reordered> {
    static constexpr EnumText<Reordered> entries[] = {{Reordered::second, "second"}, {Reordered::first, "first"}};
};
enum class Repeated { first, second };
template <>
struct EnumTextTable<Repeated> {
    // With one text for two cases, reading "same" back could not tell which was meant.
    static constexpr EnumText<Repeated> entries[] = {{Repeated::first, "same"}, {Repeated::second, "same"}};
};
}  // namespace brenmoor

static_assert(!detail::coversEveryCase<Shortened>(), "a missing last case is caught at compile time");
static_assert(!detail::coversEveryCase<Reordered>());
static_assert(!detail::coversEveryCase<Repeated>());

namespace {

// Swaps ASCII letters only and leaves other characters alone, so a text without such a letter
// would come back unchanged and fail the spelling check below.
std::string swappedCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

template <typename E>
class EnumTextTable_ : public testing::Test {};

using EveryTable =
    testing::Types<ExtrusionDirection, BlendMode, BodyFinish, CSGOperation, MeshQuality, ConstraintCategory,
                   ParameterType, LevenbergMarquardtSolver::TerminationReason, AppLogCategory>;
// The typed tests run once for each enum in EveryTable; a new enum is covered by adding it to that
// list.
TYPED_TEST_SUITE(EnumTextTable_, EveryTable);

TYPED_TEST(EnumTextTable_, EveryCaseReadsBackFromItsTextAndNoOtherTextReads) {
    using E = TypeParam;
    static_assert(detail::coversEveryCase<E>());
    std::set<std::string> texts;
    for (E value : allCases<E>()) {
        const std::string text = rawValue(value);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(texts.insert(text).second) << "text used twice: " << text;
        EXPECT_EQ(fromRaw<E>(text), value) << text;
        // Matching is exact: no other spelling, padding or prefix reads.
        EXPECT_FALSE(fromRaw<E>(swappedCase(text)).has_value()) << text;
        EXPECT_FALSE(fromRaw<E>(" " + text).has_value()) << text;
        // Dropping the last character turns "union" into "unio". This also fails if one table
        // holds two texts that differ only by such an ending.
        EXPECT_FALSE(fromRaw<E>(text.substr(0, text.size() - 1)).has_value()) << text;
    }
    EXPECT_FALSE(fromRaw<E>("").has_value());
}

TEST(EnumText, KnownTextsOfTheCommandLanguageAndSettings) {
    // The enumerator has an underscore because union is a C++ keyword; the text does not carry it.
    EXPECT_EQ(rawValue(CSGOperation::union_), "union");
    EXPECT_EQ(fromRaw<ExtrusionDirection>("symmetric"), ExtrusionDirection::symmetric);
    EXPECT_EQ(rawValue(LevenbergMarquardtSolver::TerminationReason::noFreeVariables), "noFreeVariables");
    EXPECT_EQ(rawValue(ParameterType::integer), "Int");
    EXPECT_EQ(allCases<AppLogCategory>().back(), AppLogCategory::ui);
}

}  // namespace
