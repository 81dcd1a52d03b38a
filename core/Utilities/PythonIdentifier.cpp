/*
 * Decides which characters and byte runs Python accepts as a name. Characters below U+0080 are
 * compared directly and the others looked up in range tables; identifierLength decodes UTF-8 and
 * applies these tests in turn. isIdentifier and isName build on the length it returns.
 */
#include "Utilities/PythonIdentifier.hpp"

#include <algorithm>
#include <iterator>

#include "Utilities/PythonIdentifierTable.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor::PythonIdentifier {

namespace {

using PythonIdentifierTable::CodePointRange;

template <std::size_t N>
bool inTable(const CodePointRange (&table)[N], char32_t c) {
    // The ranges must be sorted and disjoint: upper_bound finds the first range starting after c,
    // so only the one before it can hold c. With ranges 10 to 20 and 30 to 40, 25 lands on the
    // second and fails against 20.
    const auto* end = std::end(table);
    const auto* at = std::upper_bound(
        std::begin(table), end, c, [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return at != std::begin(table) && c <= std::prev(at)->last;
}

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

bool isStart(char32_t c) {
    if (c < 0x80) return isAsciiLetter(c);
    return inTable(PythonIdentifierTable::start, c);
}

bool isContinuation(char32_t c) {
    if (c < 0x80) return isAsciiLetter(c) || (c >= '0' && c <= '9');
    return inTable(PythonIdentifierTable::continuation, c);
}

// No combining mark lies below U+0300, so common text skips the search.
bool isCombiningMark(char32_t c) { return c >= 0x300 && inTable(PythonIdentifierTable::combiningMarks, c); }

std::size_t identifierLength(std::string_view text, std::size_t i) {
    if (i >= text.size()) return 0;
    std::size_t at = i;
    if (!isStart(Utf8::decode(text, at))) return 0;
    std::size_t end = at;
    while (end < text.size()) {
        // next runs ahead and end follows only once the character is accepted, so "é1+" gives 3
        // bytes.
        std::size_t next = end;
        if (!isContinuation(Utf8::decode(text, next))) break;
        end = next;
    }
    return end - i;
}

// Without the empty test, length 0 would equal size 0 and pass.
bool isIdentifier(std::string_view text) { return !text.empty() && identifierLength(text, 0) == text.size(); }

bool isKeyword(std::string_view text) {
    return std::find(std::begin(PythonIdentifierTable::keywords), std::end(PythonIdentifierTable::keywords), text) !=
           std::end(PythonIdentifierTable::keywords);
}

bool isName(std::string_view text) { return isIdentifier(text) && !isKeyword(text); }

}  // namespace brenmoor::PythonIdentifier
