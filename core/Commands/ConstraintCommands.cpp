// The constraint, update-objects and ensure-convergence commands.

#include <functional>
#include <mutex>
#include <string_view>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/ConstraintCommands.hpp"
#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Constraints/PointLineDistanceConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

namespace {

using Parameters = ConstraintCommands::ConstraintParameters;
using Elements = std::vector<std::shared_ptr<Element3D>>;

// The element of class T under the key, else under the fallback key.
template <typename T>
std::shared_ptr<T> elementAt(const Parameters& parameters, const std::string& key, const std::string& fallback = {}) {
    // A key that is present but holds something other than a T does not end the search; the
    // fallback still gets its turn. With "p0" and "0", a point given by keyword wins over the one
    // given by position.
    for (const auto& candidate : {key, fallback}) {
        if (candidate.empty()) continue;
        const auto found = parameters.find(candidate);
        if (found == parameters.end()) continue;
        const auto* element = std::get_if<std::shared_ptr<Element3D>>(&found->second);
        if (auto typed = element ? elementAs<T>(*element) : nullptr) return typed;
    }
    return nullptr;
}

// All or nothing: one null element gives nullopt. The order of the arguments becomes the order of
// the result, and the create and line functions of a kind index into it by position.
template <typename... T>
std::optional<Elements> allPresent(const std::shared_ptr<T>&... elements) {
    if (!(elements && ...)) return std::nullopt;
    return Elements{elements...};
}

// A static cast without a run-time check. It holds only because elementAt has already established
// the type of the element at that index, so a change to the order in a kind's elements function
// must be repeated in its create function.
template <typename T>
std::shared_ptr<T> as(const std::shared_ptr<Element3D>& element) {
    return std::static_pointer_cast<T>(element);
}

// The five kinds this command builds itself, with a dimension value bound
// to a design variable. The elements a kind takes are also the ones its
// script line names.
struct DimensionalKind {
    std::string_view type;
    // Tried in order, the first one present giving the value. The key "2" is the third positional
    // argument, after the elements under "0" and "1".
    std::vector<std::string> valueKeys;
    // The error text for when elements returns nothing.
    std::string_view missingElements;
    std::function<std::optional<Elements>(const Parameters&)> elements;
    // Receives the elements in the order found above, and the variable that holds the dimension.
    // The parameters are passed too, for optional extras such as the plane of an angle.
    std::function<void(const std::shared_ptr<Design>&, const Elements&, const Parameters&, VarRef)> create;
    // Formats the script line from one name per element, in the same order, and the text of the
    // value.
    std::function<std::string(const std::vector<std::string>& names, const std::string& value)> line;
};

const std::vector<DimensionalKind>& dimensionalKinds() {
    // Built once and never changed, so the pointers handed out by dimensionalKind stay valid for
    // the rest of the program.
    static const std::vector<DimensionalKind> kinds{
        {"distance",
         {"distance", "value", "2"},
         "Distance constraint requires p0 and p1",
         [](const Parameters& p) {
             return allPresent(elementAt<Point3D>(p, "p0", "0"), elementAt<Point3D>(p, "p1", "1"));
         },
         [](const auto& design, const Elements& e, const Parameters&, VarRef ref) {
             PointPointDistance::create(design, as<Point3D>(e[0]), as<Point3D>(e[1]), ref);
         },
         [](const auto& n, const std::string& v) {
             return "cad.distance(p0=" + n[0] + ", p1=" + n[1] + ", distance=" + v + ")";
         }},
        {"length",
         {"length", "value"},
         "Length constraint requires line parameter",
         [](const Parameters& p) { return allPresent(elementAt<Line3D>(p, "line")); },
         [](const auto& design, const Elements& e, const Parameters&, VarRef ref) {
             const auto line = as<Line3D>(e[0]);
             // A length is a distance between the line's two end points. The element kept is still
             // the line, so the script line names it and not its points.
             PointPointDistance::create(design, line->p1, line->p2, ref);
         },
         [](const auto& n, const std::string& v) { return "cad.length(line=" + n[0] + ", length=" + v + ")"; }},
        {"pointlinedistance",
         {"distance", "value"},
         "Point-line distance requires point and line",
         [](const Parameters& p) { return allPresent(elementAt<Point3D>(p, "point"), elementAt<Line3D>(p, "line")); },
         [](const auto& design, const Elements& e, const Parameters&, VarRef ref) {
             PointLineDistanceConstraint::create(design, as<Point3D>(e[0]), as<Line3D>(e[1]), ref);
         },
         [](const auto& n, const std::string& v) {
             return "cad.pointlinedistance(point=" + n[0] + ", line=" + n[1] + ", distance=" + v + ")";
         }},
        {"radius",
         {"radius", "value"},
         "Radius constraint requires circle parameter",
         [](const Parameters& p) { return allPresent(elementAt<Circle3D>(p, "circle")); },
         [](const auto& design, const Elements& e, const Parameters&, VarRef ref) {
             RadiusConstraint::create(design, as<Circle3D>(e[0]), ref);
         },
         [](const auto& n, const std::string& v) { return "cad.radius(circle=" + n[0] + ", radius=" + v + ")"; }},
        {"angle",
         {"angle", "value", "2"},
         "Angle constraint requires two lines",
         [](const Parameters& p) {
             return allPresent(elementAt<Line3D>(p, "line1", "0"), elementAt<Line3D>(p, "line2", "1"));
         },
         [](const auto& design, const Elements& e, const Parameters& p, VarRef ref) {
             // The plane may be null here. It is no part of the required elements, so its absence
             // raises no error and the script line does not mention it.
             AngleConstraint::create(design, as<Line3D>(e[0]), as<Line3D>(e[1]), ref, elementAt<Plane3D>(p, "plane"));
         },
         [](const auto& n, const std::string& v) { return "cad.angle(" + n[0] + ", " + n[1] + ", " + v + ")"; }},
    };
    return kinds;
}

const DimensionalKind* dimensionalKind(const std::string& type) {
    for (const auto& kind : dimensionalKinds()) {
        if (kind.type == type) return &kind;
    }
    return nullptr;
}

// A registry constraint's parameters as its script line reads them, by
// catalog name: elements and numbers. A plane stays out: the line's sketch
// context says which plane it is drawn in.
ConstraintParameterReader parameterReader(const Parameters& parameters) {
    // The lambda holds a reference to the map, so it must not be used after the map is gone.
    // executeConstraint uses it within the call that owns the map.
    return [&parameters](const std::string& name) -> std::optional<ConstraintParameterValue> {
        const auto found = parameters.find(name);
        if (found == parameters.end()) return std::nullopt;
        if (const auto* element = std::get_if<std::shared_ptr<Element3D>>(&found->second)) {
            if (!*element || elementAs<Plane3D>(*element)) return std::nullopt;
            return *element;
        }
        if (const auto* number = std::get_if<double>(&found->second)) return *number;
        if (const auto* integer = std::get_if<std::int64_t>(&found->second)) return *integer;
        // Text and scalar bindings are not handed on; the reader answers as if the parameter were
        // absent.
        return std::nullopt;
    };
}

// The value under the first of the keys present, when the line gives it as
// a number: that number alone made the variable.
std::optional<LiteralDimension> literalDimension(const ConstraintCommands::RawConstraintParameters& parameters,
                                                 const std::vector<std::string>& keys, VarRef ref) {
    // Works on the raw parameters, because after adapting, a number written as text looks the same
    // as a plain one. A raw value of 10 under "distance" gives that key with the variable; a text
    // value there gives nothing, and later keys are not tried.
    for (const auto& key : keys) {
        const auto found = parameters.find(key);
        if (found == parameters.end()) continue;
        if (!std::holds_alternative<double>(found->second)) return std::nullopt;
        return LiteralDimension{key, ref};
    }
    return std::nullopt;
}

// The kinds that get the current plane when the script names none.
bool takesCurrentPlane(const std::string& type) {
    return type == "horizontal" || type == "vertical" || type == "angle";
}

// A point's coordinates (a fixed one keeps its value, silently) or a circle's
// radius; nothing else can be written.
void writeProperty(Design& design, Element3D& element, const std::string& property, double value) {
    // Held across both the test for a fixed variable and the write, so the two see the same state.
    std::lock_guard lock(design.stateLock());
    if (auto* point = elementAs<Point3D>(&element)) {
        // An unknown property leaves ref null and falls through to the throw at the end. A known
        // one returns even when the point is fixed and nothing was written.
        const VarRef* ref = property == "x"   ? &point->refX
                            : property == "y" ? &point->refY
                            : property == "z" ? &point->refZ
                                              : nullptr;
        if (ref) {
            if (!design.variables().isVariableFixed(*ref)) design.variables().setVariableValue(*ref, value);
            return;
        }
    } else if (auto* circle = elementAs<Circle3D>(&element); circle && property == "radius") {
        // The circle has no radius variable of its own here; the value is written to the one of
        // its sphere.
        design.variables().setVariableValue(circle->sphere->refRadius, value);
        return;
    }
    throw CADCommandError::invalidReference("Invalid property '" + property + "' for " + element.typeName());
}

}  // namespace

// ---- Constraints -----------------------------------------------------------

void ConstraintCommands::executeConstraint(const std::string& type, const RawConstraintParameters& parameters) {
    // The order matters: adapt the arguments, check the elements, create the constraint, log its
    // script line, note which line made it, then solve or defer. Bad references are thus refused
    // before the design gains a constraint.
    const auto design = execution_.requireDesign();
    const auto model = execution_.sketchModel();
    auto adapted = adaptedConstraintPayload(parameters);
    validateConstraintElementsAreLive(adapted, parameters, *design, type);
    // A plane given in the script wins over the current one. With neither, the constraint is made
    // without a plane.
    if (takesCurrentPlane(type) && !adapted.contains("plane")) {
        if (auto plane = context_.currentPlane()) adapted["plane"] = std::static_pointer_cast<Element3D>(plane);
    }
    // Remembered so that the constraints this command appends can be told from the earlier ones
    // further down.
    const std::size_t constraintsBefore = design->constraints().size();
    // Clears what the previous command left, so that a registry constraint, or a command that
    // throws, does not appear to have a literal dimension.
    execution_.setLastLiteralDimension(std::nullopt);

    // The kinds built here come before the registry, so a registry entry of the same name is not
    // consulted for them.
    if (const auto* kind = dimensionalKind(type)) {
        // Elements are settled before the value, so a missing element is reported first and no
        // dimension is resolved for it.
        const auto elements = kind->elements(adapted);
        if (!elements) throw CADCommandError::invalidReference(std::string(kind->missingElements));
        const auto value = resolveDimensionValue(adapted, kind->valueKeys, *design);
        kind->create(design, *elements, adapted, value.ref);
        execution_.setLastLiteralDimension(literalDimension(parameters, kind->valueKeys, value.ref));
        // Logs value.expression, the textual form from the resolved dimension, and passes a null
        // model when there is no sketch.
        logDimensional(*elements, model.get(),
                       [&](const std::vector<std::string>& names) { return kind->line(names, value.expression); });
    } else {
        const auto metadata = ConstraintRegistry::shared().constraintMetadata(type);
        if (!metadata) throw CADCommandError::invalidReference("Unknown constraint type: " + type);
        const auto constraint = ConstraintRegistry::shared().createConstraint(metadata->type, adapted, *design);
        if (model && model->isUILoggingEnabled() && model->commandLogger()) {
            // The constraint already exists at this point. A logger failure is rethrown as a
            // runtime error, so callers meet the command error types and not the logger's.
            try {
                model->commandLogger()->sketchEdits().tryLogConstraint(*constraint, parameterReader(adapted));
            } catch (const CADCommandLoggerError& error) {
                throw CADRuntimeError::commandLogging(error.description());
            }
        }
    }
    // Without a script line there is nothing to tie the constraints to. The loop covers commands
    // that add several constraints: with 5 before and 7 after, indices 5 and 6 are noted.
    if (execution_.commandLine()) {
        const auto constraints = design->constraints();
        for (std::size_t i = constraintsBefore; i < constraints.size(); ++i) {
            execution_.noteConstraintLine(constraints[i]->objectId());
        }
    }
    if (execution_.defersConstraintSolves()) {
        // Assigning replaces a solve that is still pending, so a run of deferred constraints
        // leaves one entry, carrying the type and line of the latest.
        execution_.deferredSolve() = CommandExecutionContext::DeferredSolve{type, execution_.commandLine()};
        return;
    }
    solveAppliedConstraints(type);
}

void ConstraintCommands::solveAppliedConstraints(const std::string& type) {
    const auto design = execution_.requireDesign();
    const auto model = execution_.sketchModel();
    // Limits the solve to the changed groups, and names the constraint type in the text passed
    // along for errors.
    const auto report =
        execution_.optimizeConstraintsOrThrow(*design, "applying constraint " + type, SolveScope::changedGroups);
    // A solve that moved nothing leaves every sketch as it is, and one that
    // took only some groups moved only their elements: reading every sketch
    // back anyway would make a replay cost constraints × elements.
    if (!model || report.iterations == 0) return;
    // Read under the state lock. No value means there is no list of moved references to go by, so
    // every sketch is read back.
    const auto moved = design->withStateLock([&] { return design->lastSolvedGroupRefs(); });
    if (moved) {
        model->syncSketches3Dto2D(*moved);
    } else {
        model->syncAllSketches3Dto2D();
    }
}

void ConstraintCommands::logDimensional(const std::vector<std::shared_ptr<Element3D>>& elements,
                                        CommandSketchModel* sketchModel, const DimensionalLine& format) {
    // Logging is optional, so a null model or switched-off logging ends here quietly; the
    // constraint itself is already in place.
    if (!sketchModel || !sketchModel->isUILoggingEnabled()) return;
    std::vector<std::string> names;
    for (const auto& element : elements) {
        auto name = variableName(*element, *sketchModel);
        if (!name) return;  // an unnamed element cannot stand in a line
        names.push_back(std::move(*name));
    }
    // The line is formatted only after each element has a name, so the format functions can index
    // the names without checking.
    logDimensionalConstraintCommand(format(names), *sketchModel);
}

std::optional<std::string> ConstraintCommands::variableName(const Element3D& element, CommandSketchModel& sketchModel) {
    if (!sketchModel.isUILoggingEnabled()) return std::nullopt;
    return sketchModel.content().symbolName(element);
}

void ConstraintCommands::logDimensionalConstraintCommand(const std::string& line, CommandSketchModel& sketchModel) {
    // Logging may be on while no logger is attached, so both are tested before the line is
    // appended.
    if (!sketchModel.isUILoggingEnabled() || !sketchModel.commandLogger()) return;
    sketchModel.commandLogger()->appendCommand(line);
}

// Turns a constraint's text arguments into what they stand for; made afresh
// for each command.
struct ConstraintCommands::ConstraintPayloadAdapter {
    // Held by reference, so the adapter must not outlive the command context.
    const CADCommandContext& context;
    // May be null; then arcs get no new circle from here.
    std::shared_ptr<CommandSketchModel> sketchModel;

    // Keeps every key. Numbers pass through as they are and only text is resolved, so the result
    // has the same keys as the input.
    ConstraintParameters adapt(const RawConstraintParameters& parameters) const {
        ConstraintParameters adapted;
        for (const auto& [key, value] : parameters) {
            if (const auto* text = std::get_if<std::string>(&value)) {
                adapted.emplace(key, resolveParameter(*text));
            } else {
                adapted.emplace(key, std::get<double>(value));
            }
        }
        return adapted;
    }

    // First rule first: a bound element (a 2D name gives its 3D twin), an
    // arc's circle made now, a bound plane, a scalar variable, a whole finite
    // number (hexadecimal and exponents count; never read through the process
    // locale), else the text itself.
    CADUntypedValue resolveParameter(const std::string& text) const {
        // Bound names come before numbers. With nothing bound to it, "0x10" becomes 16, while an
        // unknown name stays text, which elementAt later treats as no element.
        if (auto element = context.resolveElement3D(text)) return element;
        if (auto arc = context.variable<Arc2D>(text)) return arcCircle(*arc, text);
        if (auto plane = context.variable<Plane3D>(text)) return std::static_pointer_cast<Element3D>(plane);
        // Returns the binding and not its current number, so the dimension can stay tied to the
        // variable.
        if (auto binding = context.scalarVariable(text)) return *binding;
        if (auto number = CommandText::parseFiniteNumber(text)) return *number;
        return text;
    }

    // An arc drawn before its sketch had a plane has no circle yet: the
    // sketch model's current plane gives it one.
    CADUntypedValue arcCircle(Arc2D& arc, const std::string& text) const {
        const auto design = context.design();
        // Needs a sketch model, a design and a plane. If one is absent the conversion is skipped,
        // and a circle the arc already has is still used below.
        if (sketchModel && design && sketchModel->plane()) {
            const auto& plane = sketchModel->plane();
            arc.convert2Dto3D(design, plane, plane->localFrame().sketch2world);
        }
        if (arc.arc3D) return std::static_pointer_cast<Element3D>(arc.arc3D);
        AppLogger::log(AppLogLevel::warning, AppLogCategory::command, "Arc2D '" + text + "' has no 3D counterpart");
        // Falls back to the text, so a constraint that needs a circle finds no element and reports
        // it as missing.
        return text;
    }
};

ConstraintCommands::ConstraintParameters ConstraintCommands::adaptedConstraintPayload(
    const RawConstraintParameters& parameters) const {
    return ConstraintPayloadAdapter{context_, execution_.sketchModel()}.adapt(parameters);
}

void ConstraintCommands::validateConstraintElementsAreLive(const ConstraintParameters& parameters,
                                                           const RawConstraintParameters& rawParameters,
                                                           const Design& design, const std::string& constraintType) {
    for (const auto& [key, value] : parameters) {
        const auto* element = std::get_if<std::shared_ptr<Element3D>>(&value);
        // A removed element can still be reached through its script name, because the shared
        // pointer keeps the object alive. Asking the design is what tells the two cases apart;
        // values that are not elements are skipped.
        if (!element || !*element || design.containsElement(**element)) continue;
        const auto raw = rawParameters.find(key);
        const auto* text = raw == rawParameters.end() ? nullptr : std::get_if<std::string>(&raw->second);
        // Prefers the name as written in the script, since the adapted element no longer carries
        // it. The key stands in when the raw value is not text.
        const std::string reference = text ? *text : "parameter '" + key + "'";
        throw CADCommandError::invalidReference(
            "Constraint '" + constraintType + "' references '" + reference +
            "', which no longer exists — an earlier operation (e.g. a fillet or trim) removed it. Reference the "
            "surviving geometry instead.");
    }
}

DimensionBindingResult ConstraintCommands::resolveDimensionValue(const ConstraintParameters& parameters,
                                                                 const std::vector<std::string>& keys, Design& design) {
    // The first key present decides, even if a later one is present too. If none is, the message
    // lists them, as in "distance or value or 2".
    for (const auto& key : keys) {
        if (const auto found = parameters.find(key); found != parameters.end()) {
            return execution_.resolveDimensionValue(found->second, design);
        }
    }
    throw CADCommandError::invalidReference("Missing dimension value parameter (" + CommandText::join(keys, " or ") +
                                            ")");
}

// ---- Update objects --------------------------------------------------------

void ConstraintCommands::executeUpdateObjects(const std::map<std::string, std::map<std::string, double>>& changes) {
    const auto design = execution_.requireDesign();
    std::vector<std::string> names;
    // The map is ordered, so objects are written, and later logged, by ascending name.
    for (const auto& [name, properties] : changes) {
        names.push_back(name);
        // Scalar variables are looked up first, so a name bound to one is not tried as an element.
        // Their only property is "value".
        if (const auto binding = context_.scalarVariable(name)) {
            for (const auto& [property, value] : properties) {
                if (property != "value") {
                    throw CADCommandError::invalidReference(
                        "Variable '" + name + "' only supports the 'value' property, got '" + property + "'");
                }
                design->variables().setVariableValue(binding->ref, value);
            }
            continue;
        }
        auto element = context_.resolveElement3D(name);
        if (!element) {
            // A name unknown to the script may still belong to something drawn in the current
            // sketch, so the sketch model's content is asked second.
            if (const auto model = execution_.sketchModel()) element = model->content().findElement3D(name);
        }
        if (!element) {
            throw CADCommandError::invalidReference("Object '" + name + "' not found in script context or current UI");
        }
        for (const auto& [property, value] : properties) writeProperty(*design, *element, property, value);
    }
    // One solve after all the writes, so the solver sees the changes together and not the
    // half-updated states in between.
    execution_.optimizeConstraintsOrThrow(*design, "updating object properties");
    // Runs even when the solver moved nothing, unlike solveAppliedConstraints: the values written
    // above have changed the 3D elements already, and the 2D sketches still have to follow.
    if (const auto model = execution_.sketchModel()) model->syncAllSketches3Dto2D();
    AppLogger::log(AppLogLevel::info, AppLogCategory::command, "Updated objects: " + CommandText::join(names, ", "));
}

// ---- Ensure convergence ----------------------------------------------------

void ConstraintCommands::executeEnsureConvergence() {
    const auto design = execution_.requireDesign();
    const auto report =
        execution_.optimizeConstraintsOrThrow(*design, std::string(CommandExecutionContext::ensuringConvergence));
    // Reaching the iteration limit is not an error here, but the success message is left out
    // because convergence was not reached.
    if (report.termination == LevenbergMarquardtSolver::TerminationReason::maxIterations) return;
    AppLogger::log(AppLogLevel::info, AppLogCategory::constraint, "Constraint convergence ensured.");
}

}  // namespace brenmoor
