#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenmoor {

// UTF-8 decoding and encoding of single code points, forgiving towards
// broken input: a byte that starts no valid sequence reads as U+FFFD.
namespace Utf8 {

// Decodes the code point at byte offset i and advances i past it. A byte that
// starts no valid sequence (also an overlong form or a surrogate) reads as
// U+FFFD and advances by one byte.
char32_t decode(std::string_view text, std::size_t& i);
void append(std::string& out, char32_t codePoint);
// Whether the whole text is well-formed UTF-8 (no overlong form, no surrogate).
bool isValid(std::string_view text);
// The text as a terminal may show it: control characters as escapes (\t,
// \n, \r, \x1b, \u0085) and bytes that start no valid sequence as \xHH, so
// that a file name cannot move the cursor or recolour the screen. Other
// text comes out unchanged.
std::string escapedControls(std::string_view text);

}  // namespace Utf8

}  // namespace brenmoor
