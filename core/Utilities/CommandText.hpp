#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// Text helpers of the command language: UTF-8 aware trimming and line
// splitting, the character classes of names, and the one number rule by
// which every command text reader reads numbers (never through the process
// locale).
namespace CommandText {

// Decodes the code point at byte offset i and advances i past it. A byte that
// starts no valid sequence reads as U+FFFD and advances by one byte.
char32_t decode(std::string_view text, std::size_t& i);
void appendUtf8(std::string& out, char32_t codePoint);

// Tab and the space separators (Unicode category Zs).
bool isWhitespace(char32_t c);
// isWhitespace plus U+000A...U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
// Line separators of the command stream: U+000A...U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);
// Unicode white space (separators, tab and line breaks).
bool isUnicodeWhitespace(char32_t c);
bool isLetter(char32_t c);
bool isNumeric(char32_t c);

std::string_view trimWhitespace(std::string_view text);
// The byte offset of the first character from i on that is not Unicode white space.
std::size_t skipUnicodeWhitespace(std::string_view text, std::size_t i);
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Splits at every line separator, each one separately (a CR LF pair leaves
// an empty piece between them). The empty text gives one empty piece.
std::vector<std::string_view> splitLines(std::string_view text);

// ^[a-zA-Z_][a-zA-Z0-9_]*$
bool isIdentifier(std::string_view text);
// Python's identifier rule (Unicode, also above U+FFFF; keywords included).
bool isUnicodeIdentifierName(std::string_view text);

// ASCII lower case; enough for the keyword texts the parsers compare with.
std::string lowercased(std::string_view text);

// The parts with the separator between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// The names of a list for a message, joined with ", ": a list longer than a
// dozen (a loop traced from a drawing has thousands of entries) gives its
// first ten and how many follow, "a, b, …, j, … and 4990 more".
std::string joinNamesForMessage(const std::vector<std::string>& names);

// The number rule: the whole text, with no leading blank, reads as a double
// the way the C library's strtod reads it in the POSIX locale (optional sign,
// decimal or hexadecimal digits with fraction and exponent, inf, infinity and
// nan in any case). Overflow reads as an infinity, like strtod.
std::optional<double> parseNumber(std::string_view text);
// parseNumber, finite results only.
std::optional<double> parseFiniteNumber(std::string_view text);

}  // namespace CommandText

}  // namespace brenmoor
