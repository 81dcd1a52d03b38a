#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"
#include "Sketch/AreaDetection/RegionConstructionService.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/AreaDetection/RegionLoopTracer.hpp"
#include "Sketch/Services/SketchElementIndex.hpp"

namespace brenmoor {

class AreaBoundaryResolutionService;
class Design;
class SketchModel;

// Turns a body command's region intent back into exactly one area of its
// sketch plane after the sketch was rebuilt with new objects, or fails with a
// message that says why. It gathers candidate areas (the detected faces and
// several kinds of merges of them) and recognises the region by ever weaker
// tests: exact boundary words, then the loop tracer, then equal element sets
// confirmed by a witness point. Every failure is an invalidReference
// CADCommandError. Main thread only; keeps nothing between calls.
class RegionReplayResolutionService {
public:
    using Elements = SketchElementIndex::Elements;
    using ElementsByID = RegionBoundaryWord::ElementsByID;
    using ContextVariables = SketchElementIndex::ContextVariables;
    using NameMap = SketchElementIndex::NameMap;
    using Word = RegionBoundaryWord::Word;

    // A plane's freshly detected areas and the elements they were detected from.
    struct PlaneFaces {
        std::vector<DetectedArea> detectedAreas;
        Elements elements;
    };

    explicit RegionReplayResolutionService(
        std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService);

    // Detects the plane's areas, then resolves the intent among them.
    DetectedArea resolveArea(int planeIndex, const RegionIntent& regionIntent, const std::string& operation,
                             const Design& design, SketchModel& sketchModel,
                             const ContextVariables& contextVariables) const;
    // Among areas detected earlier by detectPlaneFaces, for callers that
    // resolve several regions of one plane in one pass. The operation names
    // the command in messages.
    DetectedArea resolveArea(int planeIndex, const RegionIntent& regionIntent, const std::string& operation,
                             const Design& design, const SketchModel& sketchModel,
                             const ContextVariables& contextVariables, const std::vector<DetectedArea>& detectedAreas,
                             const Elements& elements) const;
    // Saves the active plane's published lists first, so that its stored
    // copy is current; then detects the plane's non-construction geometry.
    PlaneFaces detectPlaneFaces(int planeIndex, const Design& design, SketchModel& sketchModel) const;
    // name → identity of the given elements for every variable holding a 2D
    // element: the element itself when it is one of them, else the plane's
    // current element built on the same 3D element (a variable may still hold
    // an object from before the sketch was rebuilt). Points never resolve.
    NameMap nameToElementID(int planeIndex, const Elements& elements, const SketchModel& sketchModel,
                            const ContextVariables& contextVariables) const;

    // MARK: Candidates and words

    // A candidate area up to rounding: its elements, point and hole counts,
    // and area and centroid to 1e-6.
    struct CandidateKey {
        std::set<ObjectId> elementIDs;
        std::int64_t boundaryCount = 0;
        std::int64_t holeCount = 0;
        std::int64_t areaQ = 0;
        std::int64_t centroidXQ = 0;
        std::int64_t centroidYQ = 0;
        friend auto operator<=>(const CandidateKey&, const CandidateKey&) = default;
    };
    static CandidateKey candidateKey(const DetectedArea& area);

    // The areas a region may be: every detected face, the merge of every
    // connected group, the merges of faces bounded only by the required
    // elements, and (with witness points) two merges grown around the faces
    // that hold a witness; each distinct key once, the first one winning.
    std::vector<DetectedArea> candidateAreas(const std::vector<DetectedArea>& detectedAreas,
                                             const std::set<ObjectId>& requiredIDs,
                                             const std::vector<Point2>& witnessPoints) const;

    // Candidates whose boundary words equal the intent's up to rotation and
    // walking direction (holes in any order); several matches are narrowed to
    // the one holding a witness point when exactly one does.
    static std::vector<DetectedArea> loopWordMatches(const std::vector<DetectedArea>& candidates,
                                                     const Word& intentOuterWord,
                                                     const std::vector<Word>& intentHoleWords,
                                                     const ElementsByID& elementsByID,
                                                     const std::vector<Point2>& witnessPoints);
    // Candidates bounded by the same element sets as the intent's loops,
    // whatever the order and direction.
    static std::vector<DetectedArea> elementSetMatches(const std::vector<DetectedArea>& candidates,
                                                       const Word& intentOuterWord,
                                                       const std::vector<Word>& intentHoleWords,
                                                       const ElementsByID& elementsByID);

private:
    using CandidateSet = std::set<CandidateKey>;

    DetectedArea resolveByLoop(const std::vector<RegionIntent::LoopEntry>& outerLoop,
                               const std::vector<std::vector<RegionIntent::LoopEntry>>& holeLoops,
                               const std::vector<Point2>& witnessPoints, const std::vector<DetectedArea>& detectedAreas,
                               const Elements& elements, const NameMap& nameToElementID, const std::string& operation,
                               const std::string& planeName) const;
    static std::optional<RegionLoopTracer::Loop> tracerLetters(const Word& word, const ElementsByID& elementsByID,
                                                               const NameMap& nameToElementID);

    using Adjacency = std::vector<std::vector<std::size_t>>;
    void appendTargetedMergedCandidates(const std::vector<DetectedArea>& detectedAreas,
                                        const std::set<ObjectId>& requiredIDs, const Adjacency& neighbours,
                                        const std::vector<std::size_t>& seeds, std::vector<DetectedArea>& candidates,
                                        CandidateSet& seen) const;
    void appendEarlyTerminatedMergedCandidates(const std::vector<DetectedArea>& detectedAreas,
                                               const std::set<ObjectId>& requiredIDs, const Adjacency& neighbours,
                                               const std::vector<std::size_t>& seeds,
                                               std::vector<DetectedArea>& candidates, CandidateSet& seen) const;

    std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService_;
    RegionConstructionService regionConstructionService_;
};

}  // namespace brenmoor
