#pragma once

#include <Eigen/Core>

#include "Platform/Path2D.hpp"

namespace brenmoor {

// The sketch view's mapping between plane coordinates and the canvas's own
// screen points: sketchToScreen = translation · rotation · uniform scale, and
// screenToSketch its inverse. The parameters are doubles; the matrices and
// every mapping are single precision, as the screen is. The screen space has
// no flip: the canvas mirrors itself for display.
//
// The fields change only through the operations below, which rebuild both
// matrices; a non-finite offset, anchor or size is ignored.
class Transform {
public:
    Point2 translation() const { return translation_; }
    double rotation() const { return rotation_; }
    // Screen points per plane unit; always positive.
    double scale() const { return scale_; }
    Size2 viewSize() const { return viewSize_; }
    const Eigen::Matrix3f& sketchToScreen() const { return sketchToScreen_; }
    const Eigen::Matrix3f& screenToSketch() const { return screenToSketch_; }

    // The matrix applied to (x, y, 1) in single precision; the third
    // component is not divided by.
    Point2 applySketchToScreen(const Point2& point) const;
    Point2 applyScreenToSketch(const Point2& point) const;
    // applyScreenToSketch rounded to 0.01 per coordinate (halves away from
    // zero, never −0, non-finite values as they are): where a pointer
    // position becomes a new sketch point.
    Point2 applyScreenToSketchSnapped(const Point2& point) const;

    // Stores a size that differs; the mapping does not depend on it.
    void setViewSize(const Size2& size);
    void translate(const Point2& offset);
    // Keeps the sketch point under the anchor where it is on screen. A scale
    // not above 1e-6, NaN or infinite is ignored; there is no other bound.
    void scale(double newScale, const Point2& anchor);

private:
    void rebuild();

    Point2 translation_{0, 0};
    double rotation_ = 0;
    double scale_ = 1;
    Size2 viewSize_;
    Eigen::Matrix3f sketchToScreen_ = Eigen::Matrix3f::Identity();
    Eigen::Matrix3f screenToSketch_ = Eigen::Matrix3f::Identity();
};

}  // namespace brenmoor
