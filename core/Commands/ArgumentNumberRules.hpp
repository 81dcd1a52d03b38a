#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <Eigen/Core>

namespace brenmoor {

// The numbers a script function takes, checked where they enter the command
// stream, so that a script and a stream fed directly are refused alike: a
// number that is not finite, a size that would make the operation degenerate
// and a coordinate outside the working range are refused with the function's
// and the argument's name (the reader adds the script line).
class ArgumentNumberRules {
public:
    // Every coordinate, translation, length and radius lies within ±this many
    // millimetres (one kilometre): beyond it the single-precision fields and
    // the meshes lose the precision a part needs.
    static constexpr double workingRange = 1e6;
    // A scale factor's magnitude, from a millionth to a million.
    static constexpr double smallestScale = 1e-6;
    static constexpr double largestScale = 1e6;
    // A twisted extrusion turns at most 64 times (the exact mesher's layers
    // follow a twist up to there).
    static constexpr double largestTwistDegrees = 64 * 360.0;
    // The thinnest a body may be made, in millimetres: below it the meshes'
    // faces lie closer than a slicer welds them.
    static constexpr double smallestThickness = 1e-3;

    // Which argument of which function: "move", "dx".
    struct Where {
        std::string_view function, argument;
    };

    // A number argument, finite: nothing when absent or no number at all
    // (the function's own message says what it needs then).
    static std::optional<double> finite(const std::string* text, Where where);
    // Finite and within the working range.
    static std::optional<double> coordinate(const std::string* text, Where where);
    // Finite, greater than 0, within the working range.
    static std::optional<double> positiveSize(const std::string* text, Where where);
    // Finite, at least 0, within the working range.
    static std::optional<double> nonNegativeSize(const std::string* text, Where where);

    // The same rules for a value already read.
    static void requireWithinRange(double value, Where where);
    // What is wrong with a value as a coordinate, worded to follow its
    // subject ("must lie within the working range of ±1000000 mm (1 km),
    // not 2000000"); nothing when it is finite and within the range. The
    // window's refusals of typed and pointed values say it as scripts do.
    static std::optional<std::string> workingRangeProblem(double value);
    // The same for a plane point, naming its first coordinate at fault:
    // "x must lie within …".
    static std::optional<std::string> workingRangeProblem(const Eigen::Vector2d& point);
    static void requirePositive(double value, Where where);
    static void requireNonNegative(double value, Where where);
    // What is wrong with a dimension's value for the constraint function it
    // is given to: a "length" or "radius" of 0 or less leaves no line or
    // circle, a "distance" is never negative; nothing for the others.
    static std::optional<std::string> dimensionProblem(std::string_view function, double value);
    // A dimension's value under the function's rule, then within the range.
    static void requireDimension(double value, Where where);
    // A thickness (an extrusion's distance either way): its size at least
    // smallestThickness. The problem's words follow the argument's name.
    static std::optional<std::string> thicknessProblem(double value);
    static void requireThickness(double value, Where where);
    // A scale factor: its size within smallestScale and largestScale (0
    // flattens a body, a tiny factor leaves nothing to mesh); negative mirrors.
    static void requireScaleFactor(double value, Where where);

    // A tuple of coordinates, "(x, y)" or "(x, y, z)"; a tuple of another
    // shape gets ArgumentValueReader's message.
    static Eigen::Vector2d point2(const std::string& text, Where where);
    static Eigen::Vector3d point3(const std::string& text, Where where);
    // A direction: three finite numbers, not all zero.
    static Eigen::Vector3d direction3(const std::string& text, Where where);

    // Whether a text is a number that is not finite ("inf", "-inf", "nan", or
    // a literal too large for a double): such a text is no variable name.
    static bool isNonFiniteNumber(std::string_view text);
};

}  // namespace brenmoor
