#include "Utilities/UnicodeText.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace brenmoor::UnicodeText {

std::string nfc(std::string_view text) {
    utf8proc_uint8_t* mapped = nullptr;
    // Given its length the text may hold NUL characters; utf8proc then maps
    // them like any other character.
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    if (length < 0) return std::string(text);
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

bool equivalent(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

// UTF-8 keeps the order of code points in the order of its bytes.
bool orderedBefore(std::string_view a, std::string_view b) { return nfc(a) < nfc(b); }

namespace {

// Full case folding where it maps the character to a single one (that is its
// simple folding as well); a character whose full folding expands ("ß" →
// "ss") keeps its simple lower case mapping instead.
utf8proc_int32_t simpleFoldOf(utf8proc_int32_t c) {
    utf8proc_int32_t folded[4];
    int boundary = 0;
    const auto count = utf8proc_decompose_char(c, folded, 4, UTF8PROC_CASEFOLD, &boundary);
    return count == 1 ? folded[0] : utf8proc_tolower(c);
}

template <typename Map>
std::string mappedPerCharacter(std::string_view text, Map map) {
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        utf8proc_int32_t c = 0;
        auto length = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
        if (length <= 0) {
            result += text[at++];
            continue;
        }
        utf8proc_uint8_t encoded[4];
        auto written = utf8proc_encode_char(map(c), encoded);
        result.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
        at += static_cast<std::size_t>(length);
    }
    return result;
}

}  // namespace

std::string lowercased(std::string_view text) { return mappedPerCharacter(text, utf8proc_tolower); }

std::string simpleCaseFolded(std::string_view text) { return nfc(mappedPerCharacter(text, simpleFoldOf)); }

}  // namespace brenmoor::UnicodeText
