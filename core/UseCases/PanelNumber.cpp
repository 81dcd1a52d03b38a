/*
 * Trims a panel's text in the way the panel chose, admits only characters of a decimal number, and
 * leaves the conversion to CommandText.
 */
#include "UseCases/PanelNumber.hpp"

#include <algorithm>

#include "Utilities/CommandText.hpp"

namespace brenmoor {

namespace {

bool isPanelBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool isDecimalNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
}

}  // namespace

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view PanelNumber::trimmed(std::string_view text, Trim trim) {
    switch (trim) {
        case Trim::none: return text;
        case Trim::blanksAndTabs: {
            const auto first = std::find_if_not(text.begin(), text.end(), isPanelBlankOrTab);
            // base() turns the reverse position into one past the last kept character. For
            // blank-only text first is the end and last the beginning, so the comparison yields an
            // empty view.
            const auto last = std::find_if_not(text.rbegin(), text.rend(), isPanelBlankOrTab).base();
            return first < last ? std::string_view(first, last) : std::string_view();
        }
        case Trim::whitespaceExceptLineBreaks: return CommandText::trimWhitespace(text);
    }
    return text;
}

std::optional<double> PanelNumber::read(std::string_view text, Trim trim) {
    const auto rest = trimmed(text, trim);
    // Only the characters of a decimal number: no "inf", "nan" or "0x".
    if (!std::all_of(rest.begin(), rest.end(), isDecimalNumberCharacter)) return std::nullopt;
    // The character test does not check their order: "1-2" passes it, and the parser decides
    // whether the text is a number.
    return CommandText::parseFiniteNumber(rest);
}

}  // namespace brenmoor
