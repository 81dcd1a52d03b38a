#include "Commands/BodySizeBounds.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandError.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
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

void checkBlendRadius(std::string_view function, double radius,
                      const std::vector<std::shared_ptr<const SDFEvaluable>>& fields) {
    const double extent = extentOf(fields);
    if (radius <= extent) return;
    throw CADCommandError::executionFailed(std::string(function) + "(): radius " + shown(radius) +
                                           " is larger than the bodies it blends (" + shown(extent) +
                                           " mm across); give a radius of at most " + shown(extent));
}

void checkOffset(double distance, const std::shared_ptr<const SDFEvaluable>& field) {
    const double extent = extentOf({field});
    if (std::abs(distance) <= extent) return;
    throw CADCommandError::executionFailed("offset(): distance " + shown(distance) + " is larger than the body (" +
                                           shown(extent) + " mm across); give an offset of at most " + shown(extent) +
                                           " either way");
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

void checkEdgeRadius(const SDFEvaluable& field, double edgeRadius) {
    const auto* leaf = sdfAs<SDFExtrudedPolygon>(field);
    if (!leaf || !(edgeRadius > 0)) return;
    const double largest = std::min(static_cast<double>(SDFExtrudedPolygon::largestRoundingRadius(
                                        leaf->polygon, leaf->holePolygons, leaf->standaloneCircle)),
                                    (leaf->topZ - leaf->bottomZ) / 2.0);
    if (edgeRadius <= largest * (1 + 1e-5)) return;
    throw CADCommandError::executionFailed("extrude(): edge_radius " + NumericFormatting::serialize(edgeRadius) +
                                           " is more than half the body's thinnest width or height; give an "
                                           "edge_radius of at most " +
                                           NumericFormatting::general(largest, 6));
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
