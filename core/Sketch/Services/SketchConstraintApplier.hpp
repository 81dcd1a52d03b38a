#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Constraints/ConstraintDefinitionCatalog.hpp"

namespace brenmoor {

class Element2D;
class SketchModel;

// Applies a catalog constraint to 2D elements the user picked, in the order
// they were picked: the first of a kind fills the first parameter of that
// kind. The caller owns the selection; these operations only read the
// elements they are given.
namespace SketchConstraintApplier {

// The catalog entry with exactly this key.
std::optional<ConstraintMetadata> metadata(const std::string& name);
// Whether the entry fits the elements, judged by their classes alone: an
// element without a 3D twin counts as the twin it would get, and nothing
// is built.
bool canApply(const ConstraintMetadata& metadata, const std::vector<std::shared_ptr<Element2D>>& elements);
bool canApply(const std::string& name, const std::vector<std::shared_ptr<Element2D>>& elements);
// Whether exactly two of the elements are points; other kinds do not count.
bool canMergePoints(const std::vector<std::shared_ptr<Element2D>>& elements);
// Builds the elements' missing 3D twins, creates the constraint (a tangent
// anchor for a line tangent to a circle or an ellipse), writes its script
// line while the model logs edits and starts a background solve. Throws
// CADRuntimeError, or the registry's error when the elements do not fill
// the constraint; then nothing is written and no solve starts.
void apply(const ConstraintMetadata& metadata, SketchModel& model,
           const std::vector<std::shared_ptr<Element2D>>& elements);
// An unknown key throws CADRuntimeError::commandLogging.
void apply(const std::string& name, SketchModel& model, const std::vector<std::shared_ptr<Element2D>>& elements);

}  // namespace SketchConstraintApplier

}  // namespace brenmoor
