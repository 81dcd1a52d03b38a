/*
 * Gathers areas that could stand for a recorded region and picks those whose outline fits it.
 * Detected faces and merges of neighbouring faces go into one list, with duplicates dropped by a
 * quantized key; a cheap test on element ids can rule an area out before its boundary is put into
 * words. Candidates in words are then compared with the recorded loops, either strictly as cyclic
 * sequences or loosely as sets of elements. Face indices, seeds and adjacency lists all refer to
 * positions in the same list of detected areas, so they hold only while that list stays unchanged.
 * Matches are pointers to the caller's candidates, which in turn point to their areas.
 */
#include <algorithm>
#include <cstdint>
#include <deque>

#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Utilities/QuantizedKey.hpp"

namespace brenmoor {

namespace {

using Word = RegionBoundaryWord::Word;

// False when there are no witness points, so the callers for whom witnesses are optional test for
// an empty list themselves.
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

// Both sets iterate in ascending order, which std::includes relies on. An empty requirement counts
// as covered.
bool coversAll(const std::set<ObjectId>& covered, const std::set<ObjectId>& required) {
    return std::includes(covered.begin(), covered.end(), required.begin(), required.end());
}

bool sharesAny(const std::set<ObjectId>& a, const std::set<ObjectId>& b) {
    return std::any_of(a.begin(), a.end(), [&](ObjectId id) { return b.count(id) != 0; });
}

// An absent hole list and an empty one both count as zero, so the two compare as equal.
std::size_t holeCount(const DetectedArea& area) { return area.holes ? area.holes->size() : 0; }

// Drops order, direction and repeats: a word that runs along elements 7, 3, 7 becomes {3, 7}.
std::set<ObjectId> elementSet(const Word& word) {
    std::set<ObjectId> ids;
    for (const auto& letter : word) ids.insert(letter.elementID);
    return ids;
}

}  // namespace

// Fills the numeric part of the key and leaves the element ids empty; candidateKey adds them.
RegionReplayResolutionService::CandidateKey RegionReplayResolutionService::candidateKeyScalars(
    const DetectedArea& area) {
    CandidateKey key;
    key.boundaryCount = static_cast<std::int64_t>(area.boundary.size());
    key.holeCount = static_cast<std::int64_t>(holeCount(area));
    key.areaQ = QuantizedKey::quantized(area.area, 1e6);
    key.centroidXQ = QuantizedKey::quantized(area.centroid.x(), 1e6);
    key.centroidYQ = QuantizedKey::quantized(area.centroid.y(), 1e6);
    return key;
}

// Two areas with equal keys are taken as the same candidate. Outline and hole ids go into one
// list, so an outline on 2 and 5 with a hole on 3 and 5 gives 2, 3, 5; the counts and quantized
// measures keep apart areas that share those ids.
RegionReplayResolutionService::CandidateKey RegionReplayResolutionService::candidateKey(const DetectedArea& area) {
    CandidateKey key = candidateKeyScalars(area);
    key.elementIDs.assign(area.boundaryElementIDs.begin(), area.boundaryElementIDs.end());
    if (area.holeElementIDs) {
        for (const auto& ids : *area.holeElementIDs)
            key.elementIDs.insert(key.elementIDs.end(), ids.begin(), ids.end());
        // The sort has to come first, since std::unique removes only equal ids that stand next to
        // each other.
        std::sort(key.elementIDs.begin(), key.elementIDs.end());
        key.elementIDs.erase(std::unique(key.elementIDs.begin(), key.elementIDs.end()), key.elementIDs.end());
    }
    return key;
}

// The detected faces go in before the merges, so a merge with the same key as a face is dropped
// and the face kept. The result keeps the order of insertion.
std::vector<DetectedArea> RegionReplayResolutionService::candidateAreas(const std::vector<DetectedArea>& detectedAreas,
                                                                        const std::set<ObjectId>& requiredIDs,
                                                                        const std::vector<Point2>& witnessPoints) const {
    std::vector<DetectedArea> candidates;
    std::set<CandidateKey> seen;
    const auto addIfNew = [&](DetectedArea area) {
        // The key is made while the area is still whole; the move happens afterwards, and only for
        // a key not seen before.
        if (seen.insert(candidateKey(area)).second) candidates.push_back(std::move(area));
    };
    for (const auto& area : detectedAreas) addIfNew(area);
    for (auto& merged : connectedGroupMerges(detectedAreas)) addIfNew(std::move(merged));
    for (auto& merged : intentCandidates(detectedAreas, {requiredIDs.begin(), requiredIDs.end()}, witnessPoints)) {
        addIfNew(std::move(merged));
    }
    return candidates;
}

// Merges each connected group as a whole, never a part of it: with faces 0, 1 and 2 linked in a
// chain and face 3 apart, the one merge tried is 0 + 1 + 2. A group that yields no merged area is
// skipped.
std::vector<DetectedArea> RegionReplayResolutionService::connectedGroupMerges(
    const std::vector<DetectedArea>& detectedAreas) const {
    std::vector<DetectedArea> merges;
    if (detectedAreas.size() < 2) return merges;
    const auto neighbours = areaBoundaryResolutionService_->buildAdjacencyList(detectedAreas);
    // Faces that share no edge make no group to merge.
    if (std::all_of(neighbours.begin(), neighbours.end(), [](const auto& list) { return list.empty(); })) return merges;
    for (const auto& members : AreaBoundaryResolutionService::connectedIndexGroups(neighbours)) {
        if (members.size() < 2) continue;
        std::vector<DetectedArea> group;
        group.reserve(members.size());
        for (std::size_t i : members) group.push_back(detectedAreas[i]);
        if (auto merged = areaBoundaryResolutionService_->mergedDetectedArea(group, &detectedAreas)) {
            merges.push_back(std::move(*merged));
        }
    }
    return merges;
}

// Subset merges need no witness; the two growths do. Both growths can arrive at the same group, so
// the result may hold duplicates, which candidateAreas removes by key.
std::vector<DetectedArea> RegionReplayResolutionService::intentCandidates(
    const std::vector<DetectedArea>& detectedAreas, const std::vector<ObjectId>& requiredIDs,
    const std::vector<Point2>& witnessPoints, bool subsetsMayMerge) const {
    std::vector<DetectedArea> merges;
    if (subsetsMayMerge) merges = regionConstructionService_.mergedSubsetCandidates(detectedAreas, requiredIDs);
    // With no required ids the first growth could admit no neighbour and the second would count as
    // complete before it began.
    if (witnessPoints.empty() || detectedAreas.size() < 2 || requiredIDs.empty()) return merges;
    // Both growths start from the witnesses' faces over one adjacency.
    const auto seeds = seedAreas(detectedAreas, witnessPoints);
    if (seeds.empty()) return merges;
    const auto neighbours = areaBoundaryResolutionService_->buildAdjacencyList(detectedAreas);
    const std::set<ObjectId> required(requiredIDs.begin(), requiredIDs.end());
    if (auto merged = targetedMergedCandidate(detectedAreas, required, neighbours, seeds)) {
        merges.push_back(std::move(*merged));
    }
    if (auto merged = earlyTerminatedMergedCandidate(detectedAreas, required, neighbours, seeds)) {
        merges.push_back(std::move(*merged));
    }
    return merges;
}

// Seeds belong to the group whether or not they touch a required element; the test applies to the
// faces reached from them. For required {4, 9} and a chain of faces with elements {1, 4}, {4, 6},
// {6, 7}, {7, 9}, starting at the first, the second joins, the third is refused, and the fourth is
// not reached although it touches 9.
std::optional<DetectedArea> RegionReplayResolutionService::targetedMergedCandidate(
    const std::vector<DetectedArea>& areas, const std::set<ObjectId>& requiredIDs, const Adjacency& neighbours,
    const std::vector<std::size_t>& seeds) const {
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
            // Marked when queued, not when taken out, so a face reached from two sides is queued
            // once.
            inComponent[next] = true;
            queue.push_back(next);
        }
    }
    std::vector<DetectedArea> group;
    // Collected by index, so the merge gets the faces in list order, not in the order they were
    // reached.
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (inComponent[i]) group.push_back(areas[i]);
    }
    if (group.size() < 2) return std::nullopt;
    return areaBoundaryResolutionService_->mergedDetectedArea(group, &areas);
}

// Crosses faces that touch no required element, which the targeted growth refuses. In that
// growth's example of four chained faces it passes through {6, 7}, reaches 9 at {7, 9} and merges
// all four. Which faces join depends on the order of the neighbour lists, because growth stops at
// the first face that completes the coverage.
std::optional<DetectedArea> RegionReplayResolutionService::earlyTerminatedMergedCandidate(
    const std::vector<DetectedArea>& areas, const std::set<ObjectId>& requiredIDs, const Adjacency& neighbours,
    const std::vector<std::size_t>& seeds) const {
    std::set<ObjectId> covered;
    for (std::size_t seed : seeds) {
        const auto ids = areas[seed].allBoundaryAndHoleElementIDs();
        covered.insert(ids.begin(), ids.end());
    }
    // Seeds that already cover the region need no growth, so there is nothing to add here.
    if (coversAll(covered, requiredIDs)) return std::nullopt;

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
            // The break leaves the neighbour loop and the flag ends the outer one, so no face is
            // added after coverage is complete.
            if ((complete = coversAll(covered, requiredIDs))) break;
        }
    }
    // A queue that ran dry before every required element was covered gives no candidate rather
    // than a partial merge.
    if (componentSize < 2 || !complete) return std::nullopt;
    std::vector<DetectedArea> group;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (inComponent[i]) group.push_back(areas[i]);
    }
    return areaBoundaryResolutionService_->mergedDetectedArea(group, &areas);
}

// True when the outline runs along every listed element at least once and along no other, with the
// given number of holes; order and repeats don't matter. The ids must be ascending and free of
// duplicates: the search finds the first of two equal ids, so the second would stay unmarked. For
// ids 3, 8, 12 and segments on 8, 3, 12, 8 the mask becomes binary 111, which equals (1 << 3) - 1;
// without the segment on 12 it stays at 011 and the area is refused.
bool RegionReplayResolutionService::mayMatch(const DetectedArea& area, const std::vector<ObjectId>& outlineIDs,
                                             std::size_t holes) {
    if (holeCount(area) != holes || !area.curvedBoundary || area.curvedBoundary->empty()) return false;
    // The elements run, by position in the list: the first 64 in a mask,
    // the rest (rarely any) in a list made when needed.
    const std::size_t count = outlineIDs.size();
    std::uint64_t firstRun = 0;
    std::vector<bool> laterRun;
    for (const auto& segment : *area.curvedBoundary) {
        // A segment that comes from no known element can't be on the list.
        if (!segment.sourceElementID) return false;
        const auto at = std::lower_bound(outlineIDs.begin(), outlineIDs.end(), *segment.sourceElementID);
        if (at == outlineIDs.end() || *at != *segment.sourceElementID) return false;
        const auto index = static_cast<std::size_t>(at - outlineIDs.begin());
        if (index < 64) {
            firstRun |= std::uint64_t{1} << index;
        } else {
            // Resizing again to the same length keeps the marks already set.
            laterRun.resize(count - 64, false);
            laterRun[index - 64] = true;
        }
    }
    // Shifting a 64-bit value by 64 is undefined, so a list of 64 or more compares with all ones
    // instead.
    if (firstRun != (count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1)) return false;
    // The size test matters when no segment hit an element past the 64th: the list is then still
    // empty, and all_of would be true for it.
    return count <= 64 || (laterRun.size() == count - 64 &&
                           std::all_of(laterRun.begin(), laterRun.end(), [](bool run) { return run; }));
}

// Keeps a pointer to the area, which must outlive the result.
RegionReplayResolutionService::WordedCandidate RegionReplayResolutionService::worded(const DetectedArea& area,
                                                                                     const ElementsByID& elementsByID) {
    return {
        &area, RegionBoundaryWord::outerWord(area, elementsByID), RegionBoundaryWord::holeWords(area, elementsByID)};
}

RegionReplayResolutionService::WordedCandidate RegionReplayResolutionService::worded(
    const DetectedArea& area, const RegionBoundaryWord::ElementLookup& elementOf, RegionWordMemo* memo) {
    return {&area, RegionBoundaryWord::outerWord(area, elementOf, memo),
            RegionBoundaryWord::holeWords(area, elementOf, memo)};
}

// Words match from any starting point and in either direction. The reversed intent is made only
// when the forward comparison fails, and is kept in the caller's variable, which must therefore
// serve a single intent word.
bool RegionReplayResolutionService::tracesIntent(const WordedCandidate& candidate, const Word& intentOuterWord,
                                                 const std::vector<Word>& intentHoleWords,
                                                 std::optional<Word>& reversedIntent) {
    if (holeCount(*candidate.area) != intentHoleWords.size()) return false;
    const auto reversed = [&]() -> const Word& {
        if (!reversedIntent) reversedIntent = RegionBoundaryWord::reversedFlipped(intentOuterWord);
        return *reversedIntent;
    };
    const auto& outer = candidate.outerWord;
    if (!outer || !(RegionBoundaryWord::rotationEqual(*outer, intentOuterWord) ||
                    RegionBoundaryWord::rotationEqual(*outer, reversed()))) {
        return false;
    }
    if (intentHoleWords.empty()) return true;
    const auto& holes = candidate.holeWords;
    return holes && holes->size() == intentHoleWords.size() &&
           RegionBoundaryWord::holeWordsMatch(intentHoleWords, *holes);
}

// Witness points serve only to break a tie, and only when exactly one match holds one. Of three
// matches, a single witnessed one is returned alone; with none or two witnessed, all three go back
// to the caller.
std::vector<const RegionReplayResolutionService::WordedCandidate*> RegionReplayResolutionService::loopWordMatches(
    const std::vector<const WordedCandidate*>& candidates, const Word& intentOuterWord,
    const std::vector<Word>& intentHoleWords, const std::vector<Point2>& witnessPoints) {
    // The intent walked the other way, made once when first needed.
    std::optional<Word> reversedIntent;
    std::vector<const WordedCandidate*> matches;
    for (const auto* candidate : candidates) {
        if (tracesIntent(*candidate, intentOuterWord, intentHoleWords, reversedIntent)) matches.push_back(candidate);
    }
    if (matches.size() >= 2 && !witnessPoints.empty()) {
        std::vector<std::size_t> witnessed;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            if (holdsAnyWitness(*matches[i]->area, witnessPoints)) witnessed.push_back(i);
        }
        if (witnessed.size() == 1) return {matches[witnessed.front()]};
    }
    return matches;
}

// Looser than loopWordMatches: an outline running along 1, 2, 3, 2 fits an intent of 1, 2, 3,
// since only the sets of elements count. Holes may come in any order, but each must pair with its
// own recorded hole.
std::vector<const RegionReplayResolutionService::WordedCandidate*> RegionReplayResolutionService::elementSetMatches(
    const std::vector<const WordedCandidate*>& candidates, const Word& intentOuterWord,
    const std::vector<Word>& intentHoleWords) {
    const auto outerSet = elementSet(intentOuterWord);
    std::vector<std::set<ObjectId>> holeSets;
    for (const auto& word : intentHoleWords) holeSets.push_back(elementSet(word));

    std::vector<const WordedCandidate*> matches;
    for (const auto* candidate : candidates) {
        if (holeCount(*candidate->area) != intentHoleWords.size()) continue;
        const auto& outer = candidate->outerWord;
        if (!outer || elementSet(*outer) != outerSet) continue;
        if (holeCount(*candidate->area) == 0) {
            matches.push_back(candidate);
            continue;
        }
        const auto& holes = candidate->holeWords;
        if (!holes) continue;
        // A fresh copy for each candidate, from which every paired hole is struck off. Recorded
        // holes {4} and {4} thus refuse a candidate with {4} and {5}. Pairing needs equal sets, so
        // taking the first match can't spoil a later one.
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
