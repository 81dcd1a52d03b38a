#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "UseCases/SectionProjectionUseCases.hpp"

namespace brenmoor {

class DocumentWindowState;
struct BodyTransformSpec;

// What the body operations' popovers hand on: the plane pickers' choice,
// and the boolean, offset and transform panels' results, to the document's
// use cases. Each closes what it answers; nothing happens while the
// document has no use cases.
namespace WindowBodyOperations {

// The design's planes in order, under their stored names.
std::vector<std::string> planeNames(const DocumentWindowState& state);
// Closes both plane pickers, then sections or projects the selected body
// onto the plane (its name in lower case, as the script names it).
void pickPlane(DocumentWindowState& state, SectionProjectionUseCases::OperationKind operation, int planeIndex);
// The boolean and the offset close their panel once done; a value the
// script would refuse throws its CADCommandError first and leaves the panel
// open for its message.
void applyBoolean(DocumentWindowState& state, CSGOperation operation, BlendMode blendMode, double blendRadius);
void applyOffset(DocumentWindowState& state, double distance);
void applyTransform(DocumentWindowState& state, const BodyTransformSpec& spec, bool hideOriginal);
// The body the inspector shows: the first selected; nothing without one.
std::optional<std::string> inspectedBody(const DocumentWindowState& state);

}  // namespace WindowBodyOperations

}  // namespace brenmoor
