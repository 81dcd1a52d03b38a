#include "Design/Bodies/AnalyticalSection.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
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
    if (!plane.isAcrossAxis() &&
        !std::all_of(loops.begin(), loops.end(), [](const Loop* loop) { return isConvex(*loop); })) {
        return {};
    }
    std::vector<SectionContour> contours;
    for (const Loop* loop : loops) {
        if (auto contour = sectionOfPrism(*loop, plane, sdf.bottomZ, sdf.topZ, toPlane)) {
            contours.push_back(std::move(*contour));
        }
    }
    return contours;
}

ProjectionResult projectExtruded(const SDFExtrudedPolygon& sdf, const Plane3D& projectionPlane) {
    const ProfileToPlane toPlane{sdf.s2w.cast<double>(), projectionPlane.localFrame().world2sketch};
    ProjectionResult result;
    const auto& loop = sdf.polygon;
    const std::size_t n = loop.size();
    const auto project = [&](std::size_t i, double z) {
        return toPlane({double(loop[i].x()), double(loop[i].y()), z});
    };
    const auto addPoint = [&](const Eigen::Vector2d& p) {
        const bool known = std::any_of(result.points.begin(), result.points.end(), [&](const Eigen::Vector2d& q) {
            return squaredDistance(p, q) < mergeTolerance2;
        });
        if (!known) result.points.push_back(p);
    };
    const auto near = [](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
        return squaredDistance(a, b) < mergeTolerance2;
    };
    const auto addEdge = [&](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
        if (near(a, b)) return;
        const bool known = std::any_of(result.edges.begin(), result.edges.end(), [&](const auto& e) {
            return (near(e.first, a) && near(e.second, b)) || (near(e.first, b) && near(e.second, a));
        });
        if (!known) result.edges.emplace_back(a, b);
    };
    std::vector<Eigen::Vector2d> bottom(n), top(n);
    for (std::size_t i = 0; i < n; ++i) {
        bottom[i] = project(i, sdf.bottomZ);
        top[i] = project(i, sdf.topZ);
        addPoint(bottom[i]);
        addPoint(top[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        addEdge(bottom[i], bottom[j]);
        addEdge(top[i], top[j]);
        addEdge(bottom[i], top[i]);
    }
    return result;
}

std::vector<SectionContour> sectionRevolved(const SDFRevolvedPolygon&, const Plane3D&) { return {}; }

const SDFExtrudedPolygon* straightPrism(const SDFEvaluable& field) {
    const auto* leaf = dynamic_cast<const SDFExtrudedPolygon*>(&field);
    if (!leaf || leaf->twistRate != 0 || leaf->draftSin != 0 || leaf->edgeRadius > 0) return nullptr;
    return leaf;
}

}  // namespace brenmoor::AnalyticalSection
