#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Sketch/AreaDetection/MemoInput.hpp"
#include "Sketch/AreaDetection/RecentMemoEntries.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"

namespace brenmoor {

// The boundary words of the last few distinct chains read. A run resolves a
// body's region when its command runs and again when the bodies are
// re-evaluated after the run; a chain along a spline places each piece's ends
// among samples of the whole curve, which for a 100,000-point outline costs
// far more than comparing its input.
//
// An input is everything the word reads, copied exactly: the direction asked
// for, every piece's curve, points and element, and each element the pieces
// name (looked up as the word looks it up) with its identity, kind, points and
// curve pieces. Equal inputs give equal words. Only chains with a spline piece
// are kept: other words cost no more to read than their input to compare.
// Safe to share between threads.
class RegionWordMemo {
public:
    using Word = RegionBoundaryWord::Word;
    using Chain = std::vector<BoundarySegment>;

    // Chains kept: a region's outline and holes, as the run's two reads ask
    // for them; a 100,000-piece chain's input takes some 16 MB.
    static constexpr std::size_t capacity = 4;

    // What RegionBoundaryWord::word gives for the chain.
    std::optional<Word> word(const Chain& chain, bool canonicalClockwise,
                             const RegionBoundaryWord::ElementLookup& elementOf);

    // Whether the chain's word is dear enough to keep.
    static bool keeps(const Chain& chain);
    static MemoInput inputOf(const Chain& chain, bool canonicalClockwise,
                             const RegionBoundaryWord::ElementLookup& elementOf);

private:
    RecentMemoEntries<std::optional<Word>> entries_{capacity};
};

}  // namespace brenmoor
