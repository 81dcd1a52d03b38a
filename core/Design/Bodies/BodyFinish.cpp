/*
 * Maps finishes to display names and users' words back to finishes. The word lookup compares a
 * trimmed, lowercased key with a fixed table, so each entry there must itself be lowercase.
 */
#include "Design/Bodies/BodyFinish.hpp"

#include <array>

#include "Utilities/AsciiText.hpp"

namespace brenmoor {

std::string displayName(BodyFinish finish) {
    switch (finish) {
        case BodyFinish::matte: return "Matte";
        case BodyFinish::glossy: return "Glossy";
        case BodyFinish::metallic: return "Metallic";
        case BodyFinish::glass: return "Glass";
    }
    // Reached only by a value outside the four enumerators, which then reads as glossy.
    return "Glossy";
}

std::optional<BodyFinish> bodyFinishParsing(std::string_view word) {
    struct Synonym {
        std::string_view word;
        BodyFinish finish;
    };
    static constexpr std::array<Synonym, 14> synonyms = {{
        {"matte", BodyFinish::matte},
        {"flat", BodyFinish::matte},
        {"dull", BodyFinish::matte},
        {"glossy", BodyFinish::glossy},
        {"gloss", BodyFinish::glossy},
        {"shiny", BodyFinish::glossy},
        {"plastic", BodyFinish::glossy},
        {"metallic", BodyFinish::metallic},
        {"metal", BodyFinish::metallic},
        {"steel", BodyFinish::metallic},
        {"chrome", BodyFinish::metallic},
        {"glass", BodyFinish::glass},
        {"transparent", BodyFinish::glass},
        {"clear", BodyFinish::glass},
    }};
    // For example " Chrome " becomes "chrome" and gives metallic; a word of blanks matches no
    // entry and gives nothing.
    const std::string key = AsciiText::lowercased(AsciiText::trimmed(word));
    for (const auto& s : synonyms) {
        if (s.word == key) return s.finish;
    }
    return std::nullopt;
}

}  // namespace brenmoor
