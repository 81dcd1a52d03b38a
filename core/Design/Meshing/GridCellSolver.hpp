#pragma once

// What the processor's dual contouring does with one grid edge or one cell,
// whichever way the grid's values are held (a whole grid, or blocks near the
// surface only): the crossing of a sign-changing edge and the vertices of a
// surface cell. Shared by both extractions so that they place the same
// vertices from the same values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/CellPatchDecomposition.hpp"
#include "Design/Meshing/QEFSolver.hpp"
#include "Design/Meshing/RectilinearGridAxes.hpp"
#include "Design/Meshing/RootBracket.hpp"

namespace brenmoor::DualContouring {

// What a tied sample decided outside reads: the least positive float, so
// that a crossing next to it still lies on it.
inline constexpr float decidedOutside = std::numeric_limits<float>::min();

// Faces of two operands that coincide (a cutter exactly as long as the part,
// bodies placed against each other) put the field's zero on a whole sheet,
// and grid points on round coordinates land on it: max(0, -0) says inside
// where the material of the set operation ends, min(0, 0) says outside where
// it goes on. A sample this close to zero is therefore decided by the field
// a little way off on both sides along each axis: a skin left by a flush
// cutter reads outside on both sides of it, a face shared inside a union
// inside on both. Where no axis sees the same on both sides (an ordinary
// face, edge or corner, a curved surface touching the grid point) the sample
// keeps its sign. Only axes whose grid neighbours already agree are asked,
// so a part's faces lying on grid planes cost nothing. A decided sample
// reads ∓0, so that a crossing next to it still lies on it; neighbours near
// zero themselves do not count, so the order of the decisions does not
// matter.
class CoincidentFaceTie {
public:
    using Index = std::int64_t;

    CoincidentFaceTie(const RectilinearGridAxes& axes, const SDFEvaluable& sdf)
        : axes_(axes), sdf_(sdf), tolerance_(1e-3f * smallestSpacing(axes)), nudge_(2e-2f * smallestSpacing(axes)) {}

    // How near zero a sample must lie to be decided.
    float tolerance() const { return tolerance_; }

    // The value the sample at (x, y, z) takes, `values(x, y, z)` giving the
    // grid's samples; nothing where it keeps its own.
    template <class Values>
    std::optional<float> decided(const Values& values, Index x, Index y, Index z) const {
        if (!(std::fabs(values(x, y, z)) <= tolerance_)) return std::nullopt;
        const Index at[3] = {x, y, z};
        const Index counts[3] = {axes_.nx(), axes_.ny(), axes_.nz()};
        int votes = 0;
        bool crossed = false;
        for (int axis = 0; axis < 3; ++axis) {
            if (at[axis] == 0 || at[axis] + 1 == counts[axis]) continue;
            const float before = values(x - (axis == 0), y - (axis == 1), z - (axis == 2));
            const float after = values(x + (axis == 0), y + (axis == 1), z + (axis == 2));
            if (agree(before, after) == 0) {
                crossed = crossed || agree(before, -after) != 0;
                continue;
            }
            Eigen::Vector3f below = axes_.vertexPosition(x, y, z), above = below;
            below[axis] -= nudge_;
            above[axis] += nudge_;
            votes += agree(sdf_.evaluate(below), sdf_.evaluate(above));
        }
        if (votes == 0 && !crossed) votes = diagonalVote(axes_.vertexPosition(x, y, z));
        if (votes == 0) return std::nullopt;
        return votes > 0 ? -0.0f : decidedOutside;
    }

private:
    // The smallest spacing between neighbouring coordinates of any axis.
    static float smallestSpacing(const RectilinearGridAxes& axes) {
        float smallest = std::numeric_limits<float>::infinity();
        for (const std::vector<float>* axis : {&axes.xs, &axes.ys, &axes.zs}) {
            for (std::size_t i = 1; i < axis->size(); ++i) smallest = std::min(smallest, (*axis)[i] - (*axis)[i - 1]);
        }
        return smallest;
    }

    int agree(float below, float above) const {
        return (below < -tolerance_ && above < -tolerance_) - (below > tolerance_ && above > tolerance_);
    }

    // Where two such sheets meet (the vertical edge of a cube whose side
    // faces a copy of it shares), every axis's neighbours lie on one sheet
    // or the other, so no axis can decide. Where no axis crosses the surface
    // either, the eight points a little way off diagonally decide when they
    // all agree: they do on such an edge, never at an ordinary edge or
    // corner of a part, which has material on some of them only.
    int diagonalVote(const Eigen::Vector3f& p) const {
        int inside = 0, outside = 0;
        for (int corner = 0; corner < 8; ++corner) {
            const Eigen::Vector3f offset(
                (corner & 1) ? nudge_ : -nudge_, (corner & 2) ? nudge_ : -nudge_, (corner & 4) ? nudge_ : -nudge_);
            const float value = sdf_.evaluate(p + offset);
            inside += value < -tolerance_;
            outside += value > tolerance_;
        }
        return (inside == 8) - (outside == 8);
    }

    const RectilinearGridAxes& axes_;
    const SDFEvaluable& sdf_;
    float tolerance_, nudge_;
};

// A grid edge of a cell: its axis, the offset of its start from the cell's
// lowest corner, and the corners it joins.
struct CellEdge {
    int axis, ox, oy, oz, c0, c1;
};

inline constexpr std::array<CellEdge, 12> cellEdgeTable = {{
    {0, 0, 0, 0, 0, 1},
    {0, 0, 0, 1, 4, 5},
    {0, 0, 1, 0, 2, 3},
    {0, 0, 1, 1, 6, 7},
    {1, 0, 0, 0, 0, 2},
    {1, 0, 0, 1, 4, 6},
    {1, 1, 0, 0, 1, 3},
    {1, 1, 0, 1, 5, 7},
    {2, 0, 0, 0, 0, 4},
    {2, 0, 1, 0, 2, 6},
    {2, 1, 0, 0, 1, 5},
    {2, 1, 1, 0, 3, 7},
}};

// The four cells around an edge of each axis, as offsets from the edge's
// start, counter-clockwise about the positive axis.
inline constexpr std::array<std::array<std::array<int, 3>, 4>, 3> cellsAroundEdge = {{
    {{{0, -1, -1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}}},
    {{{-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}}},
    {{{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}}},
}};

struct EdgeCrossing {
    Eigen::Vector3f point;
    Eigen::Vector3f normal;
};

// A sign-changing grid edge: its axis, its start point and its ends' samples.
struct GridEdge {
    int axis;
    Eigen::Vector3f start, end;
    float startValue, endValue;

    // The straight line's zero between the two samples, as a share of the edge.
    float straightShare() const {
        const float sum = std::fabs(startValue) + std::fabs(endValue);
        return sum > 1e-10f ? std::fabs(startValue) / sum : 0.5f;
    }

    Eigen::Vector3f at(float share) const {
        Eigen::Vector3f point = start;
        point[axis] = start[axis] + share * (end[axis] - start[axis]);
        return point;
    }
};

// The sign-changing edges of one cell, each with the patch it belongs to.
struct CellCrossings {
    struct Entry {
        int axis;
        std::int64_t x, y, z;
        int patch;
        const EdgeCrossing* crossing;
    };

    std::array<Entry, 12> entries;
    std::size_t count = 0;

    // Whether two crossing normals of the patch lie more than 60 degrees
    // apart, the surface turning at an edge or a corner in the cell (a NaN
    // or vanishing normal turns nothing).
    bool turnSharply(int patch) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].patch != patch) continue;
            const Eigen::Vector3f& a = entries[i].crossing->normal;
            for (std::size_t j = i + 1; j < count; ++j) {
                if (entries[j].patch != patch) continue;
                const Eigen::Vector3f& b = entries[j].crossing->normal;
                const float along = a.dot(b);
                if (along < 0 || along * along < 0.25f * a.squaredNorm() * b.squaredNorm()) return true;
            }
        }
        return false;
    }
};

// The crossings and vertices of a grid whose value at point (x, y, z) is
// `values(x, y, z)`.
template <class Values>
class GridCellSolver {
public:
    using Index = std::int64_t;

    GridCellSolver(const SDFEvaluable& sdf, const RectilinearGridAxes& axes, Values values)
        : sdf_(sdf), axes_(axes), values_(std::move(values)) {}

    const Values& values() const { return values_; }

    // The inside flags of cell (x, y, z)'s corners, bit c for corner
    // x + 2y + 4z.
    std::uint8_t insideMask(Index x, Index y, Index z) const {
        std::uint8_t mask = 0;
        for (int c = 0; c < 8; ++c) {
            const bool inside = values_(x + (c & 1), y + ((c >> 1) & 1), z + ((c >> 2) & 1)) <= 0;
            mask = static_cast<std::uint8_t>(mask | (inside << c));
        }
        return mask;
    }

    // The vertices of surface cell (x, y, z), one per patch of `mask`,
    // written to `out`; `crossingAt(axis, x, y, z)` gives the crossing of a
    // sign-changing edge by its start point.
    template <class CrossingAt>
    void placeCellVertices(Index x, Index y, Index z, std::uint8_t mask, const CrossingAt& crossingAt,
                           Eigen::Vector3f* out) const {
        const CellPatchDecomposition::CellPatches entry = CellPatchDecomposition::table()[mask];
        CellCrossings crossings;
        for (const CellEdge& edge : cellEdgeTable) {
            if (((mask >> edge.c0) & 1) == ((mask >> edge.c1) & 1)) continue;
            const Index ex = x + edge.ox, ey = y + edge.oy, ez = z + edge.oz;
            const int insideCorner = ((mask >> edge.c0) & 1) != 0 ? edge.c0 : edge.c1;
            const int patch = (entry.packedCorner >> (2 * insideCorner)) & 3;
            crossings.entries[crossings.count++] = {edge.axis, ex, ey, ez, patch, &crossingAt(edge.axis, ex, ey, ez)};
        }
        const std::pair<Eigen::Vector3f, Eigen::Vector3f> bounds{
            axes_.vertexPosition(x, y, z), axes_.vertexPosition(x + 1, y + 1, z + 1)};
        for (int p = 0; p < entry.patchCount; ++p) out[p] = solvedVertex(crossings, p, bounds);
    }

    GridEdge gridEdge(int axis, Index x, Index y, Index z) const {
        const Index step[3] = {axis == 0, axis == 1, axis == 2};
        const Index ex = x + step[0], ey = y + step[1], ez = z + step[2];
        return {axis, axes_.vertexPosition(x, y, z), axes_.vertexPosition(ex, ey, ez), values_(x, y, z),
                values_(ex, ey, ez)};
    }

    EdgeCrossing crossing(int axis, Index x, Index y, Index z) const {
        const GridEdge edge = gridEdge(axis, x, y, z);
        const float length = edge.end[axis] - edge.start[axis];
        const float tolerance = 1e-3f * length;
        const bool tied = std::fabs(edge.startValue) <= tolerance && std::fabs(edge.endValue) <= tolerance &&
                          (edge.startValue == decidedOutside || edge.endValue == decidedOutside);
        const Eigen::Vector3f point = edge.at(tied ? tiedShare(edge, tolerance, 2e-2f * length) : edge.straightShare());
        return {point, sdf_.evaluateWithGradient(point).gradient};
    }

    // Whether p counts as outside where the field is about zero there: a
    // point of a sheet both of whose sides are outside (faces two operands
    // share, left by the difference) is; a point of a true face, edge or
    // corner is not, like the tied samples the extraction reads as inside.
    bool tiedOutside(Eigen::Vector3f p, float tolerance, float nudge) const {
        const float value = sdf_.evaluate(p);
        if (value > tolerance) return true;
        if (value < -tolerance) return false;
        for (int axis = 0; axis < 3; ++axis) {
            Eigen::Vector3f below = p, above = p;
            below[axis] -= nudge;
            above[axis] += nudge;
            if (sdf_.evaluate(below) > tolerance && sdf_.evaluate(above) > tolerance) return true;
        }
        return false;
    }

    // Both samples about zero (an edge along faces the grid's planes hold)
    // say nothing of where on the edge the surface ends; where one of them
    // was decided outside, on a sheet that may bound nothing, the line would
    // put the crossing in the middle of that sheet. The crossing is sought
    // instead where the points along the edge turn from one side to the
    // other, halving the edge a few times.
    float tiedShare(const GridEdge& edge, float tolerance, float nudge) const {
        const bool startOutside = edge.startValue > 0;
        float near = 0, far = 1;
        for (int halving = 0; halving < 10; ++halving) {
            const float middle = 0.5f * (near + far);
            (tiedOutside(edge.at(middle), tolerance, nudge) == startOutside ? near : far) = middle;
        }
        return 0.5f * (near + far);
    }

    // The straight line finds the surface where the field is a distance
    // along the edge. A blend's field bends: in a wall thinner than the
    // blend it is a fraction of the distance, and the line lands a fifth of
    // a cell inside the wall. Where the value at the straight-line point is
    // still more than a twentieth of the two samples', the crossing is
    // narrowed by false position between that point and the sample on its
    // other side, in at most four evaluations.
    EdgeCrossing narrowedCrossing(int axis, Index x, Index y, Index z, const EdgeCrossing& straight) const {
        const GridEdge edge = gridEdge(axis, x, y, z);
        const float sum = std::fabs(edge.startValue) + std::fabs(edge.endValue);
        const float there = sdf_.evaluate(straight.point);
        if (!(std::fabs(there) > 0.05f * sum)) return straight;
        const float share = edge.straightShare();
        RootBracket bracket = (there <= 0) == (edge.startValue <= 0) ? RootBracket(share, there, 1, edge.endValue)
                                                                     : RootBracket(0, edge.startValue, share, there);
        for (int sample = 0; sample < 4; ++sample) {
            const float next = bracket.next();
            const float value = sdf_.evaluate(edge.at(next));
            if (!std::isfinite(value)) return straight;
            bracket.take(next, value);
            if (std::fabs(value) <= 0.001f * sum) break;
        }
        const Eigen::Vector3f point = edge.at(bracket.closer());
        return {point, sdf_.evaluateWithGradient(point).gradient};
    }

    // The vertex of one patch, from its crossings. The projection brings the
    // vertices of a smooth sheet onto the surface, but not one where the
    // surface turns sharply: there the gradient flips between the sheets at
    // every step and the vertex stays where the cell's tangent planes meet.
    // Those planes must then stand at the surface, so the crossings of such
    // a patch are narrowed where the straight line misses it.
    Eigen::Vector3f solvedVertex(const CellCrossings& crossings, int patch,
                                 const std::pair<Eigen::Vector3f, Eigen::Vector3f>& bounds) const {
        const bool narrowed = crossings.turnSharply(patch);
        QEFSolver solver;
        for (std::size_t i = 0; i < crossings.count; ++i) {
            const CellCrossings::Entry& e = crossings.entries[i];
            if (e.patch != patch) continue;
            const EdgeCrossing c = narrowed ? narrowedCrossing(e.axis, e.x, e.y, e.z, *e.crossing) : *e.crossing;
            solver.add(c.point, c.normal);
        }
        return solver.solve(bounds);
    }

private:
    const SDFEvaluable& sdf_;
    const RectilinearGridAxes& axes_;
    Values values_;
};

// The vertex of the patch of a cell that holds its corner `corner`
// (x + 2y + 4z), the cell's first vertex being `first`.
inline std::uint32_t patchVertexOf(std::uint32_t first, std::uint8_t mask, int corner) {
    const int patch = (CellPatchDecomposition::table()[mask].packedCorner >> (2 * corner)) & 3;
    return first + static_cast<std::uint32_t>(patch);
}

// The two triangles round crossing edge (axis, x, y, z), counter-clockwise
// seen from outside, written from `out` on; returns where they end.
// `cellVertex(cx, cy, cz, corner)` gives the vertex of the patch of cell
// (cx, cy, cz) that holds its corner `corner` (x + 2y + 4z): the edge's
// inside end.
template <class CellVertex>
std::uint32_t* writeEdgeQuad(int axis, std::int64_t x, std::int64_t y, std::int64_t z, bool startInside,
                             const CellVertex& cellVertex, std::uint32_t* out) {
    const std::array<std::int64_t, 3> end = {
        x + (!startInside && axis == 0), y + (!startInside && axis == 1), z + (!startInside && axis == 2)};
    std::uint32_t q[4];
    for (int k = 0; k < 4; ++k) {
        const auto& offset = cellsAroundEdge[static_cast<std::size_t>(axis)][static_cast<std::size_t>(k)];
        const std::int64_t cx = x + offset[0], cy = y + offset[1], cz = z + offset[2];
        q[k] = cellVertex(cx, cy, cz, static_cast<int>((end[0] - cx) + 2 * (end[1] - cy) + 4 * (end[2] - cz)));
    }
    if (startInside) {
        *out++ = q[0], *out++ = q[1], *out++ = q[2];
        *out++ = q[0], *out++ = q[2], *out++ = q[3];
    } else {
        *out++ = q[0], *out++ = q[2], *out++ = q[1];
        *out++ = q[0], *out++ = q[3], *out++ = q[2];
    }
    return out;
}

}  // namespace brenmoor::DualContouring
