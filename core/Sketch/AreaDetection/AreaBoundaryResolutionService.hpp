#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/AreaOutlinePieces.hpp"
#include "Sketch/AreaDetection/ComposedRegion.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/HalfEdgeKey.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/AreaDetection/ResolvedBoundaryLoop.hpp"

namespace brenmoor {

// Region algebra over detected areas: which areas touch along shared edges,
// the merged outline of several areas with its holes, the union of the areas
// of one profile, and a point in an area's material. Stateless: every owner
// makes its own, and calls may run on several threads at once (but not on one
// spline whose segment cache is still empty).
//
// Areas share an edge when one runs from corner key a to b and the other from
// b to a; only the keys count, so a line and an arc between the same corners
// are shared for grouping (the merge keeps both). An area with a corner or
// piece end that has no key shares no edge and adds no piece.
class AreaBoundaryResolutionService {
public:
    // Groups connected through shared edges: ordered by their smallest member
    // index, members in input order.
    std::vector<std::vector<DetectedArea>> groupConnectedAreas(const std::vector<DetectedArea>& areas) const;
    // The same groups as indices into the areas, ascending.
    std::vector<std::vector<std::size_t>> connectedAreaIndexGroups(const std::vector<DetectedArea>& areas) const;
    // The same, from the areas' adjacency lists.
    static std::vector<std::vector<std::size_t>> connectedIndexGroups(
        const std::vector<std::vector<std::size_t>>& neighbours);
    // For each area, the ascending indices of the areas it shares an edge with.
    std::vector<std::vector<std::size_t>> buildAdjacencyList(const std::vector<DetectedArea>& areas) const;
    // Pieces met an even number of times (where areas meet) cancel; the rest
    // are chained from the smallest start key, which lies on the outer
    // boundary, so a ring of faces keeps only its outer loop. The chain is not
    // checked for closure.
    ResolvedBoundaryLoop mergeAreaBoundaries(const std::vector<DetectedArea>& areas) const;

    // The merged areas as one area: the merged outline, the members' holes
    // inside it and, given the plane's areas, the outermost other areas that it
    // encloses, each hole once; area and centroid net of the holes. None for no
    // areas or an outline of fewer than three points.
    std::optional<DetectedArea> mergedDetectedArea(const std::vector<DetectedArea>& areas,
                                                   const std::vector<DetectedArea>* within = nullptr) const;
    // The same for areas that stay where they are stored.
    std::optional<DetectedArea> mergedDetectedAreaFrom(std::span<const DetectedArea* const> areas,
                                                       const std::vector<DetectedArea>* within = nullptr) const;
    // The areas where they are stored, for the calls above.
    static std::vector<const DetectedArea*> areaReferences(const std::vector<DetectedArea>& areas);
    // The same in two steps, for callers that look at the outline before the
    // rest: the merged outline of some of the table's areas (by ascending
    // position), its pieces and polygon as mergeAreaBoundaries gives them
    // for those areas; then, from that outline of at least three points, the
    // merged area of those areas.
    ResolvedBoundaryLoop mergedOutline(const AreaOutlinePieces& pieces, std::span<const std::size_t> members) const;
    // The pieces and polygon of a chain of the table (AreaOutlinePieces::chainOutline).
    static ResolvedBoundaryLoop outlineAlong(const AreaOutlinePieces& pieces,
                                             std::span<const AreaOutlinePieces::Step> chain);
    DetectedArea mergedDetectedAreaAround(std::span<const DetectedArea* const> areas, ResolvedBoundaryLoop outline,
                                          const std::vector<DetectedArea>* within = nullptr) const;

    // One outline with holes from the areas of one profile: areas lying in
    // another's hole fill it; the rest must form one connected group. A merged
    // union of several outer areas carries no holes. None for no areas, when
    // every area fills a hole, or when the outer areas do not connect.
    std::optional<ComposedRegion> composeUnion(const std::vector<DetectedArea>& areas) const;
    // A point in the material of one of the areas, on the 0.01 grid when that
    // keeps it in the material: the first centroid in its own material, else
    // the first sampled point. None when no probe lands in any material.
    std::optional<Point2> materialInteriorPoint(const std::vector<DetectedArea>& areas) const;

    // An element's script name, or none when it has none and none can be given.
    using NameResolver = std::function<std::optional<std::string>(const Element2D&)>;
    // The replay-stable intent of a region (a selected face, or the merge of
    // the selected faces): its outline and holes as loops of named elements,
    // the outline counter-clockwise and the holes clockwise, each from the
    // first piece of its oriented chain, and one witness in the faces'
    // material, taken first from faces whose own outline differs from the
    // region's. None when an element has no name, a piece no element, a hole
    // no chain, or no witness is found.
    std::optional<RegionIntent> buildLoopRegionIntent(const DetectedArea& selectionRegion,
                                                      const std::vector<DetectedArea>& selectedFaces,
                                                      const RegionBoundaryWord::ElementsByID& elementsByID,
                                                      const NameResolver& resolveName) const;

private:
    ResolvedBoundaryLoop mergeBoundariesFrom(std::span<const DetectedArea* const> areas) const;
    // The merged outline's pieces and polygon, without the measures.
    ResolvedBoundaryLoop chainedOutlineOf(std::span<const DetectedArea* const> areas) const;
    // The area-weighted centroid and the elements of the merged areas.
    static void addMergedMeasures(ResolvedBoundaryLoop& outline, std::span<const DetectedArea* const> areas);
    // The directed edges of each area's outline (empty for an area with a
    // keyless corner) and, for each area, the areas that run one of its edges
    // the other way.
    static std::vector<std::vector<std::size_t>> sharedEdgeNeighbours(const std::vector<DetectedArea>& areas);

    static std::optional<Point2> sampledInteriorPoint(const DetectedArea& area);
    static Point2 snappedIfStillMaterial(const Point2& point, const std::function<bool(const Point2&)>& isMaterial);
};

}  // namespace brenmoor
