/*
 * Turns the text of a function's argument into points, axes, property maps and lists. Text of the
 * wrong shape ends in fail, and some values that read well but cannot be used end in refuseValue;
 * the code after such a call relies on it not returning. Two ways of splitting lie underneath:
 * fixed tuples have their brackets deleted and empty pieces dropped, while lists are cut at commas
 * outside brackets and keep the empty pieces between them. Nothing is remembered between calls.
 */
#include "Commands/ArgumentValueReader.hpp"
#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandArguments.hpp"
#include "Commands/CommandStatementParser.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

using namespace CADCommandArguments;

namespace {

// The pieces of a tuple: brackets deleted everywhere, split at commas with
// empty pieces dropped, each piece trimmed of white space (not line breaks).
std::vector<std::string_view> tupleComponents(std::string_view text, std::string& storage) {
    // The returned views point into storage, so the caller must keep that string alive and
    // unchanged for as long as it reads the pieces.
    storage.clear();
    for (const char c : CommandText::trimWhitespace(text)) {
        if (c != '(' && c != ')' && c != '[' && c != ']') storage += c;
    }
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    const std::string_view all(storage);
    while (start <= all.size()) {
        std::size_t comma = all.find(',', start);
        if (comma == std::string_view::npos) comma = all.size();
        // Two commas in a row add nothing, so "(1,,2)" gives "1" and "2". A piece of blanks alone
        // is still pushed, as empty text.
        if (comma > start) pieces.push_back(CommandText::trimWhitespace(all.substr(start, comma - start)));
        start = comma + 1;
    }
    return pieces;
}

// Gives nothing unless there are exactly N pieces and each one reads as a finite number, so
// callers have one failure to report. Square brackets or none do as well: "[3, 4]" reads as 3 and
// 4.
template <int N>
std::optional<std::array<double, N>> readTuple(std::string_view text) {
    std::string storage;
    const auto pieces = tupleComponents(text, storage);
    if (pieces.size() != N) return std::nullopt;
    std::array<double, N> values{};
    for (int k = 0; k < N; ++k) {
        const auto value = CommandText::parseFiniteNumber(pieces[k]);
        if (!value) return std::nullopt;
        values[k] = *value;
    }
    return values;
}

// The size test comes first because front() and back() need a character, and because
// parsePointList then cuts off both ends.
bool enclosedBy(std::string_view text, char open, char close) {
    return text.size() >= 2 && text.front() == open && text.back() == close;
}

}  // namespace

Eigen::Vector2d ArgumentValueReader::parseTuplePoint(std::string_view text) {
    const auto values = readTuple<2>(text);
    if (!values) fail("Invalid point format: '" + std::string(text) + "'. Expected (x, y)");
    return {(*values)[0], (*values)[1]};
}

Eigen::Vector3d ArgumentValueReader::parseTuple3(std::string_view text, std::string_view label) {
    const auto values = readTuple<3>(text);
    if (!values) {
        fail("Invalid " + std::string(label) + " format: '" + std::string(text) + "'. Expected (x, y, z)");
    }
    return {(*values)[0], (*values)[1], (*values)[2]};
}

// The zero test has a tolerance of 0: only an exact (0, 0, 0) is refused, while (0, 0, 0.001)
// passes. The axis is returned as written, not scaled to unit length.
Eigen::Vector3d ArgumentValueReader::parseAxis(std::string_view text, std::string_view command) {
    const Eigen::Vector3d axis = parseTuple3(text, "axis");
    // A turn about no direction is no turn at all.
    if (axis.isZero(0)) refuseValue(std::string(command) + "() axis must not be (0, 0, 0)");
    return axis;
}

std::map<std::string, double> ArgumentValueReader::parsePropertyDictionary(std::string_view text,
                                                                           std::string_view objectName) {
    const std::string_view braced = CommandText::trimWhitespaceAndNewlines(text);
    if (braced.empty() || braced.front() != '{' || braced.back() != '}' || braced.size() < 2) {
        fail("Property dictionary must be enclosed in braces: " + std::string(text));
    }
    std::map<std::string, double> properties;
    const std::string inside = trimmed(braced.substr(1, braced.size() - 2));
    if (inside.empty()) return properties;
    for (const auto& rawPiece : CommandStatementParser::smartSplitArguments(inside)) {
        const std::string piece = trimmed(rawPiece);
        if (piece.empty()) continue;
        // The first colon divides the pair; a further one stays in the value, so "a:1:2" has the
        // value text "1:2".
        const std::size_t colon = piece.find(':');
        if (colon == std::string::npos) fail("Invalid property pair format (missing colon): " + piece);
        const std::string name = trimmed(std::string_view(piece).substr(0, colon));
        const std::string value = trimmed(std::string_view(piece).substr(colon + 1));
        if (name.empty()) fail("Empty property name in: " + piece);
        if (!CommandText::isIdentifier(name)) {
            fail("Invalid property name '" + name +
                 "' - must start with letter or underscore and contain only alphanumeric characters and underscores");
        }
        const auto number = CommandText::parseFiniteNumber(value);
        // Asked before the general failure, so that a value such as "inf" is refused by object and
        // property name.
        if (!number && ArgumentNumberRules::isNonFiniteNumber(value)) {
            refuseValue("update(): " + std::string(objectName) + "." + name + " must be a finite number, not " + value);
        }
        if (!number) fail("Invalid numeric value '" + value + "' for property '" + name + "'");
        // emplace keeps the first value and reports false for a name already there, which is how a
        // repeated property is noticed.
        if (!properties.emplace(name, *number).second) fail("Duplicate property '" + name + "' in dictionary");
    }
    return properties;
}

// Brackets stay in the tokens and commas inside them do not split: "(1, 2), (3, 4)" gives "(1, 2)"
// and " (3, 4)". The blank is kept, so callers trim.
std::vector<std::string> ArgumentValueReader::splitBoundaryTokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    long depth = 0;
    for (const char c : text) {
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            tokens.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // token is gathered.
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

std::vector<Eigen::Vector2d> ArgumentValueReader::parsePointList(std::string_view text,
                                                                 std::string_view parameterName) {
    const std::string_view body = stripBrackets(CommandText::trimWhitespaceAndNewlines(text));
    std::vector<Eigen::Vector2d> points;
    // An empty list is a valid answer here, not a failure.
    if (body.empty()) return points;
    const std::string parameter(parameterName);
    for (const auto& rawToken : splitBoundaryTokens(body)) {
        const std::string token = trimmed(rawToken);
        if (!enclosedBy(token, '(', ')')) fail(parameter + " expects point tuples like (x, y)");
        std::vector<std::string> pieces;
        // The inside is split again with empty pieces kept, so "(1,,2)" has three pieces and is
        // refused, though parseTuplePoint would take it.
        for (const auto& piece : splitBoundaryTokens(std::string_view(token).substr(1, token.size() - 2))) {
            pieces.push_back(trimmed(piece));
        }
        std::optional<double> x, y;
        if (pieces.size() == 2) {
            x = CommandText::parseFiniteNumber(pieces[0]);
            y = CommandText::parseFiniteNumber(pieces[1]);
        }
        if (!x || !y) fail(parameter + " contains invalid point tuple '" + token + "'");
        points.emplace_back(*x, *y);
    }
    return points;
}

// Blank entries are passed over; the order and any repeated names are kept.
std::vector<std::string> ArgumentValueReader::parseNameList(std::string_view text) {
    std::vector<std::string> names;
    for (const auto& token : splitBoundaryTokens(stripBrackets(text))) {
        std::string name = trimmed(token);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace brenmoor
