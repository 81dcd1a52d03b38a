// The command logger's writers for constraints, trims, fillets, merges and drags.

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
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

}  // namespace

// Finds the catalog entry behind the constraint, reads its parameters through the reader and joins
// them as keyword arguments of one cad call. Errors leave this method as exceptions, unlike
// logTrim and logFillet, which do their work inside catching.
void CADCommandLogger::tryLogConstraint(const Constraint& constraint, const ConstraintParameterReader& parameter) {
    if (isSuspended_) return;
    const std::string type = constraint.typeName();
    // A class may stand behind several catalog keys (a distance between two
    // points and a line's length): the entry whose required parameters the
    // constraint holds is the one it was made from.
    std::optional<ConstraintMetadata> metadata;
    for (const auto& entry : ConstraintRegistry::shared().allConstraints()) {
        if (entry.type != type) continue;
        bool complete = true;
        for (const auto& info : entry.parameters) {
            // An empty reader counts as holding nothing, so any required parameter then makes the
            // entry incomplete.
            if (info.isRequired && !(parameter && parameter(info.name))) complete = false;
        }
        if (complete) {
            metadata = entry;
            break;
        }
        // The first entry of the type is the fallback when none is complete. If A and B both lack
        // a required parameter, A is used, because B no longer finds metadata empty; a complete B
        // would have replaced A above.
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
            if (!*element) continue;
            std::string name;
            // Three sources in order: the name the element already has, then one found by direct
            // 3D reference, and a new one from the type's prefix only when both fail, so that a
            // known element is not given a second symbol.
            if (auto existing = existingVariableName(**element)) {
                name = *existing;
            } else if (auto byTwin = symbolRegistry_.variableNameByDirect3DRef(**element)) {
                name = *byTwin;
            } else {
                name = variableName(**element, prefix(info.type));
            }
            // Has to come before appendCommand at the end, so that the name is bound ahead of the
            // constraint that uses it.
            if (isDerivedSymbol(name)) ensureDerivedBinding(name);
            add(info.name + "=" + S::checkedSymbol(name));
        } else if (const auto* number = std::get_if<double>(&*value)) {
            add(info.name + "=" + S::number(*number));
        } else if (const auto* integer = std::get_if<std::int64_t>(&*value)) {
            add(info.name + "=" + std::to_string(*integer));
        }
    }
    appendCommand(S::constraint(metadata->name, parameters));
}

void CADCommandLogger::logTrim(const std::string& elementName, const Eigen::Vector2d& nearPoint) {
    catching([&] {
        ensureSketchContextLogged();
        appendCommand(S::trim(elementName, nearPoint));
    });
}

// The radius is written by number without rounding, whereas logTrim's point goes through
// coordinate and is rounded to six decimals.
void CADCommandLogger::logFillet(const std::string& arcName, const std::string& line1Name, const std::string& line2Name,
                                 double radius) {
    catching([&] {
        ensureSketchContextLogged();
        appendCommand(S::fillet(arcName, line1Name, line2Name, radius));
    });
}

// Both symbols are resolved before a binding is ensured or the merge appended, so an unnamed point
// throws without leaving a merge line behind.
void CADCommandLogger::tryLogMergePoints(Point2D& sourcePoint, Point2D& targetPoint) {
    if (isSuspended_) return;
    ensureSketchContextLogged();
    const auto target = existingVariableName(targetPoint);
    if (!target) {
        throw CADCommandLoggerError::unresolvedSymbol("Cannot log merge_points: target point " + describe(targetPoint) +
                                                      " has no registered script symbol.");
    }
    const auto source = existingVariableName(sourcePoint);
    if (!source) {
        throw CADCommandLoggerError::unresolvedSymbol("Cannot log merge_points: source point " + describe(sourcePoint) +
                                                      " has no registered script symbol.");
    }
    for (const auto* name : {&*source, &*target}) {
        if (isDerivedSymbol(*name)) ensureDerivedBinding(*name);
    }
    appendCommand(S::mergePoints(*source, *target));
}

// Tries the point's own name first, then the lookup by 3D reference; nullopt makes the drag writer
// leave the point out.
std::optional<std::string> CADCommandLogger::dragKey(Point2D& point) {
    if (auto name = existingVariableName(point)) return name;
    return findVariableNameBy3DRef(point);
}

void CADCommandLogger::logDraggedPointUpdate(Point2D& point, const Point3D& point3D) {
    logDraggedPointUpdateWithAnchors(point, point3D, {});
}

// Writes one update command for the dragged point and its anchors. The dragged point is the first
// entry, so an anchor that resolves to the same expression is dropped and the dragged coordinates
// win.
void CADCommandLogger::logDraggedPointUpdateWithAnchors(Point2D& draggedPoint, const Point3D& draggedPoint3D,
                                                        const std::vector<DragAnchor>& anchors) {
    if (isSuspended_) return;
    const auto key = dragKey(draggedPoint);
    if (!key) {
        AppLogger::log(
            AppLogLevel::warning, AppLogCategory::command, "Dragged point has no script identity; update not logged");
        return;
    }
    catching([&] {
        // Taken once, so that every expression of this update is formed against the same set of
        // declared symbols.
        const auto declared = scriptBuffer_.addressableScriptSymbols();
        std::vector<S::UpdateEntry> entries{{symbolExpr(*key, declared), S::pointProperties(draggedPoint3D)}};
        for (const auto& anchor : anchors) {
            // An anchor without points or without a name is left out, and the rest of the update
            // is still written.
            if (!anchor.point || !anchor.point3D) continue;
            const auto anchorKey = dragKey(*anchor.point);
            if (!anchorKey) continue;
            // One entry per object: the script refuses an object updated twice.
            const std::string expression = symbolExpr(*anchorKey, declared);
            bool present = false;
            for (const auto& entry : entries) present = present || entry.name == expression;
            if (!present) entries.push_back({expression, S::pointProperties(*anchor.point3D)});
        }
        appendCommand(S::update(entries));
        // Runs after the append so that the new update is among the trailing ones, and before the
        // sync so that the compacted buffer is what gets published.
        scriptBuffer_.compactTrailingUpdates();
        syncPublishedCommands();
    });
}

}  // namespace brenmoor
