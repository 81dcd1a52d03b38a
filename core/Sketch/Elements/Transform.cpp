/*
 * Maps points between sketch and screen with a pair of 3×3 float matrices. Changes to the view go
 * through rebuild, which renews both matrices together so that they stay each other's inverse. The
 * setters ignore non-finite input and keep the previous state.
 */
#include "Sketch/Elements/Transform.hpp"

#include <Eigen/LU>
#include <cmath>

#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

namespace {

bool isFinite(const Point2& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

Eigen::Vector3f applied(const Eigen::Matrix3f& matrix, const Eigen::Vector2f& point) {
    return matrix * Eigen::Vector3f(point.x(), point.y(), 1.0f);
}

Point2 widened(const Eigen::Vector3f& v) { return {static_cast<double>(v.x()), static_cast<double>(v.y())}; }

Eigen::Vector2f narrowed(const Point2& p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

Eigen::Matrix3f makeScale(float sx, float sy) {
    Eigen::Matrix3f m;
    m << sx, 0, 0, 0, sy, 0, 0, 0, 1;
    return m;
}

// Positive angles turn clockwise when y grows upwards.
Eigen::Matrix3f makeRotation(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Eigen::Matrix3f m;
    // At a quarter turn c = 0 and s = 1, so (1, 0) goes to (0, -1).
    m << c, s, 0, -s, c, 0, 0, 0, 1;
    return m;
}

Eigen::Matrix3f makeTranslate(float tx, float ty) {
    Eigen::Matrix3f m;
    m << 1, 0, tx, 0, 1, ty, 0, 0, 1;
    return m;
}

}  // namespace

Point2 Transform::applySketchToScreen(const Point2& point) const {
    return widened(applied(sketchToScreen_, narrowed(point)));
}

Point2 Transform::applyScreenToSketch(const Point2& point) const {
    return widened(applied(screenToSketch_, narrowed(point)));
}

Point2 Transform::applyScreenToSketchSnapped(const Point2& point) const {
    return CoordinateSnapping::snap(applyScreenToSketch(point));
}

void Transform::setViewSize(const Size2& size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size == viewSize_) return;
    viewSize_ = size;
    rebuild();
}

void Transform::translate(const Point2& offset) {
    if (!isFinite(offset)) return;
    translation_ += offset;
    rebuild();
}

void Transform::scale(double newScale, const Point2& anchor) {
    // The negated comparison also refuses NaN; the lower limit keeps the scale away from zero,
    // where the matrix has no inverse.
    if (!(newScale > 1e-6) || !std::isfinite(newScale) || !isFinite(anchor)) return;
    const Eigen::Vector2f a = narrowed(anchor);
    // Must be taken before the rebuild, while the inverse still belongs to the old scale.
    const Eigen::Vector3f underAnchor = applied(screenToSketch_, a);
    scale_ = newScale;
    rebuild();
    const Eigen::Vector3f moved = applied(sketchToScreen_, underAnchor.head<2>());
    // Shifts the view so that the sketch point under the anchor stays there. From an identity
    // view, scaling to 2 at (100, 50) moves that point to (200, 100), so the translation becomes
    // (-100, -50).
    translation_.x() += anchor.x() - static_cast<double>(moved.x());
    translation_.y() += anchor.y() - static_cast<double>(moved.y());
    rebuild();
}

void Transform::rebuild() {
    const auto s = static_cast<float>(scale_);
    // The rightmost factor acts first: scale, rotate, then translate. The translation is therefore
    // in screen units, whatever the scale.
    sketchToScreen_ = makeTranslate(static_cast<float>(translation_.x()), static_cast<float>(translation_.y())) *
                      makeRotation(static_cast<float>(rotation_)) * makeScale(s, s);
    screenToSketch_ = sketchToScreen_.inverse();
}

}  // namespace brenmoor
