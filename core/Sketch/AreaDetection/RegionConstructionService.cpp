/*
 * Filters the detected faces down to those whose outline elements are all allowed, drops the ones
 * nested in a larger such face, and passes the rest to the merging service, which groups connected
 * faces and merges each group. The work stops as soon as fewer than two faces remain, since one
 * face needs no merge. The filters are static functions of their arguments; the sole state is the
 * shared merging service, checked once at construction.
 */
#include "Sketch/AreaDetection/RegionConstructionService.hpp"

#include <algorithm>
#include <functional>
#include <iterator>

#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

RegionConstructionService::RegionConstructionService(
    std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService)
    : areaBoundaryResolutionService_(std::move(areaBoundaryResolutionService)) {
    BRENMOOR_CHECK(areaBoundaryResolutionService_ != nullptr, "region construction needs a merging service");
}

std::vector<DetectedArea> RegionConstructionService::mergedSubsetCandidates(
    const std::vector<DetectedArea>& detectedAreas, const std::vector<ObjectId>& allowedIDs) const {
    if (allowedIDs.empty()) return {};
    // boundedOnlyBy runs a binary search over this list and would miss elements in an unsorted
    // one. The search for a neighbour pair with first >= second also catches repeats: {3, 5, 5}
    // fails at 5, 5.
    BRENMOOR_EXPENSIVE_CHECK(
        std::adjacent_find(allowedIDs.begin(), allowedIDs.end(), std::greater_equal<>()) == allowedIDs.end(),
        "allowed elements must be ascending, each once");
    const auto onlyAllowed = [&](const DetectedArea& area) { return boundedOnlyBy(area, allowedIDs); };
    // Counted before any copy: most regions are bounded by one face.
    const auto boundedCount = std::count_if(detectedAreas.begin(), detectedAreas.end(), onlyAllowed);
    if (boundedCount < 2) return {};
    std::vector<DetectedArea> bounded;
    bounded.reserve(static_cast<std::size_t>(boundedCount));
    std::copy_if(detectedAreas.begin(), detectedAreas.end(), std::back_inserter(bounded), onlyAllowed);
    // Counted again afterwards, because two bounded faces shrink to one when the larger holds the
    // centroid of the smaller.
    const auto outermost = nonNestedAreas(bounded);
    if (outermost.size() < 2) return {};

    std::vector<DetectedArea> merges;
    for (const auto& group : areaBoundaryResolutionService_->groupConnectedAreas(outermost)) {
        if (group.size() < 2) continue;
        // The full face list goes along, so the service also sees faces that the allowed set left
        // out. The result can be absent and is tested before it is read.
        auto merged = areaBoundaryResolutionService_->mergedDetectedArea(group, &detectedAreas);
        if (merged && hasClosedOuterChain(*merged)) merges.push_back(std::move(*merged));
    }
    return merges;
}

bool RegionConstructionService::boundedOnlyBy(const DetectedArea& area, const std::vector<ObjectId>& allowedIDs) {
    // The end tests take the first and last id as the smallest and largest, so they rely on
    // ascending iteration. With {4, 7, 9} allowed, a face of {4, 8} passes them and fails at 8.
    const auto& ids = area.boundaryElementIDs;
    // Outside the allowed range at either end: no need to walk the rest.
    if (ids.empty() || allowedIDs.empty() || *ids.begin() < allowedIDs.front() || *ids.rbegin() > allowedIDs.back())
        return false;
    return std::all_of(ids.begin(), ids.end(),
                       [&](ObjectId id) { return std::binary_search(allowedIDs.begin(), allowedIDs.end(), id); });
}

std::vector<DetectedArea> RegionConstructionService::nonNestedAreas(const std::vector<DetectedArea>& areas) {
    auto isNestedIn = [](const DetectedArea& inner, const DetectedArea& outer) {
        // Since the outer area must be larger, two coinciding faces cannot drop each other. The
        // rectangle test comes first because it is cheaper than the polygon walk.
        return outer.area > inner.area + 1e-12 && outer.boundingRect.contains(inner.centroid) &&
               DetectedArea::isPointInPolygon(inner.centroid, outer.boundary);
    };
    std::vector<DetectedArea> kept;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        bool nested = false;
        for (std::size_t j = 0; j < areas.size() && !nested; ++j) nested = j != i && isNestedIn(areas[i], areas[j]);
        if (!nested) kept.push_back(areas[i]);
    }
    return kept;
}

bool RegionConstructionService::hasClosedOuterChain(const DetectedArea& area) {
    // A chain of one curved piece has no neighbour to compare with and is judged by its polygon
    // below.
    if (area.curvedBoundary && area.curvedBoundary->size() >= 2) {
        const auto& chain = *area.curvedBoundary;
        for (std::size_t k = 0; k < chain.size(); ++k) {
            // The modulo compares the last piece's end with the first one's start: of three
            // pieces, piece 2 is checked against piece 0.
            if (!(chain[k].toVertex == chain[(k + 1) % chain.size()].fromVertex)) return false;
        }
        return true;
    }
    return area.boundary.size() >= 3;
}

}  // namespace brenmoor
