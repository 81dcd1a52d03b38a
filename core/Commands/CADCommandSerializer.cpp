/*
 * Builds the Python source text of cad calls, mostly one statement per function. Assigned names go
 * through checkedName, operands through checkedSymbol, free text through pythonStringLiteral, and
 * doubles through number or, for rounded sketch values, coordinate. A value that cannot be written
 * throws a CADCommandLoggerError, so a caller never receives half a line. Pieces that callers have
 * already built, such as region strings, distances and constraint parameters, are inserted
 * unchanged and must be valid Python. Nothing is stored between calls; pointProperties alone reads
 * live design state, under the design's lock.
 */
#include "Commands/CADCommandSerializer.hpp"

#include <cmath>
#include <mutex>
#include <type_traits>

#include "Commands/CADCommandLoggerError.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/PythonIdentifier.hpp"
#include "Utilities/PythonLineLexer.hpp"

namespace brenmoor::CADCommandSerializer {

namespace {

// Each component passes through number, so a single non-finite one refuses the whole triple.
std::string triple(const Eigen::Vector3d& v) {
    return "(" + number(v.x()) + ", " + number(v.y()) + ", " + number(v.z()) + ")";
}

std::string construction(bool isConstruction) { return isConstruction ? ", construction=True" : ""; }

// Brings its own leading comma, so it can follow any earlier argument, and is empty when no
// quality is set.
std::string qualityPart(std::optional<MeshQuality> quality) {
    return quality ? ", quality=" + pythonStringLiteral(rawValue(*quality)) : std::string();
}

// Always two digits, as Python's \x escape requires: 7 becomes \x07 and 27 becomes \x1b.
void appendHexEscape(std::string& out, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

std::string checkedSymbols(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + checkedSymbol(name);
    return text;
}

// Shared by section and project, which differ only in the method name. The plane is a quoted
// string, while the body is a symbol.
std::string sectionLike(std::string_view method, std::string_view resultName, std::string_view bodyName,
                        std::string_view planeName) {
    return checkedName(resultName) + " = cad." + std::string(method) + "(" + checkedSymbol(bodyName) + ", " +
           pythonStringLiteral(planeName) + ")";
}

}  // namespace

// The last gate before a double enters the script. NaN and infinity have no Python literal, so
// they throw invalidGeometry.
std::string number(double value) {
    if (!std::isfinite(value)) {
        throw CADCommandLoggerError::invalidGeometry("Cannot write the non-finite number " +
                                                     NumericFormatting::serialize(value) + " into the script.");
    }
    return NumericFormatting::serialize(value);
}

// Rounds to six decimals, so 0.30000000000000004 is written as 0.3. A non-finite value is handed
// to number for its error.
std::string coordinate(double value) {
    if (!std::isfinite(value)) return number(value);
    // The double nearest to a whole number of millionths reads back from at
    // most six decimals; a rounded zero is +0.
    const double rounded = std::round(value * 1e6) / 1e6;
    return number(rounded == 0.0 ? 0.0 : rounded);
}

std::string boolean(bool value) { return value ? "True" : "False"; }

// Produces a double-quoted literal that stays on one line. Characters that need no escape are
// copied as their original UTF-8 bytes, so the script keeps them readable.
std::string pythonStringLiteral(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        // decode moves i past the character. That drives the loop and makes the range from start
        // to i the character's source bytes.
        const char32_t c = CommandText::decode(text, i);
        switch (c) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            // These line separators outside ASCII are escaped too, since a reader that splits at
            // Unicode line breaks, as Python's splitlines does, would cut the literal in two.
            case U'\u0085': out += "\\x85"; break;
            case U'\u2028': out += "\\u2028"; break;
            case U'\u2029': out += "\\u2029"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    appendHexEscape(out, static_cast<unsigned>(c));
                } else if (c == U'\uFFFD') {
                    // Also for a byte that starts no UTF-8 sequence, which
                    // would make the whole script unreadable to Python.
                    CommandText::appendUtf8(out, U'\uFFFD');
                } else {
                    out.append(text.substr(start, i - start));
                }
        }
    }
    out += '"';
    return out;
}

std::string refForm(std::string_view name) { return "ref(" + pythonStringLiteral(name) + ")"; }

// ref("a") is accepted. ref('a') and ref( "a" ) have the same four kinds of token, but differ from
// the text refForm would write and are refused.
bool isRefForm(std::string_view expression) {
    const auto tokens = PythonLineLexer::tokenizeLine(expression);
    // The token test has to come first: the comparison below reads tokens[2] and needs it to be a
    // string.
    if (tokens.size() != 4 || !tokens[0].is(PythonToken::Kind::name, expression, "ref") ||
        !tokens[1].is(PythonToken::Kind::open, expression, "(") || tokens[2].kind != PythonToken::Kind::string ||
        !tokens[3].is(PythonToken::Kind::close, expression, ")")) {
        return false;
    }
    // Only the form refForm writes: anything else might not read back as
    // one line of Python.
    return expression == refForm(PythonLineLexer::unescaped(tokens[2].content(expression)));
}

// For the left side of an assignment, where a ref(...) form would not be valid Python. The refused
// name is quoted through pythonStringLiteral, so control characters in it show up escaped in the
// message.
std::string checkedName(std::string_view name) {
    if (!PythonIdentifier::isName(name)) {
        throw CADCommandLoggerError::unresolvedSymbol("Cannot write " + pythonStringLiteral(name) +
                                                      " into the script: it is not a Python name.");
    }
    return std::string(name);
}

// The origins of the three base planes are excluded and stay plain names: origin_top is custom,
// origin_xy is not.
bool isCustomPlaneOrigin(std::string_view name) {
    return name.starts_with("origin_") && name != "origin_xy" && name != "origin_yz" && name != "origin_zx";
}

// For operands. The ref form is tested first because it is not a Python name and would fail
// checkedName. origin_top becomes ref("origin_top"), origin_xy stays as it is, and "a b" throws.
// Applying it twice gives the same text, so an expression that was already checked may be passed
// in again.
std::string checkedSymbol(std::string_view expression) {
    if (isRefForm(expression)) return std::string(expression);
    if (isCustomPlaneOrigin(expression)) return refForm(expression);
    return checkedName(expression);
}

// The plane name is lowercased first, so "XY" and "xy" produce the same line.
std::string sketchContext(std::string_view planeName) {
    return "cad.with_sketch(" + pythonStringLiteral(CommandText::lowercased(planeName)) + ")";
}

std::string point2D(std::string_view name, const Eigen::Vector2d& point) {
    return checkedName(name) + " = cad.point2d(" + coordinate(point.x()) + ", " + coordinate(point.y()) + ")";
}

// Assigns nothing, so the element is an operand and may be a ref form.
std::string trim(std::string_view elementName, const Eigen::Vector2d& nearPoint) {
    return "cad.trim(" + checkedSymbol(elementName) + ", near=(" + coordinate(nearPoint.x()) + ", " +
           coordinate(nearPoint.y()) + "))";
}

// The end points may be ref forms, but the new line needs a plain name. construction is written
// only when true, which keeps ordinary lines short.
std::string line2D(std::string_view name, std::string_view point1Name, std::string_view point2Name,
                   bool isConstruction) {
    return checkedName(name) + " = cad.line2d(" + checkedSymbol(point1Name) + ", " + checkedSymbol(point2Name) +
           construction(isConstruction) + ")";
}

std::string circle2D(std::string_view name, std::string_view centerName, double radius, bool isConstruction) {
    return checkedName(name) + " = cad.circle2d(" + checkedSymbol(centerName) + ", " + coordinate(radius) +
           construction(isConstruction) + ")";
}

std::string ellipse2D(std::string_view name, std::string_view focus1Name, std::string_view focus2Name,
                      std::string_view pointName, bool isConstruction) {
    return checkedName(name) + " = cad.ellipse2d(" + checkedSymbol(focus1Name) + ", " + checkedSymbol(focus2Name) +
           ", " + checkedSymbol(pointName) + construction(isConstruction) + ")";
}

std::string arc2D(std::string_view name, std::string_view centerName, std::string_view startName,
                  std::string_view endName, bool clockwise, bool isConstruction) {
    return checkedName(name) + " = cad.arc2d(" + checkedSymbol(centerName) + ", " + checkedSymbol(startName) + ", " +
           checkedSymbol(endName) + ", clockwise=" + boolean(clockwise) + construction(isConstruction) + ")";
}

// The points form one Python list, in the order given. closed is written for both values, unlike
// construction.
std::string spline2D(std::string_view name, const std::vector<std::string>& pointNames, bool isClosed,
                     bool isConstruction) {
    return checkedName(name) + " = cad.spline2d([" + checkedSymbols(pointNames) + "], closed=" + boolean(isClosed) +
           construction(isConstruction) + ")";
}

// The anchor is a position, not a symbol: it is written as a tuple of rounded coordinates.
std::string circleTangentPoint(std::string_view name, std::string_view circleName, std::string_view lineName,
                               const Eigen::Vector2d& anchor) {
    return checkedName(name) + " = cad.circletangentline(circle=" + checkedSymbol(circleName) +
           ", line=" + checkedSymbol(lineName) + ", anchor=(" + coordinate(anchor.x()) + ", " + coordinate(anchor.y()) +
           "))";
}

std::string ellipseTangentPoint(std::string_view name, std::string_view ellipseName, std::string_view lineName,
                                const Eigen::Vector2d& anchor) {
    return checkedName(name) + " = cad.ellipsetangentline(ellipse=" + checkedSymbol(ellipseName) +
           ", line=" + checkedSymbol(lineName) + ", anchor=(" + coordinate(anchor.x()) + ", " + coordinate(anchor.y()) +
           "))";
}

// Gives edge_1 = ref("edge_1"), which binds a Python variable to the object of that name, so that
// later lines can use the plain name.
std::string derivedBinding(std::string_view name) { return checkedName(name) + " = " + refForm(name); }

// Both texts are inserted unchanged, so checking and escaping is up to the caller;
// tryLogConstraint does it piece by piece. An empty parameter string gives a call without
// arguments.
std::string constraint(std::string_view key, std::string_view parameterString) {
    return "cad." + std::string(key) + "(" + std::string(parameterString) + ")";
}

std::string fillet(std::string_view arcName, std::string_view line1Name, std::string_view line2Name, double radius) {
    return checkedName(arcName) + " = cad.fillet(" + checkedSymbol(line1Name) + ", " + checkedSymbol(line2Name) +
           ", radius=" + number(radius) + ")";
}

std::string mergePoints(std::string_view sourceName, std::string_view targetName) {
    return "cad.merge_points(" + checkedSymbol(sourceName) + ", " + checkedSymbol(targetName) + ")";
}

// Keys are symbols and not quoted strings, and properties has to be the inside of a Python dict,
// as pointProperties returns it. Duplicates are not looked for here; the drag writer removes them
// beforehand.
std::string update(const std::vector<UpdateEntry>& entries) {
    std::vector<std::string> parts;
    parts.reserve(entries.size());
    for (const auto& entry : entries) parts.push_back(checkedSymbol(entry.name) + ": {" + entry.properties + "}");
    return "cad.update({" + CommandText::join(parts, ", ") + "})";
}

// Rounds to hundredths, coarser than coordinate: 12.3456 becomes 12.35. A non-finite value passes
// through unchanged, so that number can refuse it later.
double roundedCoordinate(double value) {
    if (!std::isfinite(value)) return value;
    // A rounded zero is +0 so that -0.001 never shows up as -0.0.
    double rounded = std::round(value * 100.0) / 100.0;
    return rounded == 0.0 ? 0.0 : rounded;
}

// Returns the inside of a dict without its braces, which update adds. x and y are always present,
// z only when it is not zero after rounding.
std::string pointProperties(const Point3D& point) {
    double x = 0, y = 0, z = 0;
    auto read = [&] {
        x = point.x();
        y = point.y();
        z = point.z();
    };
    if (auto design = point.design()) {
        // The lock spans the three reads, so that x, y and z belong to one state of the design.
        // Rounding and formatting, which may throw, run after its release.
        std::lock_guard lock(design->stateLock());
        read();
    } else {
        read();
    }
    x = roundedCoordinate(x);
    y = roundedCoordinate(y);
    z = roundedCoordinate(z);
    std::string text = "\"x\": " + number(x) + ", \"y\": " + number(y);
    // A finite z is by now either 0 or at least about 0.01 in size, so 0.004 is left out. The
    // negated comparison lets NaN through to number, which throws.
    if (!(std::abs(z) < 1e-8)) text += ", \"z\": " + number(z);
    return text;
}

std::string setColor(std::string_view bodyName, std::string_view hex, std::string_view finish) {
    return "cad.set_color(" + checkedSymbol(bodyName) + ", " + pythonStringLiteral(hex) +
           ", finish=" + pythonStringLiteral(finish) + ")";
}

// An empty name is treated like a missing one, so name="" is never written.
std::string componentExport(std::string_view body, const std::optional<std::string>& name) {
    if (name && !name->empty()) {
        return "cad.export(" + checkedSymbol(body) + ", name=" + pythonStringLiteral(*name) + ")";
    }
    return "cad.export(" + checkedSymbol(body) + ")";
}

std::string offset(std::string_view resultName, std::string_view bodyName, double distance) {
    return checkedName(resultName) + " = cad.offset(" + checkedSymbol(bodyName) + ", distance=" + number(distance) +
           ")";
}

// Name and source are checked once up front, so a bad symbol throws whichever kind of step is
// held.
std::string transform(std::string_view resultName, std::string_view sourceBodyName, const BodyTransformSpec& spec) {
    const std::string head = checkedName(resultName) + " = cad.";
    const std::string source = checkedSymbol(sourceBodyName);
    return std::visit(
        [&](const auto& step) -> std::string {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, BodyTransformSpec::Translate>) {
                return head + "move(" + source + ", " + number(step.vector.x()) + ", " + number(step.vector.y()) +
                       ", " + number(step.vector.z()) + ")";
            } else if constexpr (std::is_same_v<Step, BodyTransformSpec::Rotate>) {
                return head + "rotate(" + source + ", axis=" + triple(step.axis) + ", angle=" + number(step.angleDeg) +
                       ", center=" + triple(step.center) + ")";
            } else if constexpr (std::is_same_v<Step, BodyTransformSpec::Scale>) {
                const auto& f = step.factors;
                // The comparison is exact: factors 2, 2, 2 give the short form with one number,
                // while 2, 2, 1 need sx, sy and sz.
                if (f.x() == f.y() && f.y() == f.z()) return head + "scale(" + source + ", " + number(f.x()) + ")";
                return head + "scale(" + source + ", sx=" + number(f.x()) + ", sy=" + number(f.y()) +
                       ", sz=" + number(f.z()) + ")";
            } else if constexpr (std::is_same_v<Step, BodyTransformSpec::Mirror>) {
                return head + "mirror_body(" + source + ", plane=" + pythonStringLiteral(step.planeName) + ")";
            } else {
                // Takes every step type not named above, so a new alternative in the variant would
                // be written as a copy until it gets its own branch.
                return head + "copy(" + source + ")";
            }
        },
        spec.step);
}

// Collects the arguments in a list and joins them at the end, with the quoted component name first
// and the keywords in the order of specs. Without specs the call holds only the component name.
std::string instance(std::string_view resultName, std::string_view componentName,
                     const std::vector<BodyTransformSpec>& specs) {
    std::vector<std::string> arguments{pythonStringLiteral(componentName)};
    for (const auto& spec : specs) {
        std::visit(
            [&](const auto& step) {
                using Step = std::decay_t<decltype(step)>;
                if constexpr (std::is_same_v<Step, BodyTransformSpec::Translate>) {
                    arguments.push_back("translate=" + triple(step.vector));
                } else if constexpr (std::is_same_v<Step, BodyTransformSpec::Rotate>) {
                    arguments.push_back("axis=" + triple(step.axis));
                    arguments.push_back("angle=" + number(step.angleDeg));
                    // A rotation about the origin leaves center out. Negative zero compares equal
                    // to zero and is left out too, while NaN does not and reaches number, which
                    // throws.
                    if (!(step.center.x() == 0 && step.center.y() == 0 && step.center.z() == 0)) {
                        arguments.push_back("center=" + triple(step.center));
                    }
                } else if constexpr (std::is_same_v<Step, BodyTransformSpec::Scale>) {
                    arguments.push_back("scale=" + number(step.factors.x()));
                } else if constexpr (std::is_same_v<Step, BodyTransformSpec::Mirror>) {
                    arguments.push_back("mirror=" + pythonStringLiteral(step.planeName));
                }
            },
            spec.step);
    }
    return checkedName(resultName) + " = cad.instance(" + CommandText::join(arguments, ", ") + ")";
}

std::string section(std::string_view resultName, std::string_view bodyName, std::string_view planeName) {
    return sectionLike("section", resultName, bodyName, planeName);
}

std::string project(std::string_view resultName, std::string_view bodyName, std::string_view planeName) {
    return sectionLike("project", resultName, bodyName, planeName);
}

// regionString and distance arrive as finished Python expressions, so distance may be a variable
// name as well as a number. Only settings that differ from the neutral value are written, which
// keeps the line for a plain extrusion short.
std::string extrude(std::string_view bodyName, std::string_view planeName, std::string_view regionString,
                    std::string_view distance, ExtrusionDirection direction, std::optional<MeshQuality> quality,
                    double edgeRadius, double twistDegrees, const std::optional<Eigen::Vector2d>& twistCenter,
                    double offset, double draftDegrees) {
    std::string line = checkedName(bodyName) + " = cad.extrude(" + pythonStringLiteral(planeName) + ", " +
                       std::string(regionString) + ", " + std::string(distance);
    if (direction != ExtrusionDirection::positive) line += ", direction=" + pythonStringLiteral(rawValue(direction));
    line += qualityPart(quality);
    if (edgeRadius > 0) line += ", edge_radius=" + number(edgeRadius);
    // Tested against zero and not for being positive, because negative offsets are valid text
    // here; the same holds for draft and twist.
    if (offset != 0) line += ", offset=" + number(offset);
    if (draftDegrees != 0) line += ", draft=" + number(draftDegrees);
    // A twist center is written only along with a twist: with twistDegrees 0 it is dropped even
    // when set.
    if (twistDegrees != 0) {
        line += ", twist=" + number(twistDegrees);
        if (twistCenter) {
            line += ", twist_center=(" + number(twistCenter->x()) + ", " + number(twistCenter->y()) + ")";
        }
    }
    return line + ")";
}

// The axis is checked as a symbol, so it may be a name or a ref form. The angle is inserted as the
// caller wrote it, like the distance of extrude.
std::string revolve(std::string_view bodyName, std::string_view planeName, std::string_view regionString,
                    std::string_view axisExpression, std::string_view angleDegrees, std::optional<MeshQuality> quality,
                    double edgeRadius) {
    std::string line = checkedName(bodyName) + " = cad.revolve(" + pythonStringLiteral(planeName) + ", " +
                       std::string(regionString) + ", " + checkedSymbol(axisExpression) + ", " +
                       std::string(angleDegrees) + qualityPart(quality);
    if (edgeRadius > 0) line += ", edge_radius=" + number(edgeRadius);
    return line + ")";
}

// Start and end are passed by keyword, which keeps the two plane and region pairs from being
// confused in the script.
std::string loft(std::string_view bodyName, std::string_view startPlaneName, std::string_view startRegionString,
                 std::string_view endPlaneName, std::string_view endRegionString, std::optional<MeshQuality> quality,
                 double edgeRadius) {
    std::string line = checkedName(bodyName) + " = cad.loft(start_plane=" + pythonStringLiteral(startPlaneName) +
                       ", start_region=" + std::string(startRegionString) +
                       ", end_plane=" + pythonStringLiteral(endPlaneName) +
                       ", end_region=" + std::string(endRegionString) + qualityPart(quality);
    if (edgeRadius > 0) line += ", edge_radius=" + number(edgeRadius);
    return line + ")";
}

// The bodies are written in the order given, which matters for a difference, where swapping
// operands changes the result.
std::string booleanOperation(std::string_view resultName, CSGOperation operation,
                             const std::vector<std::string>& bodyNames, std::optional<MeshQuality> quality,
                             BlendMode blendMode, double blendRadius) {
    std::string line = checkedName(resultName) + " = cad.bool_" + rawValue(operation) + "(" + checkedSymbols(bodyNames);
    // The radius goes with the blend: for a sharp mode neither is written, whatever blendRadius
    // holds.
    if (blendMode != BlendMode::sharp) {
        line += ", blend=" + pythonStringLiteral(rawValue(blendMode)) + ", radius=" + number(blendRadius);
    }
    return line + qualityPart(quality) + ")";
}

// The anchor is a label and gets quoted, while the point is an object and has to be a symbol.
std::string componentExportPoint(std::string_view anchor, std::string_view point) {
    return "cad.export_point(" + pythonStringLiteral(anchor) + ", " + checkedSymbol(point) + ")";
}

// Without a value the call holds only fixed. A value of 12.5 comes first as a positional argument,
// ahead of the keyword.
std::string dimensionVariableDeclaration(std::string_view name, std::optional<double> value, bool isFixed,
                                         bool /*isDriving*/) {
    std::string arguments = value ? number(*value) + ", " : std::string();
    return checkedName(name) + " = cad.variable(" + arguments + "fixed=" + boolean(isFixed) + ")";
}

// Offsets are rounded to six decimals by coordinate, and the key is free text, so it is quoted and
// not checked as a name.
std::string labelOffset(std::string_view key, double dx, double dy) {
    return "cad.label_offset(" + pythonStringLiteral(key) + ", dx=" + coordinate(dx) + ", dy=" + coordinate(dy) + ")";
}

// Writes a region as loops of edge symbols. An outer loop of a and a reversed b gives
// region(loop=[a, rev(b)]); a hole made of c adds holes=[[c]]. symbolExpression maps each stored
// name to what the script can address at this point, either a plain name or a ref form.
std::string regionIntent(const RegionIntent& intent,
                         const std::function<std::string(const std::string&)>& symbolExpression) {
    auto loopText = [&](const RegionIntent::Loop& loop) {
        std::vector<std::string> entries;
        entries.reserve(loop.size());
        for (const auto& entry : loop) {
            // Checked before rev(...) is wrapped around it, because the wrapped text is neither a
            // name nor a ref form and would be refused.
            std::string expression = checkedSymbol(symbolExpression(entry.name));
            entries.push_back(entry.reversed ? "rev(" + expression + ")" : expression);
        }
        return "[" + CommandText::join(entries, ", ") + "]";
    };
    std::vector<std::string> parts{"loop=" + loopText(intent.outerLoop())};
    // Missing and empty hole lists both leave the keyword out.
    if (intent.holeLoops() && !intent.holeLoops()->empty()) {
        std::vector<std::string> holes;
        for (const auto& hole : *intent.holeLoops()) holes.push_back(loopText(hole));
        parts.push_back("holes=[" + CommandText::join(holes, ", ") + "]");
    }
    // Only the first witness point is written, since inside takes a single position.
    if (!intent.witnessPoints().empty()) {
        const auto& w = intent.witnessPoints().front();
        parts.push_back("inside=(" + coordinate(w.x()) + ", " + coordinate(w.y()) + ")");
    }
    return "region(" + CommandText::join(parts, ", ") + ")";
}

}  // namespace brenmoor::CADCommandSerializer
