#include "Design/Meshing/SharpCreaseResolution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include <Eigen/Geometry>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Utilities/IndexSets.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

constexpr std::uint32_t noGroup = std::numeric_limits<std::uint32_t>::max();

bool isFinite(const Eigen::Vector3f& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

Eigen::Vector3f centroid(const Eigen::Vector3f& p0, const Eigen::Vector3f& p1, const Eigen::Vector3f& p2) {
    return ((p0 + p1) + p2) / 3.0f;
}

Eigen::Vector3f centroid(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                         std::size_t t) {
    return centroid(vertices[indices[t]], vertices[indices[t + 1]], vertices[indices[t + 2]]);
}

// Bounds on the sum (p0 + p1) + p2 of a triangle's corners outside which
// its centroid, that sum divided by 3, cannot lie in the box: three times the
// box, widened by 1e-5 of its largest coordinate, many times the rounding of
// the multiplication and the division. Spares the division for the many
// triangles far from the box.
struct CornerSumBounds {
    Eigen::Vector3f lo;
    Eigen::Vector3f hi;

    explicit CornerSumBounds(const CreaseBox& box) {
        const float largest = 3 * std::max(box.lo.cwiseAbs().maxCoeff(), box.hi.cwiseAbs().maxCoeff());
        const float slack = 1e-5f * largest + 1e-30f;
        lo = 3 * box.lo - Eigen::Vector3f::Constant(slack);
        hi = 3 * box.hi + Eigen::Vector3f::Constant(slack);
    }

    // NaN sums pass, for the box test to refuse.
    bool mayHold(const Eigen::Vector3f& sum) const {
        return !static_cast<bool>((sum.x() < lo.x()) | (sum.y() < lo.y()) | (sum.z() < lo.z()) | (sum.x() > hi.x()) |
                                  (sum.y() > hi.y()) | (sum.z() > hi.z()));
    }
};

Eigen::Vector3f normalized(const Eigen::Vector3f& v) {
    const float length = std::sqrt(dot3(v, v));
    return length > 0 ? Eigen::Vector3f(v / length) : Eigen::Vector3f::Zero();
}

// Component-wise float comparison: 0 == -0 and NaN never equals.
// Without branches: the walks test every triangle.
bool samePosition(const Eigen::Vector3f& p, const Eigen::Vector3f& q) {
    return static_cast<bool>((p.x() == q.x()) & (p.y() == q.y()) & (p.z() == q.z()));
}

bool hasCoincidingCorners(const Eigen::Vector3f& p0, const Eigen::Vector3f& p1, const Eigen::Vector3f& p2) {
    return static_cast<bool>(samePosition(p0, p1) | samePosition(p1, p2) | samePosition(p0, p2));
}

// A sliver whose corners are collinear up to the rounding of their
// coordinates has no orientation of its own: its height above its longest
// edge is below what floats of that size resolve (a few units in the last
// place). Turning it by the sign of that noise would break the winding it
// shares with its neighbours.
bool hasNoResolvableArea(const Eigen::Vector3f& p0, const Eigen::Vector3f& p1, const Eigen::Vector3f& p2,
                         const Eigen::Vector3f& n) {
    const float longest2 = std::max({(p1 - p0).squaredNorm(), (p2 - p1).squaredNorm(), (p0 - p2).squaredNorm()});
    const float size = std::max({p0.cwiseAbs().maxCoeff(), p1.cwiseAbs().maxCoeff(), p2.cwiseAbs().maxCoeff()});
    const float resolvable = 4 * std::numeric_limits<float>::epsilon() * size;
    return dot3(n, n) <= 1e-16f || dot3(n, n) <= resolvable * resolvable * longest2;
}

// Reverses the triangle at offset t, keeping its first corner, when it has
// area and its normal points against the field gradient g at its centroid.
void turnIfInverted(std::vector<std::uint32_t>& indices, std::size_t t, const std::vector<Eigen::Vector3f>& vertices,
                    const Eigen::Vector3f& g) {
    const Eigen::Vector3f& p0 = vertices[indices[t]];
    const Eigen::Vector3f& p1 = vertices[indices[t + 1]];
    const Eigen::Vector3f& p2 = vertices[indices[t + 2]];
    const Eigen::Vector3f n = (p1 - p0).cross(p2 - p0);
    if (hasNoResolvableArea(p0, p1, p2, n)) return;
    if (dot3(n, g) < 0) std::swap(indices[t + 1], indices[t + 2]);
}

// A triangle on its way through the crease band's tests, then one that
// passed them: its centroid within twice the band of both surfaces.
struct BandTriangle {
    std::uint32_t triangle = 0;
    Eigen::Vector3f centroid = Eigen::Vector3f::Zero();
    // The operands' values at the centroid.
    float a = 0;
    float b = 0;
    // The whole field's gradient at the centroid.
    Eigen::Vector3f gradient = Eigen::Vector3f::Zero();
    // A crease sheet: the gradient is usable (known before any vertex moves).
    bool onCrease = false;
};

// The centroids of list[first, first + count) in eight lanes, unused lanes
// repeating the first.
struct CentroidLanes {
    alignas(32) float xs[8];
    alignas(32) float ys[8];
    alignas(32) float zs[8];

    CentroidLanes(const std::vector<BandTriangle>& list, std::size_t first, std::size_t count) {
        for (std::size_t lane = 0; lane < 8; ++lane) {
            const Eigen::Vector3f& c = list[first + (lane < count ? lane : 0)].centroid;
            xs[lane] = c.x();
            ys[lane] = c.y();
            zs[lane] = c.z();
        }
    }
};

// The listed triangles whose value of `field` (stored in `value`) lies
// within `limit`, in their order; the field is asked at eight centroids at a
// time.
void keepWithin(std::vector<BandTriangle>& list, const SDFEvaluable& field, float limit, float BandTriangle::*value) {
    alignas(32) float values[8];
    std::size_t kept = 0;
    for (std::size_t first = 0; first < list.size(); first += 8) {
        const std::size_t count = std::min<std::size_t>(8, list.size() - first);
        const CentroidLanes lanes(list, first, count);
        field.evaluate8(Float8::load(lanes.xs), Float8::load(lanes.ys), Float8::load(lanes.zs)).store(values);
        // Kept entries move forward over ones already read.
        for (std::size_t lane = 0; lane < count; ++lane) {
            if (!(std::abs(values[lane]) < limit)) continue;
            list[kept] = list[first + lane];
            list[kept++].*value = values[lane];
        }
    }
    list.resize(kept);
}

// a's test first, b's only where a passed.
void keepNearBothSurfaces(std::vector<BandTriangle>& list, const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    const float limit = 2 * band;
    keepWithin(list, a, limit, &BandTriangle::a);
    keepWithin(list, b, limit, &BandTriangle::b);
}

// The field's gradient at every listed centroid, eight at a time.
void fillGradients(std::vector<BandTriangle>& list, const SDFEvaluable& sdf) {
    alignas(32) float gx[8], gy[8], gz[8];
    for (std::size_t first = 0; first < list.size(); first += 8) {
        const std::size_t count = std::min<std::size_t>(8, list.size() - first);
        const CentroidLanes lanes(list, first, count);
        const SDFValueGradient8 f =
            sdf.evaluateWithGradient8(Float8::load(lanes.xs), Float8::load(lanes.ys), Float8::load(lanes.zs));
        f.gx.store(gx);
        f.gy.store(gy);
        f.gz.store(gz);
        for (std::size_t lane = 0; lane < count; ++lane) {
            list[first + lane].gradient = Eigen::Vector3f(gx[lane], gy[lane], gz[lane]);
        }
    }
}

// What one walk over every triangle finds: the triangles in the crease band
// with the gradient at their centroids and, when asked, the triangles with
// coinciding corners; both in ascending order.
struct CreaseBandScan {
    std::vector<BandTriangle> near;
    std::vector<std::uint32_t> coinciding;
};

// Lists gathered run by run, joined in run order: ascending triangles on
// any number of threads, with the same eight centroids to a call.
template <class Entry>
std::vector<Entry> joined(const std::vector<std::vector<Entry>>& runs) {
    std::size_t total = 0;
    for (const auto& list : runs) total += list.size();
    std::vector<Entry> all;
    all.reserve(total);
    for (const auto& list : runs) all.insert(all.end(), list.begin(), list.end());
    return all;
}

std::uint32_t triangleOf(std::uint32_t triangle) { return triangle; }
std::uint32_t triangleOf(const BandTriangle& entry) { return entry.triangle; }

// The walks over every triangle spend a few nanoseconds on most of them:
// they take runs of this many, numbered from 0.
constexpr std::size_t triangleRun = 4096;

std::size_t runCount(std::size_t triangleCount) { return (triangleCount + triangleRun - 1) / triangleRun; }

// body(run, begin, end) for every run of triangles, spread over the workers.
template <class Body>
void forEachTriangleRun(std::size_t triangleCount, Body&& body) {
    concurrentForEachRun(
        triangleCount, [&](std::size_t begin, std::size_t end) { body(begin / triangleRun, begin, end); }, triangleRun);
}

CreaseBandScan scanCreaseBand(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                              const SDFEvaluable& sdf, const SDFEvaluable& a, const SDFEvaluable& b, float band,
                              bool findCoinciding) {
    const std::size_t triangleCount = indices.size() / 3;
    const auto box = creaseOverlapBox(a, b, band);
    if (!box && !findCoinciding) return {};
    const std::optional<CornerSumBounds> bounds = box ? std::optional<CornerSumBounds>(*box) : std::nullopt;
    std::vector<std::vector<BandTriangle>> near(runCount(triangleCount));
    std::vector<std::vector<std::uint32_t>> coinciding(findCoinciding ? near.size() : 0);
    forEachTriangleRun(triangleCount, [&](std::size_t run, std::size_t begin, std::size_t end) {
        // Most triangles of a run fail the operand tests: their list is
        // scratch kept by the thread.
        thread_local std::vector<BandTriangle> inBox;
        inBox.clear();
        // Plain pointers: the lists' sizes need not be read again after
        // every store.
        const std::uint32_t* corners = indices.data();
        const Eigen::Vector3f* positions = vertices.data();
        const std::size_t vertexCount = vertices.size();
        for (std::size_t triangle = begin; triangle < end; ++triangle) {
            const std::uint32_t i0 = corners[3 * triangle], i1 = corners[3 * triangle + 1],
                                i2 = corners[3 * triangle + 2];
            if (std::max({i0, i1, i2}) >= vertexCount) continue;
            const Eigen::Vector3f& p0 = positions[i0];
            const Eigen::Vector3f& p1 = positions[i1];
            const Eigen::Vector3f& p2 = positions[i2];
            if (findCoinciding && hasCoincidingCorners(p0, p1, p2)) {
                coinciding[run].push_back(static_cast<std::uint32_t>(triangle));
            }
            if (!bounds) continue;
            const Eigen::Vector3f sum = (p0 + p1) + p2;
            if (!bounds->mayHold(sum)) continue;
            const Eigen::Vector3f c = sum / 3.0f;
            if (insideBox(c, box->lo, box->hi)) inBox.push_back({static_cast<std::uint32_t>(triangle), c});
        }
        keepNearBothSurfaces(inBox, a, b, band);
        fillGradients(inBox, sdf);
        near[run].assign(inBox.begin(), inBox.end());
    });
    return {joined(near), joined(coinciding)};
}

// The band triangles where the field has a usable gradient, marked in the
// scan as crease triangles.
CreaseTriangleSheets creaseSheets(std::vector<BandTriangle>& near) {
    CreaseTriangleSheets sheets;
    for (BandTriangle& entry : near) {
        const float g2 = dot3(entry.gradient, entry.gradient);
        entry.onCrease = g2 > 1e-10f;
        if (!entry.onCrease) continue;
        // Ties go to a: the nearer surface, as the values tell.
        const CreaseTriangleSheet sheet{entry.gradient / std::sqrt(g2), std::abs(entry.a) <= std::abs(entry.b)};
        sheets.push_back({3 * static_cast<std::size_t>(entry.triangle), sheet});
    }
    return sheets;
}

// The crease corners sorted into sheets per vertex: each vertex's groups are
// chained in order of creation from `firstGroup`.
struct CreaseGrouping {
    std::vector<CreaseSheetGroup> groups;
    std::vector<std::uint32_t> nextGroup;
    // Per vertex of the mesh, its first group or none.
    std::vector<std::uint32_t> firstGroup;
    // Per sheet corner (three per sheet), its group or none.
    std::vector<std::uint32_t> cornerGroups;
    // The vertices with two or more groups, in ascending index.
    std::vector<std::uint32_t> shared;
};

// Adds the corner to the first of v's groups whose mean direction lies
// within the angle whose cosine is 0.85 of the sheet's normal, else opens a
// group for it.
std::uint32_t addCorner(CreaseGrouping& grouping, const CreaseTriangleSheet& sheet, std::uint32_t v) {
    std::uint32_t last = noGroup;
    for (std::uint32_t g = grouping.firstGroup[v]; g != noGroup; g = grouping.nextGroup[g]) {
        CreaseSheetGroup& group = grouping.groups[g];
        if (dot3(normalized(group.normalSum), sheet.normal) > 0.85f) {
            group.normalSum += sheet.normal;
            ++(sheet.onOperandA ? group.operandACount : group.operandBCount);
            return g;
        }
        last = g;
    }
    const auto g = static_cast<std::uint32_t>(grouping.groups.size());
    grouping.groups.push_back({sheet.normal, v, sheet.onOperandA ? 1 : 0, sheet.onOperandA ? 0 : 1});
    grouping.nextGroup.push_back(noGroup);
    if (last == noGroup) {
        grouping.firstGroup[v] = g;
    } else {
        grouping.nextGroup[last] = g;
        if (last == grouping.firstGroup[v]) grouping.shared.push_back(v);
    }
    return g;
}

CreaseGrouping groupCreaseCorners(const std::vector<std::uint32_t>& indices, const CreaseTriangleSheets& sheets,
                                  std::size_t vertexCount) {
    CreaseGrouping grouping;
    grouping.firstGroup.assign(vertexCount, noGroup);
    grouping.cornerGroups.reserve(3 * sheets.size());
    for (const CreaseTriangle& crease : sheets) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t v = indices[crease.offset + k];
            grouping.cornerGroups.push_back(v < vertexCount ? addCorner(grouping, crease.sheet, v) : noGroup);
        }
    }
    std::sort(grouping.shared.begin(), grouping.shared.end());
    return grouping;
}

bool touchesMovedVertex(const std::uint32_t* corners, const char* moved) {
    return (moved[corners[0]] | moved[corners[1]] | moved[corners[2]]) != 0;
}

// Where a crease ends on a face both operands share (a cutter flush with a
// face, two bodies side by side), several cells' vertices converge on the
// same end point and Newton's steps leave them a hair apart, too close to
// carry a triangle of their own and too far to be written as one position.
// Such moved vertices, joined by an edge shorter than a thousandth of the
// band, take one position: a vertex that did not move if the group has one
// (the surface point it already is), else the lowest index; the split copies
// follow their vertex. The triangles between them then have coinciding
// corners and are dropped.
void joinNearCoincidentCreaseVertices(std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                                      const CreaseGrouping& grouping, std::vector<char>& moved, float band) {
    const float limit = 1e-3f * band;
    const float limit2 = limit * limit;
    const std::size_t vertexCount = vertices.size();
    IndexSets sets(vertexCount);
    bool joined = false;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t* corners = &indices[t];
        if (std::max({corners[0], corners[1], corners[2]}) >= vertexCount) continue;
        if (!touchesMovedVertex(corners, moved.data())) continue;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t u = corners[k], v = corners[(k + 1) % 3];
            const Eigen::Vector3f d = vertices[u] - vertices[v];
            const float d2 = dot3(d, d);
            if (d2 > 0 && d2 < limit2) {
                sets.unite(u, v);
                joined = true;
            }
        }
    }
    if (!joined) return;
    for (const std::uint32_t v : grouping.shared) {
        for (std::uint32_t g = grouping.firstGroup[v]; g != noGroup; g = grouping.nextGroup[g]) {
            sets.unite(v, grouping.groups[g].vertexIndex);
        }
    }
    // The position of each set: its first vertex that did not move, else its
    // lowest.
    std::vector<std::uint32_t> anchor(vertexCount, noGroup);
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        std::uint32_t& first = anchor[sets.find(v)];
        if (first == noGroup || (moved[first] && !moved[v])) first = v;
    }
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const Eigen::Vector3f& target = vertices[anchor[sets.find(v)]];
        if (samePosition(vertices[v], target)) continue;
        vertices[v] = target;
        moved[v] = 1;
    }
}

// Two vertices whose steps end on the same point of the curve (where it
// turns at a rim) glue their sheets into one position that neither can be
// split from again, unless an edge joins them (that edge merely collapses).
// Of unjoined vertices meeting at one point only the lowest goes there; the
// others stay where the projection left them, as where the steps do not
// converge.
void keepFirstOfCoincidingMeetings(std::vector<std::optional<Eigen::Vector3f>>& meeting,
                                   const std::vector<std::uint32_t>& shared, const std::vector<std::uint32_t>& indices,
                                   std::size_t vertexCount) {
    std::vector<std::uint32_t> order;
    for (std::size_t n = 0; n < meeting.size(); ++n) {
        if (meeting[n]) order.push_back(static_cast<std::uint32_t>(n));
    }
    const auto key = [&](std::uint32_t n) {
        const Eigen::Vector3f& p = *meeting[n];
        return std::make_tuple(p.x(), p.y(), p.z(), n);
    };
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) { return key(x) < key(y); });
    // The later vertex of each coinciding pair, by its place in `shared`,
    // paired with the first of its point.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> later;
    for (std::size_t i = 1, first = 0; i < order.size(); ++i) {
        if (!samePosition(*meeting[order[i]], *meeting[order[first]])) {
            first = i;
            continue;
        }
        later.push_back({shared[order[first]], order[i]});
    }
    if (later.empty()) return;
    // The edges between a later vertex and the first of its point.
    std::vector<std::uint32_t> firstOf(vertexCount, noGroup);
    for (const auto& [first, n] : later) firstOf[shared[n]] = first;
    std::vector<char> joined(meeting.size(), 0);
    std::vector<std::uint32_t> place(vertexCount, noGroup);
    for (const auto& [first, n] : later) place[shared[n]] = n;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t u = indices[t + k], v = indices[t + (k + 1) % 3];
            if (u >= vertexCount || v >= vertexCount) continue;
            if (firstOf[u] == v) joined[place[u]] = 1;
            if (firstOf[v] == u) joined[place[v]] = 1;
        }
    }
    for (const auto& [first, n] : later) {
        if (!joined[n]) meeting[n].reset();
    }
}

// Moves and splits every vertex with two or more sheets, in ascending
// index, and points each crease corner at its sheet's vertex. Returns one
// flag per vertex (copies included): set for the split vertices and their
// copies, the vertices that moved.
std::vector<char> splitCreaseVertices(std::vector<Eigen::Vector3f>& vertices, std::vector<Eigen::Vector3f>& normals,
                                      std::vector<std::uint32_t>& indices, const CreaseTriangleSheets& sheets,
                                      CreaseGrouping& grouping, const SDFEvaluable& a, const SDFEvaluable& b,
                                      float band) {
    std::vector<char> moved(vertices.size(), 0);
    // Each vertex's meeting point on its own (a few operand evaluations
    // each), then the copies appended in ascending vertex order.
    const std::vector<std::uint32_t>& shared = grouping.shared;
    std::vector<std::optional<Eigen::Vector3f>> meeting(shared.size());
    constexpr std::size_t perTask = 16;
    const std::size_t tasks = (shared.size() + perTask - 1) / perTask;
    const auto project = [&](std::size_t task) {
        for (std::size_t n = task * perTask; n < std::min(shared.size(), (task + 1) * perTask); ++n) {
            meeting[n] = projectToSharpEdgeIfConverged(vertices[shared[n]], a, b, 1.5f * band);
        }
    };
    if (tasks > 1) {
        parallelFor(tasks, project);
    } else if (tasks == 1) {
        project(0);
    }
    keepFirstOfCoincidingMeetings(meeting, shared, indices, vertices.size());
    for (std::size_t n = 0; n < shared.size(); ++n) {
        const std::uint32_t v = shared[n];
        const auto& q = meeting[n];
        if (!q) continue;
        vertices[v] = *q;
        moved[v] = 1;
        for (std::uint32_t g = grouping.firstGroup[v]; g != noGroup; g = grouping.nextGroup[g]) {
            CreaseSheetGroup& group = grouping.groups[g];
            if (g != grouping.firstGroup[v]) {
                group.vertexIndex = static_cast<std::uint32_t>(vertices.size());
                vertices.push_back(*q);
                normals.push_back(Eigen::Vector3f::Zero());
                moved.push_back(1);
            }
            const float length = std::sqrt(dot3(group.normalSum, group.normalSum));
            if (length > 1e-10f) normals[group.vertexIndex] = group.normalSum / length;
        }
    }
    // Corners of vertices left whole keep the vertex they named.
    for (std::size_t corner = 0; corner < grouping.cornerGroups.size(); ++corner) {
        const std::uint32_t g = grouping.cornerGroups[corner];
        if (g != noGroup) indices[sheets[corner / 3].offset + corner % 3] = grouping.groups[g].vertexIndex;
    }
    joinNearCoincidentCreaseVertices(vertices, indices, grouping, moved, band);
    return moved;
}

// Points every corner of a triangle off the crease at a split vertex to the
// copy whose sheet normal best matches the gradient g at the triangle's
// centroid (ties keep the earlier group); nothing where g is unusable. The
// copies share the split vertex's position, so the centroid, and g, stay
// the same while corners are reattached.
void reattachCorners(std::vector<std::uint32_t>& indices, std::size_t t, const Eigen::Vector3f& g,
                     const CreaseGrouping& grouping, const std::vector<char>& moved) {
    const float g2 = dot3(g, g);
    if (!(g2 > 1e-10f)) return;
    const Eigen::Vector3f direction = g / std::sqrt(g2);
    const std::size_t originalCount = grouping.firstGroup.size();
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t v = indices[t + k];
        // Moved vertices below the original count are the split ones.
        if (v >= originalCount || moved[v] == 0) continue;
        std::uint32_t best = grouping.firstGroup[v];
        // A vertex moved to join a crease vertex without being split.
        if (best == noGroup) continue;
        float bestDot = dot3(direction, normalized(grouping.groups[best].normalSum));
        for (std::uint32_t other = grouping.nextGroup[best]; other != noGroup; other = grouping.nextGroup[other]) {
            const float d = dot3(direction, normalized(grouping.groups[other].normalSum));
            if (d > bestDot) {
                best = other;
                bestDot = d;
            }
        }
        indices[t + k] = grouping.groups[best].vertexIndex;
    }
}

// What the walk after the split does besides reattaching.
struct AfterSplit {
    const CreaseGrouping& grouping;
    const std::vector<char>& moved;
    // Dropping coinciding corners and turning inverted band triangles.
    bool finish = false;
};

// The triangles of one run that touch a moved vertex, in ascending order:
// reattached when off the crease and, when finishing, judged again where
// they now lie. Returns those whose corners now coincide.
std::vector<std::uint32_t> finishMovedTriangles(const std::vector<Eigen::Vector3f>& vertices,
                                                std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf,
                                                const SDFEvaluable& a, const SDFEvaluable& b, float band,
                                                const std::optional<CreaseBox>& box,
                                                std::vector<BandTriangle>& touching, const AfterSplit& step) {
    fillGradients(touching, sdf);
    std::vector<BandTriangle> near;
    if (step.finish && box) {
        for (const BandTriangle& entry : touching) {
            if (insideBox(entry.centroid, box->lo, box->hi)) near.push_back(entry);
        }
        keepNearBothSurfaces(near, a, b, band);
    }
    std::vector<std::uint32_t> coinciding;
    auto nextNear = near.begin();
    for (const BandTriangle& entry : touching) {
        const std::size_t t = 3 * static_cast<std::size_t>(entry.triangle);
        if (!entry.onCrease) reattachCorners(indices, t, entry.gradient, step.grouping, step.moved);
        if (!step.finish) continue;
        const bool inBand = nextNear != near.end() && nextNear->triangle == entry.triangle;
        if (inBand) ++nextNear;
        if (hasCoincidingCorners(vertices[indices[t]], vertices[indices[t + 1]], vertices[indices[t + 2]])) {
            coinciding.push_back(entry.triangle);
        } else if (inBand) {
            turnIfInverted(indices, t, vertices, entry.gradient);
        }
    }
    return coinciding;
}

// One walk over every triangle after the split. A triangle none of whose
// corners moved keeps its centroid, so what the scan found for it still
// holds; the others are evaluated again, eight at a time within the run.
// When finishing, the scan's list of coinciding triangles becomes the list
// after the split.
void walkAfterSplit(const std::vector<Eigen::Vector3f>& vertices, std::vector<std::uint32_t>& indices,
                    const SDFEvaluable& sdf, const SDFEvaluable& a, const SDFEvaluable& b, float band,
                    CreaseBandScan& scan, const AfterSplit& step) {
    const auto box = creaseOverlapBox(a, b, band);
    const std::size_t vertexCount = vertices.size();
    const std::size_t triangleCount = indices.size() / 3;
    std::vector<std::vector<std::uint32_t>> coinciding(runCount(triangleCount));
    const auto inRun = [](const auto& list, std::size_t begin, std::size_t end, auto&& each) {
        auto entry = std::lower_bound(list.begin(), list.end(), begin, [](const auto& item, std::size_t triangle) {
            return triangleOf(item) < triangle;
        });
        for (; entry != list.end() && triangleOf(*entry) < end; ++entry) each(*entry);
    };
    forEachTriangleRun(triangleCount, [&](std::size_t run, std::size_t begin, std::size_t end) {
        std::vector<std::uint32_t>& dropped = coinciding[run];
        // Triangles whose corners kept their places.
        if (step.finish) {
            inRun(scan.coinciding, begin, end, [&](std::uint32_t triangle) {
                if (!touchesMovedVertex(&indices[3 * static_cast<std::size_t>(triangle)], step.moved.data())) {
                    dropped.push_back(triangle);
                }
            });
            inRun(scan.near, begin, end, [&](const BandTriangle& entry) {
                const std::size_t t = 3 * static_cast<std::size_t>(entry.triangle);
                if (touchesMovedVertex(&indices[t], step.moved.data())) return;
                if (std::binary_search(dropped.begin(), dropped.end(), entry.triangle)) return;
                turnIfInverted(indices, t, vertices, entry.gradient);
            });
        }
        // Triangles at moved vertices.
        std::vector<BandTriangle> touching;
        auto before =
            std::lower_bound(scan.near.begin(), scan.near.end(), begin,
                             [](const BandTriangle& entry, std::size_t triangle) { return entry.triangle < triangle; });
        const std::uint32_t* corners = indices.data();
        const char* moved = step.moved.data();
        for (std::size_t triangle = begin; triangle < end; ++triangle) {
            const std::size_t t = 3 * triangle;
            if (std::max({corners[t], corners[t + 1], corners[t + 2]}) >= vertexCount ||
                !touchesMovedVertex(corners + t, moved)) {
                continue;
            }
            while (before != scan.near.end() && before->triangle < triangle) ++before;
            BandTriangle entry{static_cast<std::uint32_t>(triangle), centroid(vertices, indices, t)};
            entry.onCrease = before != scan.near.end() && before->triangle == triangle && before->onCrease;
            touching.push_back(entry);
        }
        if (touching.empty()) return;
        std::vector<std::uint32_t> now = finishMovedTriangles(vertices, indices, sdf, a, b, band, box, touching, step);
        if (now.empty()) return;
        dropped.insert(dropped.end(), now.begin(), now.end());
        std::sort(dropped.begin(), dropped.end());
    });
    if (step.finish) scan.coinciding = joined(coinciding);
}

// Drops the listed triangles (ascending) and a partial one at the end,
// keeping the others in order.
void dropTriangles(std::vector<std::uint32_t>& indices, const std::vector<std::uint32_t>& dropped) {
    const std::size_t whole = indices.size() / 3 * 3;
    if (dropped.empty()) {
        indices.resize(whole);
        return;
    }
    std::size_t kept = 3 * static_cast<std::size_t>(dropped.front());
    for (std::size_t n = 0; n < dropped.size(); ++n) {
        const std::size_t from = 3 * (static_cast<std::size_t>(dropped[n]) + 1);
        const std::size_t to = n + 1 < dropped.size() ? 3 * static_cast<std::size_t>(dropped[n + 1]) : whole;
        for (std::size_t i = from; i < to; ++i) indices[kept++] = indices[i];
    }
    indices.resize(kept);
}

// The crease resolution; when finishing, also the dropping of coinciding
// corners and the turning of inverted band triangles, all on one scan.
void resolveCrease(std::vector<Eigen::Vector3f>& vertices, std::vector<Eigen::Vector3f>& normals,
                   std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf, const SDFEvaluable& a,
                   const SDFEvaluable& b, float band, bool finish) {
    CreaseBandScan scan = scanCreaseBand(vertices, indices, sdf, a, b, band, finish);
    const CreaseTriangleSheets sheets = creaseSheets(scan.near);
    if (sheets.empty() && !finish) return;
    const std::size_t vertexCount = vertices.size();
    CreaseGrouping grouping;
    std::vector<char> moved(vertexCount, 0);
    if (!sheets.empty()) {
        if (normals.size() < vertices.size()) normals.resize(vertices.size(), Eigen::Vector3f::Zero());
        grouping = groupCreaseCorners(indices, sheets, vertices.size());
        moved = splitCreaseVertices(vertices, normals, indices, sheets, grouping, a, b, band);
    }
    // Every split vertex has a copy.
    const bool anySplit = vertices.size() > vertexCount;
    if (anySplit || finish) walkAfterSplit(vertices, indices, sdf, a, b, band, scan, {grouping, moved, finish});
    if (finish) dropTriangles(indices, scan.coinciding);
}

}  // namespace

bool insideBox(const Eigen::Vector3f& p, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi) {
    return p.x() >= lo.x() && p.y() >= lo.y() && p.z() >= lo.z() && p.x() <= hi.x() && p.y() <= hi.y() &&
           p.z() <= hi.z();
}

std::optional<CreaseBox> creaseOverlapBox(const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    const float pad = band + band;
    const Eigen::Vector3f padding = Eigen::Vector3f::Constant(pad);
    const SDFBoundingBox boxA = a.boundingBox(), boxB = b.boundingBox();
    const Eigen::Vector3f lo = (boxA.min - padding).cwiseMax(boxB.min - padding);
    const Eigen::Vector3f hi = (boxA.max + padding).cwiseMin(boxB.max + padding);
    if (lo.x() > hi.x() || lo.y() > hi.y() || lo.z() > hi.z()) return std::nullopt;
    return CreaseBox{lo, hi};
}

CreaseTriangleSheets classifyCreaseTriangles(const std::vector<Eigen::Vector3f>& vertices,
                                             const std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf,
                                             const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    CreaseBandScan scan = scanCreaseBand(vertices, indices, sdf, a, b, band, false);
    return creaseSheets(scan.near);
}

void resolveSharpCrease(std::vector<Eigen::Vector3f>& vertices, std::vector<Eigen::Vector3f>& normals,
                        std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf, const SDFEvaluable& a,
                        const SDFEvaluable& b, float band) {
    resolveCrease(vertices, normals, indices, sdf, a, b, band, false);
}

void fixInvertedTriangles(std::vector<std::uint32_t>& indices, const std::vector<Eigen::Vector3f>& vertices,
                          const SDFEvaluable& sdf, const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    const CreaseBandScan scan = scanCreaseBand(vertices, indices, sdf, a, b, band, false);
    for (const BandTriangle& entry : scan.near) {
        turnIfInverted(indices, 3 * static_cast<std::size_t>(entry.triangle), vertices, entry.gradient);
    }
}

void resolveSharpCreaseDroppingAndFixing(std::vector<Eigen::Vector3f>& vertices, std::vector<Eigen::Vector3f>& normals,
                                         std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf,
                                         const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    resolveCrease(vertices, normals, indices, sdf, a, b, band, true);
}

std::optional<Eigen::Vector3f> projectToSharpEdgeIfConverged(const Eigen::Vector3f& p, const SDFEvaluable& a,
                                                             const SDFEvaluable& b, float maxShift) {
    Eigen::Vector3f x = p;
    for (int iteration = 0; iteration < 3; ++iteration) {
        const SDFValueGradient fa = a.evaluateWithGradient(x);
        const SDFValueGradient fb = b.evaluateWithGradient(x);
        if (std::abs(fa.value) < 1e-6f && std::abs(fb.value) < 1e-6f) break;
        const float aa = dot3(fa.gradient, fa.gradient);
        const float bb = dot3(fb.gradient, fb.gradient);
        const float ab = dot3(fa.gradient, fb.gradient);
        const float det = aa * bb - ab * ab;
        // Nearly parallel surfaces have no well-defined meeting curve here.
        if (!(det > 1e-6f * aa * bb && det > 1e-12f)) return std::nullopt;
        const float alpha = (fa.value * bb - fb.value * ab) / det;
        const float beta = (fb.value * aa - fa.value * ab) / det;
        x = x - (alpha * fa.gradient + beta * fb.gradient);
    }
    const Eigen::Vector3f shift = x - p;
    const float distance = std::sqrt(dot3(shift, shift));
    if (!(distance <= maxShift) || !isFinite(x)) return std::nullopt;
    return x;
}

}  // namespace DualContouring

}  // namespace brenmoor
