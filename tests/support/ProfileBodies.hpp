#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/Uuid.hpp"

// Outlines and profile bodies for the field leaf tests and benchmarks.
namespace profilebodies {

using Outline = std::vector<Eigen::Vector2d>;
using Segments = std::vector<brenmoor::BoundarySegment>;

// Counter-clockwise axis-aligned rectangle.
inline Outline rectangle(double x0, double y0, double width, double height) {
    return {{x0, y0}, {x0 + width, y0}, {x0 + width, y0 + height}, {x0, y0 + height}};
}

// Counter-clockwise square of half-width w about (cx, cy).
inline Outline square(double w, double cx = 0, double cy = 0) { return rectangle(cx - w, cy - w, 2 * w, 2 * w); }

// n vertices on a circle, counter-clockwise from angle 0.
inline Outline regularPolygon(int n, double radius, Eigen::Vector2d center = Eigen::Vector2d::Zero()) {
    Outline outline;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        outline.push_back(center + radius * Eigen::Vector2d(std::cos(a), std::sin(a)));
    }
    return outline;
}

inline brenmoor::BoundarySegment segment(Eigen::Vector2d from, Eigen::Vector2d to, brenmoor::BoundarySegmentKind kind,
                                         std::optional<brenmoor::ObjectId> source) {
    brenmoor::BoundarySegment s;
    s.fromPoint = from;
    s.toPoint = to;
    s.kind = kind;
    s.sourceElementID = source;
    return s;
}

// The straight pieces of a closed outline, each its own element.
inline Segments lines(const Outline& outline) {
    Segments result;
    for (std::size_t k = 0; k < outline.size(); ++k) {
        result.push_back(
            segment(outline[k], outline[(k + 1) % outline.size()], brenmoor::BoundaryLine{}, brenmoor::nextObjectId()));
    }
    return result;
}

// A whole circle cut into `pieces` counter-clockwise arcs of one element
// (clockwise pieces when `clockwise`, as a hole's boundary runs).
inline Segments circleArcs(Eigen::Vector2d center, double radius, int pieces, bool clockwise = false) {
    const brenmoor::ObjectId source = brenmoor::nextObjectId();
    Segments result;
    for (int k = 0; k < pieces; ++k) {
        const double sign = clockwise ? -1 : 1;
        const double a0 = sign * 2 * M_PI * k / pieces, a1 = sign * 2 * M_PI * (k + 1) / pieces;
        const auto at = [&](double a) {
            return Eigen::Vector2d(center + radius * Eigen::Vector2d(std::cos(a), std::sin(a)));
        };
        result.push_back(
            segment(at(a0), at(a1), brenmoor::BoundaryCircleArc{center, radius, a0, a1, clockwise}, source));
    }
    return result;
}

// A whole axis-aligned ellipse cut into `pieces` arcs of one element.
inline Segments ellipseArcs(Eigen::Vector2d center, double a, double b, int pieces) {
    const brenmoor::ObjectId source = brenmoor::nextObjectId();
    Segments result;
    for (int k = 0; k < pieces; ++k) {
        const double t0 = 2 * M_PI * k / pieces, t1 = 2 * M_PI * (k + 1) / pieces;
        const auto at = [&](double t) {
            return Eigen::Vector2d(center + Eigen::Vector2d(a * std::cos(t), b * std::sin(t)));
        };
        result.push_back(segment(at(t0), at(t1), brenmoor::BoundaryEllipseArc{center, a, b, 0, t0, t1, false}, source));
    }
    return result;
}

// An extrusion of `outline` on plane `plane` by a new design variable.
inline std::shared_ptr<brenmoor::ExtrudedBody> extrusion(
    const std::shared_ptr<brenmoor::Design>& design, const Outline& outline, double distance,
    brenmoor::ExtrusionDirection direction = brenmoor::ExtrusionDirection::positive, int plane = 0,
    const std::string& name = "Body") {
    return brenmoor::ExtrudedBody::create(
        brenmoor::Uuid(), name, brenmoor::SketchProfile{plane, outline, std::nullopt, std::nullopt, std::nullopt},
        design->variables().makeVarRef(distance), direction);
}

// A revolution of `outline` about the line through axis1 and axis2 by a new
// design variable (degrees).
inline std::shared_ptr<brenmoor::RevolvedBody> revolution(const std::shared_ptr<brenmoor::Design>& design,
                                                          const Outline& outline, Eigen::Vector2d axis1,
                                                          Eigen::Vector2d axis2, double degrees, int plane = 0) {
    return brenmoor::RevolvedBody::create(
        brenmoor::Uuid(), "Revolve", brenmoor::SketchProfile{plane, outline, std::nullopt, std::nullopt, std::nullopt},
        axis1, axis2, design->variables().makeVarRef(degrees));
}

// A new sketch plane through (0, 0, height) with the normal (0, 0, normalZ).
inline int horizontalPlane(const std::shared_ptr<brenmoor::Design>& design, double height, double normalZ = 1) {
    const auto plane = brenmoor::Plane3D::create(
        design, brenmoor::Point3D::create(design, 0, 0, height), brenmoor::Vector3D::create(design, 0, 0, normalZ));
    return design->referenceSystem().add(plane, "Plane " + std::to_string(design->referenceSystem().list().size()));
}

// A loft from `start` on plane `startPlane` to `end` on plane `endPlane`.
inline std::shared_ptr<brenmoor::LoftedBody> loft(int startPlane, const Outline& start, int endPlane,
                                                  const Outline& end,
                                                  std::optional<std::vector<Outline>> startHoles = std::nullopt,
                                                  std::optional<std::vector<Outline>> endHoles = std::nullopt) {
    return brenmoor::LoftedBody::create(
        brenmoor::Uuid(), "Loft",
        brenmoor::SketchProfile{startPlane, start, std::nullopt, std::move(startHoles), std::nullopt},
        brenmoor::SketchProfile{endPlane, end, std::nullopt, std::move(endHoles), std::nullopt});
}

// A loft through one outline per plane, in order.
inline std::shared_ptr<brenmoor::MultiLoftedBody> multiLoft(std::vector<int> planes, std::vector<Outline> outlines) {
    std::vector<std::optional<Segments>> curves(outlines.size());
    return brenmoor::MultiLoftedBody::create(
        brenmoor::Uuid(), "Multi", std::move(planes), std::move(outlines), std::move(curves));
}

}  // namespace profilebodies
