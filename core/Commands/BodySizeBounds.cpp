#include "Commands/BodySizeBounds.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandError.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor::BodySizeBounds {

namespace {

std::string shown(double value) { return NumericFormatting::general(value, 4); }

}  // namespace

double extentOf(const std::vector<std::shared_ptr<const SDFEvaluable>>& fields) {
    Eigen::Vector3d low = Eigen::Vector3d::Constant(INFINITY), high = Eigen::Vector3d::Constant(-INFINITY);
    for (const auto& field : fields) {
        const SDFBoundingBox box = field->boundingBox();
        low = low.cwiseMin(box.min.cast<double>());
        high = high.cwiseMax(box.max.cast<double>());
    }
    if (fields.empty()) return 0;
    return (high - low).cwiseMax(0.0).norm();
}

void checkExtrusionDistance(double distance) {
    const ArgumentNumberRules::Where where{"extrude", "distance"};
    // An extrusion of no height is no body.
    if (distance == 0) throw CADCommandError::invalidValue("extrude(): distance must not be 0");
    ArgumentNumberRules::requireWithinRange(distance, where);
    ArgumentNumberRules::requireThickness(distance, where);
}

void checkEdgeRadius(std::string_view function, double edgeRadius) {
    const ArgumentNumberRules::Where where{function, "edge_radius"};
    ArgumentNumberRules::requireWithinRange(edgeRadius, where);
    ArgumentNumberRules::requireNonNegative(edgeRadius, where);
}

void checkExtrusionOffset(double offset) { ArgumentNumberRules::requireWithinRange(offset, {"extrude", "offset"}); }

void checkDraft(double draftDegrees) {
    // At ±90° the walls would lie flat; a NaN fails the test too.
    if (std::abs(draftDegrees) < 90) return;
    throw CADCommandError::invalidValue("extrude(): draft must lie between -90 and 90 degrees, not " +
                                        NumericFormatting::serialize(draftDegrees));
}

void checkExtrusionArguments(double distance, double edgeRadius, double offset, double draftDegrees) {
    checkExtrusionDistance(distance);
    checkEdgeRadius("extrude", edgeRadius);
    checkExtrusionOffset(offset);
    checkDraft(draftDegrees);
}

void checkOffsetDistance(double distance) { ArgumentNumberRules::requireWithinRange(distance, {"offset", "distance"}); }

void checkBlendRadiusArgument(std::string_view function, double radius) {
    const ArgumentNumberRules::Where where{function, "radius"};
    ArgumentNumberRules::requireWithinRange(radius, where);
    ArgumentNumberRules::requireNonNegative(radius, where);
}

void checkBlendRadius(std::string_view function, double radius,
                      const std::vector<std::shared_ptr<const SDFEvaluable>>& fields) {
    const double extent = extentOf(fields);
    if (radius <= extent) return;
    throw CADCommandError::executionFailed(std::string(function) + "(): radius " + shown(radius) +
                                           " is larger than the bodies it blends (" + shown(extent) +
                                           " mm across); give a radius of at most " + shown(extent));
}

void checkOffset(double distance, const std::shared_ptr<const SDFEvaluable>& field) {
    if (!field) return;
    const double extent = extentOf({field});
    if (distance < 0 && -distance > extent) {
        throw CADCommandError::executionFailed("offset(): distance " + shown(distance) + " is larger than the body (" +
                                               shown(extent) + " mm across); give an inward offset of at most " +
                                               shown(extent));
    }
    if (distance > 0) checkWithinWorkingRange("offset", SDFOffset(field, static_cast<float>(distance)));
}

void checkExtrusion(const SDFEvaluable& field, double draftDegrees, MeshQuality quality) {
    checkDraftClosing(field, draftDegrees);
    checkTwistedTriangles(field, quality);
}

void checkTwistedTriangles(const SDFEvaluable& field, MeshQuality quality) {
    // Rounded or drafted twists are dual-contoured, within the grid's budget.
    const auto* leaf = sdfAs<SDFExtrudedPolygon>(field);
    if (!leaf || leaf->twistRate == 0 || leaf->edgeRadius != 0 || leaf->draftSin != 0) return;
    const std::size_t triangles =
        ExactBodyMesher::twistedWallTriangles(ExactBodyMesher::extrusionProfile(*leaf), quality);
    if (triangles <= maxTwistedTriangles) return;
    throw CADCommandError::executionFailed("extrude(): the twist would mesh into about " + std::to_string(triangles) +
                                           " triangles at " + std::string(rawValue(quality)) +
                                           " quality, more than the " + std::to_string(maxTwistedTriangles) +
                                           " a body may have; give a smaller twist or profile, or a lower quality");
}

void checkDraftClosing(const SDFEvaluable& field, double draftDegrees) {
    const auto* leaf = sdfAs<SDFExtrudedPolygon>(field);
    if (!leaf) return;
    const bool symmetric = leaf->draftDir == 0;
    const double height = (leaf->topZ - leaf->bottomZ) / (symmetric ? 2.0 : 1.0);
    const auto refuse = [&](const std::string& what, double at) {
        throw CADCommandError::executionFailed(
            "extrude(): draft " + NumericFormatting::serialize(draftDegrees) + " " + what + " at " + shown(at) + " mm" +
            (symmetric ? " either side of the middle" : "") + ", before the distance " + shown(height) +
            (symmetric ? " each way" : "") + ": give a smaller draft or a shorter distance");
    };
    // Closing right at the far end makes a point, as designed.
    const double closing = leaf->draftClosingHeight();
    if (closing < height * (1 - 1e-5)) refuse("closes the profile", closing);
    // A hole widened into the outline or another hole would cut the part
    // apart where the walls meet.
    const double meeting = leaf->draftHoleMeetingHeight();
    if (meeting < height * (1 - 1e-5)) refuse("makes a hole reach the outline or another hole", meeting);
}

std::optional<std::string> edgeRadiusCapNote(const SDFEvaluable& field, double edgeRadius) {
    const auto* leaf = sdfAs<SDFExtrudedPolygon>(field);
    if (!leaf || !leaf->roundOuter || !(leaf->roundR < leaf->edgeRadius)) return std::nullopt;
    return "edge_radius " + NumericFormatting::serialize(edgeRadius) + " rounds at " +
           NumericFormatting::general(leaf->roundR, 6) + ", 0.4 of the profile's narrower side";
}

void checkWithinWorkingRange(std::string_view function, const SDFEvaluable& field) {
    const SDFBoundingBox box = field.boundingBox();
    const double reach = std::max(box.min.cwiseAbs().maxCoeff(), box.max.cwiseAbs().maxCoeff());
    if (reach <= ArgumentNumberRules::workingRange) return;
    // Enough digits that the figure shown lies beyond the range too.
    int digits = 4;
    while (digits < 17 && CommandText::parseNumber(NumericFormatting::general(reach, digits)).value_or(INFINITY) <=
                              ArgumentNumberRules::workingRange) {
        ++digits;
    }
    throw CADCommandError::executionFailed(std::string(function) + "(): the result reaches " +
                                           NumericFormatting::general(reach, digits) +
                                           " mm from the origin, beyond the working range of ±1000000 mm (1 km)");
}

}  // namespace brenmoor::BodySizeBounds
