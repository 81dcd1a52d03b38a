#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Sketch/AreaDetection/RegionBoundaryLetter.hpp"

namespace brenmoor {

class Element2D;
class RegionWordMemo;
struct DetectedArea;

// Boundary words: which elements bound a closed loop and in which direction,
// whatever pieces the loop is cut into. A word is read cyclically and is
// collapsed (no letter equals its successor, the last differs from the first);
// words compare up to rotation and up to walking the loop the other way, so a
// region found again after an edit matches although its pieces, its starting
// point and its identities changed.
namespace RegionBoundaryWord {

using Word = std::vector<RegionBoundaryLetter>;
// The elements of one sketch plane by objectId.
using ElementsByID = std::unordered_map<ObjectId, std::shared_ptr<const Element2D>>;
// The element of one sketch plane with an objectId, or null.
using ElementLookup = std::function<const Element2D*(ObjectId)>;

// The collapsed word of a closed chain walked clockwise (canonicalClockwise)
// or counter-clockwise. None for an empty chain, a piece without source
// element, or a piece whose element cannot say its direction (a line piece
// whose element is missing or no Line2D, a Bézier piece of no Spline2D).
std::optional<Word> word(const std::vector<BoundarySegment>& chain, bool canonicalClockwise,
                         const ElementsByID& elementsByID);
std::optional<Word> word(const std::vector<BoundarySegment>& chain, bool canonicalClockwise,
                         const ElementLookup& elementOf);
// The same for a chain whose flattening at sagitta 0.1 is at hand (as
// ExtrudedMesh::discretizeCurvedBoundary gives it): its orientation is read
// from that instead of flattening the chain again.
std::optional<Word> word(const std::vector<BoundarySegment>& chain, bool canonicalClockwise,
                         const ElementsByID& elementsByID, const std::vector<Eigen::Vector2d>& flattened);

// The collapsed word of a closed chain walked as given, whatever its
// orientation, where that cannot change which words it matches nor its size:
// where every piece's letter walked the other way is its own flipped (the
// word read the other way is then this one reversed and flipped). None for
// other chains, an empty chain or a piece without letter.
std::optional<Word> unorientedWord(const std::vector<BoundarySegment>& chain, const ElementsByID& elementsByID);

// Consecutive equal letters merged, then equal last and first letters merged.
Word collapsed(Word word);
// Some rotation of a equals b.
bool rotationEqual(const Word& a, const Word& b);
// The same loop walked the other way.
Word reversedFlipped(const Word& word);
// Equal up to rotation, or up to rotation of b walked the other way.
bool wordsMatch(const Word& a, const Word& b);

// The counter-clockwise word of the area's outline; none without curved outline.
// A memo given answers a chain it read before instead of reading it again.
std::optional<Word> outerWord(const DetectedArea& area, const ElementsByID& elementsByID);
std::optional<Word> outerWord(const DetectedArea& area, const ElementLookup& elementOf, RegionWordMemo* memo = nullptr);
// The clockwise words of the area's holes in their order; empty without holes;
// none when the curved holes do not correspond to the holes or one has no word.
std::optional<std::vector<Word>> holeWords(const DetectedArea& area, const ElementsByID& elementsByID);
std::optional<std::vector<Word>> holeWords(const DetectedArea& area, const ElementLookup& elementOf,
                                           RegionWordMemo* memo = nullptr);
// The words correspond one to one, in any order, each hole walked either way.
bool holeWordsMatch(const std::vector<Word>& a, const std::vector<Word>& b);

}  // namespace RegionBoundaryWord

}  // namespace brenmoor
