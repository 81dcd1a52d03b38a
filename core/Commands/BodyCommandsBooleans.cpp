// The boolean command: bodies combined by union, difference or intersection.

#include <set>

#include "Commands/BodyCommands.hpp"
#include "Commands/BodySizeBounds.hpp"
#include "Commands/BooleanBlendRules.hpp"
#include "Commands/CADCommandError.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Design.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

// The operands leave the 3D view and the result appears there, also when it
// reuses an operand's name: the result is shown after the operands are hidden.
void showInsteadOfOperands(const BodyVisibilityRequests& hidden, const std::string& name,
                           const std::vector<std::string>& operands) {
    for (const auto& operand : operands) hidden.hide(operand);
    hidden.show(name);
}

}  // namespace

// Creates nothing until the operands have passed. The design and the variable table are touched
// only after the field is composed, so a throw before that adds no body and binds no name.
void BodyCommands::executeBooleanOp(const std::string& name, CSGOperation operation,
                                    const std::vector<std::string>& bodyNames,
                                    const std::optional<std::string>& quality, bool exportBody, BlendMode blendMode,
                                    double blendRadius) {
    const auto design = execution_.requireDesign();
    if (bodyNames.size() < 2) throw CADCommandError::invalidReference("Boolean operation requires at least 2 bodies");
    // The same rule parseBooleanOp applies while parsing; the lambda only picks the error kind,
    // here an invalid reference.
    BooleanBlendRules::validate(static_cast<int>(bodyNames.size()), blendMode, blendRadius,
                                [](const std::string& message) { return CADCommandError::invalidReference(message); });

    // One field per operand in the order of bodyNames, the order the body's own name list has too.
    // A difference depends on it.
    std::vector<std::shared_ptr<const SDFEvaluable>> fields;
    fields.reserve(bodyNames.size());
    for (const auto& bodyName : bodyNames) {
        const auto body = execution_.resolveBody(bodyName);
        // An unknown name and a body without a field both end as null here and share one error.
        auto field = body ? body->sdf() : nullptr;
        if (!field) throw CADCommandError::invalidReference("Body '" + bodyName + "' not found or has no SDF");
        fields.push_back(std::move(field));
    }
    // The radius is measured against the operands' fields, which parsing does not have. A sharp
    // joint has no blend to measure.
    if (blendMode != BlendMode::sharp) {
        BodySizeBounds::checkBlendRadius("bool_" + std::string(rawValue(operation)), blendRadius, fields);
    }

    const auto body = BooleanBody::create(Uuid(), name, operation, bodyNames);
    // Mode and radius are set before composeSDF, which is handed the fields alone and can learn of
    // the blend only from the body.
    body->blendMode = blendMode;
    body->blendRadius = static_cast<float>(blendRadius);
    body->composeSDF(fields);
    body->setShouldExport(exportBody);
    if (quality) body->setMeshQuality(fromRaw<MeshQuality>(*quality));

    design->bodies().addBody(body);
    context_.setVariable(name, body);
    showInsteadOfOperands(design->bodyVisibilityRequests(), name, bodyNames);

    std::string joined;
    // The separator is empty only while nothing is joined yet: a, b and c give "a, b, c".
    for (const auto& bodyName : bodyNames) joined += (joined.empty() ? "" : ", ") + bodyName;
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Boolean " + rawValue(operation) + " body '" + name + "' created from " + joined + " (blend=" +
                       rawValue(blendMode) + ", radius=" + NumericFormatting::pythonRepr(blendRadius) + ")");
}

}  // namespace brenmoor
