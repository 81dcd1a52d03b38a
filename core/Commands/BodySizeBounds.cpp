#include "Commands/BodySizeBounds.hpp"

#include <algorithm>
#include <cmath>
#include <queue>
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

// How deep a field reaches below zero, searched best first over boxes of its
// bounding box split in three along their long sides (the middle box keeps
// its parent's centre). A field changes by no more than the distance moved,
// so a box's values stay within its centre's value and its half diagonal;
// the search doubles that margin for fields that bound the distance loosely.
struct FieldDepth {
    double found = 0;  // a depth the field reaches
    double bound = 0;  // a depth it cannot exceed, once `settled`
    bool settled = false;
};

FieldDepth fieldDepth(const SDFEvaluable& field, double enough) {
    struct Box {
        Eigen::Vector3d centre;
        Eigen::Vector3d size;
        double depth;
        double bound() const { return depth + size.norm(); }
        bool operator<(const Box& other) const { return bound() < other.bound(); }
    };
    const auto depthAt = [&field](const Eigen::Vector3d& at) { return -double(field.evaluate(at.cast<float>())); };
    const SDFBoundingBox box = field.boundingBox();
    const Eigen::Vector3d low = box.min.cast<double>(), high = box.max.cast<double>();
    // A field without a finite box cannot be searched: taken as deep enough.
    if (!low.allFinite() || !high.allFinite()) return {};
    const Eigen::Vector3d centre = (low + high) / 2;
    std::priority_queue<Box> open;
    open.push({centre, (high - low).cwiseMax(0.0), depthAt(centre)});
    FieldDepth depth{open.top().depth};
    // A point that deep has a ball of that radius inside the body, so the
    // box is at least twice as thick: a thin plate settles at once.
    const double halfThinnest = (high - low).minCoeff() / 2;
    const auto bound = [&] { return std::min(open.top().bound(), halfThinnest); };
    // A body the search cannot settle within this many values is taken as
    // deep enough: the check refuses only what surely leaves nothing. Once
    // refused, the search goes on for the depth the message names.
    constexpr int budget = 20000;
    int evaluations = 1;
    while (depth.found <= enough && evaluations < budget && bound() - depth.found >= 1e-3) {
        const Box parent = open.top();
        open.pop();
        const double longest = parent.size.maxCoeff();
        Eigen::Vector3d step = Eigen::Vector3d::Zero();
        for (int axis = 0; axis < 3; ++axis) {
            if (parent.size[axis] * 2 > longest) step[axis] = parent.size[axis] / 3;
        }
        const Eigen::Vector3d childSize = parent.size - 2 * step;
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                for (int k = -1; k <= 1; ++k) {
                    const Eigen::Vector3i index(i, j, k);
                    // A side not split has one box across it.
                    if (((index.array() != 0) && (step.array() == 0)).any()) continue;
                    const Eigen::Vector3d offset = step.cwiseProduct(index.cast<double>());
                    Box child{parent.centre + offset, childSize, parent.depth};
                    if ((i | j | k) != 0) {
                        child.depth = depthAt(child.centre);
                        ++evaluations;
                    }
                    depth.found = std::max(depth.found, child.depth);
                    open.push(child);
                }
            }
        }
    }
    depth.bound = bound();
    depth.settled = depth.found <= enough && depth.bound <= enough;
    return depth;
}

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
    if (distance < 0) {
        // Shrunk by as much as its innermost point lies inside, nothing of
        // the body is left.
        const FieldDepth depth = fieldDepth(*field, -distance);
        if (depth.settled) {
            // Every inward offset short of a depth the field reaches keeps
            // some of the body. A shell thinner than the search's finest
            // boxes may show none: its bound stands in.
            const std::string keeps = shown(depth.found > 0 ? depth.found : depth.bound);
            throw CADCommandError::executionFailed("offset(): distance " + shown(distance) +
                                                   " leaves nothing of the body; give an inward offset of less than " +
                                                   keeps);
        }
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
