#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Platform/Path2D.hpp"

namespace brenmoor {

struct DetectedArea;

// The outline pieces of a list of areas, each numbered by its path key among
// the list's distinct keys, worked out once for any number of merges of some
// of the areas: a loop's traced outlines merge thousands of subsets of one
// sketch's faces. A polygon area gives one line piece per side; an area with
// a corner or a piece that has no key gives none. Made ahead on request: each
// piece's flattened samples between its ends, walked either way. The areas
// must outlive the table.
class AreaOutlinePieces {
public:
    // The merged outline is flattened as finely as boundary words measure loops.
    static constexpr double flattenSagitta = 0.1;

    struct Piece {
        const BoundarySegment* segment = nullptr;
        // Equal for pieces with equal path keys, below keyCount().
        std::uint32_t key = 0;
        // The rank of the piece in chaining order (by its end keys, then its
        // start point), equal for pieces that tie.
        std::uint32_t rank = 0;
        // The numbers of its end keys, equal for equal keys.
        std::uint32_t from = 0;
        std::uint32_t to = 0;
    };

    // One piece of a chained outline, walked as stored or reversed.
    struct Step {
        const Piece* piece = nullptr;
        bool reversed = false;
    };

    AreaOutlinePieces(std::span<const DetectedArea* const> areas, bool flattenAhead);
    AreaOutlinePieces(const AreaOutlinePieces&) = delete;
    AreaOutlinePieces& operator=(const AreaOutlinePieces&) = delete;

    std::size_t areaCount() const { return areas_.size(); }
    const DetectedArea& area(std::size_t index) const { return *areas_[index]; }
    std::span<const Piece> piecesOf(std::size_t area) const;
    std::size_t keyCount() const { return keyCount_; }
    // The end numbers are below this.
    std::size_t vertexCount() const { return vertexCount_; }
    // Appends what BoundaryFlattening::appendInteriorSamples gives for the piece (a
    // piece of this table), walked as stored or reversed.
    void appendInteriorSamples(const Piece& piece, bool reversed, std::vector<Point2>& points) const;

    // The outline of the merged areas (ascending positions): the pieces met
    // an odd number of times, each as first met, in chaining order (ties as
    // first met); from the first, each next piece is the first unused one
    // touching the current end, turned to continue the walk, until an end
    // where none remains. Replaces the chain's contents.
    void chainOutline(std::span<const std::size_t> members, std::vector<Step>& chain) const;
    // Appends the chain flattened as ExtrudedMesh::discretizeCurvedBoundary
    // flattens its pieces.
    void appendFlattened(std::span<const Step> chain, std::vector<Point2>& points) const;

private:
    void rankInChainingOrder();

    std::vector<const DetectedArea*> areas_;
    std::vector<BoundarySegment> polygonSides_;
    std::vector<Piece> pieces_;
    // The pieces by rank, ties by position, and each piece's place there.
    std::vector<std::uint32_t> byRank_;
    std::vector<std::uint32_t> rankPlace_;
    std::vector<std::size_t> firstPiece_;  // per area, and the end
    std::size_t keyCount_ = 0;
    std::size_t vertexCount_ = 0;
    // Per piece, both ways round; empty unless flattened ahead.
    std::vector<std::vector<Point2>> forwardSamples_;
    std::vector<std::vector<Point2>> reversedSamples_;
};

}  // namespace brenmoor
