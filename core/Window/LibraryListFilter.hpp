#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ComponentLibrary/ScannedLibraryModule.hpp"

namespace brenmoor {

// The library browser's search: which factories of a scanned module the
// list shows for a query. Texts are compared by Unicode simple case folding
// (capitals find lower case), without folding diacritics.
namespace LibraryListFilter {

// Whether the text holds the query (trimmed of white space and line breaks);
// an absent text never matches.
bool matches(const std::optional<std::string>& text, std::string_view query);

// A blank query or a match of the module's name: every factory. Else the
// factories whose name or summary matches, in order; when none does, every
// factory when the module's summary matches, else none.
std::vector<LibraryFactory> visibleFactories(const std::string& moduleName,
                                             const std::optional<std::string>& moduleSummary,
                                             const std::vector<LibraryFactory>& factories, std::string_view query);

}  // namespace LibraryListFilter

}  // namespace brenmoor
