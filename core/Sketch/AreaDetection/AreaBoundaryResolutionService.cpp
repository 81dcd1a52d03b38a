#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <tuple>
#include <unordered_set>

#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// Appends the directed edges of an area's outline by corner keys; nothing
// when a corner has no key.
void appendEdges(const DetectedArea& area, std::vector<HalfEdgeKey>& edges) {
    if (area.curvedBoundary) {
        for (const auto& segment : *area.curvedBoundary) edges.push_back({segment.fromVertex, segment.toVertex});
        return;
    }
    const std::size_t start = edges.size();
    const auto& corners = area.boundary;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto from = VertexKey::from(corners[i]), to = VertexKey::from(corners[(i + 1) % corners.size()]);
        if (!from || !to) {
            edges.resize(start);
            return;
        }
        edges.push_back({*from, *to});
    }
}

// Whether no two outlines can share an edge: the boxes around their corner
// keys do not even touch. Two runners of one edge share its keys, so their
// boxes meet. False when unsure: a corner without a key, or a sweep that has
// compared several boxes per outline without settling the question. Nothing
// here is large, so it allocates no more than the boxes.
bool outlinesApart(const std::vector<DetectedArea>& areas) {
    struct Box {
        std::int64_t minX, minY, maxX, maxY;
        void add(const VertexKey& key) {
            minX = std::min(minX, key.x), minY = std::min(minY, key.y);
            maxX = std::max(maxX, key.x), maxY = std::max(maxY, key.y);
        }
    };
    constexpr auto far = std::numeric_limits<std::int64_t>::max();
    std::vector<Box> boxes(areas.size(), Box{far, far, -far, -far});
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (const auto& curved = areas[i].curvedBoundary) {
            for (const auto& segment : *curved) {
                boxes[i].add(segment.fromVertex);
                boxes[i].add(segment.toVertex);
            }
            continue;
        }
        for (const auto& corner : areas[i].boundary) {
            const auto key = VertexKey::from(corner);
            if (!key) return false;
            boxes[i].add(*key);
        }
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.minX < b.minX; });
    std::size_t comparisons = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].minX <= boxes[i].maxX; ++j) {
            if (boxes[j].minY <= boxes[i].maxY && boxes[i].minY <= boxes[j].maxY) return false;
            if (++comparisons > 4 * boxes.size()) return false;
        }
    }
    return true;
}

// The latest edge, by position in the edge list, that runs each directed
// edge: open addressing over a table of small slots, so that looking up
// tens of thousands of edges stays within the cache. Keys compare through
// the edge list itself.
class EdgeIndex {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    explicit EdgeIndex(const std::vector<HalfEdgeKey>& edges)
        : edges_(edges), slots_(std::bit_ceil(std::max<std::size_t>(16, 2 * edges.size()))), mask_(slots_.size() - 1) {
        BRENMOOR_CHECK(edges.size() < std::numeric_limits<std::uint32_t>::max(), "too many edges to index");
    }

    // Records edge e as the latest runner of its key; returns the runner it
    // replaces, or none.
    std::size_t record(std::size_t e) {
        const auto [i, tag] = probe(edges_[e]);
        Slot& slot = slots_[i];
        const std::size_t previous = slot.entry == 0 ? none : slot.entry - 1;
        slot = {static_cast<std::uint32_t>(e + 1), tag};
        return previous;
    }
    // The latest runner of the key, or none.
    std::size_t latest(const HalfEdgeKey& key) const {
        const Slot& slot = slots_[probe(key).first];
        return slot.entry == 0 ? none : slot.entry - 1;
    }

private:
    struct Slot {
        std::uint32_t entry = 0;  // runner + 1; 0 while empty
        std::uint32_t tag = 0;    // high bits of the key's hash
    };

    // The key's slot, or the empty slot where it would go, and the key's tag.
    std::pair<std::size_t, std::uint32_t> probe(const HalfEdgeKey& key) const {
        const std::size_t hash = std::hash<HalfEdgeKey>{}(key);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0 || (slot.tag == tag && edges_[slot.entry - 1] == key)) return {i, tag};
        }
    }

    const std::vector<HalfEdgeKey>& edges_;
    std::vector<Slot> slots_;
    std::size_t mask_;
};

}  // namespace

std::vector<std::vector<std::size_t>> AreaBoundaryResolutionService::sharedEdgeNeighbours(
    const std::vector<DetectedArea>& areas) {
    // An index from directed edge to the areas that run it replaces testing
    // every pair: each area looks its edges up reversed. The runners of one
    // edge form a list threaded through `next`.
    if (outlinesApart(areas)) return std::vector<std::vector<std::size_t>>(areas.size());
    std::size_t edgeCount = 0;
    for (const auto& area : areas)
        edgeCount += area.curvedBoundary ? area.curvedBoundary->size() : area.boundary.size();
    std::vector<HalfEdgeKey> edges;
    std::vector<std::size_t> owner;
    edges.reserve(edgeCount);
    owner.reserve(edgeCount);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        appendEdges(areas[i], edges);
        owner.resize(edges.size(), i);
    }
    EdgeIndex index(edges);
    std::vector<std::size_t> next(edges.size(), EdgeIndex::none);
    for (std::size_t e = 0; e < edges.size(); ++e) next[e] = index.record(e);
    std::vector<std::vector<std::size_t>> neighbours(areas.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const HalfEdgeKey reversed{edges[e].to, edges[e].from};
        for (std::size_t k = index.latest(reversed); k != EdgeIndex::none; k = next[k]) {
            if (owner[k] != owner[e]) neighbours[owner[e]].push_back(owner[k]);
        }
    }
    for (auto& list : neighbours) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return neighbours;
}

std::vector<std::vector<std::size_t>> AreaBoundaryResolutionService::buildAdjacencyList(
    const std::vector<DetectedArea>& areas) const {
    return sharedEdgeNeighbours(areas);
}

std::vector<std::vector<DetectedArea>> AreaBoundaryResolutionService::groupConnectedAreas(
    const std::vector<DetectedArea>& areas) const {
    std::vector<std::vector<DetectedArea>> groups;
    for (const auto& members : connectedAreaIndexGroups(areas)) {
        auto& group = groups.emplace_back();
        group.reserve(members.size());
        for (std::size_t i : members) group.push_back(areas[i]);
    }
    return groups;
}

std::vector<std::vector<std::size_t>> AreaBoundaryResolutionService::connectedAreaIndexGroups(
    const std::vector<DetectedArea>& areas) const {
    return connectedIndexGroups(sharedEdgeNeighbours(areas));
}

std::vector<std::vector<std::size_t>> AreaBoundaryResolutionService::connectedIndexGroups(
    const std::vector<std::vector<std::size_t>>& neighbours) {
    // Components in the order of their smallest member, members in input
    // order, so that names minted per group stay the same from run to run.
    std::vector<std::vector<std::size_t>> groups;
    std::vector<bool> reached(neighbours.size(), false);
    for (std::size_t first = 0; first < neighbours.size(); ++first) {
        if (reached[first]) continue;
        auto& members = groups.emplace_back(1, first);
        reached[first] = true;
        for (std::size_t next = 0; next < members.size(); ++next) {
            for (std::size_t j : neighbours[members[next]]) {
                if (!reached[j]) {
                    reached[j] = true;
                    members.push_back(j);
                }
            }
        }
        std::sort(members.begin(), members.end());
    }
    return groups;
}

std::vector<const DetectedArea*> AreaBoundaryResolutionService::areaReferences(const std::vector<DetectedArea>& areas) {
    std::vector<const DetectedArea*> references;
    references.reserve(areas.size());
    for (const auto& area : areas) references.push_back(&area);
    return references;
}

ResolvedBoundaryLoop AreaBoundaryResolutionService::mergeAreaBoundaries(const std::vector<DetectedArea>& areas) const {
    return mergeBoundariesFrom(areaReferences(areas));
}

ResolvedBoundaryLoop AreaBoundaryResolutionService::mergeBoundariesFrom(
    std::span<const DetectedArea* const> areas) const {
    ResolvedBoundaryLoop result = chainedOutlineOf(areas);
    addMergedMeasures(result, areas);
    return result;
}

ResolvedBoundaryLoop AreaBoundaryResolutionService::chainedOutlineOf(std::span<const DetectedArea* const> areas) const {
    const AreaOutlinePieces pieces(areas, false);
    std::vector<std::size_t> members(areas.size());
    std::iota(members.begin(), members.end(), std::size_t{0});
    return mergedOutline(pieces, members);
}

ResolvedBoundaryLoop AreaBoundaryResolutionService::mergedOutline(const AreaOutlinePieces& pieces,
                                                                  std::span<const std::size_t> members) const {
    std::vector<AreaOutlinePieces::Step> chain;
    pieces.chainOutline(members, chain);
    return outlineAlong(pieces, chain);
}

ResolvedBoundaryLoop AreaBoundaryResolutionService::outlineAlong(const AreaOutlinePieces& pieces,
                                                                 std::span<const AreaOutlinePieces::Step> chain) {
    ResolvedBoundaryLoop result;
    result.curvedBoundary.reserve(chain.size());
    for (const auto& step : chain)
        result.curvedBoundary.push_back(step.reversed ? step.piece->segment->reversed() : *step.piece->segment);
    pieces.appendFlattened(chain, result.boundary);
    return result;
}

void AreaBoundaryResolutionService::addMergedMeasures(ResolvedBoundaryLoop& outline,
                                                      std::span<const DetectedArea* const> areas) {
    double total = 0;
    Point2 moment{0, 0};
    // Neighbouring areas name the same elements over and over: the distinct
    // ones are gathered first and the ordered set is built from them sorted.
    std::unordered_set<ObjectId> seen;
    std::vector<ObjectId> elements;
    for (const DetectedArea* area : areas) {
        total += area->area;
        moment += area->area * area->centroid;
        for (ObjectId id : area->boundaryElementIDs) {
            if (seen.insert(id).second) elements.push_back(id);
        }
    }
    std::sort(elements.begin(), elements.end());
    outline.boundaryElementIDs = std::set<ObjectId>(elements.begin(), elements.end());
    if (total > 1e-12)
        outline.centroid = moment / total;
    else if (!areas.empty())
        outline.centroid = areas.front()->centroid;
}

}  // namespace brenmoor
