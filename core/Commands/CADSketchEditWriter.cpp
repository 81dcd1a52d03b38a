// The sketch-edit writer's lines for sketch geometry.

#include <cmath>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace S = CADCommandSerializer;

namespace {

// A number the script would refuse is refused before its line is written,
// in the words of the script's refusal; the tool that drew it takes the
// drawing back. A pointer far out in a zoomed-out or panned view, or a
// circle through three nearly collinear points, reaches here.
void requireWritableCoordinate(double value, std::string_view function, std::string_view argument) {
    // A problem text comes back for a refused number and nothing for an accepted one. The message
    // is put together as call, argument, problem, so an x that is refused reads "point2d(): x"
    // followed by the rule's own words.
    if (const auto problem = ArgumentNumberRules::workingRangeProblem(value)) {
        throw CADCommandLoggerError::invalidGeometry(std::string(function) + "(): " + std::string(argument) + " " +
                                                     *problem);
    }
}

}  // namespace

// Opens each element writer. The suspension check stands first so that a suspended logger does not
// even get a context line, and false tells the caller to stop. Nested calls, such as a line
// logging its points, pass through here again, so the context step must stand being repeated.
bool CADSketchEditWriter::beginElement() {
    if (logger_.isSuspended()) return false;
    logger_.ensureSketchContextLogged();
    return true;
}

// A name alone does not prove a definition, since an element can be named before its line is
// written. An element called l3 counts as defined only when a command begins with "l3 =
// cad.line2d"; callers therefore pass the prefix with its leading " = ".
bool CADSketchEditWriter::isDefined(Element2D& element, const std::string& definitionPrefix) {
    auto name = logger_.existingVariableName(element);
    return name && logger_.scriptBuffer().containsCommandWithPrefix(*name + definitionPrefix);
}

// Keeps a name the element already has and takes a new one only when there is none. The
// setVariableName step matters: the registry's variableName remembers the name by object id alone,
// while setVariableName also stamps the element and records the name for its 3D twin.
std::string CADSketchEditWriter::elementName(Element2D& element, const std::string& prefix) {
    if (auto name = logger_.existingVariableName(element)) return *name;
    std::string name = logger_.variableName(element, prefix);
    logger_.setVariableName(element, name);
    return name;
}

// Despite its question-like use in conditions, this can write: a derived element gets its binding
// line here instead of a geometry definition. True means that the caller has nothing left to
// write.
bool CADSketchEditWriter::handledAsDerived(Element2D& element) {
    auto name = logger_.existingVariableName(element);
    if (!name || !logger_.isDerivedSymbol(*name)) return false;
    ensureDerivedBinding(*name);
    return true;
}

// Goes from the cases that need no definition to the one that does: provided origins, derived
// names, points already defined, points made inline, and last a new point2d line. A point that has
// a name but no definition passes through to the last steps and keeps that name unless the inline
// step gives it another.
void CADSketchEditWriter::tryLogPoint2D(Point2D& point) {
    if (!beginElement()) return;
    if (auto name = logger_.existingVariableName(point)) {
        // The script provides the plane origins itself.
        if (name->starts_with("origin_")) return;
        if (logger_.isDerivedSymbol(*name)) {
            ensureDerivedBinding(*name);
            return;
        }
        // A point may owe its definition to a tangent call instead of point2d. Without the other
        // two prefixes, such a point would be defined a second time as a plain point.
        for (const char* prefix : {"cad.point2d", "cad.circletangentline", "cad.ellipsetangentline"}) {
            if (hasLoggedDefinition(*name, prefix)) return;
        }
    }
    if (nameInlineElement(point, "p")) return;
    // Both coordinates are checked before elementName, so a refused point neither registers a name
    // nor uses up a number of the counter.
    requireWritableCoordinate(point.p.x(), "point2d", "x");
    requireWritableCoordinate(point.p.y(), "point2d", "y");
    const std::string name = elementName(point, "p");
    logger_.appendCommand(S::point2D(name, point.p));
}

// The call of an element the script made inline moves into a statement of
// its own under a new name. One whose call cannot move (made in a loop, a
// function body or another block, or a call spread over several lines) is
// refused: a definition written below would make the element a second time.
bool CADSketchEditWriter::nameInlineElement(Element2D& element, const std::string& prefix) {
    // False is no failure here: it sends the caller on to write a definition of its own.
    if (logger_.componentInsertionActive()) return false;
    // Origins are looked up by the id of the 3D twin, not of the 2D element, so an element without
    // a living twin cannot be traced to its call.
    const auto twin = CADSymbolRegistry::counterpartId(&element);
    if (!twin || !elementOrigins_) return false;
    const auto found = elementOrigins_->find(*twin);
    if (found == elementOrigins_->end()) return false;
    const ScriptOrigin origin = found->second;
    // The name is asked for under a separate key, not the element's own, because the registry
    // would hand back a name already kept for the element.
    const std::string name = logger_.variableName(ModelObjectRef::freshKey(), prefix);
    const auto inserted = logger_.scriptBuffer().bindInlineCall(
        static_cast<std::size_t>(origin.line - 1), origin.method, origin.ordinal, name);
    if (!inserted) {
        // Command text without the `cad.` receiver keeps its definitions
        // written below, as before: only a script call that stands in the
        // text but cannot move is refused.
        const auto& lines = logger_.scriptBuffer().commands();
        const auto index = static_cast<std::size_t>(origin.line - 1);
        // For the method line2d this looks for ".line2d(" in the line. If the line is out of range
        // or the text is not there, the caller may still write its own definition.
        if (index >= lines.size() || lines[index].find("." + std::string(origin.method) + "(") == std::string::npos) {
            return false;
        }
        const std::string current = logger_.existingVariableName(element).value_or(std::string(origin.method));
        throw CADCommandLoggerError::unresolvedSymbol(
            "'" + current + "' (line " + std::to_string(origin.line) +
            ") has no variable of its own and its call cannot be given one: it stands in a block (a loop, a "
            "function, an if) or spans several lines. Assign it to a variable in the script, then edit it here");
    }
    // The run that made the origins may still hold them: the edit changes a copy.
    auto edited = std::make_shared<ScriptOrigins>(*elementOrigins_);
    // The moved call now has a variable, so its origin is dropped; otherwise a later edit would
    // try to move it again.
    edited->erase(*twin);
    // The line numbers below the new line move down by one; the calls of the
    // method after this one on its line count one fewer before them.
    for (auto& [id, other] : *edited) {
        // This must run before the line number is changed below, as it compares with the old line.
        // If the call with ordinal 0 moved out, the same method's call with ordinal 1 on that line
        // becomes 0.
        if (other.line == origin.line && other.method == origin.method && other.ordinal > origin.ordinal) {
            --other.ordinal;
        }
        if (other.line > static_cast<std::int64_t>(*inserted)) ++other.line;
    }
    elementOrigins_ = std::move(edited);
    logger_.setVariableName(element, name);
    // The buffer was rewritten in place and not through appendCommand, so the published commands
    // are brought up to date here.
    logger_.syncPublishedCommands();
    return true;
}

// Both end points must be set, as they are dereferenced without a check. The points are logged
// before the line's own origin is looked up: each may insert a statement and shift the origins,
// and the lookup then sees the shifted ones.
void CADSketchEditWriter::tryLogLine2D(Line2D& line) {
    if (!beginElement()) return;
    if (isDefined(line, " = cad.line2d") || handledAsDerived(line)) return;
    Point2D& start = *line.point1;
    Point2D& end = *line.point2;
    const double distance = std::hypot(start.p.x() - end.p.x(), start.p.y() - end.p.y());
    // Measured before anything about the points is written, so a refused line adds no stray point
    // lines. Ends at (0, 0) and (3e-7, 4e-7) lie 5e-7 apart and are refused.
    if (distance < 1e-6) {
        throw CADCommandLoggerError::invalidGeometry(
            "Cannot log zero-length line (distance=" + NumericFormatting::serialize(distance) + ").");
    }
    tryLogPoint2D(start);
    tryLogPoint2D(end);
    if (nameInlineElement(line, "l")) return;
    const std::string startName = elementName(start, "p");
    const std::string endName = elementName(end, "p");
    // Two separate point objects can carry one script name even when their coordinates differ,
    // which the distance check cannot notice. Checking before the line is named keeps a refused
    // line from taking a name.
    if (startName == endName) {
        throw CADCommandLoggerError::invalidGeometry("Cannot log line with merged endpoints (both resolve to '" +
                                                     startName + "').");
    }
    const std::string name = elementName(line, "l");
    logger_.appendCommand(S::line2D(name, startName, endName, line.isConstruction));
}

void CADSketchEditWriter::tryLogCircle2D(Circle2D& circle) {
    if (!beginElement()) return;
    if (isDefined(circle, " = cad.circle2d")) return;
    tryLogPoint2D(*circle.center);
    if (nameInlineElement(circle, "c")) return;
    // The center has been logged by now, so a refused radius leaves the center's line in the
    // script but no name for a new circle.
    requireWritableCoordinate(circle.radius, "circle2d", "radius");
    const std::string centerName = elementName(*circle.center, "p");
    const std::string name = elementName(circle, "c");
    logger_.appendCommand(S::circle2D(name, centerName, circle.radius, circle.isConstruction));
}

void CADSketchEditWriter::tryLogEllipse2D(Ellipse2D& ellipse) {
    if (!beginElement()) return;
    if (isDefined(ellipse, " = cad.ellipse2d")) return;
    tryLogPoint2D(*ellipse.focus1);
    tryLogPoint2D(*ellipse.focus2);
    tryLogPoint2D(*ellipse.point);
    if (nameInlineElement(ellipse, "e")) return;
    const std::string focus1 = elementName(*ellipse.focus1, "p");
    const std::string focus2 = elementName(*ellipse.focus2, "p");
    const std::string onCurve = elementName(*ellipse.point, "p");
    const std::string name = elementName(ellipse, "e");
    logger_.appendCommand(S::ellipse2D(name, focus1, focus2, onCurve, ellipse.isConstruction));
}

void CADSketchEditWriter::tryLogSpline2D(Spline2D& spline) {
    if (!beginElement()) return;
    if (isDefined(spline, " = cad.spline2d")) return;
    // All points are settled before any name is collected, because logging an inline point can
    // give it a new name. A position used twice is defined once, yet its name still appears twice
    // in the list.
    for (const auto& control : spline.controlPoints()) tryLogPoint2D(*control.position);
    if (nameInlineElement(spline, "s")) return;
    std::vector<std::string> pointNames;
    for (const auto& control : spline.controlPoints()) pointNames.push_back(elementName(*control.position, "p"));
    const std::string name = elementName(spline, "s");
    logger_.appendCommand(S::spline2D(name, pointNames, spline.isClosed(), spline.isConstruction));
}

void CADSketchEditWriter::tryLogArc2D(Arc2D& arc) {
    if (!beginElement()) return;
    // As with lines, a derived arc is settled by its binding, and its center and ends are then not
    // logged.
    if (isDefined(arc, " = cad.arc2d") || handledAsDerived(arc)) return;
    tryLogPoint2D(*arc.center);
    tryLogPoint2D(*arc.startPoint);
    tryLogPoint2D(*arc.endPoint);
    if (nameInlineElement(arc, "a")) return;
    const std::string center = elementName(*arc.center, "p");
    const std::string start = elementName(*arc.startPoint, "p");
    const std::string end = elementName(*arc.endPoint, "p");
    const std::string name = elementName(arc, "a");
    logger_.appendCommand(S::arc2D(name, center, start, end, arc.clockwise, arc.isConstruction));
}

// The circle and line go first because the tangent call refers to both by name. The point is not
// logged separately here, since the tangent call is what defines it.
void CADSketchEditWriter::tryLogCircleTangentPoint(Point2D& point, Circle2D& circle, Line2D& line) {
    if (!beginElement()) return;
    tryLogCircle2D(circle);
    tryLogLine2D(line);
    const std::string name = elementName(point, "p");
    const std::string circleName = elementName(circle, "c");
    const std::string lineName = elementName(line, "l");
    if (logger_.scriptBuffer().containsCommandWithPrefix(name + " = cad.circletangentline")) return;
    logger_.appendCommand(S::circleTangentPoint(name, circleName, lineName, point.p));
}

void CADSketchEditWriter::tryLogEllipseTangentPoint(Point2D& point, Ellipse2D& ellipse, Line2D& line) {
    if (!beginElement()) return;
    tryLogEllipse2D(ellipse);
    tryLogLine2D(line);
    const std::string name = elementName(point, "p");
    const std::string ellipseName = elementName(ellipse, "e");
    const std::string lineName = elementName(line, "l");
    if (logger_.scriptBuffer().containsCommandWithPrefix(name + " = cad.ellipsetangentline")) return;
    logger_.appendCommand(S::ellipseTangentPoint(name, ellipseName, lineName, point.p));
}

std::string CADSketchEditWriter::setOriginPointName(Point2D& origin, int sketchIndex,
                                                    const std::vector<std::string>& sketchNames) {
    // The index is checked before use, so a negative or too large one is reported together with
    // the number of sketches. A sketch named "XY" gives origin_xy, and that "origin_" beginning is
    // what makes tryLogPoint2D skip the point.
    if (sketchIndex < 0 || static_cast<std::size_t>(sketchIndex) >= sketchNames.size()) {
        throw CADCommandLoggerError::invalidSketchContext(sketchIndex, static_cast<long long>(sketchNames.size()));
    }
    std::string name = "origin_" + CommandText::lowercased(sketchNames[sketchIndex]);
    logger_.setVariableName(origin, name);
    return name;
}

bool CADSketchEditWriter::isDerivedSectionSymbol(const std::string& name) const {
    for (const auto& result : logger_.scriptBuffer().sectionProjectResultNames()) {
        // The underscore keeps results with similar names apart: for a result s1, s1_p2 matches
        // but s10_p2 does not.
        if (name.starts_with(result + "_")) return true;
    }
    return false;
}

void CADSketchEditWriter::ensureDerivedBinding(const std::string& name) {
    if (logger_.isSuspended()) return;
    std::string line = S::derivedBinding(name);
    if (logger_.scriptBuffer().containsCommandExact(line)) return;
    logger_.appendCommand(std::move(line));
}

// Adds the " = " itself, unlike isDefined, so callers pass the bare call. Because of it, p1 is not
// mistaken for p10.
bool CADSketchEditWriter::hasLoggedDefinition(const std::string& name, const std::string& definitionPrefix) const {
    return logger_.scriptBuffer().containsCommandWithPrefix(name + " = " + definitionPrefix);
}

}  // namespace brenmoor
