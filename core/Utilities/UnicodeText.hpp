#pragma once

#include <string>
#include <string_view>

namespace brenmoor {

// Texts as the user sees them: two spellings of one character (a precomposed
// "é" and "e" with a combining accent) are the same text. Names and file
// contents are compared through their normalization form C.
namespace UnicodeText {

// The normalization form C of a UTF-8 text; a text that is not valid UTF-8
// comes back unchanged.
std::string nfc(std::string_view text);
// Canonically equivalent texts.
bool equivalent(std::string_view a, std::string_view b);
// Ascending by the code points of the normalized forms, without case folding
// or numeric ordering ("Zeta" before "alpha", "10" before "9").
bool orderedBefore(std::string_view a, std::string_view b);
// Each character's simple lower case mapping ("ÄRGER" → "ärger"); bytes that
// are not valid UTF-8 stay as they are.
std::string lowercased(std::string_view text);
// Each character's simple case folding ("Straße" → "straße", "ſ" → "s"),
// then the normalization form C: two texts that differ only in letter case
// fold alike. Diacritics stay; bytes that are not valid UTF-8 stay as they are.
std::string simpleCaseFolded(std::string_view text);

}  // namespace UnicodeText

}  // namespace brenmoor
