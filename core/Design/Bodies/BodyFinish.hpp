#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Utilities/EnumText.hpp"

namespace brenmoor {

// Surface finish of a body; the renderers choose material properties per case.
enum class BodyFinish { matte, glossy, metallic, glass };

template <>
struct EnumTextTable<BodyFinish> {
    static constexpr EnumText<BodyFinish> entries[] = {
        {BodyFinish::matte, "matte"},
        {BodyFinish::glossy, "glossy"},
        {BodyFinish::metallic, "metallic"},
        {BodyFinish::glass, "glass"},
    };
};

// "Matte", "Glossy", "Metallic", "Glass".
std::string displayName(BodyFinish finish);

// A finish from a user's word, with synonyms ("shiny", "chrome", "clear"…);
// surrounding whitespace and case are ignored. Nothing for an unlisted word.
std::optional<BodyFinish> bodyFinishParsing(std::string_view word);

}  // namespace brenmoor
