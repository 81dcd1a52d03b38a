#include "Design/Bodies/AnalyticalSection.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>

#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"

namespace brenmoor::AnalyticalSection {

namespace {

constexpr double capTolerance = 1e-6;
constexpr double sideTolerance = 1e-10;
constexpr double inPlaneTolerance = 1e-14;
constexpr double mergeTolerance2 = 1e-10;
constexpr double cornerTurn = std::numbers::pi / 12;

using Loop = std::vector<Eigen::Vector2f>;
using PlanePoints = std::vector<Eigen::Vector2d>;

// Profile-local point → world → the section plane's two coordinates.
struct ProfileToPlane {
    Eigen::Matrix4d extS2W;
    Eigen::Matrix4d secW2S;

    Eigen::Vector2d operator()(const Eigen::Vector3d& local) const {
        const Eigen::Vector4d world = extS2W * local.homogeneous();
        return (secW2S.topRows<2>() * world).head<2>();
    }
};

// The plane nLocal · q = d in profile-local coordinates.
struct LocalPlane {
    Eigen::Vector3d nLocal;
    double d = 0;

    double signedDistance(const Eigen::Vector2d& p, double z) const {
        return nLocal.x() * p.x() + nLocal.y() * p.y() - d + nLocal.z() * z;
    }
    // The plane crosses the extrusion axis at right angles: the section of
    // every loop is the loop itself, in its own order.
    bool isAcrossAxis() const { return std::hypot(nLocal.x(), nLocal.y()) < 1e-9; }
};

double squaredDistance(const Eigen::Vector2d& a, const Eigen::Vector2d& b) { return (a - b).squaredNorm(); }

// Adds the crossing of the prism edge p0 → p1 (values s0, s1) with the plane;
// an edge lying in the plane adds both ends.
void clipEdge(const Eigen::Vector3d& p0, double s0, const Eigen::Vector3d& p1, double s1,
              std::vector<Eigen::Vector3d>& crossings) {
    if ((s0 > sideTolerance && s1 > sideTolerance) || (s0 < -sideTolerance && s1 < -sideTolerance)) return;
    if (std::abs(s0 - s1) >= inPlaneTolerance) {
        crossings.push_back(p0 + (p1 - p0) * (s0 / (s0 - s1)));
        return;
    }
    crossings.push_back(p0);
    crossings.push_back(p1);
}

// Drops a point closer than the merge tolerance to the one kept before it,
// then closing points that repeat the first.
PlanePoints mergeRepeats(const PlanePoints& points, bool dropAllClosing) {
    PlanePoints merged;
    for (const auto& p : points) {
        if (merged.empty() || squaredDistance(p, merged.back()) >= mergeTolerance2) merged.push_back(p);
    }
    while (merged.size() > 1 && squaredDistance(merged.back(), merged.front()) < mergeTolerance2) {
        merged.pop_back();
        if (!dropAllClosing) break;
    }
    return merged;
}

void sortAroundCentroid(PlanePoints& points) {
    Eigen::Vector2d centroid = Eigen::Vector2d::Zero();
    for (const auto& p : points) centroid += p;
    centroid /= static_cast<double>(points.size());
    const auto angle = [&](const Eigen::Vector2d& p) { return std::atan2(p.y() - centroid.y(), p.x() - centroid.x()); };
    std::stable_sort(points.begin(), points.end(),
                     [&](const Eigen::Vector2d& a, const Eigen::Vector2d& b) { return angle(a) < angle(b); });
}

SectionContour contourWithTurnFlags(const PlanePoints& points) {
    SectionContour contour;
    const std::size_t m = points.size();
    for (std::size_t k = 0; k < m; ++k) {
        const Eigen::Vector2d a = points[k] - points[(k + m - 1) % m];
        const Eigen::Vector2d b = points[(k + 1) % m] - points[k];
        const double turn = std::atan2(a.x() * b.y() - a.y() * b.x(), a.dot(b));
        contour.vertices.push_back({points[k], std::abs(turn) > cornerTurn});
    }
    return contour;
}

SectionContour wholeCap(const Loop& loop, double z, const ProfileToPlane& toPlane) {
    SectionContour contour;
    for (const auto& p : loop) contour.vertices.push_back({toPlane({p.x(), p.y(), z}), true});
    return contour;
}

std::optional<SectionContour> sectionOfPrism(const Loop& loop, const LocalPlane& plane, double bottomZ, double topZ,
                                             const ProfileToPlane& toPlane) {
    const std::size_t n = loop.size();
    if (n < 3) return std::nullopt;
    std::vector<double> sB(n), sT(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2d p = loop[i].cast<double>();
        sB[i] = plane.signedDistance(p, bottomZ);
        sT[i] = plane.signedDistance(p, topZ);
    }
    const auto allSmall = [](const std::vector<double>& s) {
        return std::all_of(s.begin(), s.end(), [](double v) { return std::abs(v) < capTolerance; });
    };
    if (allSmall(sB)) return wholeCap(loop, bottomZ, toPlane);
    if (allSmall(sT)) return wholeCap(loop, topZ, toPlane);

    std::vector<Eigen::Vector3d> crossings;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const Eigen::Vector2d pi = loop[i].cast<double>(), pj = loop[j].cast<double>();
        const Eigen::Vector3d bi(pi.x(), pi.y(), bottomZ), bj(pj.x(), pj.y(), bottomZ);
        const Eigen::Vector3d ti(pi.x(), pi.y(), topZ), tj(pj.x(), pj.y(), topZ);
        clipEdge(bi, sB[i], bj, sB[j], crossings);
        clipEdge(ti, sT[i], tj, sT[j], crossings);
        clipEdge(bi, sB[i], ti, sT[i], crossings);
    }
    if (crossings.size() < 3) return std::nullopt;

    PlanePoints mapped;
    mapped.reserve(crossings.size());
    for (const auto& c : crossings) mapped.push_back(toPlane(c));
    PlanePoints points = mergeRepeats(mapped, true);
    if (points.size() < 3) return std::nullopt;
    if (!plane.isAcrossAxis()) {
        sortAroundCentroid(points);
        points = mergeRepeats(points, false);
        if (points.size() < 3) return std::nullopt;
    }
    return contourWithTurnFlags(points);
}

// Convex when every turn has the same sense; straight runs do not count.
bool isConvex(const Loop& loop) {
    const std::size_t n = loop.size();
    int sense = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2d a = (loop[(i + 1) % n] - loop[i]).cast<double>();
        const Eigen::Vector2d b = (loop[(i + 2) % n] - loop[(i + 1) % n]).cast<double>();
        const double cross = a.x() * b.y() - a.y() * b.x();
        if (std::abs(cross) <= 1e-12 * a.norm() * b.norm()) continue;
        const int turn = cross > 0 ? 1 : -1;
        if (sense != 0 && turn != sense) return false;
        sense = turn;
    }
    return true;
}

// ---- Sections of any profile by a plane through the walls -----------------
//
// The profile region (outer loop less its holes) is cut in its own plane: a
// plane along the axis meets it in a line, and the section is the line's
// runs inside the region, each a rectangle from bottom to top; any other
// plane rises over the profile as an affine height g(p), and the section is
// the region within the strip bottomZ ≤ g ≤ topZ, lifted onto the plane.
// Either way holes stay holes and separate pieces stay apart.

using ProfileLoop = std::vector<Eigen::Vector2d>;

double cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b) { return a.x() * b.y() - a.y() * b.x(); }

double signedArea(const ProfileLoop& loop) {
    double twice = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) twice += cross(loop[i], loop[(i + 1) % loop.size()]);
    return twice / 2;
}

// The region's loops with the region on their left: the outer loop
// counter-clockwise, the holes clockwise.
struct ProfileRegion {
    std::vector<ProfileLoop> loops;
    double tolerance = 0;

    explicit ProfileRegion(const std::vector<const Loop*>& source) {
        double extent = 0;
        for (std::size_t k = 0; k < source.size(); ++k) {
            ProfileLoop loop;
            for (const auto& p : *source[k]) {
                loop.push_back(p.cast<double>());
                extent = std::max(extent, loop.back().cwiseAbs().maxCoeff());
            }
            if (loop.size() < 3) continue;
            if ((signedArea(loop) > 0) != (k == 0)) std::reverse(loop.begin(), loop.end());
            loops.push_back(std::move(loop));
        }
        tolerance = 1e-9 * (1 + extent);
    }

    template <typename Visit>
    void forEachEdge(Visit&& visit) const {
        for (const auto& loop : loops) {
            for (std::size_t i = 0; i < loop.size(); ++i) visit(loop[i], loop[(i + 1) % loop.size()]);
        }
    }

    bool onBoundary(const Eigen::Vector2d& p) const {
        bool on = false;
        forEachEdge([&](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
            const Eigen::Vector2d ab = b - a;
            const double t = std::clamp((p - a).dot(ab) / std::max(ab.squaredNorm(), 1e-300), 0.0, 1.0);
            on = on || (a + t * ab - p).norm() <= tolerance;
        });
        return on;
    }

    bool contains(const Eigen::Vector2d& p, bool boundaryCounts) const {
        if (onBoundary(p)) return boundaryCounts;
        bool inside = false;
        forEachEdge([&](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
            if ((a.y() > p.y()) != (b.y() > p.y()) &&
                p.x() < a.x() + (p.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y())) {
                inside = !inside;
            }
        });
        return inside;
    }

    // The runs [t0, t1] of the line origin + t·direction (direction of unit
    // length) inside the region, in increasing t; runs along the boundary
    // count when `boundaryCounts`.
    std::vector<std::pair<double, double>> runs(const Eigen::Vector2d& origin, const Eigen::Vector2d& direction,
                                                bool boundaryCounts) const {
        std::vector<double> stops;
        forEachEdge([&](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
            const double sa = cross(direction, a - origin);
            const double sb = cross(direction, b - origin);
            if (std::abs(sa) <= tolerance) stops.push_back((a - origin).dot(direction));
            if (std::abs(sb) <= tolerance) stops.push_back((b - origin).dot(direction));
            if ((sa > tolerance && sb < -tolerance) || (sa < -tolerance && sb > tolerance)) {
                stops.push_back((a + (b - a) * (sa / (sa - sb)) - origin).dot(direction));
            }
        });
        std::sort(stops.begin(), stops.end());
        stops.erase(
            std::unique(stops.begin(), stops.end(), [&](double x, double y) { return std::abs(x - y) <= tolerance; }),
            stops.end());
        std::vector<std::pair<double, double>> found;
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            if (!contains(origin + direction * ((stops[i] + stops[i + 1]) / 2), boundaryCounts)) continue;
            if (!found.empty() && std::abs(found.back().second - stops[i]) <= tolerance) {
                found.back().second = stops[i + 1];
            } else {
                found.emplace_back(stops[i], stops[i + 1]);
            }
        }
        return found;
    }
};

using Segment = std::pair<Eigen::Vector2d, Eigen::Vector2d>;

// Joins directed segments end to start into closed loops; a chain that does
// not close is dropped.
std::vector<ProfileLoop> chainedLoops(const std::vector<Segment>& segments, double tolerance) {
    std::vector<bool> used(segments.size(), false);
    std::vector<ProfileLoop> loops;
    for (std::size_t first = 0; first < segments.size(); ++first) {
        if (used[first]) continue;
        used[first] = true;
        ProfileLoop loop{segments[first].first};
        Eigen::Vector2d end = segments[first].second;
        bool closed = false;
        while (!closed) {
            if ((end - loop.front()).norm() <= tolerance) {
                closed = true;
                break;
            }
            std::size_t next = segments.size();
            for (std::size_t k = 0; k < segments.size() && next == segments.size(); ++k) {
                if (!used[k] && (segments[k].first - end).norm() <= tolerance) next = k;
            }
            if (next == segments.size()) break;
            used[next] = true;
            loop.push_back(end);
            end = segments[next].second;
        }
        if (closed && loop.size() >= 3) loops.push_back(std::move(loop));
    }
    return loops;
}

// The region's boundary within the strip lo ≤ g(p) ≤ hi, g(p) = g0 + slope·p,
// together with the strip's edges inside the region, as directed segments
// with the cut region on their left.
std::vector<Segment> stripCutSegments(const ProfileRegion& region, double g0, const Eigen::Vector2d& slope, double lo,
                                      double hi) {
    const double tolerance = region.tolerance * (1 + slope.norm());
    const auto g = [&](const Eigen::Vector2d& p) { return g0 + slope.dot(p); };
    std::vector<Segment> segments;
    region.forEachEdge([&](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
        const double ga = g(a), gb = g(b);
        const Eigen::Vector2d left(a.y() - b.y(), b.x() - a.x());
        // An edge along a strip edge bounds the cut only where the region
        // lies within the strip.
        for (const auto& [level, inward] : {std::pair{lo, 1.0}, std::pair{hi, -1.0}}) {
            if (std::abs(ga - level) <= tolerance && std::abs(gb - level) <= tolerance) {
                if (inward * left.dot(slope) > 0) segments.emplace_back(a, b);
                return;
            }
        }
        double t0 = 0, t1 = 1;
        const double dg = gb - ga;
        if (std::abs(dg) <= 1e-300) {
            if (ga < lo - tolerance || ga > hi + tolerance) return;
        } else {
            const double tl = (lo - ga) / dg, th = (hi - ga) / dg;
            t0 = std::max(t0, std::min(tl, th));
            t1 = std::min(t1, std::max(tl, th));
        }
        if (t1 - t0 <= 1e-12) return;
        segments.emplace_back(a + (b - a) * t0, a + (b - a) * t1);
    });
    const Eigen::Vector2d up = slope.normalized();
    const Eigen::Vector2d along(up.y(), -up.x());  // the strip's inside lies to its left
    for (const auto& [level, direction] : {std::pair{lo, along}, std::pair{hi, Eigen::Vector2d(-along)}}) {
        const Eigen::Vector2d origin = up * ((level - g0) / slope.norm());
        for (const auto& [t0, t1] : region.runs(origin, direction, false)) {
            segments.emplace_back(origin + direction * t0, origin + direction * t1);
        }
    }
    return segments;
}

std::optional<SectionContour> liftedContour(const ProfileLoop& loop,
                                            const std::function<double(const Eigen::Vector2d&)>& height,
                                            const ProfileToPlane& toPlane) {
    PlanePoints mapped;
    for (const auto& p : loop) mapped.push_back(toPlane({p.x(), p.y(), height(p)}));
    PlanePoints points = mergeRepeats(mapped, true);
    if (points.size() < 3) return std::nullopt;
    return contourWithTurnFlags(points);
}

// Pieces first, then holes, each in the order the cut found them.
std::vector<SectionContour> sectionThroughWalls(const std::vector<const Loop*>& loops, const LocalPlane& plane,
                                                double bottomZ, double topZ, const ProfileToPlane& toPlane) {
    const ProfileRegion region(loops);
    if (region.loops.empty()) return {};
    const Eigen::Vector2d across(plane.nLocal.x(), plane.nLocal.y());
    std::vector<SectionContour> pieces, holes;
    if (std::abs(plane.nLocal.z()) < 1e-9) {
        // Along the axis: each run of the plane's line is a wall-high rectangle.
        const double length = across.norm();
        const Eigen::Vector2d origin = across * (plane.d / (length * length));
        const Eigen::Vector2d direction(-across.y() / length, across.x() / length);
        for (const auto& [t0, t1] : region.runs(origin, direction, true)) {
            const Eigen::Vector2d a = origin + direction * t0, b = origin + direction * t1;
            const PlanePoints corners{toPlane({a.x(), a.y(), bottomZ}), toPlane({b.x(), b.y(), bottomZ}),
                                      toPlane({b.x(), b.y(), topZ}), toPlane({a.x(), a.y(), topZ})};
            pieces.push_back(contourWithTurnFlags(corners));
        }
        return pieces;
    }
    const double g0 = plane.d / plane.nLocal.z();
    const Eigen::Vector2d slope = -across / plane.nLocal.z();
    const auto height = [&](const Eigen::Vector2d& p) { return g0 + slope.dot(p); };
    const auto segments = stripCutSegments(region, g0, slope, bottomZ, topZ);
    for (const auto& loop : chainedLoops(segments, 1e3 * region.tolerance)) {
        auto contour = liftedContour(loop, height, toPlane);
        if (contour) (signedArea(loop) > 0 ? pieces : holes).push_back(std::move(*contour));
    }
    pieces.insert(pieces.end(), std::make_move_iterator(holes.begin()), std::make_move_iterator(holes.end()));
    return pieces;
}

}  // namespace

std::vector<SectionContour> sectionExtruded(const SDFExtrudedPolygon& sdf, const Plane3D& sectionPlane) {
    const ProfileToPlane toPlane{sdf.s2w.cast<double>(), sectionPlane.localFrame().world2sketch};
    const Eigen::Matrix4d w2s = sdf.w2s.cast<double>();
    const Eigen::Vector3d normal = sectionPlane.normal->toVector();
    const Eigen::Vector3d origin = sectionPlane.origin->toVector();
    LocalPlane plane;
    plane.nLocal = (w2s.topLeftCorner<3, 3>() * normal).normalized();
    plane.d = plane.nLocal.dot((w2s * origin.homogeneous()).head<3>());

    std::vector<const Loop*> loops{&sdf.polygon};
    for (const auto& hole : sdf.holePolygons) loops.push_back(&hole);
    // Ordering crossings around their centroid traces the outline of one
    // convex loop; every other cut through the walls is traced as a region.
    if (!plane.isAcrossAxis() && (loops.size() > 1 || !isConvex(*loops.front()))) {
        return sectionThroughWalls(loops, plane, sdf.bottomZ, sdf.topZ, toPlane);
    }
    std::vector<SectionContour> contours;
    for (const Loop* loop : loops) {
        if (auto contour = sectionOfPrism(*loop, plane, sdf.bottomZ, sdf.topZ, toPlane)) {
            contours.push_back(std::move(*contour));
        }
    }
    return contours;
}

namespace {

// ---- The outline of a projection -------------------------------------------
//
// A prism's shadow is the union of its two caps and its walls as seen in the
// plane: its outline is the outer boundary of the arrangement of every
// projected edge. The edges are cut where they cross or touch, and the
// boundary is walked counter-clockwise from the leftmost vertex, always taking
// the edge that turns least to the left, which keeps every other edge inside.

using ShadowSegment = std::pair<Eigen::Vector2d, Eigen::Vector2d>;

// Where along a → b (0 … 1) the segment c → d crosses or touches it.
void addShadowCuts(const ShadowSegment& ab, const ShadowSegment& cd, std::vector<double>& cuts) {
    const Eigen::Vector2d a = ab.first, r = ab.second - ab.first;
    const Eigen::Vector2d c = cd.first, q = cd.second - cd.first;
    const double rr = r.squaredNorm();
    const auto onAB = [&](const Eigen::Vector2d& p) {
        const double t = (p - a).dot(r) / rr;
        if (t > 0 && t < 1 && squaredDistance(a + r * t, p) < mergeTolerance2) cuts.push_back(t);
    };
    onAB(cd.first);
    onAB(cd.second);
    const double denominator = cross(r, q);
    if (std::abs(denominator) <= 1e-12 * std::sqrt(rr * q.squaredNorm())) return;
    const double t = cross(c - a, q) / denominator;
    const double u = cross(c - a, r) / denominator;
    if (t > 0 && t < 1 && u >= 0 && u <= 1) cuts.push_back(t);
}

// The vertex of `p`: an earlier one within the merge tolerance, else a new one.
std::size_t shadowVertex(const Eigen::Vector2d& p, PlanePoints& vertices) {
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (squaredDistance(vertices[i], p) < mergeTolerance2) return i;
    }
    vertices.push_back(p);
    return vertices.size() - 1;
}

// The outer boundary of `segments`, counter-clockwise from its leftmost
// vertex, with straight runs joined; empty when it encloses no area.
PlanePoints shadowOutline(const std::vector<ShadowSegment>& segments) {
    PlanePoints vertices;
    std::vector<std::vector<std::size_t>> neighbours;
    const auto join = [&](std::size_t i, std::size_t j) {
        if (i == j) return;
        neighbours.resize(vertices.size());
        if (std::find(neighbours[i].begin(), neighbours[i].end(), j) != neighbours[i].end()) return;
        neighbours[i].push_back(j);
        neighbours[j].push_back(i);
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::vector<double> cuts{0.0, 1.0};
        for (std::size_t j = 0; j < segments.size(); ++j) {
            if (j != i) addShadowCuts(segments[i], segments[j], cuts);
        }
        std::sort(cuts.begin(), cuts.end());
        const auto& [a, b] = segments[i];
        std::size_t previous = shadowVertex(a, vertices);
        for (std::size_t k = 1; k < cuts.size(); ++k) {
            const std::size_t next = shadowVertex(a + (b - a) * cuts[k], vertices);
            join(previous, next);
            previous = next;
        }
    }
    if (vertices.size() < 3) return {};
    neighbours.resize(vertices.size());
    std::size_t start = 0;
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        const auto& v = vertices[i];
        const auto& s = vertices[start];
        if (v.x() < s.x() || (v.x() == s.x() && v.y() < s.y())) start = i;
    }
    // The turn from the way back (`back`) to `out`, counter-clockwise in (0, 2π].
    const auto turn = [](const Eigen::Vector2d& back, const Eigen::Vector2d& out) {
        const double angle = std::atan2(cross(back, out), back.dot(out));
        return angle <= 0 ? angle + 2 * std::numbers::pi : angle;
    };
    // The walk passes each edge at most once each way.
    std::size_t edgeEnds = 0;
    for (const auto& around : neighbours) edgeEnds += around.size();
    PlanePoints boundary;
    std::size_t current = start;
    Eigen::Vector2d back(0, 1);
    std::optional<std::pair<std::size_t, std::size_t>> firstStep;
    bool closed = false;
    for (std::size_t steps = 0; steps <= edgeEnds && !closed; ++steps) {
        if (neighbours[current].empty()) return {};
        std::size_t next = neighbours[current].front();
        double best = std::numeric_limits<double>::infinity();
        for (const std::size_t candidate : neighbours[current]) {
            const double t = turn(back, vertices[candidate] - vertices[current]);
            if (t < best) best = t, next = candidate;
        }
        const std::pair step{current, next};
        closed = firstStep && *firstStep == step;
        if (closed) break;
        if (!firstStep) firstStep = step;
        boundary.push_back(vertices[current]);
        back = vertices[current] - vertices[next];
        current = next;
    }
    if (!closed) return {};
    // Straight runs: a vertex where the outline goes on in the same direction.
    PlanePoints corners;
    const std::size_t m = boundary.size();
    for (std::size_t k = 0; k < m; ++k) {
        const Eigen::Vector2d in = boundary[k] - boundary[(k + m - 1) % m];
        const Eigen::Vector2d out = boundary[(k + 1) % m] - boundary[k];
        const bool straight = in.dot(out) > 0 && std::abs(cross(in.normalized(), out.normalized())) < 1e-9;
        if (!straight) corners.push_back(boundary[k]);
    }
    if (corners.size() < 3 || std::abs(signedArea(corners)) < 1e-9) return {};
    return corners;
}

}  // namespace

ProjectionResult projectExtruded(const SDFExtrudedPolygon& sdf, const Plane3D& projectionPlane) {
    const ProfileToPlane toPlane{sdf.s2w.cast<double>(), projectionPlane.localFrame().world2sketch};
    const auto& loop = sdf.polygon;
    const std::size_t n = loop.size();
    const auto project = [&](std::size_t i, double z) {
        return toPlane({double(loop[i].x()), double(loop[i].y()), z});
    };
    std::vector<ShadowSegment> edges;
    const auto addEdge = [&](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
        if (squaredDistance(a, b) >= mergeTolerance2) edges.emplace_back(a, b);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        addEdge(project(i, sdf.bottomZ), project(j, sdf.bottomZ));
        addEdge(project(i, sdf.topZ), project(j, sdf.topZ));
        addEdge(project(i, sdf.bottomZ), project(i, sdf.topZ));
    }
    ProjectionResult result;
    result.points = shadowOutline(edges);
    const std::size_t m = result.points.size();
    for (std::size_t k = 0; k < m; ++k) result.edges.emplace_back(result.points[k], result.points[(k + 1) % m]);
    return result;
}

std::vector<SectionContour> sectionRevolved(const SDFRevolvedPolygon&, const Plane3D&) { return {}; }

const SDFExtrudedPolygon* straightPrism(const SDFEvaluable& field) {
    const auto* leaf = sdfAs<SDFExtrudedPolygon>(&field);
    if (!leaf || leaf->twistRate != 0 || leaf->draftSin != 0 || leaf->edgeRadius > 0) return nullptr;
    return leaf;
}

}  // namespace brenmoor::AnalyticalSection
