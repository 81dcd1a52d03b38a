#pragma once

#include <string>
#include <string_view>

namespace brenmoor {

// Byte-wise text helpers for words the program compares with fixed ASCII
// keywords (colour names, finishes). Bytes outside ASCII pass through
// unchanged, so UTF-8 text is never split or altered.
namespace AsciiText {

// Space, tab, line feed, carriage return, vertical tab and form feed.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The text without leading and trailing ASCII white space.
constexpr std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A copy with A–Z turned into a–z.
inline std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace AsciiText

}  // namespace brenmoor
