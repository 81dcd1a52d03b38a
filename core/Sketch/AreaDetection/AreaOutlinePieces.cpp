/*
 * Turns the outlines of sketch areas into numbered pieces and joins a chosen subset of the areas
 * into one merged outline. The constructor gives pieces on the same path the same number,
 * whichever way they run, and sorts all of them once. chainOutline then counts the path numbers
 * over the chosen areas, drops those met an even number of times, such as a side shared by two
 * neighbours, and walks the rest end to end. appendFlattened turns the resulting steps into
 * points. Steps point into the table, so the table must outlive the chain.
 */
#include "Sketch/AreaDetection/AreaOutlinePieces.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "Design/Meshing/BoundaryFlattening.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/SegmentPathKey.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// The sweep of an arc in its own direction, wrapped into [0, 2π].
double outlinePieceSweep(double startAngle, double endAngle, bool clockwise) {
    double sweep = clockwise ? startAngle - endAngle : endAngle - startAngle;
    // One turn at most is added or removed, so the raw difference must lie between -2π and 4π.
    // Equal angles give an empty sweep, while a difference of exactly 2π stays a full turn.
    if (sweep < 0) sweep += 2 * std::numbers::pi;
    if (sweep > 2 * std::numbers::pi) sweep -= 2 * std::numbers::pi;
    return sweep;
}

// Half the sweep is taken in the arc's own direction, so the result lies on the arc even across
// angle zero: counterclockwise from 3π/2 to π/2 the sweep is π and the middle is 2π. Averaging the
// two angles would give π, on the opposite side.
double outlinePieceMidAngle(double startAngle, double endAngle, bool clockwise) {
    const double half = outlinePieceSweep(startAngle, endAngle, clockwise) / 2;
    return clockwise ? startAngle - half : startAngle + half;
}

Point2 outlinePieceMidpoint(const BoundarySegment& segment) {
    return std::visit(
        [&](const auto& kind) -> Point2 {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, BoundaryLine>) {
                return (segment.fromPoint + segment.toPoint) / 2;
            } else if constexpr (std::is_same_v<Kind, BoundaryCubicBezier>) {
                // The cubic at parameter 1/2, where its four weights are 1/8, 3/8, 3/8 and 1/8.
                return (segment.fromPoint + 3 * kind.control1 + 3 * kind.control2 + segment.toPoint) / 8;
            } else if constexpr (std::is_same_v<Kind, BoundaryCircleArc>) {
                const double angle = outlinePieceMidAngle(kind.startAngle, kind.endAngle, kind.clockwise);
                return kind.center + kind.radius * Point2(std::cos(angle), std::sin(angle));
            } else {
                const double t = outlinePieceMidAngle(kind.startAngle, kind.endAngle, kind.clockwise);
                // The angle is the ellipse's parameter, applied along its own axes first; the
                // rotation and the centre then place the point in the sketch.
                const Point2 local(kind.semiMajor * std::cos(t), kind.semiMinor * std::sin(t));
                const double c = std::cos(kind.rotation), s = std::sin(kind.rotation);
                return kind.center + Point2(c * local.x() - s * local.y(), s * local.x() + c * local.y());
            }
        },
        segment.kind);
}

// The key does not depend on the walking direction: a line from (2, 0) to (0, 0) and its reverse
// both put (0, 0) first and share the middle (1, 0). The middle and the kind tell apart different
// curves between the same two ends, such as an arc and its chord. There is no key when the middle
// has none.
std::optional<SegmentPathKey> outlinePieceKey(const BoundarySegment& segment) {
    const auto middle = VertexKey::from(outlinePieceMidpoint(segment));
    if (!middle) return std::nullopt;
    const VertexKey& from = segment.fromVertex;
    const VertexKey& to = segment.toVertex;
    const bool toFirst = std::tie(to.x, to.y) < std::tie(from.x, from.y);
    return SegmentPathKey{
        toFirst ? to : from, toFirst ? from : to, static_cast<int>(segment.kind.index()), middle->x, middle->y};
}

// Appends one line piece without source element per polygon side; nothing
// and false when a corner has no key.
bool appendOutlineSides(const std::vector<Point2>& corners, std::vector<BoundarySegment>& sides) {
    const std::size_t start = sides.size();
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point2& from = corners[i];
        // The modulo joins the last corner back to the first, so n corners give n sides.
        const Point2& to = corners[(i + 1) % corners.size()];
        const auto fromKey = VertexKey::from(from), toKey = VertexKey::from(to);
        if (!fromKey || !toKey) {
            // Drops the sides already added for this polygon, leaving those of earlier areas in
            // place.
            sides.resize(start);
            return false;
        }
        sides.push_back({*fromKey, *toKey, from, to, BoundaryLine{}, std::nullopt, false, false});
    }
    return true;
}

}  // namespace

AreaOutlinePieces::AreaOutlinePieces(std::span<const DetectedArea* const> areas, bool flattenAhead)
    : areas_(areas.begin(), areas.end()) {
    // The pieces are referred to where they stand; only the polygon sides of
    // areas without curved outline are made here, in storage reserved up
    // front so that the references stay valid.
    std::size_t curvedCount = 0, polygonCount = 0;
    // This pass only counts, so that the storage below can be reserved at its full size before any
    // piece points into it.
    for (const DetectedArea* area : areas_) {
        if (area->curvedBoundary)
            curvedCount += area->curvedBoundary->size();
        else
            polygonCount += area->boundary.size();
    }
    polygonSides_.reserve(polygonCount);
    pieces_.reserve(curvedCount + polygonCount);
    std::vector<SegmentPathKey> keys;
    keys.reserve(curvedCount + polygonCount);
    firstPiece_.reserve(areas_.size() + 1);
    for (const DetectedArea* area : areas_) {
        // Recorded before anything can skip the area, so an area without pieces still gets an
        // empty range. Areas giving 4, 0 and 3 pieces leave 0, 4, 4 and, with the closing entry,
        // 7.
        firstPiece_.push_back(pieces_.size());
        const std::size_t sidesBefore = polygonSides_.size();
        if (!area->curvedBoundary && !appendOutlineSides(area->boundary, polygonSides_)) continue;
        const auto outline = area->curvedBoundary
                                 ? std::span<const BoundarySegment>(*area->curvedBoundary)
                                 : std::span<const BoundarySegment>(polygonSides_).subspan(sidesBefore);
        const std::size_t piecesBefore = pieces_.size();
        for (const auto& segment : outline) {
            const auto key = outlinePieceKey(segment);
            if (!key) break;
            pieces_.push_back({&segment, 0});
            // Keys stay parallel to the pieces, index by index; the numbering below relies on
            // that, so both are cut back together when an area is dropped.
            keys.push_back(*key);
        }
        // A piece without key: the area adds nothing.
        if (pieces_.size() - piecesBefore != outline.size()) {
            pieces_.resize(piecesBefore);
            keys.resize(piecesBefore);
            polygonSides_.resize(sidesBefore);
        }
    }
    firstPiece_.push_back(pieces_.size());
    BRENMOOR_CHECK(polygonSides_.capacity() == polygonCount, "outline sides moved while referred to");

    // chainOutline numbers two ends per piece in 32 bits and keeps the largest value as its mark
    // for none. Staying below half the range keeps every end number clear of that mark.
    BRENMOOR_CHECK(pieces_.size() < std::numeric_limits<std::uint32_t>::max() / 2, "too many outline pieces");
    std::unordered_map<SegmentPathKey, std::uint32_t> numbers;
    numbers.reserve(keys.size());
    std::unordered_map<VertexKey, std::uint32_t> vertexNumbers;
    vertexNumbers.reserve(keys.size());
    const auto vertexNumber = [&](const VertexKey& key) {
        // The map's size is read before the insertion, so a new key gets the next free number and
        // a known one keeps its own: keys a, b, a give 0, 1, 0. The numbers are therefore dense
        // and can index plain vectors.
        return vertexNumbers.try_emplace(key, static_cast<std::uint32_t>(vertexNumbers.size())).first->second;
    };
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        Piece& piece = pieces_[i];
        piece.key = numbers.try_emplace(keys[i], static_cast<std::uint32_t>(numbers.size())).first->second;
        piece.from = vertexNumber(piece.segment->fromVertex);
        piece.to = vertexNumber(piece.segment->toVertex);
    }
    keyCount_ = numbers.size();
    vertexCount_ = vertexNumbers.size();
    rankInChainingOrder();

    if (!flattenAhead) return;
    // Both vectors run parallel to the pieces. Left empty, they tell appendInteriorSamples to
    // flatten on request.
    forwardSamples_.resize(pieces_.size());
    reversedSamples_.resize(pieces_.size());
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const BoundarySegment& segment = *pieces_[i].segment;
        BoundaryFlattening::appendInteriorSamples(segment, flattenSagitta, forwardSamples_[i]);
        BoundaryFlattening::appendInteriorSamples(segment.reversed(), flattenSagitta, reversedSamples_[i]);
    }
}

// Sorts once for all later chainings. With sorted values A, B, B, C the ranks are 0, 1, 1, 2,
// while the places are 0, 1, 2, 3: the place stays distinct for tied pieces, so chainOutline can
// use it as a bit position.
void AreaOutlinePieces::rankInChainingOrder() {
    const auto values = [](const BoundarySegment& s) {
        return std::make_tuple(
            s.fromVertex.x, s.fromVertex.y, s.toVertex.x, s.toVertex.y, s.fromPoint.x(), s.fromPoint.y());
    };
    byRank_.resize(pieces_.size());
    std::iota(byRank_.begin(), byRank_.end(), std::uint32_t{0});
    // The stable sort keeps tied pieces in table order, which makes ties come out as first met.
    std::stable_sort(byRank_.begin(), byRank_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return values(*pieces_[a].segment) < values(*pieces_[b].segment);
    });
    rankPlace_.resize(pieces_.size());
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < byRank_.size(); ++k) {
        if (k > 0 && values(*pieces_[byRank_[k - 1]].segment) < values(*pieces_[byRank_[k]].segment)) ++rank;
        pieces_[byRank_[k]].rank = rank;
        rankPlace_[byRank_[k]] = static_cast<std::uint32_t>(k);
    }
}

// The closing entry of firstPiece_ makes the lookup at area + 1 valid for the last area too.
std::span<const AreaOutlinePieces::Piece> AreaOutlinePieces::piecesOf(std::size_t area) const {
    return std::span<const Piece>(pieces_).subspan(firstPiece_[area], firstPiece_[area + 1] - firstPiece_[area]);
}

// Copies the samples made ahead if there are any, and otherwise flattens the segment now; points
// are appended either way.
void AreaOutlinePieces::appendInteriorSamples(const Piece& piece, bool reversed, std::vector<Point2>& points) const {
    if (forwardSamples_.empty()) {
        const BoundarySegment& segment = *piece.segment;
        BoundaryFlattening::appendInteriorSamples(reversed ? segment.reversed() : segment, flattenSagitta, points);
        return;
    }
    // The index comes from the piece's address, so the caller must pass a reference into this
    // table and not a copy. An address before the table wraps to a huge index and fails the check
    // as well.
    const auto index = static_cast<std::size_t>(&piece - pieces_.data());
    BRENMOOR_CHECK(index < pieces_.size(), "an outline piece of another table");
    const auto& samples = reversed ? reversedSamples_[index] : forwardSamples_[index];
    points.insert(points.end(), samples.begin(), samples.end());
}

namespace {

// What one thread's chaining reuses from outline to outline: a loop's
// thousands of traced outlines chain the same table's pieces.
struct OutlineChainScratch {
    std::vector<std::uint32_t> counts;      // per key
    std::vector<std::uint32_t> firstMet;    // per key, the piece
    std::vector<std::uint64_t> oddByRank;   // per place in rank order
    std::vector<std::uint32_t> sorted;      // pieces
    std::vector<std::uint32_t> firstAtEnd;  // per end number; all none between calls
    std::vector<std::uint32_t> nextAtEnd;   // per piece end
    // By position in sorted: whether the walk has taken the piece.
    std::vector<bool> used;
};

}  // namespace

void AreaOutlinePieces::chainOutline(std::span<const std::size_t> members, std::vector<Step>& chain) const {
    // Equal neighbours are refused too: an area listed twice would count its own pieces twice and
    // cancel itself out.
    BRENMOOR_CHECK(std::adjacent_find(members.begin(), members.end(), std::greater_equal<>()) == members.end(),
                   "merged areas out of order");
    // One scratch per thread lets several threads chain from the same table. It also serves tables
    // of different sizes, so each vector is sized again for the call.
    thread_local OutlineChainScratch scratch;
    chain.clear();
    // Members ascend, so pieces are met in table order: the odd pieces marked
    // at their places in rank order come out sorted by rank, ties as met.
    scratch.counts.assign(keyCount_, 0);
    // Old entries may stay, because an entry is read only for a key that the first pass has just
    // met and written.
    scratch.firstMet.resize(keyCount_);
    for (const std::size_t member : members) {
        for (std::size_t p = firstPiece_[member]; p < firstPiece_[member + 1]; ++p) {
            // Two squares sharing one side give 8 pieces: the shared key reaches 2 and drops out,
            // and the other 6 keys stay at 1.
            if (scratch.counts[pieces_[p].key]++ == 0) scratch.firstMet[pieces_[p].key] = static_cast<std::uint32_t>(p);
        }
    }
    // Rounded up to whole words: 70 pieces need 2.
    scratch.oddByRank.assign((pieces_.size() + 63) / 64, 0);
    for (const std::size_t member : members) {
        for (std::size_t p = firstPiece_[member]; p < firstPiece_[member + 1]; ++p) {
            const std::uint32_t key = pieces_[p].key;
            if (scratch.firstMet[key] == p && scratch.counts[key] % 2 == 1)
                scratch.oddByRank[rankPlace_[p] / 64] |= std::uint64_t{1} << (rankPlace_[p] % 64);
        }
    }
    auto& sorted = scratch.sorted;
    sorted.clear();
    for (std::size_t w = 0; w < scratch.oddByRank.size(); ++w) {
        // Takes the lowest set bit, then clears it: a first word with bits 2 and 4 set gives
        // places 2 and 4. The pieces thus come out in order without sorting each outline.
        for (std::uint64_t bits = scratch.oddByRank[w]; bits != 0; bits &= bits - 1)
            sorted.push_back(byRank_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))]);
    }
    if (sorted.empty()) return;

    // The pieces at each end in sorted order, the start before the end of
    // one piece: entry 2i is piece i at its start, 2i + 1 at its end.
    constexpr auto none = std::numeric_limits<std::uint32_t>::max();
    auto& first = scratch.firstAtEnd;
    // Only new entries are filled here; older ones are already none because each call undoes its
    // own entries at the end.
    if (first.size() < vertexCount_) first.resize(vertexCount_, none);
    auto& next = scratch.nextAtEnd;
    next.assign(2 * sorted.size(), none);
    const auto endOf = [&](std::size_t entry) {
        const Piece& piece = pieces_[sorted[entry / 2]];
        return entry % 2 == 0 ? piece.from : piece.to;
    };
    // Each entry is put at the head of its list, so going backwards leaves the lists ascending,
    // with a piece's start ahead of its end.
    for (std::size_t i = sorted.size(); i-- > 0;) {
        for (const std::size_t entry : {2 * i + 1, 2 * i}) {
            next[entry] = first[endOf(entry)];
            first[endOf(entry)] = static_cast<std::uint32_t>(entry);
        }
    }
    scratch.used.assign(sorted.size(), false);
    chain.push_back({&pieces_[sorted[0]], false});
    scratch.used[0] = true;
    std::uint32_t end = pieces_[sorted[0]].to;
    for (std::size_t usedCount = 1; usedCount < sorted.size(); ++usedCount) {
        // Taken pieces stay in the lists and are skipped, so the search finds the lowest unused
        // entry.
        std::uint32_t entry = first[end];
        while (entry != none && scratch.used[entry / 2]) entry = next[entry];
        // The walk stops here even if pieces remain elsewhere. If the odd pieces form two separate
        // squares, the chain holds the 4 sides of the one with the first piece.
        if (entry == none) break;
        const Piece& piece = pieces_[sorted[entry / 2]];
        scratch.used[entry / 2] = true;
        // A piece that starts and ends at the current end is walked as stored.
        const bool reversed = piece.from != end;
        chain.push_back({&piece, reversed});
        end = reversed ? piece.from : piece.to;
    }
    // Clears only the entries this outline touched, which the next call on this thread relies on,
    // whichever table it uses.
    for (std::size_t entry = 0; entry < next.size(); ++entry) first[endOf(entry)] = none;
}

// Each step adds its start and its inner samples but not its end, which the next step supplies as
// its start. The last step's end is not added, so a closed outline does not repeat its first
// point.
void AreaOutlinePieces::appendFlattened(std::span<const Step> chain, std::vector<Point2>& points) const {
    for (const Step& step : chain) {
        const BoundarySegment& segment = *step.piece->segment;
        BoundaryFlattening::appendStartPoint(step.reversed ? segment.toPoint : segment.fromPoint, points);
        appendInteriorSamples(*step.piece, step.reversed, points);
    }
}

}  // namespace brenmoor
