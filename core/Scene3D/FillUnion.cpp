/*
 * Replaces flat triangles that share edges by a fresh, smaller triangulation of their common
 * outline. merged() finds the plane, joins identical points, cancels the edges that two triangles
 * share and chains the remaining ones into loops. The loops' winding separates outlines from
 * holes, the ear clipper fills them, and each new corner is traced back to an input vertex. A step
 * whose conditions do not hold ends the whole merge with nullopt, so a partial result is not
 * returned.
 */
#include "Scene3D/FillUnion.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <unordered_map>

#include <Eigen/Geometry>

#include "Design/Meshing/EarClipTriangulator.hpp"

namespace brenmoor::FillUnion {

namespace {

using Polygon2D = std::vector<Eigen::Vector2d>;

// The fills' plane: in-plane axes and where each vertex lies on them.
struct FillPlane {
    // Set before use whenever a plane is found; zero from the start, so that
    // no path the compiler imagines reads them unset.
    Eigen::Vector3f origin = Eigen::Vector3f::Zero();
    // Unit vectors at right angles with u × v = normal, so counter-clockwise in the plane means
    // counter-clockwise seen from the normal's tip.
    Eigen::Vector3f u = Eigen::Vector3f::Zero(), v = Eigen::Vector3f::Zero(), normal = Eigen::Vector3f::Zero();

    // Gives nullopt when no triangle has area or when a vertex lies off the plane. The indices
    // must already be in range, which merged() checks first.
    static std::optional<FillPlane> of(const std::vector<Eigen::Vector3f>& vertices,
                                       const std::vector<std::uint32_t>& indices) {
        // The largest triangle gives the steadiest normal.
        float largest = 0;
        FillPlane plane;
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const Eigen::Vector3f &a = vertices[indices[t]], &b = vertices[indices[t + 1]],
                                  &c = vertices[indices[t + 2]];
            const Eigen::Vector3f n = (b - a).cross(c - a);
            // The cross product's length is twice the triangle's area. A NaN length fails this
            // comparison, so such a triangle is not chosen; a positive length also means that a
            // and b differ, which u needs.
            if (n.norm() > largest) {
                largest = n.norm();
                plane.origin = a;
                plane.normal = n.normalized();
                plane.u = (b - a).normalized();
            }
        }
        if (!(largest > 0)) return std::nullopt;
        plane.v = plane.normal.cross(plane.u);
        Eigen::AlignedBox3f box;
        for (const auto& p : vertices) box.extend(p);
        // The tolerance grows with the model: a box diagonal of 100 allows a distance of 0.001
        // from the plane. Vertices that no triangle uses are measured too, so a stray one off the
        // plane prevents the merge.
        const float tolerance = 1e-5f * box.diagonal().norm();
        for (const auto& p : vertices) {
            if (std::abs((p - plane.origin).dot(plane.normal)) > tolerance) return std::nullopt;
        }
        return plane;
    }

    Eigen::Vector2d at(const Eigen::Vector3f& p) const {
        const Eigen::Vector3f d = p - origin;
        return {d.dot(u), d.dot(v)};
    }
};

// Compares bits, not values: points differing in the last bit stay separate, as do 0.0 and -0.0,
// and edges between such points do not cancel.
std::array<std::uint32_t, 3> fillPointKey(const Eigen::Vector3f& p) {
    return {
        std::bit_cast<std::uint32_t>(p.x()), std::bit_cast<std::uint32_t>(p.y()), std::bit_cast<std::uint32_t>(p.z())};
}

// Positive when a, b, c run counter-clockwise: (0,0), (1,0), (0,1) gives 0.5, and swapping two
// corners gives -0.5.
double triangleArea2D(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c) {
    return 0.5 * ((b - a).x() * (c - a).y() - (b - a).y() * (c - a).x());
}

// Identical points joined, each with its first vertex and its plane position.
struct WeldedFill {
    std::vector<std::uint32_t> vertexOf;  // welded point → first vertex index
    std::vector<Eigen::Vector2d> flat;    // welded point → position in the plane
    std::vector<std::uint32_t> pointOf;   // vertex index → welded point
};

WeldedFill weldFill(const std::vector<Eigen::Vector3f>& vertices, const FillPlane& plane) {
    WeldedFill welded;
    std::map<std::array<std::uint32_t, 3>, std::uint32_t> seen;
    welded.pointOf.resize(vertices.size());
    for (std::uint32_t i = 0; i < vertices.size(); ++i) {
        // The map's size before the insertion is the next free point number, which keeps it in
        // step with vertexOf and flat. For vertices A, B, A pointOf becomes 0, 1, 0 and vertexOf
        // 0, 1.
        const auto [it, fresh] = seen.emplace(fillPointKey(vertices[i]), static_cast<std::uint32_t>(seen.size()));
        if (fresh) {
            welded.vertexOf.push_back(i);
            welded.flat.push_back(plane.at(vertices[i]));
        }
        welded.pointOf[i] = it->second;
    }
    return welded;
}

// The union's outline: the edges one fill runs along and no other runs back
// along, chained into loops of welded points. Nothing when fills overlap
// (an edge run twice the same way) or loops touch at a point.
std::optional<std::vector<std::vector<std::uint32_t>>> outlineLoops(const WeldedFill& welded,
                                                                    const std::vector<std::uint32_t>& indices,
                                                                    double& area) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> runs;
    // Totals the area of the triangles kept below, so that merged() can compare it with what the
    // new triangles cover.
    area = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        std::array<std::uint32_t, 3> p{
            welded.pointOf[indices[t]], welded.pointOf[indices[t + 1]], welded.pointOf[indices[t + 2]]};
        const double signedArea = triangleArea2D(welded.flat[p[0]], welded.flat[p[1]], welded.flat[p[2]]);
        // A triangle without area draws nothing.
        if (signedArea == 0 || p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) continue;
        // Turns each triangle counter-clockwise whatever its input order. Only then do two
        // neighbours run their shared edge in opposite directions, which the cancelling below
        // relies on.
        if (signedArea < 0) std::swap(p[1], p[2]);
        area += std::abs(signedArea);
        for (int k = 0; k < 3; ++k) ++runs[{p[k], p[(k + 1) % 3]}];
    }
    std::unordered_map<std::uint32_t, std::uint32_t> nextPoint;
    // Triangles 0, 1, 2 and 0, 2, 3 run the edge between 0 and 2 once each way, so its net count
    // is 0 and it vanishes; 0→1→2→3→0 remains. A net of -1 needs no action, as the reversed edge
    // is visited with +1. A failed emplace means two outline edges leave the same point, so the
    // way on would be ambiguous.
    for (const auto& [edge, count] : runs) {
        const auto back = runs.find({edge.second, edge.first});
        const int net = count - (back == runs.end() ? 0 : back->second);
        if (net > 1) return std::nullopt;
        if (net == 1 && !nextPoint.emplace(edge.first, edge.second).second) return std::nullopt;
    }
    std::vector<std::vector<std::uint32_t>> loops;
    // Takes an arbitrary start and erases each step as it is walked, so the walk stops on coming
    // back to a point already left. Only a chain that ends at its own start is a loop.
    while (!nextPoint.empty()) {
        std::vector<std::uint32_t> loop;
        std::uint32_t at = nextPoint.begin()->first;
        while (true) {
            const auto step = nextPoint.find(at);
            if (step == nextPoint.end()) break;
            loop.push_back(at);
            at = step->second;
            nextPoint.erase(step);
        }
        if (loop.size() < 3 || at != loop.front()) return std::nullopt;
        loops.push_back(std::move(loop));
    }
    return loops;
}

Polygon2D loopPoints(const WeldedFill& welded, const std::vector<std::uint32_t>& loop) {
    Polygon2D points;
    points.reserve(loop.size());
    for (std::uint32_t point : loop) points.push_back(welded.flat[point]);
    return points;
}

}  // namespace

std::optional<Triangles> merged(const std::vector<Eigen::Vector3f>& vertices,
                                const std::vector<std::uint32_t>& indices) {
    // A single triangle cannot become fewer, so at least two are needed.
    if (indices.size() < 6 || indices.size() % 3 != 0) return std::nullopt;
    // Must come before the steps below, which use the indices on the vertices unchecked.
    if (std::any_of(indices.begin(), indices.end(), [&](std::uint32_t i) { return i >= vertices.size(); })) {
        return std::nullopt;
    }
    const auto plane = FillPlane::of(vertices, indices);
    if (!plane) return std::nullopt;
    const WeldedFill welded = weldFill(vertices, *plane);
    double area = 0;
    const auto loops = outlineLoops(welded, indices, area);
    if (!loops || loops->empty()) return std::nullopt;
    // Counter-clockwise loops bound the union, clockwise ones its holes; a
    // hole goes to the smallest outline around it.
    std::vector<Polygon2D> outers, holes;
    for (const auto& loop : *loops) {
        Polygon2D points = loopPoints(welded, loop);
        (EarClipTriangulator::signedArea(points) > 0 ? outers : holes).push_back(std::move(points));
    }
    std::vector<std::vector<Polygon2D>> holesOf(outers.size());
    // Only the hole's first point is tested. With a 10 by 10 plate, a 6 by 6 hole in it, a 4 by 4
    // island inside that and a hole in the island, the innermost hole lies in both outlines and
    // goes to the island, since 16 is less than 100. A hole inside no outline ends the merge.
    for (auto& hole : holes) {
        std::optional<std::size_t> owner;
        for (std::size_t k = 0; k < outers.size(); ++k) {
            if (!EarClipTriangulator::isPointInPolygon(hole.front(), outers[k])) continue;
            if (!owner ||
                EarClipTriangulator::signedArea(outers[k]) < EarClipTriangulator::signedArea(outers[*owner])) {
                owner = k;
            }
        }
        if (!owner) return std::nullopt;
        holesOf[*owner].push_back(std::move(hole));
    }
    // The triangulator's points are copies of the loops' own.
    std::map<std::pair<double, double>, std::uint32_t> pointAt;
    // Exact coordinates serve as keys, so a corner that is not a copy of a known point is not
    // found and ends the merge. Where two points share a plane position, the first one stays.
    for (std::uint32_t k = 0; k < welded.flat.size(); ++k)
        pointAt.emplace(std::pair{welded.flat[k].x(), welded.flat[k].y()}, k);
    Triangles result;
    // From welded point to its index in the result, so a corner shared by several new triangles is
    // stored once.
    std::unordered_map<std::uint32_t, std::uint32_t> vertexOfPoint;
    // Compared with the old area at the end, within one millionth of it: for 1000 the two may
    // differ by 0.001. The comparison is written negated so that a NaN area is refused as well.
    double newArea = 0;
    for (std::size_t k = 0; k < outers.size(); ++k) {
        const auto clipped = EarClipTriangulator::triangulate(outers[k], holesOf[k]);
        for (std::size_t t = 0; t + 2 < clipped.indices.size(); t += 3) {
            std::array<Eigen::Vector2d, 3> corners;
            for (std::size_t c = 0; c < 3; ++c) {
                const Eigen::Vector2d& q = clipped.mergedVertices[clipped.indices[t + c]];
                corners[c] = q;
                const auto found = pointAt.find({q.x(), q.y()});
                if (found == pointAt.end()) return std::nullopt;
                const auto [it, fresh] =
                    vertexOfPoint.emplace(found->second, static_cast<std::uint32_t>(result.vertices.size()));
                if (fresh) result.vertices.push_back(vertices[welded.vertexOf[found->second]]);
                result.indices.push_back(it->second);
            }
            newArea += std::abs(triangleArea2D(corners[0], corners[1], corners[2]));
        }
    }
    // A clipper that gave up part way leaves area uncovered.
    if (!(std::abs(newArea - area) <= 1e-6 * area) || result.indices.size() >= indices.size()) return std::nullopt;
    return result;
}

}  // namespace brenmoor::FillUnion
