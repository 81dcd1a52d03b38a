#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Sketch/Elements/Element2D.hpp"

// A plane through the origin point with the normal, registered in the design.
inline std::shared_ptr<brenmoor::Plane3D> makePlane(const std::shared_ptr<brenmoor::Design>& design,
                                                    Eigen::Vector3d origin, Eigen::Vector3d normal) {
    auto o = brenmoor::Point3D::create(design, origin.x(), origin.y(), origin.z());
    auto n = brenmoor::Vector3D::create(design, normal.x(), normal.y(), normal.z());
    return brenmoor::Plane3D::create(design, o, n);
}

// The PointOnPlane constraints of the design, or only those that hold the
// given point.
inline std::size_t pointOnPlaneCount(const brenmoor::Design& design, const brenmoor::Point3D* point = nullptr) {
    std::size_t n = 0;
    for (const auto& c : design.constraints()) {
        auto* onPlane = dynamic_cast<brenmoor::PointOnPlane*>(c.get());
        if (onPlane && (!point || onPlane->point.get() == point)) ++n;
    }
    return n;
}

// A design with one sketch plane, normal (0, 0, 1) through (0, 0, 10), so a
// sketch point (x, y) lies at (x, y, 10).
class SketchPlaneTest : public ::testing::Test {
protected:
    std::shared_ptr<brenmoor::Design> design = brenmoor::Design::create();
    std::shared_ptr<brenmoor::Plane3D> plane = makePlane(design, {0, 0, 10}, {0, 0, 1});
    brenmoor::PlaneFrame frame = plane->localFrame();

    void toWorld(brenmoor::Element2D& element) { element.convert2Dto3D(design, plane, frame.sketch2world); }
};
