#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Commands/ElementNameIndex.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"
#include "Sketch/AreaDetection/RegionConstructionService.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/AreaDetection/RegionLoopTracer.hpp"
#include "Sketch/Services/SketchGeometryElements.hpp"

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
    using Elements = SketchGeometryElements::Elements;
    using ElementsByID = RegionBoundaryWord::ElementsByID;
    using ContextVariables = SketchGeometryElements::ContextVariables;
    using NameMap = SketchGeometryElements::NameMap;
    using Word = RegionBoundaryWord::Word;

    // A plane's freshly detected areas and the elements they were detected from.
    struct PlaneFaces {
        std::vector<DetectedArea> detectedAreas;
        Elements elements;
    };

    // A candidate area with its boundary words, read once. The area itself is
    // held elsewhere (by a prepared plane, or by the caller).
    struct WordedCandidate {
        const DetectedArea* area = nullptr;
        // None when the outline has no word (see RegionBoundaryWord::outerWord).
        std::optional<Word> outerWord;
        // Empty without holes; none when a hole has no word.
        std::optional<std::vector<Word>> holeWords;
    };

    // A candidate area up to rounding: its elements, point and hole counts,
    // and area and centroid to 1e-6.
    struct CandidateKey {
        // Ascending, each once.
        std::vector<ObjectId> elementIDs;
        std::int64_t boundaryCount = 0;
        std::int64_t holeCount = 0;
        std::int64_t areaQ = 0;
        std::int64_t centroidXQ = 0;
        std::int64_t centroidYQ = 0;
        friend auto operator<=>(const CandidateKey&, const CandidateKey&) = default;
    };

    // One plane made ready to resolve any number of its regions: detected
    // once, and the candidates that do not depend on the region (the faces
    // and the merges of connected groups) gathered once. Script names are
    // looked up as regions ask for them. Valid while the plane, the sketch
    // model and the variables are unchanged; the last two are not owned.
    // Its candidates point into its own lists, so it moves but is not copied.
    struct PreparedPlane {
        PreparedPlane() = default;
        PreparedPlane(PreparedPlane&&) = default;
        PreparedPlane& operator=(PreparedPlane&&) = default;
        PreparedPlane(const PreparedPlane&) = delete;
        PreparedPlane& operator=(const PreparedPlane&) = delete;

        int planeIndex = 0;
        std::string planeName;
        PlaneFaces faces;
        // The faces' elements by identity, ascending; of two with one
        // identity the later one.
        std::vector<std::pair<ObjectId, const Element2D*>> elementIndex;
        // The merges of the connected groups of faces.
        std::vector<DetectedArea> groupMerges;
        // The faces, then the group merges, each distinct key once.
        std::vector<const DetectedArea*> sharedAreas;
        // The shared areas whose outline pieces all name an element, by the
        // least of those elements, then by position in sharedAreas: a region
        // runs its outline over the same elements only on these.
        std::vector<std::pair<ObjectId, std::size_t>> sharedByLeastOutlineElement;
        // The faces with outline elements, by the least of them, then by
        // position among the faces.
        std::vector<std::pair<ObjectId, std::size_t>> facesByLeastElement;
        const SketchModel* sketchModel = nullptr;
        const ContextVariables* contextVariables = nullptr;
        // The same names in a flat table, when the caller has one.
        const ElementNameIndex* nameIndex = nullptr;

        // The identity a name stands for, by the rule of nameToElementID.
        std::optional<ObjectId> elementID(const std::string& name) const;
        // Every name that stands for an identity.
        NameMap names() const;
        // The element with the identity, or null.
        const Element2D* elementWithID(ObjectId id) const;
        // The elements as a table, for the loop tracer; built on first need.
        const ElementsByID& elementsByID() const;
        // Whether two or more faces have outline elements all among the given
        // ones (ascending, each once): only then can such faces merge.
        bool twoFacesBoundedOnlyBy(const std::vector<ObjectId>& ids) const;
        // The shared areas' keys, ascending; made on first need (a region's
        // own merges are rare, and only they are looked up here).
        const std::vector<CandidateKey>& sharedKeys() const;

    private:
        struct TwinTables;
        std::optional<ObjectId> elementID(const Element2D& element) const;
        const TwinTables& twinTables() const;

        // The plane's elements by their 3D elements, built on first need.
        mutable std::shared_ptr<const TwinTables> twinTables_;
        mutable std::shared_ptr<const ElementsByID> elementsByID_;
        mutable std::optional<std::vector<CandidateKey>> sharedKeys_;

        friend class RegionReplayResolutionService;
    };

    // The area a region resolved to: one of a prepared plane's areas, referred
    // to where it lies (valid while the plane is), or one made for the region
    // alone and held here.
    class ResolvedArea {
    public:
        static ResolvedArea referring(const DetectedArea& planeArea) {
            ResolvedArea resolved;
            resolved.planeArea_ = &planeArea;
            return resolved;
        }
        static ResolvedArea holding(DetectedArea ownArea) {
            ResolvedArea resolved;
            resolved.ownArea_ = std::move(ownArea);
            return resolved;
        }
        const DetectedArea& area() const { return ownArea_ ? *ownArea_ : *planeArea_; }
        DetectedArea take() && { return ownArea_ ? std::move(*ownArea_) : *planeArea_; }
        // The same, moved out of the plane it refers to, which the caller
        // drops afterwards: a long outline's area is not copied.
        DetectedArea takeFrom(PreparedPlane& plane) &&;

    private:
        ResolvedArea() = default;
        const DetectedArea* planeArea_ = nullptr;
        std::optional<DetectedArea> ownArea_;
    };

    explicit RegionReplayResolutionService(
        std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService);

    // Detects the plane's areas, then resolves the intent among them. The
    // operation names the command in messages.
    DetectedArea resolveArea(int planeIndex, const RegionIntent& regionIntent, const std::string& operation,
                             const Design& design, SketchModel& sketchModel,
                             const ContextVariables& contextVariables) const;
    // Among the areas of a prepared plane, for callers that resolve several
    // regions of one plane in one pass.
    DetectedArea resolveArea(const PreparedPlane& plane, const RegionIntent& regionIntent,
                             const std::string& operation) const;
    // The same without copying an area of the plane.
    ResolvedArea locateArea(const PreparedPlane& plane, const RegionIntent& regionIntent,
                            const std::string& operation) const;
    // Among areas detected earlier by detectPlaneFaces, against the given
    // elements.
    DetectedArea resolveArea(int planeIndex, const RegionIntent& regionIntent, const std::string& operation,
                             const Design& design, const SketchModel& sketchModel,
                             const ContextVariables& contextVariables, const std::vector<DetectedArea>& detectedAreas,
                             const Elements& elements) const;
    // Detects the plane (detectPlaneFaces) and prepares it.
    PreparedPlane preparePlane(int planeIndex, const Design& design, SketchModel& sketchModel,
                               const ContextVariables& contextVariables,
                               const ElementNameIndex* nameIndex = nullptr) const;
    // Prepares faces detected earlier.
    PreparedPlane preparePlane(int planeIndex, PlaneFaces faces, const Design& design, const SketchModel& sketchModel,
                               const ContextVariables& contextVariables,
                               const ElementNameIndex* nameIndex = nullptr) const;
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

    static CandidateKey candidateKey(const DetectedArea& area);
    // The key without its elements: cheap, and areas whose keys differ here
    // differ in full.
    static CandidateKey candidateKeyScalars(const DetectedArea& area);

    // The areas a region may be: every detected face, the merge of every
    // connected group, the merges of faces bounded only by the required
    // elements, and (with witness points) two merges grown around the faces
    // that hold a witness; each distinct key once, the first one winning.
    std::vector<DetectedArea> candidateAreas(const std::vector<DetectedArea>& detectedAreas,
                                             const std::set<ObjectId>& requiredIDs,
                                             const std::vector<Point2>& witnessPoints) const;

    // The candidate with the words of its outline and holes; it points to the
    // area, which must outlive it. A memo given answers chains read before.
    static WordedCandidate worded(const DetectedArea& area, const ElementsByID& elementsByID);
    static WordedCandidate worded(const DetectedArea& area, const RegionBoundaryWord::ElementLookup& elementOf,
                                  RegionWordMemo* memo = nullptr);

    // Candidates whose boundary words equal the intent's up to rotation and
    // walking direction (holes in any order); several matches are narrowed to
    // the one holding a witness point when exactly one does.
    static std::vector<const WordedCandidate*> loopWordMatches(const std::vector<const WordedCandidate*>& candidates,
                                                               const Word& intentOuterWord,
                                                               const std::vector<Word>& intentHoleWords,
                                                               const std::vector<Point2>& witnessPoints);
    // Whether the candidate's words are the intent's up to rotation and
    // walking direction, holes in any order. The intent walked the other way
    // is made in reversedIntent when first needed, and kept there.
    static bool tracesIntent(const WordedCandidate& candidate, const Word& intentOuterWord,
                             const std::vector<Word>& intentHoleWords, std::optional<Word>& reversedIntent);
    // Candidates bounded by the same element sets as the intent's loops,
    // whatever the order and direction.
    static std::vector<const WordedCandidate*> elementSetMatches(const std::vector<const WordedCandidate*>& candidates,
                                                                 const Word& intentOuterWord,
                                                                 const std::vector<Word>& intentHoleWords);

private:
    ResolvedArea resolveByLoop(const PreparedPlane& plane, const std::vector<RegionIntent::LoopEntry>& outerLoop,
                               const std::vector<std::vector<RegionIntent::LoopEntry>>& holeLoops,
                               const std::vector<Point2>& witnessPoints, const std::string& operation) const;
    // Whether the area has as many holes and runs its outline over exactly
    // the given elements (ascending, each once). Neither test by words nor
    // the one by element sets matches an area without both, so only these
    // are worded.
    static bool mayMatch(const DetectedArea& area, const std::vector<ObjectId>& outlineIDs, std::size_t holeCount);
    // The larger side of the box round a loop's elements.
    static double loopSize(const RegionLoopTracer::Loop& letters);
    static std::optional<RegionLoopTracer::Loop> tracerLetters(const Word& word, const ElementsByID& elementsByID,
                                                               const NameMap& nameToElementID);

    // The merge of every connected group of two or more faces: with the faces
    // themselves, the candidates whatever the region.
    std::vector<DetectedArea> connectedGroupMerges(const std::vector<DetectedArea>& detectedAreas) const;
    // The merges that depend on the region's elements and witness points.
    // The region's elements are ascending, each once. Without subset merges
    // when the caller knows that fewer than two faces are bounded by them.
    std::vector<DetectedArea> intentCandidates(const std::vector<DetectedArea>& detectedAreas,
                                               const std::vector<ObjectId>& requiredIDs,
                                               const std::vector<Point2>& witnessPoints,
                                               bool subsetsMayMerge = true) const;

    using Adjacency = std::vector<std::vector<std::size_t>>;
    std::optional<DetectedArea> targetedMergedCandidate(const std::vector<DetectedArea>& detectedAreas,
                                                        const std::set<ObjectId>& requiredIDs,
                                                        const Adjacency& neighbours,
                                                        const std::vector<std::size_t>& seeds) const;
    std::optional<DetectedArea> earlyTerminatedMergedCandidate(const std::vector<DetectedArea>& detectedAreas,
                                                               const std::set<ObjectId>& requiredIDs,
                                                               const Adjacency& neighbours,
                                                               const std::vector<std::size_t>& seeds) const;

    std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService_;
    RegionConstructionService regionConstructionService_;
};

}  // namespace brenmoor
