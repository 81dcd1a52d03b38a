/*
 * Gives an existing dimension a new value and keeps the script line that set it in step. begin
 * takes a snapshot of the annotation and presets the form; apply works on that snapshot in a fixed
 * order: check the constraint's class, resolve the form, rebind, update the shared variable
 * selection, rewrite the script line, close and solve. The script line is found by its text:
 * dimensionLinePrefixes builds the possible beginnings from the elements' names, and
 * replacingValue swaps the value that follows. An exception on the way becomes errorMessage and
 * leaves the editor open.
 */
#include "SketchView/InPlaceDimensionEditor.hpp"

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/PointLineDistanceConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/PythonLineLexer.hpp"

namespace brenmoor {

namespace {

namespace EditKinds = DimensionAnnotationKinds;

// Rebinds the dimension's variable; false for a class that has none the
// editor can rebind.
bool rebindDimension(Constraint& constraint, VarRef ref) {
    if (auto* distance = constraintAs<PointPointDistance>(&constraint)) {
        distance->rebindDistance(ref);
    } else if (auto* pointLine = constraintAs<PointLineDistanceConstraint>(&constraint)) {
        pointLine->rebindDistance(ref);
    } else if (auto* radius = constraintAs<RadiusConstraint>(&constraint)) {
        radius->rebindRadius(ref);
    } else if (auto* angle = constraintAs<AngleConstraint>(&constraint)) {
        angle->rebindAngle(ref);
    } else {
        return false;
    }
    return true;
}

// Keep this list of classes equal to the one in rebindDimension. apply ignores the result of that
// function, so a class added here alone would leave its constraint as it was and still get its
// script line rewritten.
bool isRebindable(const Constraint& constraint) {
    return constraintAs<PointPointDistance>(&constraint) || constraintAs<PointLineDistanceConstraint>(&constraint) ||
           constraintAs<RadiusConstraint>(&constraint) || constraintAs<AngleConstraint>(&constraint);
}

// The prefixes of the dimension's script line, in the forms the dimension
// appliers write, in order of trial; none when an element has no name yet.
std::vector<std::string> dimensionLinePrefixes(const DimensionAnnotationKind& kind, const CADSymbolRegistry& registry) {
    auto name = [&](Element2D& element) { return registry.lookUpVariableName(element); };
    // The two elements can stand in the script in either order, so both are tried. Points named a
    // and b give "cad.distance(p0=a, p1=b, distance=" and then the same with a and b exchanged.
    // The prefix ends right where the value begins, which replacingValue relies on.
    auto pair = [](const std::optional<std::string>& a, const std::optional<std::string>& b, const std::string& head,
                   const std::string& middle, const std::string& tail) -> std::vector<std::string> {
        if (!a || !b) return {};
        return {head + *a + middle + *b + tail, head + *b + middle + *a + tail};
    };
    auto single = [](const std::optional<std::string>& a, const std::string& head,
                     const std::string& tail) -> std::vector<std::string> {
        if (!a) return {};
        return {head + *a + tail};
    };
    return std::visit(
        [&](const auto& k) -> std::vector<std::string> {
            using Kind = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<Kind, EditKinds::PointDistance>) {
                return pair(name(*k.pointA), name(*k.pointB), "cad.distance(p0=", ", p1=", ", distance=");
            } else if constexpr (std::is_same_v<Kind, EditKinds::LineLength>) {
                // Also the distance between its ends, when that is how it was set.
                auto prefixes = single(name(*k.line), "cad.length(line=", ", length=");
                for (auto& prefix :
                     pair(name(*k.line->point1), name(*k.line->point2), "cad.distance(p0=", ", p1=", ", distance=")) {
                    prefixes.push_back(std::move(prefix));
                }
                return prefixes;
            } else if constexpr (std::is_same_v<Kind, EditKinds::PointLineDistance>) {
                // One order is enough here, because the point and the line go into differently
                // named arguments.
                auto point = name(*k.point);
                auto line = name(*k.line);
                if (!point || !line) return {};
                return {"cad.pointlinedistance(point=" + *point + ", line=" + *line + ", distance="};
            } else if constexpr (std::is_same_v<Kind, EditKinds::CircleRadius>) {
                return single(name(*k.circle), "cad.radius(circle=", ", radius=");
            } else if constexpr (std::is_same_v<Kind, EditKinds::ArcRadius>) {
                return single(name(*k.arc), "cad.radius(circle=", ", radius=");
            } else {
                // The last branch stands for the angle. A kind added to the variant would land
                // here too, and scriptFunction would report it as "angle", so it needs a branch of
                // its own in both.
                return pair(name(*k.lineA), name(*k.lineB), "cad.angle(", ", ", ", ");
            }
        },
        kind);
}

// The constraint function of the dimension's script line, whose rules a
// typed value follows. A line length's own function is length(), also when
// it was set as the distance between its ends.
std::string_view scriptFunction(const DimensionAnnotationKind& kind) {
    return std::visit(
        [](const auto& k) -> std::string_view {
            using Kind = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<Kind, EditKinds::PointDistance>) return "distance";
            if constexpr (std::is_same_v<Kind, EditKinds::LineLength>) return "length";
            if constexpr (std::is_same_v<Kind, EditKinds::PointLineDistance>) return "pointlinedistance";
            if constexpr (std::is_same_v<Kind, EditKinds::CircleRadius> || std::is_same_v<Kind, EditKinds::ArcRadius>)
                return "radius";
            return "angle";
        },
        kind);
}

}  // namespace

InPlaceDimensionEditor::InPlaceDimensionEditor(std::shared_ptr<SketchModel> model,
                                               DimensionVariableSelection& variableSelection)
    : model_(std::move(model)), variableSelection_(variableSelection) {}

void InPlaceDimensionEditor::begin(const DimensionAnnotation& annotation) {
    editingAnnotation_ = annotation;
    // Both value fields start from the present value, whichever mode is chosen below.
    form.constantValueText = NumericFormatting::pythonRepr(annotation.value);
    form.newVariableValueText = form.constantValueText;
    form.newVariableFixed = true;
    form.newVariableName = model_->commandLogger()->dimensionVariables().suggestDimensionVariableName("d");
    // A name on the annotation is not enough: the model must know the variable as well. Otherwise
    // the dimension is offered as a constant.
    if (annotation.variableName && model_->naming().dimensionVariableRef(*annotation.variableName)) {
        form.mode = DimensionInputMode::existingVariable;
        form.existingVariableName = *annotation.variableName;
        variableSelection_.setName(annotation.variableName);
    } else {
        // The first variable is preset in case the mode is switched to an existing variable; the
        // name is empty when there are none. The shared selection is left as it was.
        const auto names = variableNames();
        form.mode = DimensionInputMode::constant;
        form.existingVariableName = names.empty() ? std::string() : names.front();
    }
    isShowing_ = true;
}

std::vector<std::string> InPlaceDimensionEditor::variableNames() const {
    std::vector<std::string> names;
    for (const auto& variable : model_->naming().dimensionVariableDescriptors()) names.push_back(variable.name);
    return names;
}

bool InPlaceDimensionEditor::apply() {
    if (!editingAnnotation_) {
        errorMessage = "No dimension selected.";
        return false;
    }
    const auto& annotation = *editingAnnotation_;
    try {
        if (!isRebindable(*annotation.constraint)) {
            throw CADCommandError::invalidReference("Unsupported dimension constraint type.");
        }
        // If resolve throws, the constraint, the selection and the script line have not been
        // touched yet, so this step has to stay ahead of the rebinding.
        const auto binding = form.resolve(*model_, scriptFunction(annotation.kind));
        rebindDimension(*annotation.constraint, binding.ref);
        // The expression is looked up as a variable name. A plain number finds none, which clears
        // the selection.
        const bool isVariable = model_->naming().dimensionVariableRef(binding.expression).has_value();
        variableSelection_.setName(isVariable ? std::optional(binding.expression) : std::nullopt);
        if (model_->replay().isUILoggingEnabled()) logDimensionEdit(annotation, binding.expression);
    } catch (const std::exception& error) {
        errorMessage = error.what();
        return false;
    }
    isShowing_ = false;
    model_->solving().optimizeConstraintsAsync(true);
    return true;
}

// Tries the prefixes in order and stops at the first line it can update. When nothing matches, for
// example because an element has no name, the script stays as it is and no error is raised.
void InPlaceDimensionEditor::logDimensionEdit(const DimensionAnnotation& annotation, const std::string& expression) {
    auto& logger = *model_->commandLogger();
    for (const auto& prefix : dimensionLinePrefixes(annotation.kind, logger.symbolRegistry())) {
        for (const auto& line : logger.commands()) {
            if (!line.starts_with(prefix)) continue;
            // Only the first line with the prefix is the dimension's.
            auto rewritten = replacingValue(line, prefix, expression);
            const bool isVariable = model_->naming().dimensionVariableRef(expression).has_value();
            // If the call's closing parenthesis was not found or the logger turns the update down,
            // the search goes on with the next prefix.
            if (rewritten && logger.dimensionVariables().updateDimensionCommand(
                                 prefix, std::move(*rewritten), isVariable ? expression : ""))
                return;
            break;
        }
    }
}

std::optional<std::string> InPlaceDimensionEditor::replacingValue(const std::string& line, const std::string& prefix,
                                                                  const std::string& expression) {
    if (!line.starts_with(prefix)) return std::nullopt;
    // Take the prefix "cad.length(line=l1, length=" and the line "cad.length(line=l1,
    // length=(w+1)*2) # top". The parenthesis after w+1 closes at a deeper level and is passed
    // over; the next one matches. With the expression d1 the result is "cad.length(line=l1,
    // length=d1) # top".
    for (const auto& token : PythonLineLexer::tokenizeLine(line)) {
        // The call's own parenthesis closes back to the top level.
        if (token.begin < prefix.size() || token.kind != PythonToken::Kind::close || token.depth != 0) continue;
        return prefix + expression + line.substr(token.begin);
    }
    return std::nullopt;
}

}  // namespace brenmoor
