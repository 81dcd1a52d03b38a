#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

// The argument conventions shared by every script function parser: keyword
// before position, the number, integer and flag forms, and the failures.
namespace CADCommandArguments {

using ArgumentMap = CADCommandParser::ArgumentMap;

inline const std::string* keyword(const ArgumentMap& args, std::string_view key) {
    const auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &it->second;
}

inline const std::string* position(const ArgumentMap& args, int index) { return keyword(args, std::to_string(index)); }

// The keyword argument when given, else the positional one.
inline const std::string* lookup(const ArgumentMap& args, std::string_view key, int index) {
    if (const auto* value = keyword(args, key)) return value;
    return position(args, index);
}

// Every number a command carries is finite: a non-finite coordinate or
// dimension would poison the solver, so such texts are not numbers here.
inline std::optional<double> number(const std::string* text) {
    if (!text) return std::nullopt;
    return CommandText::parseFiniteNumber(*text);
}

// An optional single sign and ASCII digits, within the signed 64-bit range.
inline std::optional<std::int64_t> integer(const std::string* text) {
    if (!text || text->empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if ((*text)[0] == '+' || (*text)[0] == '-') {
        negative = (*text)[0] == '-';
        i = 1;
    }
    if (i == text->size()) return std::nullopt;
    // Accumulate negatively so that the most negative value fits.
    std::int64_t value = 0;
    for (; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

// True exactly for "true" in any letter case.
inline bool trueFlag(const std::string* text) { return text && CommandText::lowercased(*text) == "true"; }

// False exactly for "false" in any letter case; absent means true.
inline bool exportFlag(const std::string* text) { return !(text && CommandText::lowercased(*text) == "false"); }

// Trimmed of white space and line breaks.
inline std::string trimmed(std::string_view text) { return std::string(CommandText::trimWhitespaceAndNewlines(text)); }

// Every "[" and "]" removed from both ends.
inline std::string_view stripBrackets(std::string_view text) {
    while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
    return text;
}

// The quality keyword as written (checked when the command runs), or nothing.
inline std::optional<std::string> quality(const ArgumentMap& args) {
    if (const auto* text = keyword(args, "quality")) return *text;
    return std::nullopt;
}

[[noreturn]] inline void fail(const std::string& message) { throw CADCommandError::parseError(message); }
// A value read well that the command cannot build from (0 where a size must
// be, a zero axis): no parse error.
[[noreturn]] inline void refuseValue(const std::string& message) { throw CADCommandError::invalidValue(message); }

inline const std::string& requireAssignment(const CADCommandParser::VariableName& variableName,
                                            const std::string& message) {
    if (!variableName) fail(message);
    return *variableName;
}

}  // namespace CADCommandArguments

}  // namespace brenmoor
