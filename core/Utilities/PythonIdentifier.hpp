#pragma once

#include <cstddef>
#include <string_view>

namespace brenmoor {

// Python's rule for names, from tables generated out of Python itself
// (tools/generate-identifier-table): a name begins with a letter-like
// character or "_" and continues with those, digits, combining marks and
// connector punctuation, in any script, also above U+FFFF. Script names are
// such names that are not keywords.
namespace PythonIdentifier {

bool isStart(char32_t c);
bool isContinuation(char32_t c);
// A combining mark (general category M): it belongs to the character before
// it, so a decomposed "é" counts as one character.
bool isCombiningMark(char32_t c);

// The whole UTF-8 text is one identifier by Python's rule (keywords included).
bool isIdentifier(std::string_view text);
bool isKeyword(std::string_view text);
// An identifier that is not a keyword: what may stand as a variable in a
// written script line.
bool isName(std::string_view text);

// The byte length of the identifier that begins at byte offset i (0 when none
// begins there).
std::size_t identifierLength(std::string_view text, std::size_t i);

}  // namespace PythonIdentifier

}  // namespace brenmoor
