#include "SketchView/SketchEditorState.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

Point2 centreOf(const Size2& size) { return {size.width * 0.5, size.height * 0.5}; }

// The positions that bound the active plane's drawing.
std::vector<Point2> samplePositions(const SketchModel& model) {
    std::vector<Point2> samples;
    const auto corners = [&](const Point2& centre, double radius) {
        samples.emplace_back(centre.x() - radius, centre.y() - radius);
        samples.emplace_back(centre.x() + radius, centre.y() + radius);
    };
    for (const auto& point : model.points()) samples.push_back(point->p);
    for (const auto& line : model.lines()) {
        samples.push_back(line->point1->p);
        samples.push_back(line->point2->p);
    }
    for (const auto& circle : model.circles()) corners(circle->center->p, circle->radius);
    for (const auto& arc : model.arcs()) corners(arc->center->p, (arc->startPoint->p - arc->center->p).norm());
    for (const auto& ellipse : model.ellipses()) {
        samples.push_back(ellipse->focus1->p);
        samples.push_back(ellipse->focus2->p);
        samples.push_back(ellipse->point->p);
    }
    for (const auto& spline : model.splines()) {
        for (const auto& control : spline->controlPoints()) samples.push_back(control.position->p);
    }
    return samples;
}

}  // namespace

SketchEditorState::SketchEditorState(std::shared_ptr<SketchModel> model) : model_(std::move(model)) {}

void SketchEditorState::setViewSize(const Size2& size) {
    const Size2 previous = transform_.viewSize();
    transform_.setViewSize(size);
    if (transform_.viewSize() != previous) didChange.markChanged();
    if (previous == Size2{} && model_) model_->ensureOriginPointExists();
}

void SketchEditorState::centerOriginOnFirstAppear() {
    if (hasPerformedInitialCentering_) return;
    hasPerformedInitialCentering_ = true;
    const Size2 size = transform_.viewSize();
    const double shorter = std::min(size.width, size.height);
    // 400 sketch units span the shorter side.
    if (shorter > 0) transform_.scale(shorter / 400, centreOf(size));
    centerOriginInView();
}

void SketchEditorState::centerOriginInView() {
    const Size2 size = transform_.viewSize();
    if (!(size.width > 0 && size.height > 0)) {
        AppLogger::warning(AppLogCategory::sketch, "Cannot center: invalid view size (" +
                                                       NumericFormatting::format(size.width) + ", " +
                                                       NumericFormatting::format(size.height) + ")");
        return;
    }
    const Point2 origin = transform_.applySketchToScreen({0, 0});
    transform_.translate(centreOf(size) - origin);
    didChange.markChanged();
}

void SketchEditorState::zoom(double factor) { zoom(factor, centreOf(transform_.viewSize())); }

void SketchEditorState::zoom(double factor, const Point2& anchor) {
    if (!(factor > 0)) return;
    transform_.scale(factor * transform_.scale(), anchor);
    didChange.markChanged();
}

void SketchEditorState::zoomToFit() {
    const Size2 size = transform_.viewSize();
    if (!(size.width > 1) || !(size.height > 1) || !model_) return;
    const auto samples = samplePositions(*model_);
    if (samples.size() < 2) {
        centerOriginInView();
        return;
    }
    Point2 low = samples.front();
    Point2 high = samples.front();
    for (const auto& sample : samples) {
        low = low.cwiseMin(sample);
        high = high.cwiseMax(sample);
    }
    // A quarter's margin; an extent of at most 0.001 counts as 0.001.
    const double spanX = std::max(high.x() - low.x(), 0.001) * 1.25;
    const double spanY = std::max(high.y() - low.y(), 0.001) * 1.25;
    const double newScale = std::max(std::min(size.width / spanX, size.height / spanY), 0.0001);
    transform_.scale(newScale, centreOf(size));
    const Point2 centre = transform_.applySketchToScreen((low + high) * 0.5);
    transform_.translate(centreOf(size) - centre);
    didChange.markChanged();
}

}  // namespace brenmoor
