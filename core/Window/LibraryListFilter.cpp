/*
 * Decides which factories a search leaves in the list: the query is trimmed and folded once, then
 * tried on the module name, the factories and last the module summary.
 */
#include "Window/LibraryListFilter.hpp"

#include "Utilities/UnicodeText.hpp"

namespace brenmoor::LibraryListFilter {

namespace {

std::string_view trimmedLibraryQuery(std::string_view query) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = query.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // For " fillet " first is 1 and the last kept index is 6, so 6 characters remain.
    return query.substr(first, query.find_last_not_of(blanks) - first + 1);
}

// The query must come folded already; an empty one matches every text that is present.
bool containsFolded(const std::optional<std::string>& text, const std::string& foldedQuery) {
    return text && UnicodeText::simpleCaseFolded(*text).find(foldedQuery) != std::string::npos;
}

}  // namespace

bool matches(const std::optional<std::string>& text, std::string_view query) {
    return containsFolded(text, UnicodeText::simpleCaseFolded(trimmedLibraryQuery(query)));
}

std::vector<LibraryFactory> visibleFactories(const std::string& moduleName,
                                             const std::optional<std::string>& moduleSummary,
                                             const std::vector<LibraryFactory>& factories, std::string_view query) {
    const auto trimmed = trimmedLibraryQuery(query);
    if (trimmed.empty()) return factories;
    const auto folded = UnicodeText::simpleCaseFolded(trimmed);
    if (containsFolded(moduleName, folded)) return factories;
    std::vector<LibraryFactory> kept;
    for (const auto& factory : factories) {
        if (containsFolded(factory.name, folded) || containsFolded(factory.summary, folded)) kept.push_back(factory);
    }
    // The summary is asked only when no factory matched, so one matching factory hides its
    // siblings even if the summary matches too.
    if (!kept.empty()) return kept;
    return containsFolded(moduleSummary, folded) ? factories : std::vector<LibraryFactory>{};
}

}  // namespace brenmoor::LibraryListFilter
