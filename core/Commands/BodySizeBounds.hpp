#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Design/MeshQuality.hpp"

namespace brenmoor {

class SDFEvaluable;

// Bounds on the sizes an operation on bodies takes, measured against the
// bodies themselves and checked before any work starts: no real design
// blends by more than its bodies' extent or shells a body inward past it,
// and no body leaves the working range. Each refusal says what to change.
namespace BodySizeBounds {

// The most triangles a twisted extrusion may mesh into: a few hundred
// megabytes of 3MF.
constexpr std::size_t maxTwistedTriangles = 5'000'000;

// The extent of the fields' boxes together: the length of the diagonal.
double extentOf(const std::vector<std::shared_ptr<const SDFEvaluable>>& fields);

// The numbers a body function takes, as its script line is read and as a
// panel of the window hands them over: the line the window writes runs
// again. Each throws the reader's refusal in the script's words.
// extrude()'s literal distance: not 0, within the working range and no
// thinner than the thinnest body the program meshes.
void checkExtrusionDistance(double distance);
// A rounded edge's radius: 0 or more, within the working range.
void checkEdgeRadius(std::string_view function, double edgeRadius);
// extrude()'s offset off the sketch plane: within the working range.
void checkExtrusionOffset(double offset);
// extrude()'s draft: walls leaning less than 90 degrees.
void checkDraft(double draftDegrees);
// All four numbers of an extrude() line.
void checkExtrusionArguments(double distance, double edgeRadius, double offset, double draftDegrees);
// offset()'s distance: within the working range.
void checkOffsetDistance(double distance);
// A boolean's blend radius: 0 or more, within the working range.
void checkBlendRadiusArgument(std::string_view function, double radius);

// A blend radius at most the extent of the bodies it blends.
void checkBlendRadius(std::string_view function, double radius,
                      const std::vector<std::shared_ptr<const SDFEvaluable>>& fields);

// An offset of a body: inwards less than its innermost point lies inside
// (beyond that nothing is left), outwards as far as the grown body stays within the working
// range. The mesher's grid budget bounds the work at any size.
void checkOffset(double distance, const std::shared_ptr<const SDFEvaluable>& field);

// An extrusion's field as built, before the body joins the design: an
// inward draft that closes the outline and a twist's mesh size.
void checkExtrusion(const SDFEvaluable& field, double draftDegrees, MeshQuality quality);

// A twisted extrusion's mesh within the triangles a body may have at the
// quality it is meshed at.
void checkTwistedTriangles(const SDFEvaluable& field, MeshQuality quality);

// A draft leaning the walls in closes the outline no nearer than the
// extrusion's far end (beyond it the walls would fold).
void checkDraftClosing(const SDFEvaluable& field, double draftDegrees);

// What an extrusion's edges are rounded at when its edge radius is more
// than the profile takes (0.4 of its narrower side): nothing when they are
// rounded as asked.
std::optional<std::string> edgeRadiusCapNote(const SDFEvaluable& field, double edgeRadius);

// A body's box within the working range.
void checkWithinWorkingRange(std::string_view function, const SDFEvaluable& field);

}  // namespace BodySizeBounds

}  // namespace brenmoor
