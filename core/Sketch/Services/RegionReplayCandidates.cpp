#include <algorithm>
#include <deque>

#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Utilities/QuantizedKey.hpp"

namespace brenmoor {

namespace {

using Word = RegionBoundaryWord::Word;

bool holdsAnyWitness(const DetectedArea& area, const std::vector<Point2>& witnessPoints) {
    return std::any_of(witnessPoints.begin(), witnessPoints.end(), [&](const Point2& p) { return area.contains(p); });
}

// The indices, ascending, of the areas that hold a witness point.
std::vector<std::size_t> seedAreas(const std::vector<DetectedArea>& areas, const std::vector<Point2>& witnessPoints) {
    std::vector<std::size_t> seeds;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (holdsAnyWitness(areas[i], witnessPoints)) seeds.push_back(i);
    }
    return seeds;
}

bool coversAll(const std::set<ObjectId>& covered, const std::set<ObjectId>& required) {
    return std::includes(covered.begin(), covered.end(), required.begin(), required.end());
}

bool sharesAny(const std::set<ObjectId>& a, const std::set<ObjectId>& b) {
    return std::any_of(a.begin(), a.end(), [&](ObjectId id) { return b.count(id) != 0; });
}

std::size_t holeCount(const DetectedArea& area) { return area.holes ? area.holes->size() : 0; }

std::set<ObjectId> elementSet(const Word& word) {
    std::set<ObjectId> ids;
    for (const auto& letter : word) ids.insert(letter.elementID);
    return ids;
}

}  // namespace

RegionReplayResolutionService::CandidateKey RegionReplayResolutionService::candidateKey(const DetectedArea& area) {
    CandidateKey key;
    key.elementIDs = area.boundaryElementIDs;
    if (area.holeElementIDs) {
        for (const auto& ids : *area.holeElementIDs) key.elementIDs.insert(ids.begin(), ids.end());
    }
    key.boundaryCount = static_cast<std::int64_t>(area.boundary.size());
    key.holeCount = static_cast<std::int64_t>(holeCount(area));
    key.areaQ = QuantizedKey::quantized(area.area, 1e6);
    key.centroidXQ = QuantizedKey::quantized(area.centroid.x(), 1e6);
    key.centroidYQ = QuantizedKey::quantized(area.centroid.y(), 1e6);
    return key;
}

std::vector<DetectedArea> RegionReplayResolutionService::candidateAreas(const std::vector<DetectedArea>& detectedAreas,
                                                                        const std::set<ObjectId>& requiredIDs,
                                                                        const std::vector<Point2>& witnessPoints) const {
    std::vector<DetectedArea> candidates;
    CandidateSet seen;
    auto addIfNew = [&](DetectedArea area) {
        if (seen.insert(candidateKey(area)).second) candidates.push_back(std::move(area));
    };
    for (const auto& area : detectedAreas) addIfNew(area);
    if (detectedAreas.size() >= 2) {
        for (const auto& group : areaBoundaryResolutionService_->groupConnectedAreas(detectedAreas)) {
            if (group.size() < 2) continue;
            if (auto merged = areaBoundaryResolutionService_->mergedDetectedArea(group, &detectedAreas)) {
                addIfNew(std::move(*merged));
            }
        }
    }
    for (auto& merged : regionConstructionService_.mergedSubsetCandidates(detectedAreas, requiredIDs)) {
        addIfNew(std::move(merged));
    }
    if (!witnessPoints.empty() && detectedAreas.size() >= 2 && !requiredIDs.empty()) {
        // Both growths start from the witnesses' faces over one adjacency.
        const auto seeds = seedAreas(detectedAreas, witnessPoints);
        if (!seeds.empty()) {
            const auto neighbours = areaBoundaryResolutionService_->buildAdjacencyList(detectedAreas);
            appendTargetedMergedCandidates(detectedAreas, requiredIDs, neighbours, seeds, candidates, seen);
            appendEarlyTerminatedMergedCandidates(detectedAreas, requiredIDs, neighbours, seeds, candidates, seen);
        }
    }
    return candidates;
}

void RegionReplayResolutionService::appendTargetedMergedCandidates(
    const std::vector<DetectedArea>& areas, const std::set<ObjectId>& requiredIDs, const Adjacency& neighbours,
    const std::vector<std::size_t>& seeds, std::vector<DetectedArea>& candidates, CandidateSet& seen) const {
    // Reachable from the seeds through neighbours that each touch an element
    // of the region.
    std::vector<bool> inComponent(areas.size(), false);
    std::deque<std::size_t> queue(seeds.begin(), seeds.end());
    for (std::size_t seed : seeds) inComponent[seed] = true;
    while (!queue.empty()) {
        const std::size_t current = queue.front();
        queue.pop_front();
        for (std::size_t next : neighbours[current]) {
            if (inComponent[next] || !sharesAny(areas[next].allBoundaryAndHoleElementIDs(), requiredIDs)) continue;
            inComponent[next] = true;
            queue.push_back(next);
        }
    }
    std::vector<DetectedArea> group;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (inComponent[i]) group.push_back(areas[i]);
    }
    if (group.size() < 2) return;
    auto merged = areaBoundaryResolutionService_->mergedDetectedArea(group, &areas);
    if (merged && seen.insert(candidateKey(*merged)).second) candidates.push_back(std::move(*merged));
}

void RegionReplayResolutionService::appendEarlyTerminatedMergedCandidates(
    const std::vector<DetectedArea>& areas, const std::set<ObjectId>& requiredIDs, const Adjacency& neighbours,
    const std::vector<std::size_t>& seeds, std::vector<DetectedArea>& candidates, CandidateSet& seen) const {
    std::set<ObjectId> covered;
    for (std::size_t seed : seeds) {
        const auto ids = areas[seed].allBoundaryAndHoleElementIDs();
        covered.insert(ids.begin(), ids.end());
    }
    if (coversAll(covered, requiredIDs)) return;

    // Breadth-first through any neighbour until the region's elements are
    // all covered.
    std::vector<bool> inComponent(areas.size(), false);
    std::size_t componentSize = seeds.size();
    std::deque<std::size_t> queue(seeds.begin(), seeds.end());
    for (std::size_t seed : seeds) inComponent[seed] = true;
    bool complete = false;
    while (!queue.empty() && !complete) {
        const std::size_t current = queue.front();
        queue.pop_front();
        for (std::size_t next : neighbours[current]) {
            if (inComponent[next]) continue;
            inComponent[next] = true;
            ++componentSize;
            queue.push_back(next);
            const auto ids = areas[next].allBoundaryAndHoleElementIDs();
            covered.insert(ids.begin(), ids.end());
            if ((complete = coversAll(covered, requiredIDs))) break;
        }
    }
    if (componentSize < 2 || !complete) return;
    std::vector<DetectedArea> group;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (inComponent[i]) group.push_back(areas[i]);
    }
    auto merged = areaBoundaryResolutionService_->mergedDetectedArea(group, &areas);
    if (merged && seen.insert(candidateKey(*merged)).second) candidates.push_back(std::move(*merged));
}

std::vector<DetectedArea> RegionReplayResolutionService::loopWordMatches(const std::vector<DetectedArea>& candidates,
                                                                         const Word& intentOuterWord,
                                                                         const std::vector<Word>& intentHoleWords,
                                                                         const ElementsByID& elementsByID,
                                                                         const std::vector<Point2>& witnessPoints) {
    std::vector<DetectedArea> matches;
    for (const auto& candidate : candidates) {
        if (holeCount(candidate) != intentHoleWords.size()) continue;
        const auto outer = RegionBoundaryWord::outerWord(candidate, elementsByID);
        if (!outer || !RegionBoundaryWord::wordsMatch(*outer, intentOuterWord)) continue;
        if (!intentHoleWords.empty()) {
            const auto holes = RegionBoundaryWord::holeWords(candidate, elementsByID);
            if (!holes || holes->size() != intentHoleWords.size() ||
                !RegionBoundaryWord::holeWordsMatch(intentHoleWords, *holes)) {
                continue;
            }
        }
        matches.push_back(candidate);
    }
    if (matches.size() >= 2 && !witnessPoints.empty()) {
        std::vector<std::size_t> witnessed;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            if (holdsAnyWitness(matches[i], witnessPoints)) witnessed.push_back(i);
        }
        if (witnessed.size() == 1) return {matches[witnessed.front()]};
    }
    return matches;
}

std::vector<DetectedArea> RegionReplayResolutionService::elementSetMatches(const std::vector<DetectedArea>& candidates,
                                                                           const Word& intentOuterWord,
                                                                           const std::vector<Word>& intentHoleWords,
                                                                           const ElementsByID& elementsByID) {
    const auto outerSet = elementSet(intentOuterWord);
    std::vector<std::set<ObjectId>> holeSets;
    for (const auto& word : intentHoleWords) holeSets.push_back(elementSet(word));

    std::vector<DetectedArea> matches;
    for (const auto& candidate : candidates) {
        if (holeCount(candidate) != intentHoleWords.size()) continue;
        const auto outer = RegionBoundaryWord::outerWord(candidate, elementsByID);
        if (!outer || elementSet(*outer) != outerSet) continue;
        if (holeCount(candidate) == 0) {
            matches.push_back(candidate);
            continue;
        }
        const auto holes = RegionBoundaryWord::holeWords(candidate, elementsByID);
        if (!holes) continue;
        auto remaining = holeSets;
        bool allPaired = true;
        for (const auto& hole : *holes) {
            auto found = std::find(remaining.begin(), remaining.end(), elementSet(hole));
            if (found == remaining.end()) {
                allPaired = false;
                break;
            }
            remaining.erase(found);
        }
        if (allPaired && remaining.empty()) matches.push_back(candidate);
    }
    return matches;
}

}  // namespace brenmoor
