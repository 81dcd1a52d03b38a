/*
 * Parses the strict integer form used in identities: it strips one sign, checks the digits and
 * then converts with a range check.
 */
#include "UseCases/SelectionIDText.hpp"

#include <charconv>
#include <string>

namespace brenmoor::SelectionIDText {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        // from_chars accepts no plus sign, so the sign is removed here. A second one, as in "+-5",
        // then fails the digit test.
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes the minus sign itself so that INT64_MIN stays in range.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow is refused, not clamped: "9223372036854775808" gives nothing, while the same digits
    // after a minus sign give the smallest value.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace brenmoor::SelectionIDText
