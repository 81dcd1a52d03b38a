/*
 * Turns the curves, points and detected areas of one sketch plane into scene nodes in world
 * coordinates. Curves are sampled in plane coordinates, and a shared sampler appends the pieces to
 * one list as pairs of end points, so that a single line node can hold them. Points become
 * spheres, and areas become triangle fills raised slightly off the plane. A sketch without curves
 * gets no line node, and an area that cannot be triangulated is skipped, so the returned root may
 * have no children.
 */
#include "Scene3D/SketchGeometryRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Commands/SketchElementLists.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Vector3D.hpp"
#include "Design/Meshing/EarClipTriangulator.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneNodeFactory.hpp"
#include "Scene3D/ScenePalette.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "UseCases/AreaSelectionID.hpp"

namespace brenmoor::SketchGeometryRenderer {

namespace {

constexpr double sketchTwoPi = 2 * std::numbers::pi;

// A sample count from a length, within its floor and cap; a length that is
// not finite draws the floor.
int sketchSampleCount(double length, int floor, int cap) {
    double wanted = std::ceil(length);
    if (!std::isfinite(wanted)) return floor;
    // The cap has to come before the cast, since converting a double outside int's range is
    // undefined. With a floor of 64 and a cap of 512, a length of 31.4 gives 64, 100.2 gives 101
    // and 9000 gives 512.
    return static_cast<int>(std::min<double>(std::max<double>(wanted, floor), cap));
}

// Holds references only, so the matrix and the list must outlive it. Each piece is stored as its
// own pair of vertices, which lets unconnected curves share one list.
struct SketchCurveSampler {
    const Eigen::Matrix4d& s2w;
    std::vector<Eigen::Vector3f>& lines;

    void segment(const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
        lines.push_back(SceneNodeFactory::toWorld(s2w, a));
        lines.push_back(SceneNodeFactory::toWorld(s2w, b));
    }
    template <typename PointAt>
    void polyline(int n, const PointAt& pointAt) {
        // Draws n pieces through n + 1 samples. Closed curves end up closed because their sample n
        // lies a full turn after sample 0.
        for (int i = 0; i < n; ++i) segment(pointAt(i), pointAt(i + 1));
    }

    void circle(const Circle2D& circle) {
        const Eigen::Vector2d c = circle.center->p;
        const double r = circle.radius;
        // One piece per unit of circumference: a radius of 20 gives 125.7 and so 126 pieces, while
        // a radius of 5 gives 31.4 and is raised to 64.
        int n = sketchSampleCount(sketchTwoPi * r, 64, 512);
        polyline(n, [&](int i) {
            double theta = sketchTwoPi * i / n;
            return Eigen::Vector2d(c + r * Eigen::Vector2d(std::cos(theta), std::sin(theta)));
        });
    }

    void ellipse(const Ellipse2D& ellipse) {
        const Eigen::Vector2d f1 = ellipse.focus1->p;
        const Eigen::Vector2d f2 = ellipse.focus2->p;
        const Eigen::Vector2d q = ellipse.point->p;
        // The two distances from a point on an ellipse to its foci add up to the major axis. Foci
        // (-3, 0) and (3, 0) with the point (0, 4) give a = (5 + 5) / 2 = 5, e = 3 and b = 4.
        double a = ((f1 - q).norm() + (f2 - q).norm()) / 2;
        // Negating the comparison also sends NaN to the minimum, which a plain "a <= 1e-6" would
        // let through.
        if (!(a > 1e-6)) a = 1e-6;
        double e = (f1 - f2).norm() / 2;
        double b2 = a * a - e * e;
        // A point on the segment between the foci makes a equal to e, and this keeps the square
        // root above zero.
        if (!(b2 > 1e-6)) b2 = 1e-6;
        double b = std::sqrt(b2);
        double phi = (f1 == f2) ? 0.0 : std::atan2(f2.y() - f1.y(), f2.x() - f1.x());
        Eigen::Vector2d m = (f1 + f2) / 2;
        int n = sketchSampleCount(sketchTwoPi * a, 64, 512);
        polyline(n, [&](int i) {
            double t = sketchTwoPi * i / n;
            return Eigen::Vector2d(m +
                                   Eigen::Vector2d(a * std::cos(t) * std::cos(phi) - b * std::sin(t) * std::sin(phi),
                                                   a * std::cos(t) * std::sin(phi) + b * std::sin(t) * std::cos(phi)));
        });
    }

    void spline(const Spline2D& spline) {
        const auto& segments = spline.segments();
        const auto m = static_cast<int>(segments.size());
        if (m == 0) return;
        // The segments share a budget of about 100 pieces: 3 segments get 33 each, and from 51
        // segments on each gets one. The return above keeps the division from meeting zero.
        int k = m <= 100 ? 100 / m : 1;
        for (const auto& cubic : segments) {
            polyline(k, [&](int j) {
                double t = static_cast<double>(j) / k;
                double s = 1 - t;
                return Eigen::Vector2d(s * s * s * cubic.p0 + 3 * t * s * s * cubic.p1 + 3 * t * t * s * cubic.p2 +
                                       t * t * t * cubic.p3);
            });
        }
    }

    void arc(const Arc2D& arc) {
        const Eigen::Vector2d c = arc.center->p;
        const Eigen::Vector2d s = arc.startPoint->p;
        const Eigen::Vector2d e = arc.endPoint->p;
        // The start point alone sets the radius. The end point gives only an angle, so an end
        // point at another distance from the centre is not where the drawn arc stops.
        double r = (s - c).norm();
        if (!(r > 1e-9)) return;
        double a0 = std::atan2(s.y() - c.y(), s.x() - c.x());
        double a1 = std::atan2(e.y() - c.y(), e.x() - c.x());
        double sweep = arc.clockwise ? a0 - a1 : a1 - a0;
        // Both angles lie within half a turn of zero, so adding one turn is enough. From 0 to 90
        // degrees the sweep is 90 counter-clockwise, but clockwise it is -90 + 360 = 270. Equal
        // angles draw a full circle.
        if (sweep <= 0) sweep += sketchTwoPi;
        double delta = arc.clockwise ? -sweep : sweep;
        int n = sketchSampleCount(r * std::abs(delta), 16, 512);
        polyline(n, [&](int i) {
            double beta = a0 + delta * i / n;
            return Eigen::Vector2d(c + r * Eigen::Vector2d(std::cos(beta), std::sin(beta)));
        });
    }
};

// Keeps the fills from being coplanar with the curves and the plane's own square. A normal too
// short to be normalised is replaced by world Z.
Eigen::Vector3f sketchLift(const Plane3D& plane) {
    Eigen::Vector3f n(static_cast<float>(plane.normal->x()), static_cast<float>(plane.normal->y()),
                      static_cast<float>(plane.normal->z()));
    float length = n.norm();
    return 0.1f * (length > 1e-8f ? Eigen::Vector3f(n / length) : Eigen::Vector3f::UnitZ());
}

std::shared_ptr<SceneNode> areaFillNode(const DetectedArea& area, const Eigen::Matrix4d& s2w,
                                        const Eigen::Vector3f& lift, std::int64_t index) {
    if (area.boundary.size() < 3) return nullptr;
    std::vector<std::uint32_t> indices;
    std::vector<Eigen::Vector2d> outline;
    if (!area.holes || area.holes->empty()) {
        indices = EarClipTriangulator::triangulate(area.boundary);
        outline = area.boundary;
    } else {
        // Triangulating with holes yields a new vertex list, and the indices refer to that list,
        // not to area.boundary, so both must be taken together.
        auto merged = EarClipTriangulator::triangulate(area.boundary, *area.holes);
        indices = std::move(merged.indices);
        outline = std::move(merged.mergedVertices);
    }
    if (indices.empty()) return nullptr;
    std::vector<Eigen::Vector3f> vertices;
    vertices.reserve(outline.size());
    for (const auto& q : outline) vertices.push_back(SceneNodeFactory::toWorld(s2w, q) + lift);
    auto node = SceneNode::create(
        SceneGeometry::triangles(std::make_shared<const std::vector<Eigen::Vector3f>>(std::move(vertices)), nullptr,
                                 std::make_shared<const std::vector<std::uint32_t>>(std::move(indices))));
    SceneMaterial fill;
    fill.diffuse = ScenePalette::entryForPlane(ScenePalette::lineColors, index).withAlpha(ScenePalette::areaFillAlpha);
    fill.lightingModel = SceneLightingModel::constant;
    fill.isDoubleSided = true;
    // The translucent fill must not hide what is drawn behind it later.
    fill.writesToDepthBuffer = false;
    node->setMaterials({fill});
    node->setName(AreaSelectionID(index, AreaSelectionID::contentKey(area)).nodeName());
    return node;
}

}  // namespace

std::shared_ptr<SceneNode> buildGeometryNode(const SketchElementLists& elements,
                                             const std::vector<std::shared_ptr<Area2DAdapter>>& areas,
                                             const Plane3D& plane, std::int64_t index) {
    auto root = SceneNode::create();
    root->setName("sketchGeom_" + std::to_string(index));
    const Eigen::Matrix4d s2w = plane.localFrame().sketch2world;
    const SceneColor& color = ScenePalette::entryForPlane(ScenePalette::lineColors, index);

    std::vector<Eigen::Vector3f> lines;
    SketchCurveSampler sampler{s2w, lines};
    for (const auto& line : elements.lines) sampler.segment(line->point1->p, line->point2->p);
    for (const auto& circle : elements.circles) sampler.circle(*circle);
    for (const auto& ellipse : elements.ellipses) sampler.ellipse(*ellipse);
    for (const auto& spline : elements.splines) sampler.spline(*spline);
    for (const auto& arc : elements.arcs) sampler.arc(*arc);
    // The sampler still refers to this list, so no curve may be sampled after the move.
    if (!lines.empty()) root->addChildNode(SceneNodeFactory::makeLineNode(std::move(lines), color));

    // The last number in the name is the point's place in elements.points, so reordering that list
    // renames the spheres.
    for (std::size_t i = 0; i < elements.points.size(); ++i) {
        root->addChildNode(
            SceneNodeFactory::makePointSphere(SceneNodeFactory::toWorld(s2w, elements.points[i]->p), 1.2f, color,
                                              "point_" + std::to_string(index) + "_" + std::to_string(i), true));
    }

    const Eigen::Vector3f lift = sketchLift(plane);
    for (const auto& area : areas) {
        if (auto fill = areaFillNode(area->detectedArea, s2w, lift, index)) root->addChildNode(std::move(fill));
    }
    return root;
}

}  // namespace brenmoor::SketchGeometryRenderer
