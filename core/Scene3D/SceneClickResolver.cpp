/*
 * Turns the hits under the pointer into a selection change, a sketch plane to open or a list of
 * bodies, going by node names alone. For a single click, resolveSingleClick picks one target from
 * the hits and applySingleClick then carries it out on the model, so the choice itself changes
 * nothing. The double click and the body list read the hits on their own. The hits must come
 * nearest first, since the loops take the first match as the nearest.
 */
#include "Scene3D/SceneClickResolver.hpp"

#include <algorithm>
#include <cmath>

#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "UseCases/SelectionIDText.hpp"

namespace brenmoor::SceneClickResolver {

namespace {

constexpr std::string_view clickBodyPrefix = "body_";
constexpr std::string_view clickPlanePrefix = "plane_";

// Null for a node without a name, which callers pass over.
const std::string* clickHitName(const SceneHit& hit) {
    const auto& name = hit.node->name();
    return name ? &*name : nullptr;
}

// The "point_" prefix settles the matter: such a name is never tried as a topology point or an
// anchor. For an anchor only the prefix is checked here.
std::optional<ClickTarget> clickPointTargetOf(const std::string& name) {
    if (name.starts_with("point_")) {
        // A malformed sketch point name is passed over.
        if (auto id = PointSelectionID::parsePointNodeName(name)) return PointTarget{*id};
        return std::nullopt;
    }
    if (auto id = PointSelectionID::parseTopologyNodeName(name)) return PointTarget{*id};
    if (name.starts_with("anchor_")) return AnchorTarget{name};
    return std::nullopt;
}

// Toggling after a clear always adds, so a plain click on a selected point leaves it selected,
// while a toggling click removes it. Selected areas are left alone.
void selectClickedPoint(SceneModel3D& model, const PointSelectionID& id, bool toggles) {
    model.clearBodySelection();
    if (!toggles) model.clearPointSelection();
    model.togglePointSelection(id);
}

}  // namespace

// Points get a full pass of their own before areas and bodies are looked at, so one behind a body
// still wins.
ClickTarget resolveSingleClick(const std::vector<SceneHit>& hits) {
    for (const auto& hit : hits) {
        if (const auto* name = clickHitName(hit)) {
            if (auto target = clickPointTargetOf(*name)) return *target;
        }
    }
    // Then what is in front: the nearest area or body. An area lying on a
    // body's face (a sketch on the plate's bottom plane) is drawn over that
    // face, so within a hair's breadth of the body the area is the one seen.
    std::optional<ClickTarget> area;
    // Means something only once area is set.
    float areaDistance = 0;
    for (const auto& hit : hits) {
        if (const auto* name = clickHitName(hit)) {
            if (auto id = AreaSelectionID::parseNodeName(*name)) {
                area = AreaTarget{*id};
                areaDistance = hit.distance;
                break;
            }
        }
    }
    for (const auto& hit : hits) {
        const auto* name = clickHitName(hit);
        if (!name || !name->starts_with(clickBodyPrefix)) continue;
        // The tolerance grows with distance, as float rounding does, and is at least 1e-4. For a
        // body at 50 it is 5e-4: an area at 50.0004 still wins, one at 50.001 loses to the body.
        const float coplanar = std::max(1e-4f, 1e-5f * std::abs(hit.distance));
        if (area && areaDistance <= hit.distance + coplanar) return *area;
        // The nearest body settles it; bodies further back are never compared with the area.
        return BodyTarget{name->substr(clickBodyPrefix.size())};
    }
    if (area) return *area;
    return std::monostate{};
}

void applySingleClick(SceneModel3D& model, const ClickTarget& target, bool toggles) {
    if (const auto* point = std::get_if<PointTarget>(&target)) {
        selectClickedPoint(model, point->id, toggles);
    } else if (const auto* anchor = std::get_if<AnchorTarget>(&target)) {
        // An anchor the design does not know uses the click up.
        if (auto id = model.parseAnchorNodeName(anchor->nodeName)) selectClickedPoint(model, *id, toggles);
    } else if (const auto* area = std::get_if<AreaTarget>(&target)) {
        // The other kinds are cleared even on a toggling click, so areas are never added to
        // selected bodies or points.
        model.clearBodySelection();
        model.clearPointSelection();
        if (!toggles) model.clearAreaSelection();
        model.toggleAreaSelection(area->id);
    } else if (const auto* body = std::get_if<BodyTarget>(&target)) {
        model.clearPointSelection();
        model.clearAreaSelection();
        if (!toggles) model.clearBodySelection();
        model.toggleBodySelection(body->name);
    } else {
        // A click on nothing clears everything, whether or not it toggles.
        model.clearBodySelection();
        model.clearPointSelection();
        model.clearAreaSelection();
    }
}

std::optional<std::int64_t> parsePlaneNodeName(std::string_view name) {
    if (!name.starts_with(clickPlanePrefix)) return std::nullopt;
    std::string rest(name);
    // The search resumes where the text was cut, so repeats in a row go too: "plane_plane_3"
    // becomes "3".
    for (auto at = rest.find(clickPlanePrefix); at != std::string::npos; at = rest.find(clickPlanePrefix, at)) {
        rest.erase(at, clickPlanePrefix.size());
    }
    return SelectionIDText::parseDecimalInteger(rest);
}

std::optional<std::int64_t> planeForDoubleClick(const std::vector<SceneHit>& hits) {
    for (const auto& hit : hits) {
        const auto* name = clickHitName(hit);
        if (!name) continue;
        // A plane name without a valid number is skipped, and the search goes on to the hits
        // behind it.
        if (auto index = parsePlaneNodeName(*name)) return index;
    }
    return std::nullopt;
}

std::vector<BodyRayHit> bodyRayHits(const std::vector<SceneHit>& hits) {
    std::vector<BodyRayHit> bodies;
    for (const auto& hit : hits) {
        const auto* name = clickHitName(hit);
        if (name && name->starts_with(clickBodyPrefix)) {
            // A body the ray meets several times is listed once per hit, in the order of the hits.
            bodies.push_back({name->substr(clickBodyPrefix.size()), static_cast<std::int64_t>(hit.triangleIndex)});
        }
    }
    return bodies;
}

}  // namespace brenmoor::SceneClickResolver
