/*
 * Finds known function names that resemble an unknown one. The built-in names and the constraint
 * catalogue's names form one candidate list; each candidate gets a cost against the lowercased
 * query, and the three cheapest are returned in their own spelling. Costs count decoded
 * characters, not bytes, so a letter of several bytes weighs as one.
 */
#include <algorithm>
#include <cstdlib>

#include "Commands/ConstraintCommandCatalog.hpp"
#include "Commands/FunctionNameSuggestions.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

namespace {

std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> chars;
    // The loop has no step of its own: decode moves i past the character it read.
    for (std::size_t i = 0; i < text.size();) chars.push_back(CommandText::decode(text, i));
    return chars;
}

// Levenshtein distance with two rows instead of a full table: previous[j] is the cost of turning
// the first i - 1 characters of a into the first j of b, and current is the row for i.
int editDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap leaves the finished row in previous. With an empty a the loop never runs and the
    // first row gives b's length.
    return previous[b.size()];
}

}  // namespace

int FunctionNameSuggestions::simpleEditDistance(std::string_view a, std::string_view b) {
    return editDistance(characters(a), characters(b));
}

std::vector<std::string> FunctionNameSuggestions::suggestions(std::string_view name) {
    static const std::vector<std::string> builtIns{"point",        "point2d",         "line",
                                                   "line2d",       "circle2d",        "ellipse2d",
                                                   "spline2d",     "arc2d",           "trim",
                                                   "mirror",       "plane",           "variable",
                                                   "merge_points", "update",          "ensure_convergence",
                                                   "label_offset", "extrude",         "revolve",
                                                   "bool_union",   "bool_difference", "bool_intersection",
                                                   "delete_body"};
    std::vector<std::string> candidates = builtIns;
    for (auto& constraintName : ConstraintCommandCatalog::allKnownConstraintNames()) {
        candidates.push_back(std::move(constraintName));
    }

    const std::string query = CommandText::lowercased(name);
    const auto queryChars = characters(query);
    std::vector<std::pair<int, std::string>> kept;
    for (const auto& candidate : candidates) {
        const std::string lowered = CommandText::lowercased(candidate);
        const auto candidateChars = characters(lowered);
        const int lengthDifference =
            std::abs(static_cast<int>(candidateChars.size()) - static_cast<int>(queryChars.size()));
        // When one contains the other, deleting the surplus is the cheapest
        // edit; this also keeps a very long query from costing a full table.
        if (lowered.find(query) != std::string::npos || query.find(lowered) != std::string::npos) {
            // No limit applies here: "extrude_body" contains "extrude" and is kept at cost 5.
            kept.emplace_back(lengthDifference, candidate);
        } else if (lengthDifference < 3) {
            // Lengths that differ by 3 or more already mean at least 3 edits, so such pairs skip
            // the table. "circl2d" against "circle2d" costs 1 and is kept.
            const int distance = editDistance(candidateChars, queryChars);
            if (distance < 3) kept.emplace_back(distance, candidate);
        }
    }
    // Stable, so at equal cost the built-in names stay ahead of the constraint names.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> result;
    for (std::size_t i = 0; i < kept.size() && i < 3; ++i) result.push_back(kept[i].second);
    return result;
}

}  // namespace brenmoor
