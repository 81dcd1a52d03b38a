/*
 * Builds one region out of detected faces for a declared outer loop and its hole loops. Each loop
 * is traced into closed outlines, and the faces whose interior points lie inside an outer outline
 * but in none of its holes are merged. The merge passes when its boundary words match the declared
 * ones; where they differ, comparisons of outlines and areas may still accept it, including for
 * holes that touch the outline or are divided by other curves. Outer outlines are assembled in
 * parallel over one shared set of faces and their outcomes read in order. Equal regions are then
 * dropped, and more than one left over is reported as ambiguous unless the inside points single
 * one out.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <unordered_set>

#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/AreaOutlinePieces.hpp"
#include "Sketch/AreaDetection/EvenOddPointSet.hpp"
#include "Sketch/AreaDetection/RegionLoopTracer.hpp"
#include "Utilities/HashCombine.hpp"
#include "Utilities/QuantizedKey.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace {

// A region up to rounding: area and centroid to 1e-6.
struct TracedRegionKey {
    // Whole numbers let equality and hash agree exactly, which a tolerance on doubles could not
    // do. Two values on either side of a rounding step still get different keys, however close
    // they are.
    std::int64_t areaQ = 0;
    std::int64_t centroidXQ = 0;
    std::int64_t centroidYQ = 0;
    friend bool operator==(const TracedRegionKey&, const TracedRegionKey&) = default;
};

struct TracedRegionKeyHash {
    std::size_t operator()(const TracedRegionKey& key) const noexcept {
        std::size_t seed = 0;
        hashCombine(seed, key.areaQ);
        hashCombine(seed, key.centroidXQ);
        hashCombine(seed, key.centroidYQ);
        return seed;
    }
};

bool containsAnyPoint(const DetectedArea& area, const std::vector<Point2>& points) {
    return std::any_of(points.begin(), points.end(), [&](const Point2& p) { return area.contains(p); });
}

std::string holeCountDetail(std::size_t holes, std::size_t declared) {
    return "merged region has " + std::to_string(holes) + " hole(s), loop declares " + std::to_string(declared);
}

RegionLoopTracer::Failure outerWordMismatch(std::size_t letters) {
    return RegionLoopTracer::Failure::wordValidationFailed("merged outer word (" + std::to_string(letters) +
                                                           " letters) differs from requested loop");
}

// What one thread reuses from one traced outline to the next.
struct MergedOutlineScratch {
    std::vector<AreaOutlinePieces::Step> chain;
    std::vector<BoundarySegment> pieces;
    std::vector<Point2> points;
};

// The failure of a merged outline (chained in the scratch) whose word differs
// from the loop's and whose area from the traced outline's, found without
// copying the outline or reading its orientation; none where it may pass
// either test, or fail before them.
std::optional<RegionLoopTracer::Failure> mismatchedOuterWord(MergedOutlineScratch& scratch,
                                                             const AreaOutlinePieces& pieces,
                                                             const RegionBoundaryWord::Word& intentOuterWord,
                                                             double outerSignedArea, std::size_t outerPointCount,
                                                             const RegionBoundaryWord::ElementsByID& elementsByID) {
    // The buffers still hold the previous outline of this thread, so each is cleared before it is
    // filled.
    scratch.pieces.clear();
    for (const auto& step : scratch.chain)
        scratch.pieces.push_back(step.reversed ? step.piece->segment->reversed() : *step.piece->segment);
    const auto word = RegionBoundaryWord::unorientedWord(scratch.pieces, elementsByID);
    // Neither case is a failure yet: without a word, or with a matching one, the caller goes on to
    // the oriented test and reports what that finds.
    if (!word || RegionBoundaryWord::wordsMatch(*word, intentOuterWord)) return std::nullopt;
    scratch.points.clear();
    pieces.appendFlattened(scratch.chain, scratch.points);
    // The words differ by now, so only polygonsCoincide could still accept the outline. It
    // compares areas first, so areas that differ settle the matter here without measuring any
    // distance. Too few points or coinciding areas are left to the caller's full checks.
    if (scratch.points.size() < 3 || outerPointCount < 3 ||
        RegionLoopTracer::areasCoincide(AreaDetectionEngine::signedArea(scratch.points), outerSignedArea)) {
        return std::nullopt;
    }
    return outerWordMismatch(word->size());
}

// Outer loops and holes are traced in opposite directions, so the sign is dropped before areas are
// added or subtracted.
double polygonArea(const RegionLoopTracer::Polygon& polygon) {
    return std::fabs(AreaDetectionEngine::signedArea(polygon));
}

// The material of a face: its outline's area less its holes'.
double materialArea(const DetectedArea& face) {
    double area = face.area;
    if (face.holes) {
        for (const auto& hole : *face.holes) area -= polygonArea(hole);
    }
    return area;
}

double distanceToOutline(const Point2& point, const RegionLoopTracer::Polygon& outline) {
    // An empty outline leaves this at infinity, so nothing counts as near it. The modulo below
    // closes the ring: with four vertices, the last edge runs from vertex 3 to vertex 0.
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < outline.size(); ++i) {
        nearest = std::min(
            nearest, RegionLoopTracer::distanceToSegment(point, outline[i], outline[(i + 1) % outline.size()]));
    }
    return nearest;
}

// The hole with every vertex closer to the outline than `clearance` moved
// away from it, towards the hole's middle, to that clearance: the walls of
// the outline and of the hole then share no edge where they touch, and a
// mesh welded by position stays manifold there.
RegionLoopTracer::Polygon clearedOf(const RegionLoopTracer::Polygon& outline, RegionLoopTracer::Polygon hole,
                                    double clearance) {
    // Taken once, before any vertex moves, so that all vertices are pulled towards the same point.
    const Point2 middle = AreaDetectionEngine::averagePoint(hole);
    for (auto& point : hole) {
        const double distance = distanceToOutline(point, outline);
        const double toMiddle = (middle - point).norm();
        // The vertex moves by what its distance lacks. With a clearance of 1e-4, a vertex on the
        // outline and 5 from the middle goes 1e-4 / 5 of the way, which is a step of 1e-4.
        // Vertices no farther from the middle than the clearance stay put, so none can pass the
        // middle and the divisor is never zero.
        if (distance < clearance && toMiddle > clearance)
            point += (middle - point) * ((clearance - distance) / toMiddle);
    }
    return hole;
}

std::set<ObjectId> wordElements(const RegionBoundaryWord::Word& word) {
    std::set<ObjectId> ids;
    for (const auto& letter : word) ids.insert(letter.elementID);
    return ids;
}

std::set<ObjectId> pieceSources(const std::vector<BoundarySegment>& pieces) {
    std::set<ObjectId> ids;
    for (const auto& piece : pieces) {
        // Pieces without a source element add nothing, so the set can be empty although there are
        // pieces.
        if (piece.sourceElementID) ids.insert(*piece.sourceElementID);
    }
    return ids;
}

// The faces of each declared hole, joined where holes share a face (holes
// drawn overlapping cut one opening): per joined group, in the order of its
// first hole, the faces inside any of its holes, ascending.
std::vector<std::vector<std::size_t>> joinedHoleFaces(const std::vector<std::vector<std::size_t>>& holeFaces,
                                                      std::size_t faceCount) {
    // Marks a face no hole has claimed yet, and a root without a group. It is the largest
    // std::size_t, which no index here can reach.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> parent(holeFaces.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    // Finds the hole that stands for the group of j, shortening the parent chain on the way so
    // that later lookups are quicker.
    auto root = [&](std::size_t j) {
        while (parent[j] != j) j = parent[j] = parent[parent[j]];
        return j;
    };
    std::vector<std::size_t> owner(faceCount, none);
    for (std::size_t j = 0; j < holeFaces.size(); ++j) {
        for (std::size_t face : holeFaces[j]) {
            // The first hole that lists a face becomes its owner. A later hole with the same face
            // is joined to the owner's group, and the owner entry stays as it is.
            if (owner[face] == none) {
                owner[face] = j;
                continue;
            }
            const std::size_t a = root(j), b = root(owner[face]);
            // The larger root is hung under the smaller, so a group's root is its lowest hole
            // index and no cycle can form. When both roots are equal this changes nothing.
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
    // With hole faces {0, 1}, {2} and {1, 3}, face 1 joins hole 2 to hole 0. The groups come out
    // as {0, 1, 3} and {2}.
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> groupOf(holeFaces.size(), none);
    for (std::size_t j = 0; j < holeFaces.size(); ++j) {
        auto& slot = groupOf[root(j)];
        // A group is opened by its root even when the hole has no faces, so empty groups can occur
        // and the caller has to check for them.
        if (slot == none) {
            slot = groups.size();
            groups.emplace_back();
        }
        groups[slot].insert(groups[slot].end(), holeFaces[j].begin(), holeFaces[j].end());
    }
    for (auto& group : groups) {
        std::sort(group.begin(), group.end());
        // A face shared by joined holes was added once for each of them and must count once in the
        // group's outline.
        group.erase(std::unique(group.begin(), group.end()), group.end());
    }
    return groups;
}

}  // namespace

// A hole that touches the outline (a circle tangent to a side, or to two
// sides in a corner) pinches the material: detection then finds the outline
// walking round the hole, or the material cut in pieces that meet at points,
// and no merge of faces has the declared words. The declared loops hold when
// the faces inside them are, together, exactly the outline less the holes;
// the region is then the traced outline with the traced holes.
std::optional<DetectedArea> RegionLoopTracer::regionWithTouchingHoles(
    const Polygon& outer, const std::vector<Polygon>& holePolygons, const RegionBoundaryWord::Word& intentOuterWord,
    const std::vector<RegionBoundaryWord::Word>& intentHoleWords, const std::vector<std::size_t>& inside,
    const std::vector<DetectedArea>& faces) {
    if (outer.size() < 3) return std::nullopt;
    const Rect2 box = AreaDetectionEngine::boundingRect(outer);
    const double diagonal = std::hypot(box.width, box.height);
    // A thousandth of the outline's diagonal, at least 1e-6: for a diagonal of 10, a hole vertex
    // closer than 0.01 to the outline counts as touching.
    const double touching = std::max(0.001 * diagonal, 1e-6);
    const bool anyTouches = std::any_of(holePolygons.begin(), holePolygons.end(), [&](const Polygon& hole) {
        return std::any_of(
            hole.begin(), hole.end(), [&](const Point2& p) { return distanceToOutline(p, outer) < touching; });
    });
    // Without a touching hole the failure of the merge has another cause, and the caller keeps it.
    if (!anyTouches) return std::nullopt;
    // For an outline of area 100 and one hole of area 4, the faces inside must add up to 96, to
    // within a thousandth.
    double expected = polygonArea(outer);
    for (const auto& hole : holePolygons) expected -= polygonArea(hole);
    double material = 0;
    for (std::size_t k : inside) material += materialArea(faces[k]);
    // areasCoincide ignores signs, so holes larger than the outline have to be ruled out first: an
    // expected area of -5 would otherwise match a material of 5.
    if (!(expected > 0) || !areasCoincide(material, expected)) return std::nullopt;

    DetectedArea region;
    region.boundary = outer;
    const double signedArea = AreaDetectionEngine::signedArea(outer);
    region.area = std::fabs(signedArea);
    region.centroid = AreaDetectionEngine::polygonCentroid(outer, signedArea);
    region.boundingRect = box;
    // The elements come from the declared words, not from the faces, because an outline merged
    // from the faces may run round the touching hole and include its curves.
    region.boundaryElementIDs = wordElements(intentOuterWord);
    for (std::size_t k : inside) region.elementTypes.insert(faces[k].elementTypes.begin(), faces[k].elementTypes.end());
    // The floor of 1e-4 holds up to a diagonal of 100; beyond that the clearance grows with the
    // size, to 5e-4 for a diagonal of 500. The area test above used the holes as traced, before
    // they are moved.
    const double clearance = std::max(1e-4, 1e-6 * diagonal);
    region.holes.emplace();
    region.holeElementIDs.emplace();
    // Hole polygons and hole words go together by index, so the caller must pass both lists in the
    // same order and of the same length.
    for (std::size_t j = 0; j < holePolygons.size(); ++j) {
        region.holes->push_back(clearedOf(outer, holePolygons[j], clearance));
        region.holeElementIDs->push_back(wordElements(intentHoleWords[j]));
    }
    return region;
}

// A traced outer outline: its polygon's area and size, the polygon joined
// from the trace's fragments only when asked for.
class RegionLoopTracer::TracedOutline {
public:
    // Keeps only a pointer, so the polygon must outlive this object.
    explicit TracedOutline(const Polygon& polygon)
        : polygon_(&polygon), signedArea_(RegionLoopTracer::signedArea(polygon)), pointCount_(polygon.size()) {}
    // Area and point count come from the trace without joining any points. The trace and the
    // closure must outlive this object, since polygon() may read them later.
    TracedOutline(const Trace& trace, const Trace::Closure& closure)
        : trace_(&trace), closure_(&closure), signedArea_(closure.signedArea), pointCount_(trace.pointCount(closure)) {}
    // polygon_ may point at this object's own joined_. A copy would keep pointing into the object
    // it was copied from.
    TracedOutline(const TracedOutline&) = delete;
    TracedOutline& operator=(const TracedOutline&) = delete;

    // Joins the fragments on the first call and returns the same polygon afterwards. This writes
    // mutable members without a lock, so one object must not be shared between threads;
    // resolveRegion makes one inside each parallel task.
    const Polygon& polygon() const {
        if (polygon_ == nullptr) {
            joined_ = trace_->polygon(*closure_);
            polygon_ = &joined_;
        }
        return *polygon_;
    }
    double signedArea() const { return signedArea_; }
    std::size_t pointCount() const { return pointCount_; }

private:
    const Trace* trace_ = nullptr;
    const Trace::Closure* closure_ = nullptr;
    mutable const Polygon* polygon_ = nullptr;
    mutable Polygon joined_;
    double signedArea_ = 0;
    std::size_t pointCount_ = 0;
};

struct RegionLoopTracer::FaceSet {
    FaceSet(const std::vector<DetectedArea>& detectedAreas, const AreaBoundaryResolutionService& service,
            bool flattenAhead)
        : areas(detectedAreas), pieces(AreaBoundaryResolutionService::areaReferences(detectedAreas), flattenAhead),
          probes(interiorPoints(detectedAreas, service, probedFaces)) {}

    // Only a reference is held, so the detected areas must outlive the set and stay unchanged
    // while it is in use.
    const std::vector<DetectedArea>& areas;
    AreaOutlinePieces pieces;
    // The face of each probe, ascending.
    std::vector<std::size_t> probedFaces;
    // Must stay declared after probedFaces: members are initialised in order of declaration, and
    // initialising the probes fills that list.
    EvenOddPointSet probes;

private:
    static std::vector<Point2> interiorPoints(const std::vector<DetectedArea>& areas,
                                              const AreaBoundaryResolutionService& service,
                                              std::vector<std::size_t>& faces) {
        std::vector<Point2> points;
        for (std::size_t k = 0; k < areas.size(); ++k) {
            // A face without an interior point gets no probe and so is never found inside an
            // outline. Probe and face numbers then drift apart: if face 1 of three has no point,
            // probedFaces is {0, 2} and probe 1 stands for face 2.
            if (const auto point = service.materialInteriorPoint({areas[k]})) {
                points.push_back(*point);
                faces.push_back(k);
            }
        }
        return points;
    }
};

// The outer loop may close in several ways, and each closure gives either a region or a failure. A
// closure's failure is returned only when no closure gives a region, and then it is the first in
// closure order. A loop that cannot be traced at all ends the call before any assembly.
RegionLoopTracer::Outcome RegionLoopTracer::resolveRegion(const Loop& outerLoop, const std::vector<Loop>& holeLoops,
                                                          const std::vector<Point2>& insidePoints,
                                                          const std::vector<DetectedArea>& detectedAreas,
                                                          const RegionBoundaryWord::ElementsByID& elementsByID) const {
    // A tracing failure ends the resolution; a loop without closures too.
    auto traced = [&](const Loop& loop, bool clockwise) -> Traces {
        auto closures = canonicalTrace(loop, clockwise);
        if (auto* trace = std::get_if<Trace>(&closures); trace && trace->closures.empty())
            return Failure::noClosedTrace(unjoinedLetter(loop));
        return closures;
    };
    auto outer = traced(outerLoop, false);
    if (auto* failure = std::get_if<Failure>(&outer)) return *failure;
    // Each closure is checked against its own word: the loop's entries say
    // which curves bound the region, the trace which way round each is walked.
    std::vector<std::vector<Polygon>> holeClosures;
    // Runs parallel to holeClosures: the word at [j][i] belongs to the polygon at [j][i]. The
    // assembly below looks a word up by the position of the polygon it chose.
    std::vector<std::vector<RegionBoundaryWord::Word>> holeClosureWords;
    for (const auto& holeLoop : holeLoops) {
        auto hole = traced(holeLoop, true);
        if (auto* failure = std::get_if<Failure>(&hole)) return *failure;
        const auto& holeTrace = std::get<Trace>(hole);
        holeClosures.push_back(holeTrace.polygons());
        auto& words = holeClosureWords.emplace_back();
        for (const auto& closure : holeTrace.closures) words.push_back(holeTrace.word(closure));
    }

    // Every outline is tested against the same faces' interior points, from
    // the crossings of the fragments it is joined from. The outlines are
    // assembled in parallel, each on its own, and taken in order afterwards:
    // the first failure and the regions come out as in one pass.
    const FaceSet faces(detectedAreas, *areaBoundaryResolutionService_, true);
    const auto& trace = std::get<Trace>(outer);
    const auto parities = trace.fragmentParities(faces.probes);
    // Each task writes only its own slot, so no lock is needed. Every path through a task fills
    // its slot, which is why the loop afterwards reads them without checking for an empty one.
    std::vector<std::optional<std::variant<DetectedArea, Failure>>> assembled(trace.closures.size());
    parallelFor(trace.closures.size(), [&](std::size_t k) {
        const TracedOutline traced(trace, trace.closures[k]);
        std::vector<Polygon> holePolygons;
        std::vector<RegionBoundaryWord::Word> holeWords;
        for (std::size_t j = 0; j < holeClosures.size(); ++j) {
            // A hole loop may also close in several ways. The first closure that lies inside this
            // outline is taken, and the others are not tried.
            auto inside = std::find_if(holeClosures[j].begin(), holeClosures[j].end(),
                                       [&](const Polygon& hole) { return polygonLiesInside(hole, traced.polygon()); });
            // This fails the current outline only; another closure of the outer loop may still
            // contain the hole.
            if (inside == holeClosures[j].end()) {
                assembled[k] = Failure::holeNotInsideOuter(static_cast<std::int64_t>(j));
                return;
            }
            holePolygons.push_back(*inside);
            holeWords.push_back(holeClosureWords[j][static_cast<std::size_t>(inside - holeClosures[j].begin())]);
        }
        const auto inOuter = trace.insideOf(trace.closures[k], parities, faces.probes);
        assembled[k] = assembleRegion(
            traced, inOuter, holePolygons, trace.word(trace.closures[k]), holeWords, faces, elementsByID);
    });
    std::optional<Failure> recorded;
    std::vector<DetectedArea> regions;
    for (auto& outcome : assembled) {
        if (auto* failure = std::get_if<Failure>(&*outcome)) {
            if (!recorded) recorded = *failure;
        } else {
            regions.push_back(std::move(std::get<DetectedArea>(*outcome)));
        }
    }

    // Different closures can lead to the same region. Without this step such repeats would be
    // reported as ambiguous.
    regions = dedupedRegions(regions);
    if (regions.size() > 1 && !insidePoints.empty()) {
        std::vector<DetectedArea> holding;
        for (const auto& region : regions) {
            if (containsAnyPoint(region, insidePoints)) holding.push_back(region);
        }
        // The points decide only when exactly one region holds any of them. If none or several do,
        // all regions are kept and the result is ambiguous.
        if (holding.size() == 1) regions = std::move(holding);
    }
    // With at least one closure and no region, every slot held a failure, so one has been
    // recorded; the default covers only an empty list of closures.
    if (regions.empty()) return recorded.value_or(Failure::noClosedTrace());
    if (regions.size() == 1) return std::move(regions.front());
    return Failure::ambiguous(static_cast<std::int64_t>(regions.size()));
}

// Assembles a single given outline: it builds its own face set and tests the probes against the
// whole polygon, where resolveRegion shares one set and combines the parities of fragments.
std::variant<DetectedArea, RegionLoopTracer::Failure> RegionLoopTracer::assembleRegion(
    const Polygon& outerPolygon, const std::vector<Polygon>& holePolygons,
    const RegionBoundaryWord::Word& intentOuterWord, const std::vector<RegionBoundaryWord::Word>& intentHoleWords,
    const std::vector<DetectedArea>& detectedAreas, const RegionBoundaryWord::ElementsByID& elementsByID) const {
    const FaceSet faces(detectedAreas, *areaBoundaryResolutionService_, false);
    const TracedOutline outer(outerPolygon);
    return assembleRegion(outer, faces.probes.parityInside(outerPolygon), holePolygons, intentOuterWord,
                          intentHoleWords, faces, elementsByID);
}

std::variant<DetectedArea, RegionLoopTracer::Failure> RegionLoopTracer::assembleRegion(
    const TracedOutline& outer, const EvenOddPointSet::Parity& inOuter, const std::vector<Polygon>& holePolygons,
    const RegionBoundaryWord::Word& intentOuterWord, const std::vector<RegionBoundaryWord::Word>& intentHoleWords,
    const FaceSet& faces, const RegionBoundaryWord::ElementsByID& elementsByID) const {
    // Indexed by hole, then by probe, not by face.
    std::vector<std::vector<bool>> inHoles;
    inHoles.reserve(holePolygons.size());
    for (const auto& hole : holePolygons) inHoles.push_back(faces.probes.insideOf(hole));
    std::vector<std::size_t> inside;
    std::vector<std::vector<std::size_t>> holeFaces(holePolygons.size());
    // k counts probes, so faces are always named through probedFaces. A face inside two
    // overlapping holes is listed under both, which is how joinedHoleFaces later recognises that
    // they belong together.
    for (std::size_t k = 0; k < faces.probedFaces.size(); ++k) {
        if (!EvenOddPointSet::isSet(inOuter, k)) continue;
        bool inHole = false;
        for (std::size_t j = 0; j < inHoles.size(); ++j) {
            if (!inHoles[j][k]) continue;
            inHole = true;
            holeFaces[j].push_back(faces.probedFaces[k]);
        }
        if (!inHole) inside.push_back(faces.probedFaces[k]);
    }
    if (inside.empty()) return Failure::noFacesInsideLoop();
    auto merged =
        validatedMerge(outer, inside, holeFaces, holePolygons, intentOuterWord, intentHoleWords, faces, elementsByID);
    // Any failure of the merge gets this second try, not just differing words. If the touching
    // test declines as well, the merge's own failure is what the caller sees.
    if (std::holds_alternative<Failure>(merged) && !holePolygons.empty()) {
        if (auto touching = regionWithTouchingHoles(
                outer.polygon(), holePolygons, intentOuterWord, intentHoleWords, inside, faces.areas)) {
            return std::move(*touching);
        }
    }
    return merged;
}

std::variant<DetectedArea, RegionLoopTracer::Failure> RegionLoopTracer::validatedMerge(
    const TracedOutline& outer, const std::vector<std::size_t>& inside,
    const std::vector<std::vector<std::size_t>>& holeFaces, const std::vector<Polygon>& holePolygons,
    const RegionBoundaryWord::Word& intentOuterWord, const std::vector<RegionBoundaryWord::Word>& intentHoleWords,
    const FaceSet& faces, const RegionBoundaryWord::ElementsByID& elementsByID) const {
    // Most traced outlines fail on the merged outline's word: the outline is
    // copied and flattened only for those that may pass, the holes and
    // measures of the merge are worked out only for those that pass.
    thread_local MergedOutlineScratch scratch;
    // The chain is read twice, by the quick word test and by outlineAlong, so it must not be
    // refilled between them.
    faces.pieces.chainOutline(inside, scratch.chain);
    if (auto failure = mismatchedOuterWord(
            scratch, faces.pieces, intentOuterWord, outer.signedArea(), outer.pointCount(), elementsByID)) {
        return *failure;
    }
    auto outline = AreaBoundaryResolutionService::outlineAlong(faces.pieces, scratch.chain);
    if (outline.boundary.size() < 3) return Failure::mergeFailed();

    std::optional<RegionBoundaryWord::Word> mergedWord;
    if (!outline.curvedBoundary.empty()) {
        mergedWord = RegionBoundaryWord::word(outline.curvedBoundary, false, elementsByID, outline.boundary);
    }
    if (!mergedWord) return Failure::wordValidationFailed("merged region has no extractable boundary word");
    // Either test is enough: an extra element cutting an edge can change the letters while the
    // shape stays the same. The words go first because they don't need the traced outline's
    // polygon, which may not have been joined yet.
    if (!RegionBoundaryWord::wordsMatch(*mergedWord, intentOuterWord) &&
        !polygonsCoincide(outline.boundary, outer.polygon())) {
        return outerWordMismatch(mergedWord->size());
    }
    std::vector<const DetectedArea*> members;
    members.reserve(inside.size());
    for (std::size_t k : inside) members.push_back(&faces.areas[k]);
    // The outline is moved into the merge here, so every check that reads it has to come before
    // this call.
    auto merged = areaBoundaryResolutionService_->mergedDetectedAreaAround(members, std::move(outline), &faces.areas);
    const auto mismatch = holeMismatch(merged, holePolygons, intentHoleWords, elementsByID);
    if (!mismatch) return merged;
    // Curves drawn across a declared hole divide it into several faces,
    // which the merge leaves as several holes: the hole is still what its
    // loop bounds.
    if (auto divided = regionWithDividedHoles(merged, holeFaces, inside, faces)) return std::move(*divided);
    return *mismatch;
}

std::optional<RegionLoopTracer::Failure> RegionLoopTracer::holeMismatch(
    const DetectedArea& merged, const std::vector<Polygon>& holePolygons,
    const std::vector<RegionBoundaryWord::Word>& intentHoleWords,
    const RegionBoundaryWord::ElementsByID& elementsByID) {
    const std::size_t declared = intentHoleWords.size();
    const std::size_t holes = merged.holes ? merged.holes->size() : 0;
    // A single declared hole cut in two by a curve gives 2 against 1 and fails here;
    // validatedMerge then tries regionWithDividedHoles.
    if (holes != declared) return Failure::wordValidationFailed(holeCountDetail(holes, declared));
    if (holes == 0) return std::nullopt;
    const auto mergedHoleWords = RegionBoundaryWord::holeWords(merged, elementsByID);
    if (mergedHoleWords && mergedHoleWords->size() == holes &&
        RegionBoundaryWord::holeWordsMatch(intentHoleWords, *mergedHoleWords)) {
        return std::nullopt;
    }
    // Hole words can differ where an extra element cuts a hole's edge: the
    // traced hole outlines decide then.
    std::vector<bool> used(holePolygons.size(), false);
    // Each traced hole may be used once, so two merged holes cannot both be accounted for by the
    // same declared one.
    for (const auto& hole : *merged.holes) {
        bool found = false;
        for (std::size_t k = 0; k < holePolygons.size() && !found; ++k) {
            if (!used[k] && polygonsCoincide(hole, holePolygons[k])) used[k] = found = true;
        }
        if (!found) return Failure::wordValidationFailed("hole words differ from declared hole loops");
    }
    return std::nullopt;
}

// The merged region with one hole per declared hole (holes drawn overlapping
// make one), each the outline of the faces inside it, when the faces merged
// are, together, exactly the outline less those holes.
std::optional<DetectedArea> RegionLoopTracer::regionWithDividedHoles(
    const DetectedArea& merged, const std::vector<std::vector<std::size_t>>& holeFaces,
    const std::vector<std::size_t>& inside, const FaceSet& faces) {
    if (holeFaces.empty() || merged.boundary.size() < 3) return std::nullopt;
    const double outerSignedArea = AreaDetectionEngine::signedArea(merged.boundary);
    double expected = std::fabs(outerSignedArea);
    // Centroid times area, so that holes can be subtracted and the sum divided by the remaining
    // area. A 10 by 10 outline centred at (5, 5) less a 2 by 2 hole at (8, 5) gives (500, 500) -
    // (32, 20) = (468, 480), and divided by 96 a centroid of (4.875, 5).
    Point2 moment = AreaDetectionEngine::polygonCentroid(merged.boundary, outerSignedArea) * expected;
    std::vector<ResolvedBoundaryLoop> holes;
    std::vector<AreaOutlinePieces::Step> chain;
    for (const auto& group : joinedHoleFaces(holeFaces, faces.areas.size())) {
        // A declared hole in which no face was found has no faces to take its outline from, so the
        // region cannot be built this way.
        if (group.empty()) return std::nullopt;
        faces.pieces.chainOutline(group, chain);
        auto hole = AreaBoundaryResolutionService::outlineAlong(faces.pieces, chain);
        if (hole.boundary.size() < 3) return std::nullopt;
        const double holeSignedArea = AreaDetectionEngine::signedArea(hole.boundary);
        expected -= std::fabs(holeSignedArea);
        moment -= AreaDetectionEngine::polygonCentroid(hole.boundary, holeSignedArea) * std::fabs(holeSignedArea);
        holes.push_back(std::move(hole));
    }
    double material = 0;
    for (std::size_t k : inside) material += materialArea(faces.areas[k]);
    // An opening that no loop declares shows up here: with 96 expected and a further hole of area
    // 1, the material is 95, about 1% short, and the region is refused. A positive expected area
    // also keeps the division for the centroid valid.
    if (!(expected > 0) || !areasCoincide(material, expected)) return std::nullopt;

    // The outer boundary and whatever else the merge worked out are kept; area, centroid and the
    // hole lists are replaced.
    DetectedArea region = merged;
    region.area = expected;
    region.centroid = moment / expected;
    region.holes.emplace();
    region.curvedHoles.emplace();
    region.holeElementIDs.emplace();
    for (auto& hole : holes) {
        // The sources must be read before the curved boundary is moved out below. The three lists
        // are filled together so that one index means the same hole in each.
        region.holeElementIDs->push_back(pieceSources(hole.curvedBoundary));
        region.holes->push_back(std::move(hole.boundary));
        region.curvedHoles->push_back(std::move(hole.curvedBoundary));
    }
    return region;
}

RegionBoundaryWord::Word RegionLoopTracer::boundaryWord(const Loop& loop) {
    RegionBoundaryWord::Word word;
    // An entry without an element gets the id 0, so it still takes a place in the word passed on.
    for (const auto& letter : loop) word.push_back({letter.element ? letter.element->objectId() : 0, letter.reversed});
    return RegionBoundaryWord::collapsed(word);
}

// Only the average of the vertices is tested, so a hole with vertices on the outline can still
// count as inside. An empty polygon has no average and is never inside.
bool RegionLoopTracer::polygonLiesInside(const Polygon& polygon, const Polygon& outer) {
    if (polygon.empty()) return false;
    return DetectedArea::isPointInPolygon(AreaDetectionEngine::averagePoint(polygon), outer);
}

// Distances are measured both ways because one way can miss a difference: a thin spike on b hardly
// changes its area and leaves every vertex of a close to b, and only the spike's tip, measured
// against a, shows it.
bool RegionLoopTracer::polygonsCoincide(const Polygon& a, const Polygon& b) {
    if (a.size() < 3 || b.size() < 3 || !areasCoincide(signedArea(a), signedArea(b))) return false;
    const Rect2 box = AreaDetectionEngine::boundingRect(a);
    // Scales with the size of a: a 3 by 4 box has a diagonal of 5 and allows 0.005.
    const double tolerance = std::max(0.001 * std::hypot(box.width, box.height), 1e-6);
    return maxVertexDistance(a, b) < tolerance && maxVertexDistance(b, a) < tolerance;
}

// Compares sizes relative to the larger one, whatever the direction of either outline: 100 and
// -99.95 differ by 0.0005 and coincide, 100 and 99.8 differ by 0.002 and don't. The 1e-12 keeps
// two zero areas from dividing by zero; they coincide.
bool RegionLoopTracer::areasCoincide(double signedAreaA, double signedAreaB) {
    const double areaA = std::fabs(signedAreaA), areaB = std::fabs(signedAreaB);
    return std::fabs(areaA - areaB) / std::max({areaA, areaB, 1e-12}) < 0.001;
}

// One-sided: the farthest that any vertex of the first polygon lies from the edges of the second.
// Vertices are measured to edges, not to vertices, so outlines that divide the same edge
// differently still come out close.
double RegionLoopTracer::maxVertexDistance(const Polygon& from, const Polygon& toBoundaryOf) {
    if (from.empty()) return 0;
    if (toBoundaryOf.empty()) return std::numeric_limits<double>::max();
    double largest = 0;
    for (const auto& p : from) {
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < toBoundaryOf.size(); ++i) {
            const Point2& start = toBoundaryOf[i];
            const Point2& end = toBoundaryOf[(i + 1) % toBoundaryOf.size()];
            nearest = std::min(nearest, distanceToSegment(p, start, end));
        }
        largest = std::max(largest, nearest);
    }
    return largest;
}

double RegionLoopTracer::distanceToSegment(const Point2& point, const Point2& start, const Point2& end) {
    const Point2 d = end - start;
    const double lengthSquared = d.squaredNorm();
    // An edge no longer than 1e-9 is treated as a point, which avoids dividing by a length near
    // zero.
    if (lengthSquared <= 1e-18) return (point - start).norm();
    // The clamp keeps the nearest point on the segment. For a segment from (0, 0) to (10, 0) and
    // the point (12, 3), t is 1.2 and becomes 1, so the distance is about 3.61 to the end rather
    // than 3 to the extended line.
    const double t = std::clamp((point - start).dot(d) / lengthSquared, 0.0, 1.0);
    return (point - (start + t * d)).norm();
}

std::vector<DetectedArea> RegionLoopTracer::dedupedRegions(const std::vector<DetectedArea>& regions) {
    std::unordered_set<TracedRegionKey, TracedRegionKeyHash> seen;
    std::vector<DetectedArea> kept;
    for (const auto& region : regions) {
        const TracedRegionKey key{QuantizedKey::quantized(region.area, 1e6),
                                  QuantizedKey::quantized(region.centroid.x(), 1e6),
                                  QuantizedKey::quantized(region.centroid.y(), 1e6)};
        // insert reports whether the key is new, so the first region of each key is kept and the
        // order of the rest is unchanged.
        if (seen.insert(key).second) kept.push_back(region);
    }
    return kept;
}

}  // namespace brenmoor
