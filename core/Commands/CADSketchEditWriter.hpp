#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Commands/ScriptOrigin.hpp"

namespace brenmoor {

class Arc2D;
class CADCommandLogger;
class Circle2D;
class Constraint;
class Element2D;
class Element3D;
class Ellipse2D;
class Line2D;
class Point2D;
class Point3D;
class Spline2D;

// A stored parameter of a constraint, read by its catalog parameter name:
// an element, a number or an integer (anything else is left out of a line).
using ConstraintParameterValue = std::variant<std::shared_ptr<Element3D>, double, std::int64_t>;
using ConstraintParameterReader = std::function<std::optional<ConstraintParameterValue>(const std::string& name)>;

// The command logger's writer for sketch edits: the lines of 2D elements,
// constraints, trims, fillets, point merges and drags. It writes through its
// logger's stream and names through its registry; while the logger is
// suspended it writes nothing (trim and fillet excepted, see below).
class CADSketchEditWriter {
public:
    explicit CADSketchEditWriter(CADCommandLogger& logger) : logger_(logger) {}
    CADSketchEditWriter(const CADSketchEditWriter&) = delete;
    CADSketchEditWriter& operator=(const CADSketchEditWriter&) = delete;

    // Where the last run made its sketch elements; a text the logger did not
    // write itself makes them unknown again.
    void setElementOrigins(std::shared_ptr<const ScriptOrigins> origins) { elementOrigins_ = std::move(origins); }

    // ---- Sketch geometry ----
    // Each writes the context line when needed, then the element's points
    // (each once), then the element, naming everything through the registry;
    // an element already defined in the script writes nothing. Nothing while
    // suspended. Throw CADCommandLoggerError; lines written before a failure
    // stay.
    void tryLogPoint2D(Point2D& point);
    void tryLogLine2D(Line2D& line);
    void tryLogCircle2D(Circle2D& circle);
    void tryLogEllipse2D(Ellipse2D& ellipse);
    void tryLogSpline2D(Spline2D& spline);
    void tryLogArc2D(Arc2D& arc);
    void tryLogCircleTangentPoint(Point2D& point, Circle2D& circle, Line2D& line);
    void tryLogEllipseTangentPoint(Point2D& point, Ellipse2D& ellipse, Line2D& line);
    // Names a plane's origin point origin_<plane> (the script provides it).
    std::string setOriginPointName(Point2D& origin, int sketchIndex, const std::vector<std::string>& sketchNames);
    // The name begins with the result of a section or projection and "_".
    bool isDerivedSectionSymbol(const std::string& name) const;
    // <name> = ref("<name>"), once, unless suspended.
    void ensureDerivedBinding(const std::string& name);
    bool hasLoggedDefinition(const std::string& name, const std::string& definitionPrefix) const;

    // ---- Edits and constraints ----
    // cad.<catalog key>(<parameter>=<value>, ...) with the parameters in
    // catalog order, read through the reader; throws unsupportedConstraint
    // for a class without catalog entry. Nothing while suspended.
    void tryLogConstraint(const Constraint& constraint, const ConstraintParameterReader& parameter);
    // Trim and fillet record their own errors and do not check suspension.
    void logTrim(const std::string& elementName, const Eigen::Vector2d& nearPoint);
    void logFillet(const std::string& arcName, const std::string& line1Name, const std::string& line2Name,
                   double radius);
    void tryLogMergePoints(Point2D& sourcePoint, Point2D& targetPoint);
    // One update line with the dragged point's coordinates (and its anchors'),
    // merged with a directly preceding update line.
    struct DragAnchor {
        std::shared_ptr<Point2D> point;
        std::shared_ptr<Point3D> point3D;
    };
    void logDraggedPointUpdate(Point2D& draggedPoint, const Point3D& draggedPoint3D,
                               const std::vector<DragAnchor>& anchors = {});

private:
    // Steps shared by the element writers: suspension and context, then
    // whether the element already stands in the script.
    bool beginElement();
    bool isDefined(Element2D& element, const std::string& definitionPrefix);
    bool handledAsDerived(Element2D& element);
    // The element's name; a new one is registered with setVariableName so
    // that the element and its 3D twin carry it for later constraint lines.
    std::string elementName(Element2D& element, const std::string& prefix);
    std::optional<std::string> dragKey(Point2D& point);
    // An element the script made inline gets a variable in the script: true
    // when its call now stands in a statement of its own under a new name.
    bool nameInlineElement(Element2D& element, const std::string& prefix);

    CADCommandLogger& logger_;
    // Shared with the run that made them; none: unknown.
    std::shared_ptr<const ScriptOrigins> elementOrigins_;
};

}  // namespace brenmoor
