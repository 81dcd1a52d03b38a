#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Scene3D/SurfacePickCandidate.hpp"
#include "UseCases/AreaSelectionID.hpp"
#include "UseCases/PointSelectionID.hpp"

namespace brenmoor {

class SceneModel3D;
struct SceneHit;

// What a click, a double click or a long press in the 3D view means, read
// from the names of the nodes under the pointer (nearest first).
namespace SceneClickResolver {

struct PointTarget {
    PointSelectionID id;
};
// The anchor's whole node name; the design decides the split when applied.
struct AnchorTarget {
    std::string nodeName;
};
struct AreaTarget {
    AreaSelectionID id;
};
struct BodyTarget {
    std::string name;
};
using ClickTarget = std::variant<std::monostate, PointTarget, AnchorTarget, AreaTarget, BodyTarget>;

// A sketch point, topology point or anchor anywhere along the ray (they are
// drawn over everything), else the nearest area or body — an area on the face
// of the body it lies on counts as in front — else nothing.
ClickTarget resolveSingleClick(const std::vector<SceneHit>& hits);

// Changes the selection: a plain click replaces the selection of the
// target's kind, a toggling one (Shift or Ctrl) adds or removes the item.
// Points and areas clear the bodies and a body clears both; an area clears
// the points; nothing clears everything.
void applySingleClick(SceneModel3D& model, const ClickTarget& target, bool toggles);

// "plane_3" (any "plane_" removed, an optional sign and digits left) → 3.
std::optional<std::int64_t> parsePlaneNodeName(std::string_view name);
// The nearest sketch plane: a double click opens it, whatever lies in front.
std::optional<std::int64_t> planeForDoubleClick(const std::vector<SceneHit>& hits);

// Every body hit, nearest first, with its triangle.
std::vector<BodyRayHit> bodyRayHits(const std::vector<SceneHit>& hits);

}  // namespace SceneClickResolver

}  // namespace brenmoor
