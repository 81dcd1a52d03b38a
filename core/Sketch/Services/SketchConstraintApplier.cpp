/*
 * Turns a selection of 2D sketch elements into a constraint on their 3D twins. Applying one first
 * makes sure the twins exist, then hands them to the constraint's catalog parameters by class and
 * selection order. The filled parameters lead either to a tangent anchor or to a constraint
 * created through the registry, with a script command logged if logging is on, and the solver is
 * started last. The canApply functions answer from the 2D types alone and create nothing. There is
 * no state here; everything lives in the model, its design and the registry.
 */
#include "Sketch/Services/SketchConstraintApplier.hpp"

#include <algorithm>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor::SketchConstraintApplier {

namespace {

using Parameters = ConstraintRegistry::Parameters;
using Elements3D = std::vector<std::shared_ptr<Element3D>>;

// The class of the 3D twin a 2D element has or would get; an arc's twin is
// a circle.
std::optional<ParameterType> twinClass(const Element2D& element) {
    using Class = std::optional<ParameterType>;
    // The answer depends on the 2D type alone, so it is available before any twin exists. An area
    // has no class and so counts for nothing in canApply.
    return visitElement(element, Overloaded{
                                     [](const Point2D&) -> Class { return ParameterType::point3D; },
                                     [](const Line2D&) -> Class { return ParameterType::line3D; },
                                     [](const Circle2D&) -> Class { return ParameterType::circle3D; },
                                     [](const Arc2D&) -> Class { return ParameterType::circle3D; },
                                     [](const Ellipse2D&) -> Class { return ParameterType::ellipse3D; },
                                     [](const Spline2D&) -> Class { return ParameterType::spline3D; },
                                     [](const Area2DAdapter&) -> Class { return std::nullopt; },
                                 });
}

// Points and lines refer to their twins weakly, so lock gives null once the twin is gone; the
// other kinds share ownership of theirs. Null is an ordinary answer here, and elements3D leaves
// such elements out.
std::shared_ptr<Element3D> twinOf(const Element2D& element) {
    using Twin = std::shared_ptr<Element3D>;
    return visitElement(element, Overloaded{
                                     [](const Point2D& point) -> Twin { return point.point3D.lock(); },
                                     [](const Line2D& line) -> Twin { return line.line3D.lock(); },
                                     [](const Circle2D& circle) -> Twin { return circle.circle3D; },
                                     [](const Arc2D& arc) -> Twin { return arc.arc3D; },
                                     [](const Ellipse2D& ellipse) -> Twin { return ellipse.ellipse3D; },
                                     [](const Spline2D& spline) -> Twin { return spline.spline3D; },
                                     [](const Area2DAdapter&) -> Twin { return nullptr; },
                                 });
}

// Keeps the selection order, which later decides which element fills which parameter. The result
// can be shorter than the selection, so positions in the two lists need not agree.
Elements3D elements3D(SketchModel& model, const std::vector<std::shared_ptr<Element2D>>& elements) {
    Elements3D twins;
    for (const auto& element : elements) {
        if (!element) continue;
        // This has to come before twinOf, which only reads the twin and would give null for an
        // element that has none yet.
        model.counterparts3D().ensure3DExists(element);
        if (auto twin = twinOf(*element)) twins.push_back(std::move(twin));
    }
    return twins;
}

bool isClass(const std::shared_ptr<Element3D>& element, ParameterType type) {
    return ConstraintRegistry::elementClass(element) == type;
}

// Does not use up what it finds: asking twice for one class gives the same element twice. Callers
// that need two of a class must select them another way.
std::shared_ptr<Element3D> firstOf(const Elements3D& elements, ParameterType type) {
    auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return isClass(e, type); });
    return it == elements.end() ? nullptr : *it;
}

// Fills both parameters or neither, so a half-matched pair leaves the map untouched.
void fillPair(const ParameterInfo& a, const ParameterInfo& b, const Elements3D& elements, Parameters& parameters) {
    // Two parameters of one class need two entries of the list, which firstOf cannot give. With
    // lines L1, L2 and L3 selected, a gets L1, b gets L2 and L3 is ignored.
    if (a.type == b.type) {
        Elements3D matching;
        std::copy_if(elements.begin(), elements.end(), std::back_inserter(matching),
                     [&](const auto& e) { return isClass(e, a.type); });
        if (matching.size() < 2) return;
        parameters[a.name] = matching[0];
        parameters[b.name] = matching[1];
        return;
    }
    auto first = firstOf(elements, a.type);
    auto second = firstOf(elements, b.type);
    if (!first || !second) return;
    parameters[a.name] = first;
    parameters[b.name] = second;
}

Parameters constraintParameters(const ConstraintMetadata& metadata, const Elements3D& elements) {
    Parameters parameters;
    // The parameters of this constraint depend on the selection: a selected point becomes the
    // control point, otherwise an index stands in for it. The general matching below works by
    // class alone and has no such fallback.
    if (metadata.name == "splinetangentline") {
        auto spline = firstOf(elements, ParameterType::spline3D);
        auto line = firstOf(elements, ParameterType::line3D);
        if (!spline || !line) return parameters;
        parameters["spline"] = spline;
        parameters["line"] = line;
        if (auto point = firstOf(elements, ParameterType::point3D)) {
            parameters["controlPoint"] = point;
        } else {
            // The explicit 64-bit type stores the value as the integer kind, which
            // constraintCommand looks for separately from double.
            parameters["controlPointIndex"] = std::int64_t{0};
        }
        return parameters;
    }
    // The number of catalog parameters picks the matching rule. With none, or with four or more,
    // the map comes back empty, and a parameter without a match is simply absent.
    const auto& infos = metadata.parameters;
    if (infos.size() == 1) {
        if (auto match = firstOf(elements, infos[0].type)) parameters[infos[0].name] = match;
    } else if (infos.size() == 2) {
        fillPair(infos[0], infos[1], elements, parameters);
    } else if (infos.size() == 3) {
        // Parameters that are not elements cannot come from the selection. When one of the three
        // is such a value, the other two are matched as a pair and the value stays unset.
        std::vector<const ParameterInfo*> elementInfos;
        for (const auto& info : infos) {
            if (ParameterTypes::isElement(info.type)) elementInfos.push_back(&info);
        }
        if (elementInfos.size() == 2) {
            fillPair(*elementInfos[0], *elementInfos[1], elements, parameters);
        } else if (elementInfos.size() == 3) {
            // Matches are removed from a copy so that no entry serves two parameters. For
            // parameters point, point, line and a selection L, P1, P2, the first takes P1, the
            // second P2 and the third L. Unlike fillPair, a parameter without a match is skipped
            // and the others are still filled.
            Elements3D work = elements;
            for (const ParameterInfo* info : elementInfos) {
                auto it = std::find_if(work.begin(), work.end(), [&](const auto& e) { return isClass(e, info->type); });
                if (it == work.end()) continue;
                parameters[info->name] = *it;
                work.erase(it);
            }
        }
    }
    return parameters;
}

// Gives null both when the name is absent and when its value is not an element, so callers need
// only one test.
template <typename Element>
std::shared_ptr<Element> element3DParameter(const Parameters& parameters, const std::string& name) {
    auto it = parameters.find(name);
    if (it == parameters.end()) return nullptr;
    const auto* element = std::get_if<std::shared_ptr<Element3D>>(&it->second);
    return element ? elementAs<Element>(*element) : nullptr;
}

template <typename Element2, typename Twin>
std::shared_ptr<Element2> firstCarrierIn(const std::vector<std::shared_ptr<Element2>>& list, const Element3D* twin,
                                         Twin twinGetter) {
    // Without this return a null twin would equal the null getter result of any 2D element that
    // has no twin, and an unrelated element would be picked.
    if (!twin) return nullptr;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return twinGetter(*e) == twin; });
    return it == list.end() ? nullptr : *it;
}

// A line tangent to a circle or an ellipse is a tangent anchor point with
// its own script line. True when the constraint was one of those.
bool applyTangentAnchor(const ConstraintMetadata& metadata, const Parameters& parameters, SketchModel& model) {
    if (metadata.name != "circletangentline" && metadata.name != "ellipsetangentline") return false;
    // The anchor is built on 2D elements, so the way back from twin to 2D element is by pointer
    // identity. The raw pointer outlives the temporary because the parameter map still holds the
    // element.
    auto line = firstCarrierIn(model.lines(), element3DParameter<Line3D>(parameters, "line").get(),
                               [](const Line2D& l) { return l.line3D.lock().get(); });
    if (metadata.name == "circletangentline") {
        // Only the published circles: an arc has no tangent anchor.
        auto circle = firstCarrierIn(model.circles(), element3DParameter<Circle3D>(parameters, "circle").get(),
                                     [](const Circle2D& c) { return c.circle3D.get(); });
        // Thrown before the anchor is created, so a selection that cannot be mapped back adds
        // none.
        if (!circle || !line) {
            throw CADRuntimeError::commandLogging("Circle tangent UI creation requires a 2D circle and 2D line.");
        }
        model.scriptGeometry().createCircleTangentAnchor(circle, line, std::nullopt, true);
        return true;
    }
    auto ellipse = firstCarrierIn(model.ellipses(), element3DParameter<Ellipse3D>(parameters, "ellipse").get(),
                                  [](const Ellipse2D& e) { return e.ellipse3D.get(); });
    if (!ellipse || !line) {
        throw CADRuntimeError::commandLogging("Ellipse tangent UI creation requires a 2D ellipse and 2D line.");
    }
    model.scriptGeometry().createEllipseTangentAnchor(ellipse, line, std::nullopt, std::nullopt, true);
    return true;
}

// cad.<key>(<parameter>=<value>, ...) over the catalog's parameters;
// parameters outside the catalog (a horizontal line's plane) are not written.
std::string constraintCommand(const ConstraintMetadata& metadata, const Parameters& parameters, SketchModel& model) {
    std::string arguments;
    for (const auto& info : metadata.parameters) {
        auto it = parameters.find(info.name);
        if (it == parameters.end()) continue;
        std::string value;
        // A null element fails this test and the number tests after it, so its parameter is left
        // out of the command.
        if (const auto* element = std::get_if<std::shared_ptr<Element3D>>(&it->second); element && *element) {
            value = model.naming().requireSymbolName(**element);
        } else if (const auto* number = std::get_if<double>(&it->second)) {
            value = NumericFormatting::serialize(*number);
        } else if (const auto* integer = std::get_if<std::int64_t>(&it->second)) {
            value = std::to_string(*integer);
        } else {
            continue;
        }
        // The separator goes in front of every argument but the first written one, so skipped
        // parameters leave no stray comma: with b skipped, a, b and c give "a=1, c=2".
        arguments += (arguments.empty() ? "" : ", ") + info.name + "=" + value;
    }
    return "cad." + metadata.name + "(" + arguments + ")";
}

}  // namespace

std::optional<ConstraintMetadata> metadata(const std::string& name) {
    return ConstraintRegistry::shared().constraintMetadata(name);
}

// Null elements and areas are left out of the list instead of failing the test, and an arc is
// offered as a circle. The registry makes the decision from the classes alone.
bool canApply(const ConstraintMetadata& metadata, const std::vector<std::shared_ptr<Element2D>>& elements) {
    std::vector<std::optional<ParameterType>> classes;
    for (const auto& element : elements) {
        auto type = element ? twinClass(*element) : std::nullopt;
        if (type) classes.push_back(type);
    }
    return ConstraintRegistry::shared().canSatisfyConstraint(metadata, classes);
}

// An unknown name is a plain no here, whereas apply by name throws for it.
bool canApply(const std::string& name, const std::vector<std::shared_ptr<Element2D>>& elements) {
    auto found = metadata(name);
    return found && canApply(*found, elements);
}

// Other elements in the selection do not matter: two points and a line qualify, three points do
// not.
bool canMergePoints(const std::vector<std::shared_ptr<Element2D>>& elements) {
    return std::count_if(elements.begin(), elements.end(),
                         [](const auto& e) { return elementAs<Point2D>(e.get()) != nullptr; }) == 2;
}

void apply(const ConstraintMetadata& metadata, SketchModel& model,
           const std::vector<std::shared_ptr<Element2D>>& elements) {
    // Without a design the call ends before any twin is made and without starting the solver.
    auto design = model.design();
    if (!design) return;
    // The map may lack parameters when the selection does not fit; that is not checked here, and
    // the map is passed on as it is.
    Parameters parameters = constraintParameters(metadata, elements3D(model, elements));
    if (metadata.name == "horizontal" || metadata.name == "vertical") {
        // The plane is not among the selected elements, so it is added by hand, cast to the
        // element type that the parameter map stores.
        parameters["plane"] = std::static_pointer_cast<Element3D>(model.plane());
    }
    // A tangent anchor takes the place of the registry constraint, so neither the registry call
    // nor the logging in this block runs for it.
    if (!applyTangentAnchor(metadata, parameters, model)) {
        std::optional<std::string> line;
        // The command is composed before the constraint is created but appended only afterwards.
        // An exception while composing leaves no constraint behind, and one while creating leaves
        // no command in the log.
        if (model.replay().isUILoggingEnabled()) line = constraintCommand(metadata, parameters, model);
        ConstraintRegistry::shared().createConstraint(metadata.type, parameters, *design);
        if (line) model.commandLogger()->appendCommand(std::move(*line));
    }
    // Reached after an anchor as well as after a registry constraint, but not when one of the
    // steps above throws.
    model.solving().optimizeConstraintsAsync(true);
}

void apply(const std::string& name, SketchModel& model, const std::vector<std::shared_ptr<Element2D>>& elements) {
    auto found = metadata(name);
    if (!found) throw CADRuntimeError::commandLogging("Unknown constraint '" + name + "'.");
    apply(*found, model, elements);
}

}  // namespace brenmoor::SketchConstraintApplier
