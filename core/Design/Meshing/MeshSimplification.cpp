#include "Design/Meshing/MeshSimplification.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <Eigen/Geometry>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/SurfaceProjection.hpp"
#include "Design/Meshing/TrianglePoints.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/ClampedInteger.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace MeshSimplification {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
// A vertex whose collapse reaches out of its block waits for a later round.
constexpr std::uint32_t deferred = none - 1;
// Faces around a vertex bent against each other by more than 35° make it a
// crease vertex, which only goes onto another crease vertex.
constexpr float creaseCosine = 0.81915204f;
// The field is asked about the shortest few edges around a vertex that pass
// the cheap checks: a vertex none of them can go along lies where the
// surface bends.
constexpr std::size_t maxTargets = 3;
// A moved triangle turns by at most 60°.
constexpr float turnCosine = 0.5f;
// The most faces a vertex gathers by collapses. A vertex with more never
// moves nor takes another, so the vertices a collapse looks at have at most
// this many and their rings fit in a fixed list.
constexpr std::size_t maxFaces = 24;
// The first round's blocks are this many mean edge lengths wide (about a
// thousand vertices of a flat face), and no more than maxBlocksPerAxis
// fit along the box.
constexpr float blockEdges = 32;
constexpr float maxBlocksPerAxis = 64;
// A block takes places for the fans it moves this many at a time: blocks
// that took one place each from a shared count would wait on its cache line
// and write into each other's.
constexpr std::size_t placesPerRun = 16;

// The distinct vertices around one vertex, in the order met: a list on the
// stack, since the candidate search builds several for every vertex, and
// short enough that looking through it beats sorting it.
class Ring {
public:
    bool contains(std::uint32_t v) const { return std::find(begin(), end(), v) != end(); }
    void add(std::uint32_t v) {
        if (contains(v)) return;
        BRENMOOR_CHECK(size_ < items_.size(), "a vertex looked at has more neighbours than its faces allow");
        items_[size_++] = v;
    }
    std::uint32_t* begin() { return items_.data(); }
    std::uint32_t* end() { return items_.data() + size_; }
    const std::uint32_t* begin() const { return items_.data(); }
    const std::uint32_t* end() const { return items_.data() + size_; }

private:
    std::array<std::uint32_t, 2 * maxFaces> items_;
    std::size_t size_ = 0;
};

// How many numbers two rings share, counting no further than `limit`.
std::size_t sharedCount(const Ring& a, const Ring& b, std::size_t limit) {
    std::size_t shared = 0;
    for (const std::uint32_t v : a) {
        if (b.contains(v) && ++shared == limit) break;
    }
    return shared;
}

class Collapser {
public:
    // Works on its own copy of the mesh's triangles.
    Collapser(const ExtrudedMesh& mesh, std::span<const std::uint32_t> firstAtPosition, const SDFEvaluable& field,
              float tolerance)
        : vertices_(mesh.vertices), field_(field), tolerance_(tolerance),
          indices_(LargeBuffers::makeUncleared<std::uint32_t>(mesh.indices.size())),
          alive_(LargeBuffers::makeUncleared<char>(mesh.indices.size() / 3)),
          slot_(LargeBuffers::makeUncleared<FanSlot>(mesh.vertices.size())),
          blockOf_(LargeBuffers::makeUncleared<std::uint32_t>(mesh.vertices.size())) {
        buildFans(mesh.indices, firstAtPosition);
    }

    // Returns the number of collapses made. Each round works through
    // blocks of space at once, doubling their side every other round and
    // shifting them by half a side in between, so that what the edges of
    // one round's blocks held back the next one takes; the last round is one
    // block.
    std::size_t run() {
        keepMovers(vertices_.size(), [](std::size_t v) { return static_cast<std::uint32_t>(v); });
        // The places the first round may take, faulted in before its blocks
        // take them on every thread at once: most of its collapses move a
        // fan. No more than one per mover, the most it can move.
        DualContouring::concurrentPrefaultHugePages(
            fans_.data() + movedFans_,
            std::min(fans_.size() - movedFans_, maxFaces * movers_.size()) * sizeof(std::uint32_t));
        std::size_t made = 0;
        for (std::size_t round = 0; round < grids_.size(); ++round) {
            made += runRound(grids_[round], static_cast<std::uint8_t>(round + 1));
            if (round + 1 < grids_.size()) keepMovers(movers_.size(), [&](std::size_t i) { return movers_[i]; });
        }
        return made;
    }

    // The kept triangles over the mesh's vertices, and the vertices they
    // use (those whose fans are not empty), in their order.
    ExtrudedMesh compacted(const ExtrudedMesh& mesh) {
        // The rounds are done: a vertex's block becomes its new number,
        // written for the vertices kept, which are all that is read.
        std::uint32_t* const number = blockOf_.data();
        ExtrudedMesh result;
        const bool withNormals = mesh.normals.size() == mesh.vertices.size();
        DualContouring::concurrentGather(
            mesh.vertices.size(), [&](std::size_t v) { return slot_[v].size > 0; },
            [&](std::size_t kept) {
                result.vertices.resize(kept);
                if (withNormals) result.normals.resize(kept);
            },
            [&](std::size_t v, std::size_t n) {
                number[v] = static_cast<std::uint32_t>(n);
                result.vertices[n] = mesh.vertices[v];
                if (withNormals) result.normals[n] = mesh.normals[v];
            });
        DualContouring::concurrentGather(
            alive_.size(), [&](std::size_t t) { return alive_[t] != 0; },
            [&](std::size_t kept) { result.indices.resize(3 * kept); },
            [&](std::size_t t, std::size_t n) {
                for (std::size_t k = 0; k < 3; ++k) result.indices[3 * n + k] = number[indices_[3 * t + k]];
            });
        return result;
    }

private:
    std::uint32_t corner(std::uint32_t t, int k) const { return indices_[3 * t + static_cast<std::size_t>(k)]; }
    const Eigen::Vector3f& at(std::uint32_t v) const { return vertices_[v]; }
    std::span<const std::uint32_t> fan(std::uint32_t v) const { return {fans_.data() + slot_[v].start, slot_[v].size}; }
    std::size_t fanSize(std::uint32_t v) const { return slot_[v].size; }
    // Where v is, by its smallest vertex at the same position.
    std::uint32_t position(std::uint32_t v) const { return twin_[v] ? first_[v] : v; }

    Eigen::Vector3f faceNormal(std::uint32_t t) const {
        return (at(corner(t, 1)) - at(corner(t, 0))).cross(at(corner(t, 2)) - at(corner(t, 0)));
    }

    // The triangles around each vertex, packed tight (the candidate search
    // reads them at random, so the fewer cache lines the better), and the
    // marks of vertices that share their position with another. Few passes
    // over the mesh, each on the workers: the set-up is bound by memory.
    void buildFans(const std::vector<std::uint32_t>& source, std::span<const std::uint32_t> firstAtPosition) {
        const std::size_t count = vertices_.size();
        // Until the first round, a vertex's block holds its number of faces,
        // then where its fan starts.
        std::uint32_t* const faces = blockOf_.data();
        twin_ = LargeBuffers::makeUncleared<char>(count);
        locked_ = LargeBuffers::makeUncleared<char>(count);
        crease_ = LargeBuffers::makeUncleared<char>(count);
        dirty_ = LargeBuffers::makeUncleared<char>(count);
        waiting_ = LargeBuffers::makeUncleared<std::uint8_t>(count);
        DualContouring::concurrentForEachRun(
            count,
            [&](std::size_t begin, std::size_t end) {
                std::fill(faces + begin, faces + end, 0);
                std::fill(twin_.begin() + static_cast<std::ptrdiff_t>(begin),
                          twin_.begin() + static_cast<std::ptrdiff_t>(end), 0);
            },
            4096, DualContouring::cheapConcurrentThreshold);
        copyAndCountTriangles(source, faces);
        grids_ = roundGrids();
        markTwins(firstAtPosition);
        const std::uint32_t total = DualContouring::concurrentExclusiveScan(faces, count);
        startFans(faces, total);
        placeFans(total);
    }

    // The mesh's triangles, each alive, and the number of faces at each
    // vertex.
    void copyAndCountTriangles(const std::vector<std::uint32_t>& source, std::uint32_t* faces) {
        DualContouring::concurrentPrefaultHugePages(indices_.data(), indices_.size() * sizeof(std::uint32_t));
        DualContouring::concurrentForEachRun(
            alive_.size(),
            [&](std::size_t begin, std::size_t end) {
                std::copy(source.begin() + static_cast<std::ptrdiff_t>(3 * begin),
                          source.begin() + static_cast<std::ptrdiff_t>(3 * end),
                          indices_.begin() + static_cast<std::ptrdiff_t>(3 * begin));
                std::fill(alive_.begin() + static_cast<std::ptrdiff_t>(begin),
                          alive_.begin() + static_cast<std::ptrdiff_t>(end), 1);
                for (std::size_t i = 3 * begin; i < 3 * end; ++i)
                    std::atomic_ref<std::uint32_t>(faces[indices_[i]]).fetch_add(1, std::memory_order_relaxed);
            },
            4096, DualContouring::cheapConcurrentThreshold);
    }

    // Each vertex's smallest vertex at its position (the caller's weld, or
    // one made here), and the marks of both where they differ.
    void markTwins(std::span<const std::uint32_t> firstAtPosition) {
        if (firstAtPosition.empty()) {
            ownFirst_ = MeshValidation::firstVertexAtPosition(vertices_);
            firstAtPosition = ownFirst_;
        }
        BRENMOOR_CHECK(firstAtPosition.size() == vertices_.size(), "the weld does not match the mesh's vertices");
        first_ = firstAtPosition;
        DualContouring::concurrentForEachRun(
            vertices_.size(),
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t v = begin; v < end; ++v) {
                    if (first_[v] == v) continue;
                    // Another copy may mark the same first vertex at once.
                    std::atomic_ref<char>(twin_[v]).store(1, std::memory_order_relaxed);
                    std::atomic_ref<char>(twin_[first_[v]]).store(1, std::memory_order_relaxed);
                }
            },
            4096, DualContouring::cheapConcurrentThreshold);
    }

    // Each vertex's empty fan, from where the faces before it end, and its
    // flags: dirty, waiting for no round, and locked where it shares its
    // position with another (a crease copy keeps it for both).
    void startFans(const std::uint32_t* starts, std::uint32_t total) {
        const std::size_t count = vertices_.size();
        DualContouring::concurrentForEachRun(
            count,
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t v = begin; v < end; ++v) {
                    const std::uint32_t room = (v + 1 < count ? starts[v + 1] : total) - starts[v];
                    BRENMOOR_CHECK(room < std::numeric_limits<std::uint16_t>::max(), "a vertex has too many faces");
                    slot_[v] = {starts[v], 0, static_cast<std::uint16_t>(room)};
                    locked_[v] = twin_[v] || room < 3;
                    crease_[v] = 0;
                    dirty_[v] = 1;
                    waiting_[v] = 0;
                }
            },
            4096, DualContouring::cheapConcurrentThreshold);
    }

    // Each corner takes the next place in its vertex's fan, whichever thread
    // comes first; the first round puts the fans of the vertices that may
    // move in triangle order. Past the first fans, on a fresh cache line,
    // places for every vertex to move once, which is all one can: moved, it
    // has room for as many faces as it may gather. Each block of each round
    // leaves fewer than a run of the places it took unused. Pages past those
    // the first round may take are first touched when used.
    void placeFans(std::uint32_t total) {
        std::size_t places = vertices_.size();
        for (const BlockGrid& grid : grids_)
            places += (placesPerRun - 1) * std::min<std::size_t>(grid.count(), vertices_.size());
        constexpr std::size_t perCacheLine = 64 / sizeof(std::uint32_t);
        movedFans_ = (std::size_t{total} + perCacheLine - 1) / perCacheLine * perCacheLine;
        fans_.resize(movedFans_ + maxFaces * places);
        placesTaken_.store(0, std::memory_order_relaxed);
        DualContouring::concurrentForEachRun(
            alive_.size(),
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t t = begin; t < end; ++t) {
                    for (int k = 0; k < 3; ++k) {
                        FanSlot& slot = slot_[corner(static_cast<std::uint32_t>(t), k)];
                        const std::uint16_t place =
                            std::atomic_ref<std::uint16_t>(slot.size).fetch_add(1, std::memory_order_relaxed);
                        fans_[slot.start + place] = static_cast<std::uint32_t>(t);
                    }
                }
            },
            4096, DualContouring::cheapConcurrentThreshold);
    }

    void addToFan(std::uint32_t v, std::uint32_t t) {
        FanSlot& slot = slot_[v];
        BRENMOOR_CHECK(slot.size < slot.room, "a vertex gathered more faces than its room");
        fans_[slot.start + slot.size++] = t;
    }

    void removeFromFan(std::uint32_t v, std::uint32_t t) {
        std::uint32_t* first = fans_.data() + slot_[v].start;
        std::uint32_t* last = first + slot_[v].size;
        // Kept in order: the first face of a fan sets its plane. One pass
        // over a few faces, where a library copy of the tail costs a call.
        std::uint32_t* place = first;
        bool found = false;
        for (const std::uint32_t* face = first; face != last; ++face) {
            if (!found && *face == t) {
                found = true;
                continue;
            }
            *place++ = *face;
        }
        BRENMOOR_CHECK(found, "a triangle is missing from its corner's fan");
        --slot_[v].size;
    }

    // Puts v's fan in triangle order and marks v a crease vertex where its
    // faces bend sharply: such a vertex only slides along the crease.
    void readyFan(std::uint32_t v, std::vector<Eigen::Vector3f>& normals) {
        std::sort(fans_.begin() + slot_[v].start, fans_.begin() + slot_[v].start + slot_[v].size);
        normals.clear();
        for (const std::uint32_t t : fan(v)) normals.push_back(faceNormal(t).normalized());
        crease_[v] = isBent(normals);
    }

    static bool isBent(const std::vector<Eigen::Vector3f>& normals) {
        for (std::size_t i = 0; i < normals.size(); ++i) {
            for (std::size_t j = i + 1; j < normals.size(); ++j) {
                if (!(normals[i].dot(normals[j]) >= creaseCosine)) return true;
            }
        }
        return false;
    }

    // The other corners of the triangles around v, each once, and their
    // positions (the smallest vertex at each), each once.
    void neighbours(std::uint32_t v, Ring& numbers, Ring& positions) const {
        for (const std::uint32_t t : fan(v)) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t w = corner(t, k);
                if (w == v || numbers.contains(w)) continue;
                numbers.add(w);
                positions.add(position(w));
            }
        }
    }

    void neighbourPositions(std::uint32_t v, Ring& positions) const {
        for (const std::uint32_t t : fan(v)) {
            for (int k = 0; k < 3; ++k) {
                if (corner(t, k) != v) positions.add(position(corner(t, k)));
            }
        }
    }

    using Across = std::array<std::uint32_t, 2>;

    // The third corners of the two triangles over edge u–v, or none when the
    // edge has not two triangles with different third corners.
    Across across(std::uint32_t u, std::uint32_t v) const {
        Across opposite{none, none};
        std::size_t shared = 0;
        for (const std::uint32_t t : fan(u)) {
            int k = 0;
            while (k < 3 && corner(t, k) != v) ++k;
            if (k == 3) continue;
            if (shared == 2) return {none, none};
            const std::uint32_t a = corner(t, 0) != u && corner(t, 0) != v   ? corner(t, 0)
                                    : corner(t, 1) != u && corner(t, 1) != v ? corner(t, 1)
                                                                             : corner(t, 2);
            opposite[shared++] = a;
        }
        if (shared != 2 || opposite[0] == opposite[1]) return {none, none};
        return opposite;
    }

    // The normals of the faces around a vertex and their lengths, worked
    // out once for all the neighbours it is tried onto, and only once one
    // of them gets as far as asking.
    struct FanNormals {
        bool known = false;
        std::array<Eigen::Vector3f, maxFaces> normal;
        std::array<float, maxFaces> length;

        void ready(const Collapser& collapser, std::uint32_t u) {
            if (known) return;
            const std::span<const std::uint32_t> faces = collapser.fan(u);
            for (std::size_t i = 0; i < faces.size(); ++i) {
                normal[i] = collapser.faceNormal(faces[i]);
                length[i] = normal[i].norm();
            }
            known = true;
        }
    };

    // Whether u can go onto its neighbour v: the two triangles over the edge
    // go, the others of u take v in its place.
    bool canCollapse(std::uint32_t u, std::uint32_t v, const Ring& ofU, FanNormals& normalsOfU) const {
        // A vertex with many faces around it makes every later look at it
        // dearer and its triangles thin; it takes no more.
        if (twin_[v] || fanSize(u) + fanSize(v) > maxFaces + 2) return false;
        const Across opposite = across(u, v);
        if (opposite[0] == none) return false;
        // The vertices across the edge lose a neighbour each and must keep
        // three; copies of a position are not counted here, so they stay.
        for (const std::uint32_t a : opposite) {
            if (twin_[a] || fanSize(a) < 4) return false;
        }
        // No moved triangle turns far or becomes a sliver.
        normalsOfU.ready(*this, u);
        for (std::size_t i = 0; i < fanSize(u); ++i) {
            const std::optional<Triangle> moved = movedTriangle(fan(u)[i], u, v);
            if (!moved) continue;
            const auto& p = *moved;
            const Eigen::Vector3f& before = normalsOfU.normal[i];
            const Eigen::Vector3f after = (p[1] - p[0]).cross(p[2] - p[0]);
            if (!(after.dot(before) >= turnCosine * after.norm() * normalsOfU.length[i]) || !hasArea(p[0], p[1], p[2]))
                return false;
        }
        // Only the two vertices across the edge may be neighbours of both
        // ends, by position: any other would be an edge used four times.
        // Checked last: it is the dearest.
        Ring ofV;
        neighbourPositions(v, ofV);
        return sharedCount(ofV, ofU, 3) == 2;
    }

    // Whether the corners around u lie within a hundredth of the tolerance
    // of the plane of its first face through u.
    bool isFlatFan(std::uint32_t u) const {
        const Eigen::Vector3f n = faceNormal(fan(u).front());
        const float length = n.norm();
        if (!(length > 0)) return false;
        const Eigen::Vector3f unit = n / length;
        for (const std::uint32_t t : fan(u)) {
            for (int k = 0; k < 3; ++k) {
                if (!(std::abs((at(corner(t, k)) - at(u)).dot(unit)) <= 0.01f * tolerance_)) return false;
            }
        }
        return true;
    }

    using Triangle = std::array<Eigen::Vector3f, 3>;

    // Triangle t's corners once u has gone onto v, or nothing when t goes.
    std::optional<Triangle> movedTriangle(std::uint32_t t, std::uint32_t u, std::uint32_t v) const {
        Triangle p;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t w = corner(t, k);
            if (w == v) return std::nullopt;
            p[static_cast<std::size_t>(k)] = at(w == u ? v : w);
        }
        return p;
    }

    // Whether the surface stays within the tolerance when u goes onto v: the
    // field near zero at eight points of every moved triangle, and u near
    // one of them. Distances are the field's value (its gradient has unit
    // length).
    bool staysOnSurface(std::uint32_t u, std::uint32_t v) const {
        // u near a moved triangle first: it needs no field, and where the
        // surface bends it fails more often than the field would.
        float nearest = std::numeric_limits<float>::infinity();
        for (const std::uint32_t t : fan(u)) {
            const std::optional<Triangle> moved = movedTriangle(t, u, v);
            if (!moved) continue;
            const auto& [a, b, c] = *moved;
            nearest = std::min(nearest, (TrianglePoints::closestPoint(at(u), a, b, c) - at(u)).norm());
        }
        if (!(nearest <= tolerance_)) return false;
        for (const std::uint32_t t : fan(u)) {
            const std::optional<Triangle> moved = movedTriangle(t, u, v);
            if (!moved) continue;
            const auto& [a, b, c] = *moved;
            const Eigen::Vector3f centre = (a + b + c) / 3;
            const std::array<Eigen::Vector3f, 8> samples{centre,           (a + b) / 2,        (b + c) / 2,
                                                         (c + a) / 2,      (centre + a) / 2,   (centre + b) / 2,
                                                         (centre + c) / 2, (a + b + 2 * c) / 4};
            std::array<float, 8> xs, ys, zs;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                xs[i] = samples[i].x();
                ys[i] = samples[i].y();
                zs[i] = samples[i].z();
            }
            const Float8 values =
                abs(field_.evaluate8(Float8::load(xs.data()), Float8::load(ys.data()), Float8::load(zs.data())));
            for (int i = 0; i < 8; ++i) {
                if (!(values[i] <= tolerance_)) return false;
            }
        }
        return true;
    }

    // No sliver: its height at least a thousandth of its longest side.
    static bool hasArea(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& c) {
        const float area2 = (b - a).cross(c - a).squaredNorm();
        const float longest2 = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
        return area2 > 1e-6f * longest2 * longest2;
    }

    struct Bounds {
        Eigen::Vector3f min, extent;
    };

    Bounds vertexBounds() const {
        Eigen::Vector3f low = Eigen::Vector3f::Constant(std::numeric_limits<float>::infinity()), high = -low;
        for (const Eigen::Vector3f& p : vertices_) {
            low = low.cwiseMin(p);
            high = high.cwiseMax(p);
        }
        return {low, (high - low).cwiseMax(0.0f)};
    }

    // The mean length of the first side of up to 4,096 triangles spread
    // over the mesh.
    float meanEdge() const {
        const std::size_t count = alive_.size(), step = std::max<std::size_t>(1, count / 4096);
        double sum = 0;
        std::size_t taken = 0;
        for (std::size_t t = 0; t < count; t += step, ++taken) {
            const auto tri = static_cast<std::uint32_t>(t);
            sum += static_cast<double>((at(corner(tri, 1)) - at(corner(tri, 0))).norm());
        }
        return taken == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(taken));
    }

    // Cubes of one side over the vertices' box, the first starting `offset`
    // before the box, numbered x fastest.
    class BlockGrid {
    public:
        BlockGrid(const Bounds& bounds, float side, float offset) : min_(bounds.min), side_(side), offset_(offset) {
            for (int axis = 0; axis < 3; ++axis) {
                const float cells = (bounds.extent[axis] + offset) / side;
                counts_[static_cast<std::size_t>(axis)] =
                    std::isfinite(cells) && cells < maxBlocksPerAxis * 4.0f ? static_cast<std::uint32_t>(cells) + 1 : 1;
            }
        }
        std::uint32_t count() const { return counts_[0] * counts_[1] * counts_[2]; }
        std::uint32_t blockOf(const Eigen::Vector3f& p) const {
            std::array<std::uint32_t, 3> index{};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                const float cell = (p[static_cast<int>(axis)] - min_[static_cast<int>(axis)] + offset_) / side_;
                index[axis] = std::min(ClampedInteger::from<std::uint32_t>(cell), counts_[axis] - 1);
            }
            return index[0] + counts_[0] * (index[1] + counts_[1] * index[2]);
        }

    private:
        Eigen::Vector3f min_;
        float side_, offset_;
        std::array<std::uint32_t, 3> counts_{};
    };

    // The blocks of every round, as `run` works through them.
    std::vector<BlockGrid> roundGrids() const {
        const Bounds bounds = vertexBounds();
        float side = std::max(blockEdges * meanEdge(), bounds.extent.maxCoeff() / maxBlocksPerAxis);
        std::vector<BlockGrid> grids;
        for (int round = 0;; ++round) {
            grids.emplace_back(bounds, side, round % 2 == 1 ? side / 2 : 0.0f);
            if (grids.back().count() == 1) return grids;
            if (round % 2 == 1) side *= 2;
        }
    }

    // One round: each block's vertices that may move, in vertex order, are
    // worked through on one thread. A collapse is made only where every
    // corner of the triangles around both its ends lies in the block; it
    // then reads and changes only triangles all of whose corners lie there
    // and the fans of the block's vertices, and reads nothing another block
    // changes, so blocks run at once and the result is the same on any
    // number of threads.
    std::size_t runRound(const BlockGrid& grid, std::uint8_t round) {
        DualContouring::concurrentForEachRun(
            vertices_.size(),
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t v = begin; v < end; ++v) blockOf_[v] = grid.blockOf(at(static_cast<std::uint32_t>(v)));
            },
            4096, DualContouring::cheapConcurrentThreshold);
        const std::vector<std::uint32_t> starts = groupMoversByBlock(grid.count());
        std::vector<std::uint32_t> busy;
        for (std::uint32_t b = 0; b < grid.count(); ++b) {
            if (starts[b + 1] > starts[b]) busy.push_back(b);
        }
        // The largest blocks first: a large one taken last would leave the
        // other threads waiting.
        const auto size = [&](std::uint32_t b) { return starts[b + 1] - starts[b]; };
        std::stable_sort(busy.begin(), busy.end(), [&](std::uint32_t a, std::uint32_t b) { return size(a) > size(b); });
        // A round of few movers takes less than waking the workers: it runs
        // on the calling thread, block after block, to the same result.
        const std::size_t spreadFrom = members_.size() < DualContouring::concurrentThreshold ? busy.size() + 1 : 2;
        std::atomic<std::size_t> made{0};
        DualContouring::concurrentForEachRun(
            busy.size(),
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    const std::uint32_t b = busy[i];
                    const std::span<const std::uint32_t> vertices(
                        members_.data() + starts[b], starts[b + 1] - starts[b]);
                    made.fetch_add(collapseWithin(b, vertices, round), std::memory_order_relaxed);
                }
            },
            1, spreadFrom);
        return made.load();
    }

    // The vertices that may still move, in order: at first those not locked
    // that have faces, each later round those of the last that have not gone.
    template <class VertexAt>
    void keepMovers(std::size_t count, VertexAt vertexAt) {
        const auto moves = [&](std::size_t i) {
            const std::uint32_t v = vertexAt(i);
            return !locked_[v] && fanSize(v) > 0;
        };
        // Into the list two rounds back, which has room (the lists shrink).
        DualContouring::concurrentGather(
            count, moves, [&](std::size_t total) { spareMovers_.resize(total); },
            [&](std::size_t i, std::size_t n) { spareMovers_[n] = vertexAt(i); });
        std::swap(movers_, spareMovers_);
    }

    // Puts the movers into members_ by block, each block's in vertex order,
    // and returns where each block's begin (and the end). Each run of movers
    // is tallied by block on one thread, and places each of its movers after
    // those of the same block in earlier runs. A run is no shorter than the
    // blocks are many, so the tallies take no more room than the movers.
    std::vector<std::uint32_t> groupMoversByBlock(std::size_t blocks) {
        const std::size_t count = movers_.size(), runLength = std::max<std::size_t>(4096, blocks);
        const std::size_t runs = (count + runLength - 1) / runLength;
        auto tallies = LargeBuffers::makeUncleared<std::uint32_t>(runs * blocks);
        const auto talliesOf = [&](std::size_t begin) { return tallies.data() + begin / runLength * blocks; };
        DualContouring::concurrentForEachRun(
            count,
            [&](std::size_t begin, std::size_t end) {
                std::uint32_t* tally = talliesOf(begin);
                std::fill_n(tally, blocks, 0);
                for (std::size_t i = begin; i < end; ++i) ++tally[blockOf_[movers_[i]]];
            },
            runLength, DualContouring::cheapConcurrentThreshold);
        // Each tally becomes the first place of its run's movers in its block.
        std::vector<std::uint32_t> starts(blocks + 1);
        std::uint32_t place = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            starts[b] = place;
            for (std::size_t r = 0; r < runs; ++r) place += std::exchange(tallies[r * blocks + b], place);
        }
        starts[blocks] = place;
        // Shrinks after the first round, in place.
        members_.resize(count);
        DualContouring::concurrentForEachRun(
            count,
            [&](std::size_t begin, std::size_t end) {
                std::uint32_t* next = talliesOf(begin);
                for (std::size_t i = begin; i < end; ++i) members_[next[blockOf_[movers_[i]]]++] = movers_[i];
            },
            runLength, DualContouring::cheapConcurrentThreshold);
        return starts;
    }

    // Goes through the block's vertices in order, collapsing each that can
    // go, until a sweep collapses none. Vertices whose collapse reaches out
    // of the block stay marked for the next round.
    std::size_t collapseWithin(std::uint32_t block, std::span<const std::uint32_t> vertices, std::uint8_t round) {
        MovedPlaces places;
        // The first round readies each vertex that may move, on the thread
        // of its block while the block is in the cache: no collapse has
        // touched the block's fans yet, and no other block touches them.
        if (round == 1) {
            std::vector<Eigen::Vector3f> normals;
            for (const std::uint32_t u : vertices) readyFan(u, normals);
        }
        std::size_t made = 0;
        for (bool again = true; again;) {
            again = false;
            for (const std::uint32_t u : vertices) {
                if (!dirty_[u] || waiting_[u] == round || fanSize(u) == 0) continue;
                const std::uint32_t v = target(u, block);
                if (v == deferred) {
                    // Collapses within the block rarely bring its ring in.
                    waiting_[u] = round;
                    continue;
                }
                if (v == none) {
                    dirty_[u] = 0;
                    continue;
                }
                collapse(u, v, places);
                ++made;
                again = true;
            }
        }
        return made;
    }

    bool ringInBlock(std::uint32_t v, std::uint32_t block) const {
        for (const std::uint32_t t : fan(v)) {
            for (int k = 0; k < 3; ++k) {
                if (blockOf_[corner(t, k)] != block) return false;
            }
        }
        return true;
    }

    // The neighbour u can go onto, nearest first; none; or deferred when
    // the collapse would reach out of u's block.
    std::uint32_t target(std::uint32_t u, std::uint32_t block) const {
        // Every neighbour has at least three faces, so a vertex with more
        // than this cannot go anywhere.
        if (fanSize(u) > maxFaces - 1) return none;
        if (!ringInBlock(u, block)) return deferred;
        Ring ofU, aroundU;
        neighbours(u, aroundU, ofU);
        // Left unwritten beyond the ring: a pair would clear the whole list.
        struct Neighbour {
            float distance;
            std::uint32_t vertex;
            // As pairs order: by distance, then by number.
            bool operator<(const Neighbour& other) const {
                return distance < other.distance || (!(other.distance < distance) && vertex < other.vertex);
            }
        };
        std::array<Neighbour, 2 * maxFaces> byDistance;
        std::size_t count = 0;
        for (const std::uint32_t v : aroundU) byDistance[count++] = {(at(v) - at(u)).squaredNorm(), v};
        std::sort(byDistance.begin(), byDistance.begin() + static_cast<std::ptrdiff_t>(count));
        // Over a flat fan the new triangles cover the polygon the old ones
        // did, so they stray no farther than those: the field need not be
        // asked. Looked at once a neighbour passes the other checks.
        std::optional<bool> flat;
        FanNormals normalsOfU;
        std::size_t asked = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t v = byDistance[i].vertex;
            // A crease vertex keeps to its crease.
            if (crease_[u] && !crease_[v]) continue;
            if (!ringInBlock(v, block)) return deferred;
            if (!canCollapse(u, v, ofU, normalsOfU)) continue;
            if (!flat) flat = isFlatFan(u);
            if (*flat || staysOnSurface(u, v)) return v;
            if (++asked == maxTargets) break;
        }
        return none;
    }

    // The places for moved fans a block has taken and not used yet.
    struct MovedPlaces {
        std::size_t next = 0, end = 0;
    };

    void collapse(std::uint32_t u, std::uint32_t v, MovedPlaces& places) {
        const std::size_t faces = fanSize(v) + fanSize(u) - 2;
        if (faces > slot_[v].room) moveFan(v, places);
        BRENMOOR_CHECK(faces <= slot_[v].room, "a vertex would gather more faces than a collapse allows");
        for (const std::uint32_t t : fan(u)) {
            bool hasV = false;
            for (int k = 0; k < 3; ++k) {
                dirty_[corner(t, k)] = 1;
                hasV = hasV || corner(t, k) == v;
            }
            if (hasV) {
                alive_[t] = 0;
                for (int k = 0; k < 3; ++k) {
                    if (corner(t, k) != u) removeFromFan(corner(t, k), t);
                }
            } else {
                for (int k = 0; k < 3; ++k) {
                    if (corner(t, k) == u) indices_[3 * t + static_cast<std::size_t>(k)] = v;
                }
                addToFan(v, t);
            }
        }
        slot_[u].size = 0;
    }

    // Moves v's fan past the first fans, into the block's next place, with
    // room for all a vertex may gather: the moved fans lie packed, so a
    // collapse touches fresh pages only once the ones before are full.
    void moveFan(std::uint32_t v, MovedPlaces& places) {
        FanSlot& slot = slot_[v];
        BRENMOOR_CHECK(slot.room < maxFaces, "a vertex's fan moves twice");
        if (places.next == places.end) {
            places.next = placesTaken_.fetch_add(placesPerRun, std::memory_order_relaxed);
            places.end = places.next + placesPerRun;
        }
        const std::size_t start = movedFans_ + maxFaces * places.next++;
        BRENMOOR_CHECK(start + maxFaces <= fans_.size(), "the moved fans outgrew their places");
        std::copy_n(fans_.begin() + slot.start, slot.size, fans_.begin() + static_cast<std::ptrdiff_t>(start));
        slot.start = static_cast<std::uint32_t>(start);
        slot.room = maxFaces;
    }

    const std::vector<Eigen::Vector3f>& vertices_;
    const SDFEvaluable& field_;
    const float tolerance_;
    LargeBuffers::Buffer<std::uint32_t> indices_;
    LargeBuffers::Buffer<char> alive_;
    // The triangles around vertex v: fans_[start ...], size of them, with
    // room for more up to room. Plain, so that a fresh buffer of them is
    // left unwritten.
    struct FanSlot {
        std::uint32_t start;
        std::uint16_t size, room;
    };
    LargeBuffers::Buffer<FanSlot> slot_;
    LargeBuffers::Buffer<std::uint32_t> fans_;
    // Where the fans that have moved begin, each in a place of maxFaces
    // (in any order: where a fan lies does not change what it holds).
    std::size_t movedFans_ = 0;
    std::vector<BlockGrid> grids_;
    LargeBuffers::Buffer<char> locked_;
    LargeBuffers::Buffer<char> crease_;
    // Each vertex's smallest vertex at its position, and whether it has another.
    std::span<const std::uint32_t> first_;
    std::vector<std::uint32_t> ownFirst_;
    LargeBuffers::Buffer<char> twin_;
    LargeBuffers::Buffer<char> dirty_;
    // The round in which a vertex's collapse last reached out of its block.
    LargeBuffers::Buffer<std::uint8_t> waiting_;
    // Each vertex's block in this round (before the rounds its fan's start,
    // after them its number in the result: one list, touched once), the
    // vertices that may still move, and the round's movers by block.
    LargeBuffers::Buffer<std::uint32_t> blockOf_;
    LargeBuffers::Buffer<std::uint32_t> movers_, spareMovers_;
    LargeBuffers::Buffer<std::uint32_t> members_;
    // How many places blocks have taken, on a cache line of its own: the
    // members above are read on every look at a fan.
    alignas(64) std::atomic<std::size_t> placesTaken_{0};
};

}  // namespace

Simplification simplifiedClosed(ExtrudedMesh mesh, const MeshValidation::Topology& topology, const SDFEvaluable& field,
                                float tolerance, std::span<const std::uint32_t> firstAtPosition) {
    if (mesh.indices.empty() || !(tolerance > 0) || topology.orientedFaults > 0) return {std::move(mesh), topology};

    Collapser collapser(mesh, firstAtPosition, field, tolerance);
    if (collapser.run() == 0) return {std::move(mesh), topology};
    ExtrudedMesh result = collapser.compacted(mesh);
    // A collapse never opens the mesh; should one have, the mesh stays as it was.
    const MeshValidation::Topology after = MeshValidation::inspect(result);
    if (after.orientedFaults > 0 || after.report.componentCount != topology.report.componentCount)
        return {std::move(mesh), topology};
    return {std::move(result), after};
}

ExtrudedMesh simplified(ExtrudedMesh mesh, const SDFEvaluable& field, float tolerance) {
    if (mesh.indices.empty() || !(tolerance > 0)) return mesh;
    const MeshValidation::Topology topology = MeshValidation::inspect(mesh);
    return simplifiedClosed(std::move(mesh), topology, field, tolerance).mesh;
}

namespace {

// Which of a triangle's samples stray: bit k its side from corner k to
// corner k + 1, bit 3 its centre.
constexpr std::uint8_t centreOut = 8;

// A side whose ends' normals are more than 60° apart crosses a crease.
constexpr float sideCreaseCosine = 0.5f;
// A corner whose normal over a quarter of the tolerance turns from the
// field's gradient by more than 8° lies a hair from a sharp edge.
constexpr float blendedCosine = 0.99f;

// Where a side crosses a sharp edge its deepest point is not its middle but
// where it lies equally far inside (or outside) the tangent planes at its
// ends; on a side from just beside the edge to far across it that point is
// near the first end, and a middle on the surface says nothing of it. The
// side's parameter there, or nothing where its ends' planes do not cross it.
// Where the ends lie off the surface by `offA` and `offB` (the field's values
// there), the faces' planes are that far from them, and the depths meet
// nearer the end that lies deeper.
std::optional<float> creaseCrossing(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& na,
                                    const Eigen::Vector3f& nb, float offA = 0, float offB = 0) {
    if (!(na.dot(nb) < sideCreaseCosine)) return std::nullopt;
    const Eigen::Vector3f side = b - a;
    const float fromA = side.dot(na), fromB = -side.dot(nb);
    // Both ends below (a convex edge) or both above (a concave one) the
    // other's plane: the side's depth from either plane grows towards the other end.
    if (!(fromA * fromB > 0)) return std::nullopt;
    const float t = (fromB + offB - offA) / (fromA + fromB);
    if (!(t > 0 && t < 1)) return std::nullopt;
    return t;
}

// Where the tangent planes at a triangle's sides' ends (normals `n`) cross
// them; and the same for planes as far from the ends as the field says they
// lie off the surface (`offset`), where that differs: a hair apart, but on a
// side a few tolerances long enough to miss a stray of the tolerance. A
// curved edge bows away from the chord between where it crosses two sides,
// farthest half way along it; where the ends lie off the surface by
// different depths, the farthest point moves towards the deeper end, and the
// quarters are looked at too. Each point goes to `add` with the bits of the
// sides it would have halved and the corners' distance it must exceed; with
// `middles`, each side's middle goes first.
template <class Add>
void addCreaseSamples(const std::array<Eigen::Vector3f, 3>& p, const std::array<Eigen::Vector3f, 3>& n,
                      const std::array<float, 3>& offset, const std::array<float, 3>& at, bool middles, Add&& add) {
    std::array<std::optional<Eigen::Vector3f>, 3> crossings, shifted;
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        const float bound = std::max(at[k], at[next]);
        if (middles) add(static_cast<std::uint8_t>(1 << k), bound, (p[k] + p[next]) / 2);
        if (const auto t = creaseCrossing(p[k], p[next], n[k], n[next])) {
            crossings[k] = p[k] + *t * (p[next] - p[k]);
            add(static_cast<std::uint8_t>(1 << k), bound, *crossings[k]);
        }
        if (offset[k] == offset[next]) continue;
        if (const auto t = creaseCrossing(p[k], p[next], n[k], n[next], offset[k], offset[next])) {
            shifted[k] = p[k] + *t * (p[next] - p[k]);
            add(static_cast<std::uint8_t>(1 << k), bound, *shifted[k]);
        }
    }
    const float bound = std::max({at[0], at[1], at[2]});
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        const auto bits = static_cast<std::uint8_t>((1 << k) | (1 << next));
        if (crossings[k] && crossings[next]) add(bits, bound, (*crossings[k] + *crossings[next]) / 2);
        if (!(shifted[k] || shifted[next]) || !(shifted[k] || crossings[k]) || !(shifted[next] || crossings[next]))
            continue;
        const Eigen::Vector3f from = shifted[k].value_or(*crossings[k]);
        const Eigen::Vector3f to = shifted[next].value_or(*crossings[next]);
        for (const float share : {0.25f, 0.5f, 0.75f}) add(bits, bound, from + share * (to - from));
    }
}

// A side from a sharp edge's vertex (one of copies at a position) to a
// face, or across a crease, may run over the other face's curved edge, a
// flat face's side from a hole's rim over the hole: it strays along a
// stretch from that end, as long as the secant the side cuts, not at its
// middle. Looked at ever nearer that end.
template <class Add>
void addEdgeEndSamples(const std::array<Eigen::Vector3f, 3>& p, const std::array<Eigen::Vector3f, 3>& n,
                       const std::array<bool, 3>& onEdge, const std::array<float, 3>& at, Add&& add) {
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        const bool across = n[k].dot(n[next]) < sideCreaseCosine;
        const bool fromK = across || (onEdge[k] && !onEdge[next]);
        const bool fromNext = across || (onEdge[next] && !onEdge[k]);
        const auto bit = static_cast<std::uint8_t>(1 << k);
        const float bound = std::max(at[k], at[next]);
        for (const float share : {1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4}) {
            if (fromK) add(bit, bound, p[k] + share * (p[next] - p[k]));
            if (fromNext) add(bit, bound, p[next] + share * (p[k] - p[next]));
        }
    }
}

// What the checks of every point of a face look at besides a vertex's
// own normal: its normal over a quarter of the tolerance, and whether it
// shares its position with another (the copies a sharp edge's two faces
// each have of its vertices).
struct EdgeSampling {
    const std::vector<Eigen::Vector3f>& sharpNormals;
    std::vector<char> edgeVertex;
};

// Which samples of each listed triangle stray, and how far the farthest of
// them lies from the surface (0 where none does).
struct Strays {
    std::vector<std::uint8_t> bits;
    std::vector<float> farthest;
};

// A sample counts as out only where it strays farther than the corners it
// lies between: where a corner itself is off, halving the side cannot help.
// `besideEdges` adds the samples beside sharp edges (nothing without it).
Strays straySamples(const ExtrudedMesh& mesh, std::span<const std::uint32_t> triangles, const SDFEvaluable& field,
                    float tolerance, const std::vector<float>& cornerValues, const std::vector<float>& cornerOffsets,
                    const std::vector<Eigen::Vector3f>& cornerNormals, const EdgeSampling* besideEdges) {
    std::vector<std::uint8_t> out(triangles.size(), 0);
    std::vector<float> farthest(triangles.size(), 0);
    constexpr std::size_t run = 512;
    parallelFor((triangles.size() + run - 1) / run, [&](std::size_t r) {
        const std::size_t begin = r * run, end = std::min(triangles.size(), begin + run);
        struct Sample {
            std::uint32_t triangle;
            std::uint8_t bit;
            float bound;
        };
        std::vector<Sample> samples;
        std::vector<float> xs, ys, zs;
        samples.reserve(7 * (end - begin) + 8);
        const auto add = [&](std::size_t i, std::uint8_t bit, float bound, const Eigen::Vector3f& p) {
            samples.push_back({static_cast<std::uint32_t>(i), bit, bound});
            xs.push_back(p.x());
            ys.push_back(p.y());
            zs.push_back(p.z());
        };
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t* corner = &mesh.indices[3 * triangles[i]];
            const std::array<Eigen::Vector3f, 3> p{
                mesh.vertices[corner[0]], mesh.vertices[corner[1]], mesh.vertices[corner[2]]};
            const std::array<float, 3> at{cornerValues[corner[0]], cornerValues[corner[1]], cornerValues[corner[2]]};
            const auto addAt = [&](std::uint8_t bits, float bound, const Eigen::Vector3f& x) {
                add(i, bits, bound, x);
            };
            const std::array<Eigen::Vector3f, 3> n{
                cornerNormals[corner[0]], cornerNormals[corner[1]], cornerNormals[corner[2]]};
            const std::array<float, 3> offset{
                cornerOffsets[corner[0]], cornerOffsets[corner[1]], cornerOffsets[corner[2]]};
            addCreaseSamples(p, n, offset, at, true, addAt);
            if (besideEdges) {
                const std::vector<char>& onEdge = besideEdges->edgeVertex;
                addEdgeEndSamples(
                    p, n, {onEdge[corner[0]] != 0, onEdge[corner[1]] != 0, onEdge[corner[2]] != 0}, at, addAt);
                // Again where a corner lies a hair from a sharp edge, with
                // the normals that tell its faces apart.
                const std::vector<Eigen::Vector3f>& sharpNormals = besideEdges->sharpNormals;
                const std::array<Eigen::Vector3f, 3> sharp{
                    sharpNormals[corner[0]], sharpNormals[corner[1]], sharpNormals[corner[2]]};
                if (sharp[0].dot(n[0]) < blendedCosine || sharp[1].dot(n[1]) < blendedCosine ||
                    sharp[2].dot(n[2]) < blendedCosine)
                    addCreaseSamples(p, sharp, offset, at, false, addAt);
            }
            add(i, centreOut, std::max({at[0], at[1], at[2]}), (p[0] + p[1] + p[2]) / 3);
        }
        // Padded to whole evaluations with copies of the last sample.
        while (samples.size() % 8 != 0)
            add(samples.back().triangle, samples.back().bit, samples.back().bound,
                Eigen::Vector3f(xs.back(), ys.back(), zs.back()));
        for (std::size_t s = 0; s < samples.size(); s += 8) {
            const Float8 values =
                abs(field.evaluate8(Float8::load(&xs[s]), Float8::load(&ys[s]), Float8::load(&zs[s])));
            for (std::size_t lane = 0; lane < 8; ++lane) {
                const Sample& sample = samples[s + lane];
                const float value = values[static_cast<int>(lane)];
                if (value <= std::max(tolerance, sample.bound)) continue;
                out[sample.triangle] |= sample.bit;
                // NaN (no field there) counts as far as can be.
                float& far = farthest[sample.triangle];
                far = value > far ? value : std::isnan(value) ? std::numeric_limits<float>::infinity() : far;
            }
        }
    });
    return {std::move(out), std::move(farthest)};
}

std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

// Each vertex's first vertex at its position: the two sides of a crease
// carry copies of its vertices, and a side is halved on both or on neither.
class PositionWeld {
public:
    std::uint32_t firstAt(const Eigen::Vector3f& p, std::uint32_t v) { return first_.try_emplace(p, v).first->second; }

private:
    struct PositionHash {
        std::size_t operator()(const Eigen::Vector3f& p) const {
            const std::hash<float> h;
            // + 0 makes −0 and 0 one key, as they compare equal.
            return h(p.x() + 0.0f) ^ (h(p.y() + 0.0f) * 0x9e3779b97f4a7c15ull) ^
                   (h(p.z() + 0.0f) * 0xc2b2ae3d27d4eb4full);
        }
    };
    std::unordered_map<Eigen::Vector3f, std::uint32_t, PositionHash> first_;
};

// Vertices by the cube of space they lie in, to find those within `reach`
// of a point. Cubes whose indices agree modulo 2^21 share a key: they are
// told apart by the distance.
class VertexCubes {
public:
    explicit VertexCubes(float reach) : reach_(reach) {}

    void add(const Eigen::Vector3f& p, std::uint32_t v) { cubes_.emplace(keyOf(cubeOf(p)), v); }

    // Whether a vertex within reach of p makes `crowds` true.
    template <class Crowds>
    bool anyWithin(const Eigen::Vector3f& p, const std::vector<Eigen::Vector3f>& at, Crowds&& crowds) const {
        const Eigen::Vector3i centre = cubeOf(p);
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto [first, last] = cubes_.equal_range(keyOf(centre + Eigen::Vector3i(dx, dy, dz)));
                    for (auto it = first; it != last; ++it) {
                        if ((at[it->second] - p).norm() <= reach_ && crowds(it->second)) return true;
                    }
                }
            }
        }
        return false;
    }

private:
    // Clamped so that a point metres away on a fine reach stays an integer.
    Eigen::Vector3i cubeOf(const Eigen::Vector3f& p) const {
        return (p / reach_).array().floor().cwiseMax(-1e9f).cwiseMin(1e9f).cast<int>().matrix();
    }
    static std::uint64_t keyOf(const Eigen::Vector3i& c) {
        constexpr std::uint64_t mask = (1u << 21) - 1;
        return (static_cast<std::uint64_t>(c.x()) & mask) | ((static_cast<std::uint64_t>(c.y()) & mask) << 21) |
               ((static_cast<std::uint64_t>(c.z()) & mask) << 42);
    }

    float reach_;
    std::unordered_multimap<std::uint64_t, std::uint32_t> cubes_;
};

class FaceSplitter {
public:
    FaceSplitter(ExtrudedMesh& mesh, const SDFEvaluable& field, float tolerance, FaceChecks checks)
        : mesh_(mesh), field_(field), tolerance_(tolerance), everyPoint_(checks == FaceChecks::everyPoint) {
        first_.reserve(mesh.vertices.size());
        for (std::uint32_t v = 0; v < mesh.vertices.size(); ++v) first_.push_back(weld_.firstAt(mesh.vertices[v], v));
        pullStrayVertices();
        for (std::uint32_t v = 0; v < mesh.vertices.size(); ++v) cubes_.add(mesh.vertices[v], v);
        findTwins();
        progress_.assign(mesh.triangleCount(), Progress{});
    }

    // One round over the listed triangles; the triangles it made, for the next.
    std::vector<std::uint32_t> round(std::span<const std::uint32_t> triangles) {
        markStraySides(triangles);
        placeMiddles();
        if (marked_.empty()) return {};
        std::vector<std::uint32_t> indices, made;
        std::vector<Progress> progress;
        indices.reserve(mesh_.indices.size() + 6 * marked_.size());
        progress.reserve(mesh_.indices.size() / 3 + 3 * marked_.size());
        for (std::size_t t = 0; 3 * t + 2 < mesh_.indices.size(); ++t) {
            std::array<std::uint32_t, 3> corners{
                mesh_.indices[3 * t], mesh_.indices[3 * t + 1], mesh_.indices[3 * t + 2]};
            std::array<std::uint32_t, 3> middles{none, none, none};
            int count = 0;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = corners[k], b = corners[(k + 1) % 3];
                if (!marked_.contains(pairKey(first_[a], first_[b]))) continue;
                middles[k] = middleOf(a, b);
                ++count;
            }
            if (count == 0) {
                indices.insert(indices.end(), corners.begin(), corners.end());
                progress.push_back(progress_[t]);
                continue;
            }
            const std::size_t before = indices.size() / 3;
            emitSplit(corners, middles, count, indices);
            for (std::size_t n = before; n < indices.size() / 3; ++n) {
                made.push_back(static_cast<std::uint32_t>(n));
                progress.push_back(progress_[t]);
            }
        }
        mesh_.indices = std::move(indices);
        progress_ = std::move(progress);
        marked_.clear();
        middles_.clear();
        placed_.clear();
        return made;
    }

private:
    // Vertices off the surface by more than the tolerance (where the level
    // sets bend tightly two Newton steps stop short) are pulled on further,
    // twice the tolerance at most; copies at one position move alike.
    void pullStrayVertices() {
        values_.resize(mesh_.vertices.size());
        offsets_.resize(mesh_.vertices.size());
        normals_.resize(mesh_.vertices.size());
        if (everyPoint_) sharpNormals_.resize(mesh_.vertices.size());
        constexpr std::size_t run = 1024;
        parallelFor((mesh_.vertices.size() + run - 1) / run, [&](std::size_t r) {
            const std::size_t end = std::min(mesh_.vertices.size(), (r + 1) * run);
            for (std::size_t v = r * run; v < end; ++v) {
                values_[v] = pulledOn(mesh_.vertices[v], 2 * tolerance_);
                std::tie(normals_[v], offsets_[v]) = surfaceAt(mesh_.vertices[v]);
                if (everyPoint_) sharpNormals_[v] = sharpNormalAt(mesh_.vertices[v], normals_[v]);
            }
        });
    }

    // The field's gradient is measured over a step that at the finest
    // tolerance is several times the tolerance: a corner a hair from a sharp
    // edge gets a normal blending both faces', as if the edge ran through
    // it, and a face from there across the edge is not seen crossing it.
    // Over a quarter of the tolerance the corner keeps its own face's
    // normal (`fallback` where the differences give none).
    Eigen::Vector3f sharpNormalAt(const Eigen::Vector3f& p, const Eigen::Vector3f& fallback) const {
        const float h = tolerance_ / 4;
        const float x = p.x(), y = p.y(), z = p.z();
        alignas(32) float d[8];
        field_
            .evaluate8(Float8(x + h, x - h, x, x, x, x, x, x), Float8(y, y, y + h, y - h, y, y, y, y),
                       Float8(z, z, z, z, z + h, z - h, z, z))
            .store(d);
        const Eigen::Vector3f g(d[0] - d[1], d[2] - d[3], d[4] - d[5]);
        return g.squaredNorm() > 1e-20f && g.allFinite() ? Eigen::Vector3f(g.normalized()) : fallback;
    }

    // The surface's normal near p and the field's value at p.
    std::pair<Eigen::Vector3f, float> surfaceAt(const Eigen::Vector3f& p) const {
        const SDFValueGradient at = field_.evaluateWithGradient(p);
        return {at.gradient.normalized(), at.value};
    }

    // p moved towards the surface, at most `reach` from where it was, while
    // that brings it nearer; its distance from the surface after.
    float pulledOn(Eigen::Vector3f& p, float reach) const {
        float value = std::abs(field_.evaluate(p));
        const Eigen::Vector3f start = p;
        for (int step = 0; step < 3 && !(value <= tolerance_ / 4); ++step) {
            const Eigen::Vector3f next = DualContouring::projectedVertex(p, field_, reach);
            const float nextValue = std::abs(field_.evaluate(next));
            if (!next.allFinite() || !(nextValue < value) || !((next - start).norm() <= reach)) break;
            p = next;
            value = nextValue;
        }
        return value;
    }

    // The middle of a side across a crease (its ends' normals more than 60°
    // apart) lies deeper than a pull of a quarter of the side reaches, and a
    // pull lands it on the face nearest it, which leaves a side across the
    // crease as long as before. Followed along the mean of its ends' normals
    // it meets the surface at the crease, or nearer it; the field's value never
    // overshoots the surface, so steps of it walk there. A point moved along
    // the side further than a quarter of it would fold the triangles around
    // it, and is not taken. A side along a crease has both ends on it, each
    // with either face's normal, and one end in the other's tangent plane:
    // followed along the mean normal its middle would land on a face beside
    // the crease, and the sides from there across the crease would be split
    // again round after round; it is pulled to the crease instead. Infinity
    // where no point is found.
    // Beside a crease the field's gradient blends both faces' normals, and
    // a side's ends a hair from it may have normals less than 60° apart:
    // where neither the trace nor a pull brings the middle within the
    // tolerance, it is traced whatever the angle (`acrossOnly` false).
    float tracedAcross(Eigen::Vector3f& p, std::uint32_t a, std::uint32_t b, bool acrossOnly = true) const {
        const Eigen::Vector3f side = at(b) - at(a);
        const Eigen::Vector3f& na = normals_[a];
        const Eigen::Vector3f& nb = normals_[b];
        const Eigen::Vector3f sum = na + nb;
        const float infinity = std::numeric_limits<float>::infinity();
        if (!(sum.squaredNorm() > 1e-6f) || (acrossOnly && !(na.dot(nb) < sideCreaseCosine))) return infinity;
        if (!(std::min(std::abs(side.dot(na)), std::abs(side.dot(nb))) > tolerance_ / 4)) return infinity;
        const Eigen::Vector3f normal = sum.normalized();
        const Eigen::Vector3f start = p;
        float value = field_.evaluate(p);
        for (int step = 0; step < 24 && !(std::abs(value) <= tolerance_ / 4); ++step) {
            p -= value * normal;
            value = field_.evaluate(p);
        }
        if (!p.allFinite() || !((p - start).norm() <= side.norm()) ||
            !(std::abs((p - start).dot(side)) <= side.squaredNorm() / 4)) {
            p = start;
            return infinity;
        }
        // Steps along a grazing line shrink slowly: the rest is pulled on.
        return pulledOn(p, side.norm() / 4);
    }

    void markStraySides(std::span<const std::uint32_t> triangles) {
        std::optional<EdgeSampling> besideEdges;
        if (everyPoint_) besideEdges.emplace(EdgeSampling{sharpNormals_, sharedPositions()});
        const Strays strays = straySamples(
            mesh_, triangles, field_, tolerance_, values_, offsets_, normals_, besideEdges ? &*besideEdges : nullptr);
        const std::vector<std::uint8_t>& out = strays.bits;
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            if (out[i] == 0) continue;
            if (!everyPoint_ && stalled(progress_[triangles[i]], strays.farthest[i])) continue;
            const std::uint32_t* corner = &mesh_.indices[3 * triangles[i]];
            for (int k = 0; k < 3; ++k) {
                if (!(out[i] & (centreOut | (1 << k)))) continue;
                const std::uint32_t a = corner[k], b = corner[(k + 1) % 3];
                // A side this short is left: its ends, not its length, are off.
                if (!((at(a) - at(b)).norm() >= 2 * tolerance_)) continue;
                if (twinned(a) || twinned(b)) continue;
                const std::uint64_t side = pairKey(first_[a], first_[b]);
                if (!keptWhole_.contains(side)) marked_.insert(side);
            }
        }
    }

    // How near the surface halving has brought a triangle: its parent's
    // farthest stray (infinity for a triangle of the mesh as it came), and
    // the rounds in a row its halves came no nearer.
    struct Progress {
        float farthest = std::numeric_limits<float>::infinity();
        std::uint8_t idleRounds = 0;
    };

    // Where the surface is narrower than the cell (a groove between close
    // tips, whose foot the grid covers over), a face spans it and halving
    // brings its halves no nearer: they span it as far off, and were halved
    // round after round into a million slivers that followed the groove no
    // better. A triangle whose halves came less than a quarter nearer two
    // rounds in a row is left as it is; where the halving can follow the
    // surface it comes about four times nearer each round. Where every
    // point of a face is checked, the samples ever nearer a side's end come
    // nearer only once the halving reaches that end, so there a triangle is
    // halved as long as it strays. Records the triangle's farthest stray for
    // its halves, and whether it is left.
    static bool stalled(Progress& progress, float farthest) {
        const bool idle = !(farthest < 0.75f * progress.farthest);
        progress.farthest = farthest;
        progress.idleRounds = idle ? static_cast<std::uint8_t>(progress.idleRounds + 1) : 0;
        return progress.idleRounds >= 2;
    }

    const Eigen::Vector3f& at(std::uint32_t v) const { return mesh_.vertices[v]; }

    // A vertex a hair from another, not at its position (two sheets the
    // grid drew through one point, which a slicer's weld makes one), keeps
    // its sides whole: halved, the sides to either twin would have middles
    // as near each other, and the triangles between them fold once welded.
    bool twinned(std::uint32_t v) const { return v < twinned_.size() && twinned_[v] != 0; }

    // Twins lie nearer each other than a hundredth of the tolerance.
    void findTwins() {
        twinned_.assign(mesh_.vertices.size(), 0);
        for (std::uint32_t v = 0; v < mesh_.vertices.size(); ++v) {
            const Eigen::Vector3f& p = at(v);
            twinned_[v] = cubes_.anyWithin(p, mesh_.vertices, [&](std::uint32_t w) { return at(w) != p; }) ? 1 : 0;
        }
    }

    // The point halving each marked side, found once for all copies of the
    // side. In a narrow blended groove the surface is a crease as sharp as
    // the groove (where the distances to its two walls meet), and middles of
    // sides from both walls are pulled onto it from either side: two land a
    // hair apart, or on a vertex already there, and a slicer's weld makes
    // them one, folding the triangles between. Such a side is kept whole
    // (and stays so in later rounds), the sides around it are still halved:
    // the faces there stay as near the surface as halving can bring them.
    void placeMiddles() {
        std::vector<std::uint64_t> sides(marked_.begin(), marked_.end());
        std::sort(sides.begin(), sides.end());
        std::vector<Eigen::Vector3f> points(sides.size());
        std::vector<float> values(sides.size());
        constexpr std::size_t run = 256;
        parallelFor((sides.size() + run - 1) / run, [&](std::size_t r) {
            const std::size_t end = std::min(sides.size(), (r + 1) * run);
            for (std::size_t i = r * run; i < end; ++i) {
                const auto a = static_cast<std::uint32_t>(sides[i] >> 32);
                const auto b = static_cast<std::uint32_t>(sides[i]);
                std::tie(points[i], values[i]) = halvingPoint(a, b);
            }
        });
        // The points kept so far this round, by their number in `points`.
        VertexCubes kept(tolerance_ / 100);
        const auto any = [](std::uint32_t) { return true; };
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const auto n = static_cast<std::uint32_t>(i);
            if (cubes_.anyWithin(points[i], mesh_.vertices, any) || kept.anyWithin(points[i], points, any)) {
                marked_.erase(sides[i]);
                keptWhole_.insert(sides[i]);
                continue;
            }
            kept.add(points[i], n);
            placed_.emplace(sides[i], std::pair{points[i], values[i]});
        }
    }

    // Marks of the vertices that share their position with another: the
    // copies a sharp edge's two faces each have of its vertices.
    std::vector<char> sharedPositions() const {
        std::vector<char> shared(first_.size(), 0);
        for (std::uint32_t v = 0; v < first_.size(); ++v) {
            if (first_[v] == v) continue;
            shared[v] = 1;
            shared[first_[v]] = 1;
        }
        return shared;
    }

    // The vertex halving a b, made once per pair of vertices; copies at
    // one position get the same point, which depends on the positions alone.
    std::uint32_t middleOf(std::uint32_t a, std::uint32_t b) {
        const auto [found, added] = middles_.try_emplace(pairKey(a, b), 0u);
        if (!added) return found->second;
        const auto& [onSurface, value] = placed_.at(pairKey(first_[a], first_[b]));
        const auto made = static_cast<std::uint32_t>(mesh_.vertices.size());
        found->second = made;
        if (!mesh_.normals.empty()) {
            const Eigen::Vector3f sum = mesh_.normals[a] + mesh_.normals[b];
            mesh_.normals.push_back(sum.squaredNorm() > 1e-12f ? sum.normalized() : mesh_.normals[a]);
        }
        mesh_.vertices.push_back(onSurface);
        values_.push_back(value);
        const auto [normal, offset] = surfaceAt(onSurface);
        normals_.push_back(normal);
        if (everyPoint_) sharpNormals_.push_back(sharpNormalAt(onSurface, normal));
        offsets_.push_back(offset);
        first_.push_back(weld_.firstAt(onSurface, made));
        cubes_.add(onSurface, made);
        return made;
    }

    // The point a b is halved at, pulled onto the surface, and its
    // distance from it; it depends on the ends' positions alone.
    std::pair<Eigen::Vector3f, float> halvingPoint(std::uint32_t a, std::uint32_t b) const {
        const Eigen::Vector3f middle = (at(a) + at(b)) / 2;
        Eigen::Vector3f onSurface = middle;
        float value = tracedAcross(onSurface, a, b);
        if (!(value <= tolerance_)) {
            Eigen::Vector3f pulled = middle;
            const float pulledValue = pulledOn(pulled, (at(a) - at(b)).norm() / 4);
            if (!(value <= pulledValue)) {
                onSurface = pulled;
                value = pulledValue;
            }
        }
        if (!(value <= tolerance_)) {
            Eigen::Vector3f traced = middle;
            const float tracedValue = tracedAcross(traced, a, b, false);
            if (tracedValue < value) {
                onSurface = traced;
                value = tracedValue;
            }
        }
        // A point left most of the tolerance off the surface (in the corner
        // of a sharp edge, where a short side's quarter does not reach
        // either face) leaves the faces around it straying past it.
        if (everyPoint_ && !(value <= tolerance_ / 4)) {
            Eigen::Vector3f further = onSurface;
            const float furtherValue = pulledOn(further, (at(a) - at(b)).norm() / 2);
            if (furtherValue < value) {
                onSurface = further;
                value = furtherValue;
            }
        }
        return {onSurface, value};
    }

    // The triangle split along its halved sides, corners in the same turn.
    void emitSplit(std::array<std::uint32_t, 3> c, std::array<std::uint32_t, 3> m, int count,
                   std::vector<std::uint32_t>& out) const {
        const auto emit = [&out](std::uint32_t a, std::uint32_t b, std::uint32_t d) {
            out.insert(out.end(), {a, b, d});
        };
        if (count == 3) {
            emit(c[0], m[0], m[2]);
            emit(m[0], c[1], m[1]);
            emit(m[2], m[1], c[2]);
            emit(m[0], m[1], m[2]);
            return;
        }
        // Turned so that side 0 is halved, and with two halved sides, side 2 not.
        int turn = 0;
        for (int k = 0; k < 3; ++k) {
            if ((count == 1) == (m[k] != none)) turn = count == 1 ? k : (k + 1) % 3;
        }
        std::rotate(c.begin(), c.begin() + turn, c.end());
        std::rotate(m.begin(), m.begin() + turn, m.end());
        if (count == 1) {
            emit(c[0], m[0], c[2]);
            emit(m[0], c[1], c[2]);
            return;
        }
        emit(m[0], c[1], m[1]);
        // The quad left is cut along its shorter diagonal.
        if ((at(c[0]) - at(m[1])).squaredNorm() <= (at(m[0]) - at(c[2])).squaredNorm()) {
            emit(c[0], m[0], m[1]);
            emit(c[0], m[1], c[2]);
        } else {
            emit(c[0], m[0], c[2]);
            emit(m[0], m[1], c[2]);
        }
    }

    ExtrudedMesh& mesh_;
    const SDFEvaluable& field_;
    const float tolerance_;
    // Whether every point of a face is held to the tolerance, not only the
    // points the plain checks look at.
    const bool everyPoint_;
    PositionWeld weld_;
    std::vector<std::uint32_t> first_;
    // Marks of the vertices with a twin; a vertex made later has none.
    std::vector<char> twinned_;
    // Each vertex's distance from the surface, as the field's value.
    std::vector<float> values_;
    // Each vertex's field value, signed.
    std::vector<float> offsets_;
    // Each vertex's surface normal, as the field's gradient there.
    std::vector<Eigen::Vector3f> normals_;
    // The same over a step of a quarter of the tolerance, where every point
    // of a face is checked.
    std::vector<Eigen::Vector3f> sharpNormals_;
    // Every vertex, to find those a hair from a new one.
    VertexCubes cubes_{tolerance_ / 100};
    // The sides to halve this round, by their ends' first vertices, and the
    // point and distance from the surface each is halved at.
    std::unordered_set<std::uint64_t> marked_;
    std::unordered_map<std::uint64_t, std::pair<Eigen::Vector3f, float>> placed_;
    // Sides whose middle would land a hair from another vertex.
    std::unordered_set<std::uint64_t> keptWhole_;
    // Each triangle's progress, by its number in the mesh.
    std::vector<Progress> progress_;
    std::unordered_map<std::uint64_t, std::uint32_t> middles_;
};

}  // namespace

ExtrudedMesh refined(ExtrudedMesh mesh, const SDFEvaluable& field, float tolerance, FaceChecks checks) {
    if (mesh.indices.empty() || !(tolerance > 0) || !mesh.isWellFormed()) return mesh;
    FaceSplitter splitter(mesh, field, tolerance, checks);
    std::vector<std::uint32_t> triangles(mesh.triangleCount());
    std::iota(triangles.begin(), triangles.end(), 0u);
    for (int r = 0; r < maxRefinementRounds && !triangles.empty(); ++r) triangles = splitter.round(triangles);
    return mesh;
}

}  // namespace MeshSimplification

}  // namespace brenmoor
