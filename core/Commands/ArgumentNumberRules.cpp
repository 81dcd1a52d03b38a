/*
 * Turns argument text into numbers, points and directions, and refuses values outside the
 * program's limits. The readers taking a text pointer pass "absent" or "not a number" back as an
 * empty optional, so the caller must handle that case. Limits come in two forms: the problem
 * functions return the wording or nothing, and the require functions throw that wording through
 * refuse. Tuples that do not split into the expected count of numbers are handed to
 * ArgumentValueReader.
 */
#include "Commands/ArgumentNumberRules.hpp"

#include <cmath>
#include <vector>

#include "Commands/ArgumentValueReader.hpp"
#include "Commands/CADCommandError.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

using Where = ArgumentNumberRules::Where;

// Builds the one message form used here: function "circle" and argument "radius" give "circle():
// radius must be greater than 0, not -2".
[[noreturn]] void refuse(Where where, const std::string& why) {
    throw CADCommandError::invalidValue(std::string(where.function) + "(): " + std::string(where.argument) + " " + why);
}

// Names NaN and the infinities itself, so serialize is given finite values only.
std::string shown(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return NumericFormatting::serialize(value);
}

// Absent or no number at all: nothing (each function says what it needs
// then, in its own words); a number that is not finite is refused here.
std::optional<double> read(const std::string* text, Where where) {
    // A null pointer stands for an argument that was not given.
    if (!text) return std::nullopt;
    const auto value = CommandText::parseNumber(CommandText::trimWhitespaceAndNewlines(*text));
    if (!value) return std::nullopt;
    if (!std::isfinite(*value)) refuse(where, "must be a finite number, not " + shown(*value));
    return value;
}

// The numbers of a tuple as ArgumentValueReader splits it (brackets dropped,
// split at commas), when every piece is a number; else nothing, and the
// reader's own message says what the tuple should be.
std::optional<std::vector<double>> tupleValues(const std::string& text, std::size_t count, Where where,
                                               bool withinRange) {
    // Brackets are dropped wherever they stand, so "(1, 2)", "[1, 2]" and "1, 2" read alike.
    std::string inside;
    for (const char c : CommandText::trimWhitespaceAndNewlines(text)) {
        if (c != '(' && c != ')' && c != '[' && c != ']') inside += c;
    }
    std::vector<double> values;
    std::size_t start = 0;
    // With "1,2" the pieces start at 0 and 2; start then becomes 4, past the size of 3, and the
    // loop ends. After a trailing comma start equals the size, which gives one last empty piece.
    while (start <= inside.size()) {
        std::size_t comma = inside.find(',', start);
        if (comma == std::string::npos) comma = inside.size();
        const auto piece =
            CommandText::trimWhitespaceAndNewlines(std::string_view(inside).substr(start, comma - start));
        // Empty pieces are skipped, so "(1, 2,)" still holds two values.
        if (!piece.empty()) {
            const auto value = CommandText::parseNumber(piece);
            if (!value) return std::nullopt;
            values.push_back(*value);
        }
        start = comma + 1;
    }
    // The count is settled before any limit, so three numbers given for a 2D point get the
    // reader's answer even when one of them is out of range.
    if (values.size() != count) return std::nullopt;
    for (const double value : values) {
        if (!std::isfinite(value)) refuse(where, "must hold finite numbers, not " + shown(value));
        if (withinRange) ArgumentNumberRules::requireWithinRange(value, where);
    }
    return values;
}

}  // namespace

std::optional<double> ArgumentNumberRules::finite(const std::string* text, Where where) { return read(text, where); }

std::optional<double> ArgumentNumberRules::coordinate(const std::string* text, Where where) {
    const auto value = read(text, where);
    if (value) requireWithinRange(*value, where);
    return value;
}

// The range is tested before the sign: -2000000 is reported as outside the working range, -2 as
// not greater than 0.
std::optional<double> ArgumentNumberRules::positiveSize(const std::string* text, Where where) {
    const auto value = coordinate(text, where);
    if (value) requirePositive(*value, where);
    return value;
}

std::optional<double> ArgumentNumberRules::nonNegativeSize(const std::string* text, Where where) {
    const auto value = coordinate(text, where);
    if (value) requireNonNegative(*value, where);
    return value;
}

void ArgumentNumberRules::requireWithinRange(double value, Where where) {
    if (const auto problem = workingRangeProblem(value)) refuse(where, *problem);
}

std::optional<std::string> ArgumentNumberRules::workingRangeProblem(double value) {
    if (!std::isfinite(value)) return "must be a finite number, not " + shown(value);
    // The limit itself is allowed; only a larger size is a problem.
    if (std::abs(value) > workingRange)
        return "must lie within the working range of ±1000000 mm (1 km), not " + shown(value);
    return std::nullopt;
}

// Reports one axis at a time: when both are out of range, only x is named.
std::optional<std::string> ArgumentNumberRules::workingRangeProblem(const Eigen::Vector2d& point) {
    if (const auto problem = workingRangeProblem(point.x())) return "x " + *problem;
    if (const auto problem = workingRangeProblem(point.y())) return "y " + *problem;
    return std::nullopt;
}

namespace {

std::optional<std::string> positiveProblem(double value) {
    // NaN fails this comparison and so counts as a problem, as it does in nonNegativeProblem.
    if (value > 0) return std::nullopt;
    return "must be greater than 0, not " + shown(value);
}

std::optional<std::string> nonNegativeProblem(double value) {
    if (value >= 0) return std::nullopt;
    return "must be 0 or more, not " + shown(value);
}

}  // namespace

void ArgumentNumberRules::requirePositive(double value, Where where) {
    if (const auto problem = positiveProblem(value)) refuse(where, *problem);
}

void ArgumentNumberRules::requireNonNegative(double value, Where where) {
    if (const auto problem = nonNegativeProblem(value)) refuse(where, *problem);
}

// The function's name selects the rule: 0 is refused for "length" and "radius" but accepted for
// "distance". Other names have no sign rule here.
std::optional<std::string> ArgumentNumberRules::dimensionProblem(std::string_view function, double value) {
    if (function == "length" || function == "radius") return positiveProblem(value);
    if (function == "distance") return nonNegativeProblem(value);
    return std::nullopt;
}

// The sign comes first here, the reverse of positiveSize: a length of -2000000 is told it must be
// greater than 0. The range applies to every function name, including those without a sign rule.
void ArgumentNumberRules::requireDimension(double value, Where where) {
    if (const auto problem = dimensionProblem(where.function, value)) refuse(where, *problem);
    requireWithinRange(value, where);
}

std::optional<std::string> ArgumentNumberRules::thicknessProblem(double value) {
    // Only the size counts, so -0.5 passes as 0.5 does. NaN compares false and is refused.
    if (std::abs(value) >= smallestThickness) return std::nullopt;
    return "must be at least 0.001 mm in size (the thinnest body the program meshes), not " + shown(value);
}

void ArgumentNumberRules::requireThickness(double value, Where where) {
    if (const auto problem = thicknessProblem(value)) refuse(where, *problem);
}

void ArgumentNumberRules::requireScaleFactor(double value, Where where) {
    // Written as a negated "within limits" so that NaN, which fails both comparisons, is refused
    // too. A factor of -1 passes and 0 does not.
    if (!(std::abs(value) >= smallestScale && std::abs(value) <= largestScale)) {
        refuse(where, "must be between 1e-06 and 1000000 in size (negative mirrors), not " + shown(value));
    }
}

// Values that parse are range-checked inside tupleValues; otherwise the result or the error is the
// reader's.
Eigen::Vector2d ArgumentNumberRules::point2(const std::string& text, Where where) {
    const auto values = tupleValues(text, 2, where, true);
    if (!values) return ArgumentValueReader::parseTuplePoint(text);
    return {(*values)[0], (*values)[1]};
}

Eigen::Vector3d ArgumentNumberRules::point3(const std::string& text, Where where) {
    const auto values = tupleValues(text, 3, where, true);
    if (!values) return ArgumentValueReader::parseTuple3(text, where.argument);
    return {(*values)[0], (*values)[1], (*values)[2]};
}

Eigen::Vector3d ArgumentNumberRules::direction3(const std::string& text, Where where) {
    // No working range applies, because a direction's length is not a position: (0, 0, 5000000) is
    // accepted.
    const auto values = tupleValues(text, 3, where, false);
    if (!values) return ArgumentValueReader::parseAxis(text, where.function);
    const Eigen::Vector3d direction((*values)[0], (*values)[1], (*values)[2]);
    // With a tolerance of 0 only exact zeros match, so (0, 0, 1e-9) goes on to the length test.
    if (direction.isZero(0)) return ArgumentValueReader::parseAxis(text, where.function);
    // One too short to normalize is no direction either.
    if (!direction.normalized().allFinite() || !(direction.norm() > 0))
        refuse(where, "is too short to give a direction");
    // Returned with its length as given, so a caller needing a unit vector must normalize it. (0,
    // 0, 1e-200) does not get this far: its square underflows to 0, and so does its norm.
    return direction;
}

// Answers without throwing, unlike read: finite numbers and text that is no number both give
// false.
bool ArgumentNumberRules::isNonFiniteNumber(std::string_view text) {
    const auto value = CommandText::parseNumber(CommandText::trimWhitespaceAndNewlines(text));
    return value && !std::isfinite(*value);
}

}  // namespace brenmoor
