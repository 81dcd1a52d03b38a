// The sketch-edit writer's lines for constraints, trims, fillets, merges and drags.

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Elements/Element3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace S = CADCommandSerializer;

namespace {

std::string describe(const Point2D& point) {
    return "Point2D at (" + NumericFormatting::format(point.p.x()) + ", " + NumericFormatting::format(point.p.y()) +
           ")";
}

// A new name's prefix by a constraint parameter's declared type.
std::string parameterPrefix(ParameterType type) {
    // The element letters agree with those the sketch writers use, so names made for a constraint
    // look like the others and share their numbering. Number types need no name and end at the
    // general "obj".
    switch (type) {
        case ParameterType::point3D: return "p";
        case ParameterType::line3D: return "l";
        case ParameterType::circle3D: return "c";
        case ParameterType::ellipse3D: return "e";
        case ParameterType::spline3D: return "s";
        case ParameterType::plane3D: return "plane";
        case ParameterType::integer:
        case ParameterType::real: break;
    }
    return "obj";
}

}  // namespace

// Works in two passes: first it picks the catalog entry, then it turns that entry's parameters
// into text for one line. A missing reader counts as holding no parameter at all.
void CADSketchEditWriter::tryLogConstraint(const Constraint& constraint, const ConstraintParameterReader& parameter) {
    if (logger_.isSuspended()) return;
    const std::string type = constraint.typeName();
    // A class may stand behind several catalog keys (a distance between two
    // points and a line's length): the entry whose required parameters the
    // constraint holds is the one it was made from.
    std::optional<ConstraintMetadata> metadata;
    // The first complete entry wins, so catalog order decides between several that fit. If the
    // first entry of a class requires two points and the second a line, a constraint holding just
    // the line fails the first and gets the second.
    for (const auto& entry : ConstraintRegistry::shared().allConstraints()) {
        if (entry.type != type) continue;
        bool complete = true;
        for (const auto& info : entry.parameters) {
            if (info.isRequired && !(parameter && parameter(info.name))) complete = false;
        }
        if (complete) {
            metadata = entry;
            break;
        }
        // Remembers the first entry of the class as a fallback, so a constraint that completes
        // none is still written with the parameters it has. A complete entry found later replaces
        // it.
        if (!metadata) metadata = entry;
    }
    if (!metadata) throw CADCommandLoggerError::unsupportedConstraint(type);

    std::string parameters;
    auto add = [&](const std::string& piece) {
        if (!parameters.empty()) parameters += ", ";
        parameters += piece;
    };
    for (const auto& info : metadata->parameters) {
        const auto value = parameter ? parameter(info.name) : std::nullopt;
        if (!value) continue;
        if (const auto* element = std::get_if<std::shared_ptr<Element3D>>(&*value)) {
            // A null element is treated like a parameter that was not given.
            if (!*element) continue;
            std::string name;
            // Three sources in order: the name kept for the 3D object itself, the name recorded
            // when its 2D twin was named, and last a new one. Asking for a new name earlier would
            // give one piece of geometry two names.
            if (auto existing = logger_.existingVariableName(**element)) {
                name = *existing;
            } else if (auto byTwin = logger_.symbolRegistry().variableNameByDirect3DRef(**element)) {
                name = *byTwin;
            } else {
                name = logger_.variableName(**element, parameterPrefix(info.type));
            }
            // The binding is written at once while the constraint line waits until after the loop,
            // so a derived name is bound above the line that uses it.
            if (logger_.isDerivedSymbol(name)) ensureDerivedBinding(name);
            add(info.name + "=" + S::checkedSymbol(name));
        } else if (const auto* number = std::get_if<double>(&*value)) {
            add(info.name + "=" + S::number(*number));
        } else if (const auto* integer = std::get_if<std::int64_t>(&*value)) {
            add(info.name + "=" + std::to_string(*integer));
        }
    }
    // The catalog key is written, not the class name, since one class may stand behind several
    // keys.
    logger_.appendCommand(S::constraint(metadata->name, parameters));
}

void CADSketchEditWriter::logTrim(const std::string& elementName, const Eigen::Vector2d& nearPoint) {
    // The context step runs inside the guarded block too, so an error there is handled the same
    // way as one from the trim line.
    logger_.catching([&] {
        logger_.ensureSketchContextLogged();
        logger_.appendCommand(S::trim(elementName, nearPoint));
    });
}

void CADSketchEditWriter::logFillet(const std::string& arcName, const std::string& line1Name,
                                    const std::string& line2Name, double radius) {
    logger_.catching([&] {
        logger_.ensureSketchContextLogged();
        logger_.appendCommand(S::fillet(arcName, line1Name, line2Name, radius));
    });
}

void CADSketchEditWriter::tryLogMergePoints(Point2D& sourcePoint, Point2D& targetPoint) {
    if (logger_.isSuspended()) return;
    logger_.ensureSketchContextLogged();
    // Neither point is given a new name: a merge can refer only to points the script already
    // knows. Both names are resolved before any binding is written.
    const auto target = logger_.existingVariableName(targetPoint);
    if (!target) {
        throw CADCommandLoggerError::unresolvedSymbol("Cannot log merge_points: target point " + describe(targetPoint) +
                                                      " has no registered script symbol.");
    }
    const auto source = logger_.existingVariableName(sourcePoint);
    if (!source) {
        throw CADCommandLoggerError::unresolvedSymbol("Cannot log merge_points: source point " + describe(sourcePoint) +
                                                      " has no registered script symbol.");
    }
    // Source and target may share one derived name; the second pass then finds the binding in
    // place and adds nothing.
    for (const auto* name : {&*source, &*target}) {
        if (logger_.isDerivedSymbol(*name)) ensureDerivedBinding(*name);
    }
    logger_.appendCommand(S::mergePoints(*source, *target));
}

// Tries the point's own name first and then the one found through its 3D twin; an empty result
// means the script cannot address the point.
std::optional<std::string> CADSketchEditWriter::dragKey(Point2D& point) {
    if (auto name = logger_.existingVariableName(point)) return name;
    return logger_.findVariableNameBy3DRef(point);
}

void CADSketchEditWriter::logDraggedPointUpdate(Point2D& draggedPoint, const Point3D& draggedPoint3D,
                                                const std::vector<DragAnchor>& anchors) {
    if (logger_.isSuspended()) return;
    const auto key = dragKey(draggedPoint);
    // Without a name for the dragged point the whole update is dropped with a warning, anchors
    // included, and nothing is thrown.
    if (!key) {
        AppLogger::log(
            AppLogLevel::warning, AppLogCategory::command, "Dragged point has no script identity; update not logged");
        return;
    }
    logger_.catching([&] {
        // Taken once, so each expression is built against the same set of symbols and equal points
        // give equal texts for the comparison below.
        const auto declared = logger_.scriptBuffer().addressableScriptSymbols();
        // The dragged point stands first, so an anchor that resolves to the same expression is
        // left out and the dragged point's coordinates stay.
        std::vector<S::UpdateEntry> entries{{logger_.symbolExpr(*key, declared), S::pointProperties(draggedPoint3D)}};
        for (const auto& anchor : anchors) {
            if (!anchor.point || !anchor.point3D) continue;
            const auto anchorKey = dragKey(*anchor.point);
            if (!anchorKey) continue;
            // One entry per object: the script refuses an object updated twice.
            const std::string expression = logger_.symbolExpr(*anchorKey, declared);
            bool present = false;
            for (const auto& entry : entries) present = present || entry.name == expression;
            if (!present) entries.push_back({expression, S::pointProperties(*anchor.point3D)});
        }
        logger_.appendCommand(S::update(entries));
        // The new line must be appended before it can be merged with an update just before it.
        // Publishing comes last so that the merged text is what gets published.
        logger_.scriptBuffer().compactTrailingUpdates();
        logger_.syncPublishedCommands();
    });
}

}  // namespace brenmoor
