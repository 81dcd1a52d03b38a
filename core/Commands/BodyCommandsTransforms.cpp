// The offset and transform commands: a new body made from an existing one
// without going back to a sketch.

#include <variant>

#include "Commands/BodyCommands.hpp"
#include "Commands/BodySizeBounds.hpp"
#include "Commands/CADCommandError.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

void BodyCommands::executeOffset(const std::string& name, const std::string& bodyName, double distance) {
    const auto design = execution_.requireDesign();
    auto inner = execution_.resolveBodySDF(bodyName);
    if (inner) BodySizeBounds::checkOffset(distance, inner);

    // A boolean body over one input whose field is the offset node: the
    // re-evaluation recognises it by that node and keeps the distance.
    const auto body = BooleanBody::create(Uuid(), name, CSGOperation::union_, {bodyName});
    body->setSdf(std::make_shared<const SDFOffset>(std::move(inner), static_cast<float>(distance)));

    design->bodies().addBody(body);
    context_.setVariable(name, body);
    // The offset covers its source, or the source a shell: the view shows
    // the offset alone, as the window does when it makes one.
    design->bodyVisibilityRequests().hide(bodyName);
    design->bodyVisibilityRequests().show(name);
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Offset body '" + name + "' created from '" + bodyName +
                       "' (distance=" + NumericFormatting::pythonRepr(distance) + ")");
}

void BodyCommands::executeTransform(const std::string& name, const std::string& sourceBodyName,
                                    const BodyTransformSpec& spec, const std::optional<std::string>& quality,
                                    bool exportBody) {
    const auto design = execution_.requireDesign();
    // The word messages use for the step; a translation reads "move".
    const std::string kind = spec.opLabel();
    const auto source = execution_.resolveBody(sourceBodyName);
    if (!source) throw CADCommandError::invalidReference("Body '" + sourceBodyName + "' not found for " + kind);
    auto field = source->sdf();
    if (!field) throw CADCommandError::invalidReference("Body '" + sourceBodyName + "' has no SDF to " + kind);
    if (const auto* mirror = std::get_if<BodyTransformSpec::Mirror>(&spec.step))
        execution_.resolvePlane(mirror->planeName, *design);
    // A factor of 0 flattens the body: its field would be 0 everywhere and
    // its mesh's normals undefined.
    if (const auto* scale = std::get_if<BodyTransformSpec::Scale>(&spec.step);
        scale && (scale->factors.array() == 0).any()) {
        throw CADCommandError::executionFailed("Cannot scale body '" + sourceBodyName + "' by a factor of 0");
    }

    const Eigen::Matrix4d matrix = spec.matrix(*design);
    const auto body = TransformedBody::create(Uuid(), name, sourceBodyName, spec, matrix);
    auto transformed = std::make_shared<const SDFTransformed>(std::move(field), matrix, spec.minScale());
    BodySizeBounds::checkWithinWorkingRange(kind, *transformed);
    body->setSdf(std::move(transformed));
    body->setShouldExport(exportBody);
    if (quality) body->setMeshQuality(fromRaw<MeshQuality>(*quality));

    design->bodies().addBody(body);
    context_.setVariable(name, body);
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Transform body '" + name + "' = " + kind + "('" + sourceBodyName + "')");
}

}  // namespace brenmoor
