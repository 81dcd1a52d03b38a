#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// Surface finish of a body; the renderers choose material properties per case.
enum class BodyFinish { matte, glossy, metallic, glass };

// "matte", "glossy", "metallic", "glass".
std::string rawValue(BodyFinish finish);
// Exactly the four raw values, case-sensitively.
std::optional<BodyFinish> bodyFinishFromRaw(std::string_view text);
// "Matte", "Glossy", "Metallic", "Glass".
std::string displayName(BodyFinish finish);
// The cases in declaration order.
const std::vector<BodyFinish>& allBodyFinishes();

// A finish from a user's word, with synonyms ("shiny", "chrome", "clear"…);
// surrounding whitespace and case are ignored. Nothing for an unlisted word.
std::optional<BodyFinish> bodyFinishParsing(std::string_view word);

}  // namespace brenmoor
