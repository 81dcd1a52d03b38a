/*
 * Translates the sketch model, the editor's state and the running tool's preview into strokes and
 * fills in canvas space. build hands over to a short-lived CanvasFrameBuilder, which empties the
 * list and appends the layers one after another; the order of those calls is the painting order,
 * so moving one changes what covers what. Elements supply their own outline through
 * path(transform), while the grid, projections and markers are converted here point by point. The
 * static append functions add to the list they are given without clearing it.
 */
#include "SketchView/SketchCanvasDrawListBuilder.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/InferredPointMarker.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchCanvasToolPreview.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchVisibilityModel.hpp"

namespace brenmoor {

namespace {

using CanvasLayer = SketchCanvasLayer;
using CanvasColor = SketchCanvasColor;

SketchCanvasStroke canvasPlainStroke(double width) { return {width, {}}; }
SketchCanvasStroke canvasConstructionStroke() { return {1, {6, 4}}; }
// The guide lines of the ellipse and arc tools and every projection.
SketchCanvasStroke canvasGuideStroke() { return {1, {5, 4}}; }
SketchCanvasStroke canvasRubberBandStroke() { return {1, {5, 5}}; }

// Colour and pen of a line, circle, ellipse, spline or arc.
struct CanvasElementStyle {
    CanvasColor color;
    SketchCanvasStroke stroke;
};

// Selection wins over construction for the colour but not for the pen: a selected construction
// line is blue, still dashed and 1 wide, while a selected ordinary one is blue, solid and 2 wide.
CanvasElementStyle canvasElementStyle(bool isConstruction, bool isSelected) {
    const CanvasColor color = isSelected ? CanvasColor::blue
                                         : (isConstruction ? CanvasColor::orange : CanvasColor::red);
    if (isConstruction) return {color, canvasConstructionStroke()};
    return {color, canvasPlainStroke(isSelected ? 2 : 1)};
}

// Keeps a painter away from coordinates it cannot hold.
bool canvasFinite(const Point2& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

// Lives for one build call. It holds references, so the editor, the preview and the list must
// outlast it, and the editor must have a model, because the constructor dereferences it.
class CanvasFrameBuilder {
public:
    CanvasFrameBuilder(const SketchEditorState& editor, const SketchCanvasToolPreview& preview,
                       SketchCanvasDrawList& list)
        : editor_(editor), model_(*editor.model()), preview_(preview), transform_(editor.transform()), list_(list) {}

    void build() {
        // Clearing comes first so that a reused list keeps nothing of the last frame. The sizes
        // reserved next are estimates, not limits: a sketch of just ten lines and twenty points
        // asks for 38 commands and 296 path elements, and a larger frame makes the list grow.
        list_.clear();
        // One command per element and point, two per area and marker, and
        // about as many path elements as the elements' outlines take: growing
        // the list as it fills would move everything in it several times.
        list_.reserve(8 + model_.lines().size() + model_.circles().size() + model_.ellipses().size() +
                          model_.splines().size() + model_.arcs().size() + model_.points().size() +
                          2 * (model_.areas().size() + editor_.inferredPointMarkers().size()),
                      256 + 2 * model_.lines().size() + model_.circles().size() + 82 * model_.ellipses().size() +
                          16 * model_.splines().size() + 18 * model_.arcs().size() + model_.points().size() +
                          16 * model_.areas().size());
        // The grid lies at the bottom. The areas come after the points, so their translucent fill
        // tints the points and lines inside them.
        SketchCanvasDrawListBuilder::appendGrid(list_, transform_, transform_.viewSize());
        SketchCanvasDrawListBuilder::appendProjections(list_, *editor_.visibilityModel(), transform_);
        appendElements(CanvasLayer::lines, model_.lines());
        appendElements(CanvasLayer::circles, model_.circles());
        appendElements(CanvasLayer::ellipses, model_.ellipses());
        appendElements(CanvasLayer::splines, model_.splines());
        appendElements(CanvasLayer::arcs, model_.arcs());
        for (const auto& marker : editor_.inferredPointMarkers()) {
            SketchCanvasDrawListBuilder::appendInferredMarker(list_, marker, transform_);
        }
        appendPoints();
        appendAreas();
        appendToolPreviews();
        if (preview_.isRectangularSelecting && preview_.selectionStart && preview_.selectionEnd) {
            SketchCanvasDrawListBuilder::appendSelectionRectangle(
                list_, *preview_.selectionStart, *preview_.selectionEnd);
        }
    }

private:
    bool isSelected(const Element2D& element) const { return editor_.selectedElements().contains(element); }

    template <typename Element>
    void appendElements(CanvasLayer layer, const std::vector<std::shared_ptr<Element>>& elements) {
        for (const auto& element : elements) {
            const CanvasElementStyle style = canvasElementStyle(element->isConstruction, isSelected(*element));
            list_.stroke(layer, element->path(transform_), style.color, 1, style.stroke);
        }
    }

    void appendPoints() {
        for (const auto& point : model_.points()) {
            const bool isOrigin = std::abs(point->p.x()) < 1e-6 && std::abs(point->p.y()) < 1e-6;
            const bool selected = isSelected(*point);
            const CanvasColor color = selected ? CanvasColor::blue
                                               : (isOrigin ? CanvasColor::orange : CanvasColor::red);
            // An ordinary point gets 2, the origin 3, and the point being dragged 1 more, so a
            // dragged origin gets 4. Selection changes the colour only. The dragged point is
            // matched by identity, so another point at the same place keeps its width.
            double width = isOrigin ? 3 : 2;
            if (editor_.draggedPoint() == point) width += 1;
            list_.stroke(CanvasLayer::points, point->path(transform_), color, 1, canvasPlainStroke(width));
        }
    }

    void appendAreas() {
        for (const auto& area : model_.areas()) {
            const bool selected = isSelected(*area);
            const Path2D path = area->path(transform_);
            // Even-odd filling leaves a hole open whichever way its outline runs; under the
            // non-zero rule that would depend on the directions of the outlines.
            const auto rule = area->hasHoles() ? SketchCanvasFillRule::evenOdd : SketchCanvasFillRule::nonZero;
            list_.fill(
                CanvasLayer::areas, path, selected ? CanvasColor::blue : CanvasColor::gray, selected ? 0.3 : 0.2, rule);
            list_.stroke(
                CanvasLayer::areas, path, selected ? CanvasColor::blue : CanvasColor::gray, 1, canvasPlainStroke(1));
        }
    }

    // Null draws nothing, so callers can pass a preview shape without testing it. Nothing here
    // looks at the tool mode: a shape is drawn for as long as the preview holds it.
    void strokePreview(const std::shared_ptr<const Element2D>& element) {
        if (element)
            list_.stroke(
                CanvasLayer::toolPreviews, element->path(transform_), CanvasColor::green, 1, canvasPlainStroke(1));
    }
    void dot(const std::shared_ptr<Point2D>& point) {
        if (point) list_.fill(CanvasLayer::toolPreviews, point->path(transform_), CanvasColor::green, 1);
    }
    void guide(const Point2D& from, const Point2D& to) {
        Path2D path;
        path.moveTo(transform_.applySketchToScreen(from.p));
        path.lineTo(transform_.applySketchToScreen(to.p));
        list_.stroke(CanvasLayer::toolPreviews, path, CanvasColor::green, 0.5, canvasGuideStroke());
    }

    // Shapes are drawn whenever they are set; the dots and guides that go with them also depend on
    // the tool and its sub-mode. Sub-mode numbers count per tool: 1 goes with the diameter point
    // for circles but with the centre point for rectangles.
    void appendToolPreviews() {
        const SketchMode mode = editor_.toolMode();
        const auto& p = preview_;
        strokePreview(p.activeEllipse);
        if (mode == SketchMode::drawEllipse) {
            for (const auto& focus : {p.eFocus1, p.eFocus2}) {
                if (focus) {
                    list_.stroke(CanvasLayer::toolPreviews, focus->path(transform_), CanvasColor::green, 1,
                                 canvasPlainStroke(2));
                }
            }
            if (p.eFocus1 && p.eFocus2) guide(*p.eFocus1, *p.eFocus2);
        }
        strokePreview(p.activeSpline);
        if (mode == SketchMode::drawSpline) {
            for (const auto& point : p.splineControlPoints) dot(point);
        }
        strokePreview(p.diameterPreviewCircle);
        if (mode == SketchMode::drawCircle && p.circleSubMode == 1) dot(p.diameterPoint1);
        strokePreview(p.threePointPreviewCircle);
        if (mode == SketchMode::drawCircle && p.circleSubMode == 2) {
            dot(p.threePointP1);
            dot(p.threePointP2);
        }
        for (const auto& line : p.rectPreviewLines) strokePreview(line);
        if (mode == SketchMode::drawRect && p.rectSubMode == 1 && p.rectStage >= 1) dot(p.rectCenterPoint);
        strokePreview(p.ellipse3PPreview);
        if (mode == SketchMode::drawEllipse && p.ellipseSubMode == 1) {
            dot(p.ellipse3P1);
            dot(p.ellipse3P2);
            dot(p.ellipse3P3);
        }
        strokePreview(p.arcPreview);
        if (mode == SketchMode::drawArc) {
            dot(p.arcCenter);
            dot(p.arcStartPoint);
            if (p.arcStartPoint && p.arcCenter) guide(*p.arcCenter, *p.arcStartPoint);
        }
    }

    const SketchEditorState& editor_;
    const SketchModel& model_;
    const SketchCanvasToolPreview& preview_;
    const Transform& transform_;
    SketchCanvasDrawList& list_;
};

}  // namespace

// The commands' paths survive the return, because they refer to the heap-held store and not to the
// local list.
SketchCanvasDrawList SketchCanvasDrawListBuilder::build(const SketchEditorState& editor,
                                                        const SketchCanvasToolPreview& preview) {
    SketchCanvasDrawList list;
    build(editor, preview, list);
    return list;
}

// Suits a list kept from frame to frame. Its old commands are dropped, so pointers to them must
// not be used afterwards.
void SketchCanvasDrawListBuilder::build(const SketchEditorState& editor, const SketchCanvasToolPreview& preview,
                                        SketchCanvasDrawList& frame) {
    CanvasFrameBuilder(editor, preview, frame).build();
}

void SketchCanvasDrawListBuilder::appendGrid(SketchCanvasDrawList& list, const Transform& transform,
                                             const Size2& size) {
    // Three corners give the visible ranges: x from a to b along the top edge, y from a to c along
    // the left edge. The loops below count upwards, so a range that ran the other way would draw
    // nothing.
    const Point2 a = transform.applyScreenToSketch({0, 0});
    const Point2 b = transform.applyScreenToSketch({size.width, 0});
    const Point2 c = transform.applyScreenToSketch({0, size.height});
    // An infinite bound would keep the loops below from ending.
    if (!canvasFinite(a) || !canvasFinite(b) || !canvasFinite(c)) return;
    // The spacing goes 10, 100, 1000 and so on until neighbouring lines are at least
    // minimumGridSpacing apart on the canvas. If that were 8, a scale of 0.5 would reject 10 (5
    // apart) and take 100 (50 apart). Zooming in does not go below 10.
    double spacing = 10;
    while (spacing * transform.scale() < minimumGridSpacing) spacing *= 10;

    Path2D path;
    auto addLine = [&](const Point2& from, const Point2& to) {
        path.moveTo(transform.applySketchToScreen(from));
        path.lineTo(transform.applySketchToScreen(to));
    };
    // Starting at a multiple of the spacing ties the grid to the sketch and not to the edge of the
    // view. With the left edge at -23 and a spacing of 10, ceil(-2.3) is -2 and the first line
    // stands at -20.
    for (double x = std::ceil(a.x() / spacing) * spacing; x < b.x(); x += spacing) addLine({x, a.y()}, {x, c.y()});
    for (double y = std::ceil(a.y() / spacing) * spacing; y < c.y(); y += spacing) addLine({a.x(), y}, {b.x(), y});
    if (!path.isEmpty()) list.stroke(CanvasLayer::grid, path, CanvasColor::gray, 0.3, canvasPlainStroke(0.5));
}

void SketchCanvasDrawListBuilder::appendProjections(SketchCanvasDrawList& list, const SketchVisibilityModel& visibility,
                                                    const Transform& transform) {
    // Reads the front point unchecked, so the polyline must not be empty; both loops below skip
    // those with fewer than two points.
    auto polylinePath = [&](const SketchVisibilityModel::Polyline& polyline, bool closed) {
        Path2D path;
        path.moveTo(transform.applySketchToScreen(polyline.front()));
        for (std::size_t i = 1; i < polyline.size(); ++i) path.lineTo(transform.applySketchToScreen(polyline[i]));
        if (closed) path.closeSubpath();
        return path;
    };
    for (const auto& [name, polylines] : visibility.bodyProjectionPolylines()) {
        for (const auto& polyline : polylines) {
            if (polyline.size() < 2) continue;
            Path2D path = polylinePath(polyline, true);
            // Outlines are filled one by one, so overlaps add up: two fills at 0.06 cover about
            // 0.12.
            list.fill(CanvasLayer::projections, path, CanvasColor::gray, 0.06);
            list.stroke(CanvasLayer::projections, path, CanvasColor::gray, 0.3, canvasGuideStroke());
        }
    }
    for (const auto& [index, polylines] : visibility.sketchProjectionPaths()) {
        for (const auto& polyline : polylines) {
            if (polyline.size() < 2) continue;
            list.stroke(CanvasLayer::projections, polylinePath(polyline, false), CanvasColor::purple, 0.25,
                        canvasGuideStroke());
        }
    }
    for (const auto& point : visibility.projectedPoints()) {
        // Converted before the circle is built, so the mark stays 6 canvas points across at every
        // zoom. A centre at (100, 50) gives a box from (97, 47) to (103, 53).
        const Point2 centre = transform.applySketchToScreen(point.sketchPosition);
        Path2D path;
        path.addEllipse({centre.x() - 3, centre.y() - 3, 6, 6});
        list.stroke(CanvasLayer::projections, path, CanvasColor::purple, 0.5, canvasPlainStroke(1.5));
    }
}

void SketchCanvasDrawListBuilder::appendInferredMarker(SketchCanvasDrawList& list, const InferredPointMarker& marker,
                                                       const Transform& transform) {
    const Point2 at = transform.applySketchToScreen(marker.point);
    const double x = at.x();
    const double y = at.y();
    Path2D outline;
    if (marker.symbol == InferredPointSymbol::midpoint) {
        // Apex at +y: up on screen once the canvas is mirrored.
        outline.moveTo({x, y + 6});
        outline.lineTo({x - 6, y - 6});
        outline.lineTo({x + 6, y - 6});
        outline.closeSubpath();
    } else {
        // Every symbol but the midpoint gets a dot and a cross. The dot needs a path of its own
        // because it is filled while the cross is stroked; it is appended first and so lies
        // beneath.
        Path2D dotPath;
        dotPath.addEllipse({x - 3, y - 3, 6, 6});
        list.fill(CanvasLayer::inferredMarkers, dotPath, CanvasColor::cyan, 0.9);
        outline.moveTo({x - 7, y});
        outline.lineTo({x + 7, y});
        outline.moveTo({x, y - 7});
        outline.lineTo({x, y + 7});
    }
    list.stroke(CanvasLayer::inferredMarkers, outline, CanvasColor::cyan, 0.9, canvasPlainStroke(2));
}

// The corners are used without a transform, so they must already be canvas coordinates. Closing
// the subpath draws the fourth side.
void SketchCanvasDrawListBuilder::appendSelectionRectangle(SketchCanvasDrawList& list, const Point2& from,
                                                           const Point2& to) {
    const Rect2 rect = Rect2::spanning(from.x(), from.y(), to.x(), to.y());
    Path2D path;
    path.moveTo({rect.minX(), rect.minY()});
    path.lineTo({rect.maxX(), rect.minY()});
    path.lineTo({rect.maxX(), rect.maxY()});
    path.lineTo({rect.minX(), rect.maxY()});
    path.closeSubpath();
    list.stroke(CanvasLayer::selectionRectangle, path, CanvasColor::blue, 1, canvasRubberBandStroke());
}

}  // namespace brenmoor
