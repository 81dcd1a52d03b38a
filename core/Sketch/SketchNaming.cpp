/*
 * Finds, requires and assigns the script names of sketch elements. The requireSymbolName overloads
 * return a name that a script can refer to, writing the element's definition through the command
 * logger when none is logged yet, and throw a command logging error when that fails. A 3D element
 * has no name of its own here: carrierOf first finds the 2D element that holds it, and the name is
 * taken from that. The lookups, by contrast, use only names already given and report a miss as an
 * empty or null result. Dimension variable queries are passed on to the logger's variable book.
 */
#include "Sketch/SketchNaming.hpp"

#include <algorithm>
#include <string_view>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/Services/SketchNameLookup.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchStore.hpp"

namespace brenmoor {

namespace {

// What sets the six element kinds apart when a name is required.
struct RequiredNameKind {
    // Handed to hasLoggedDefinition with the name, so that a definition counts only when it is of
    // the right kind.
    const char* definitionPrefix;
    const char* elementWord;
    // Set for points alone, the one kind whose origin names are taken without a logged definition.
    bool acceptsOriginNames;
};

// A logger error already reads "Command logging error: …"; the runtime
// error adds that prefix itself.
CADRuntimeError namingFailure(const std::exception& error) {
    constexpr std::string_view prefix = "Command logging error: ";
    std::string_view text = error.what();
    // Removed so the prefix does not appear twice: "Command logging error: no name" is passed on
    // as "no name".
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return CADRuntimeError::commandLogging(std::string(text));
}

// Looks for a name on the element first and in the logger second. A name that is derived, an
// accepted origin name or already defined is returned at once; otherwise the definition is written
// and the name is read again. The caller gets a name or an exception, not an empty result.
template <typename Element, typename WriteDefinition>
std::string requireName(CADCommandLogger& logger, Element& element, const RequiredNameKind& kind,
                        WriteDefinition writeDefinition) {
    auto name = SketchNaming::readScriptSymbolName(&element);
    if (!name) name = logger.existingVariableName(element);
    try {
        if (name) {
            // Derived symbols are handled before the definition check: they get their binding
            // ensured and no definition of their own is written.
            if (logger.sketchEdits().isDerivedSectionSymbol(*name) || logger.isDerivedSymbol(*name)) {
                logger.sketchEdits().ensureDerivedBinding(*name);
                return *name;
            }
            // A point called "origin_top" is returned here, while a line of that name goes on to
            // the definition check.
            if (kind.acceptsOriginNames && name->starts_with("origin_")) return *name;
            if (logger.sketchEdits().hasLoggedDefinition(*name, kind.definitionPrefix)) return *name;
            // Writing the definition may give the element another name (an
            // object the script made inline gets a variable of its own).
            writeDefinition(element);
            // The logger's current name comes first because the old one may be out of date; the
            // old one serves when the logger has none.
            return logger.existingVariableName(element).value_or(*name);
        }
        writeDefinition(element);
    } catch (const CADRuntimeError&) {
        // Runtime errors go on unchanged; just the other exceptions are converted by
        // namingFailure.
        throw;
    } catch (const std::exception& error) {
        throw namingFailure(error);
    }
    // Writing can end without an exception and still record nothing, so the name is asked for once
    // more. If it is missing, a line reports "Line definition was not recorded for logging."
    if (auto named = logger.existingVariableName(element)) return *named;
    throw CADRuntimeError::commandLogging(std::string(kind.elementWord) + " definition was not recorded for logging.");
}

}  // namespace

// The model's command logger must be set, here and in the overloads below, since it is
// dereferenced directly.
std::string SketchNaming::requireSymbolName(Point2D& point) {
    return requireName(*model_.commandLogger(), point, {"cad.point2d", "Point", true},
                       [this](Point2D& p) { model_.commandLogger()->sketchEdits().tryLogPoint2D(p); });
}
std::string SketchNaming::requireSymbolName(Line2D& line) {
    return requireName(*model_.commandLogger(), line, {"cad.line2d", "Line", false},
                       [this](Line2D& l) { model_.commandLogger()->sketchEdits().tryLogLine2D(l); });
}
std::string SketchNaming::requireSymbolName(Circle2D& circle) {
    return requireName(*model_.commandLogger(), circle, {"cad.circle2d", "Circle", false},
                       [this](Circle2D& c) { model_.commandLogger()->sketchEdits().tryLogCircle2D(c); });
}
std::string SketchNaming::requireSymbolName(Arc2D& arc) {
    return requireName(*model_.commandLogger(), arc, {"cad.arc2d", "Arc", false},
                       [this](Arc2D& a) { model_.commandLogger()->sketchEdits().tryLogArc2D(a); });
}
std::string SketchNaming::requireSymbolName(Ellipse2D& ellipse) {
    return requireName(*model_.commandLogger(), ellipse, {"cad.ellipse2d", "Ellipse", false},
                       [this](Ellipse2D& e) { model_.commandLogger()->sketchEdits().tryLogEllipse2D(e); });
}
std::string SketchNaming::requireSymbolName(Spline2D& spline) {
    return requireName(*model_.commandLogger(), spline, {"cad.spline2d", "Spline", false},
                       [this](Spline2D& s) { model_.commandLogger()->sketchEdits().tryLogSpline2D(s); });
}

namespace {

// The message when no 2D element carries a 3D element of the kind (a vector
// counts as a point).
const std::vector<std::pair<Element3DKind, const char*>> missingCarrierMessages = {
    {Element3DKind::point, "Could not find 2D point for 3D point."},
    {Element3DKind::line, "Could not find 2D line for 3D line."},
    {Element3DKind::circle, "Could not find 2D circle or arc for 3D circle."},
    {Element3DKind::ellipse, "Could not find 2D ellipse for 3D ellipse."},
    {Element3DKind::spline, "Could not find 2D spline for 3D spline."},
};

}  // namespace

// Resolves the 3D element to its 2D carrier and hands over to the overload for that type. A circle
// may lead to either a circle or an arc, so both are tried.
std::string SketchNaming::requireSymbolName(const Element3D& element) {
    auto carrier = carrierOf(element);
    if (auto point = elementAs<Point2D>(carrier)) return requireSymbolName(*point);
    if (auto line = elementAs<Line2D>(carrier)) return requireSymbolName(*line);
    if (auto circle = elementAs<Circle2D>(carrier)) return requireSymbolName(*circle);
    if (auto arc = elementAs<Arc2D>(carrier)) return requireSymbolName(*arc);
    if (auto ellipse = elementAs<Ellipse2D>(carrier)) return requireSymbolName(*ellipse);
    if (auto spline = elementAs<Spline2D>(carrier)) return requireSymbolName(*spline);
    // Reached when no carrier was found. The table picks the message for the kind, and a kind it
    // does not cover gets the general error below.
    for (const auto& [family, message] : missingCarrierMessages) {
        if (isElement3DKindOf(element.kind(), family)) throw CADRuntimeError::commandLogging(message);
    }
    throw CADRuntimeError::commandLogging("Unsupported element type for variable lookup: " + element.typeName());
}

// ---- Names of elements ----

std::optional<std::string> SketchNaming::readScriptSymbolName(const Element2D* element) {
    return CADSymbolRegistry::readScriptSymbolName(element);
}

// Tries the cheapest commitment first: the element's own script name, then the logger's name for
// the object, then one found through its 3D reference. The prefix matters only when all three find
// nothing.
std::string SketchNaming::allocatedSymbolName(ModelObjectRef object, const std::string& prefix) {
    const auto& logger = model_.commandLogger();
    if (auto own = readScriptSymbolName(object.element2D())) return *own;
    if (auto existing = logger->existingVariableName(object)) return *existing;
    if (auto byTwin = logger->findVariableNameBy3DRef(object)) return *byTwin;
    return logger->variableName(object, prefix);
}

void SketchNaming::prepareTangentAnchorSymbol(const std::shared_ptr<Point2D>& point,
                                              const std::optional<std::string>& requestedName, bool) {
    // Without a requested name the anchor keeps whatever name it has.
    if (!requestedName) return;
    // Asking again for the same name is allowed: a point with symbol "a" accepts "a" but throws
    // for "b". The check precedes both registrations, so a refused request changes nothing.
    if (point->scriptSymbolName && *point->scriptSymbolName != *requestedName) {
        throw CADRuntimeError::commandLogging("Tangent anchor point already has symbol '" + *point->scriptSymbolName +
                                              "' and cannot be rebound to '" + *requestedName + "'.");
    }
    model_.commandLogger()->setVariableName(point, *requestedName);
    model_.geometryFactory().registerGeometryProperties(*point, requestedName);
}

// Adds the names of the directly constrained elements to the display name. Null and unnamed
// elements are skipped and repeats dropped in order of first appearance, so names a, b, a add "
// (a, b)".
std::string SketchNaming::constraintDiagnosticLabel(const Constraint& constraint) {
    std::string label = SketchDiagnosticsService::displayName(constraint);
    std::vector<std::string> names;
    for (const Element3D* element : constraint.directElements()) {
        if (!element) continue;
        auto name = model_.naming().symbolName(*element);
        if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
    }
    if (names.empty()) return label;
    label += " (";
    for (std::size_t i = 0; i < names.size(); ++i) label += (i ? ", " : "") + names[i];
    return label + ")";
}

// ---- Dimension variables ----

std::vector<DimensionVariableDescriptor> SketchNaming::dimensionVariableDescriptors() const {
    // Without a design the list is empty, since the descriptors are built from it.
    auto owner = model_.design();
    if (!owner) return {};
    return model_.commandLogger()->dimensionVariables().dimensionVariableDescriptors(*owner);
}

std::optional<VarRef> SketchNaming::dimensionVariableRef(const std::string& name) const {
    return model_.commandLogger()->dimensionVariables().dimensionVariableRef(name);
}

std::optional<std::string> SketchNaming::dimensionVariableName(VarRef ref) const {
    return model_.commandLogger()->dimensionVariables().dimensionVariableName(ref);
}

// ---- Carriers of 3D elements ----

namespace {
// Returns the first element whose twin is the target object itself, compared by address and not by
// value.
template <typename Element, typename Twin>
std::shared_ptr<Element2D> firstCarrying(const std::vector<std::shared_ptr<Element>>& list, const Element3D* target,
                                         Twin twinOf) {
    for (const auto& element : list) {
        if (twinOf(*element) == target) return element;
    }
    return nullptr;
}
}  // namespace

// Searches the model's own element lists, not the store. An expired or absent twin yields a null
// pointer, which cannot match because the target is the address of a real element.
std::shared_ptr<Element2D> SketchNaming::carrierOf(const Element3D& element) const {
    const Element3D* target = &element;
    if (elementAs<Point3D>(target)) {
        // The raw pointer outlives the temporary shared pointer from lock(), which is fine as long
        // as it is compared and not dereferenced.
        return firstCarrying(
            model_.points(), target, [](const Point2D& p) -> const Element3D* { return p.point3D.lock().get(); });
    }
    if (elementAs<Line3D>(target)) {
        return firstCarrying(
            model_.lines(), target, [](const Line2D& l) -> const Element3D* { return l.line3D.lock().get(); });
    }
    if (elementAs<Circle3D>(target)) {
        // Circles and arcs can both hold a 3D circle; arcs are searched only when no circle holds
        // it.
        if (auto circle = firstCarrying(
                model_.circles(), target, [](const Circle2D& c) -> const Element3D* { return c.circle3D.get(); })) {
            return circle;
        }
        return firstCarrying(model_.arcs(), target, [](const Arc2D& a) -> const Element3D* { return a.arc3D.get(); });
    }
    if (elementAs<Ellipse3D>(target)) {
        return firstCarrying(
            model_.ellipses(), target, [](const Ellipse2D& e) -> const Element3D* { return e.ellipse3D.get(); });
    }
    if (elementAs<Spline3D>(target)) {
        return firstCarrying(
            model_.splines(), target, [](const Spline2D& s) -> const Element3D* { return s.spline3D.get(); });
    }
    return nullptr;
}

// Unlike requireSymbolName, this writes no definition: an element without a carrier or a recorded
// name gives an empty result.
std::optional<std::string> SketchNaming::symbolName(const Element3D& element) {
    auto carrier = carrierOf(element);
    if (!carrier) return std::nullopt;
    return model_.commandLogger()->existingVariableName(*carrier);
}

// ---- Lookups by name ----

std::map<std::string, std::shared_ptr<Point2D>> SketchNaming::allOriginPointsByName() const {
    // Covers the stored sketches, whereas carrierOf looks through the model's current lists.
    return SketchNameLookup::allOriginPoints(
        model_.sketchStore().allSketchStorage(), model_.sketchStore().sketchNames());
}

std::shared_ptr<Point2D> SketchNaming::originPoint(const std::string& name) const {
    return SketchNameLookup::originPoint(
        name, model_.sketchStore().allSketchStorage(), model_.sketchStore().sketchNames());
}

std::shared_ptr<Element3D> SketchNaming::findElement3D(const std::string& name) const {
    // Only names already given count: a lookup must not mint one.
    const auto logger = model_.commandLogger();
    auto found = SketchNameLookup::findElement(
        name, model_.sketchStore().allSketchStorage(), [&logger](Element2D& element) -> std::optional<std::string> {
            // With no logger to ask, the name kept on the element itself is the one source left.
            if (!logger) return SketchNaming::readScriptSymbolName(&element);
            return logger->existingVariableName(element);
        });
    if (found) return found;
    // An origin is considered only when no element matched. Null comes back when the name is
    // unknown or the origin's 3D point has expired.
    const auto origin = originPoint(name);
    return origin ? origin->point3D.lock() : nullptr;
}

}  // namespace brenmoor
