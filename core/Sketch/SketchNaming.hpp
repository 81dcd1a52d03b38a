#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/DimensionVariableDescriptor.hpp"
#include "Design/VarRef.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Constraint;
class Element2D;
class Element3D;
class Ellipse2D;
class Line2D;
class ModelObjectRef;
class Point2D;
class SketchModel;
class Spline2D;

// The script names of a sketch model's elements and dimension variables,
// kept by the model's command logger: finding a name, making one, and
// writing an element's definition line when a line that uses it needs the
// name. Main thread only; owned by its sketch model.
//
// Owns no state: the names live in the model's command logger (its symbol
// registry and variable names) and on the elements themselves; this facet
// is the one road to them.
class SketchNaming {
public:
    explicit SketchNaming(SketchModel& model) : model_(model) {}
    SketchNaming(const SketchNaming&) = delete;
    SketchNaming& operator=(const SketchNaming&) = delete;

    // The script name of the active plane's 2D element that carries the 3D
    // element (circles before arcs), without writing anything.
    std::optional<std::string> symbolName(const Element3D& element);
    // Through the plane storages, by the names the logger already knows.
    std::shared_ptr<Element3D> findElement3D(const std::string& name) const;
    // Each plane's first stored point within 1e-6 of (0, 0), by
    // "origin_<plane name lowercased>".
    std::map<std::string, std::shared_ptr<Point2D>> allOriginPointsByName() const;
    std::shared_ptr<Point2D> originPoint(const std::string& name) const;

    // The scriptSymbolName of a sketch element of the six named kinds.
    static std::optional<std::string> readScriptSymbolName(const Element2D* element);
    // The element's name: its own, the registry's, its 3D twin's, or a new
    // one with the prefix (recorded in the registry).
    std::string allocatedSymbolName(ModelObjectRef object, const std::string& prefix);
    // The element's script name, with its definition line (or, for a name a
    // section or projection made, its ref binding) written first when the
    // script lacks it; plane origins need no line. Throws
    // CADRuntimeError::commandLogging when no name can be had, e.g. while
    // the logger is suspended and the element has none; lines written before
    // a failure stay.
    std::string requireSymbolName(Point2D& point);
    std::string requireSymbolName(Line2D& line);
    std::string requireSymbolName(Circle2D& circle);
    std::string requireSymbolName(Arc2D& arc);
    std::string requireSymbolName(Ellipse2D& ellipse);
    std::string requireSymbolName(Spline2D& spline);
    // Through the active plane's 2D element that carries it (circles before
    // arcs); fails for an element no 2D element carries, or of another kind.
    std::string requireSymbolName(const Element3D& element);
    // Stamps and registers a requested name; a point named otherwise is
    // refused. Without a requested name the point keeps what it has.
    void prepareTangentAnchorSymbol(const std::shared_ptr<Point2D>& point,
                                    const std::optional<std::string>& requestedName, bool logAsHighLevelCommand);

    // The named dimension variables with the design's values, by name in
    // code-point order; and the two lookups between names and references.
    std::vector<DimensionVariableDescriptor> dimensionVariableDescriptors() const;
    std::optional<VarRef> dimensionVariableRef(const std::string& name) const;
    std::optional<std::string> dimensionVariableName(VarRef ref) const;
    // A constraint's label in the diagnostics: its display name, followed by
    // the distinct script names of the elements it holds directly, if any.
    std::string constraintDiagnosticLabel(const Constraint& constraint);

private:
    // The active plane's first 2D element whose twin is the 3D element
    // (circles before arcs), or none.
    std::shared_ptr<Element2D> carrierOf(const Element3D& element) const;

    SketchModel& model_;
};

}  // namespace brenmoor
