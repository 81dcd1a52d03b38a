/*
 * Turns the geometry of one dimension into strokes and fills on the dimension layer, working
 * throughout in canvas points. The linear, angular and radius functions first turn away input
 * without a usable length or span, then gather their lines into one path and stroke it, and last
 * fill the arrowheads. Nothing is kept between calls; the draw list passed in is what they change.
 */
#include "SketchView/SketchDimensionGraphics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "Utilities/ClampedInteger.hpp"

namespace brenmoor::SketchDimensionGraphics {

namespace {

constexpr SketchCanvasLayer kDimensionLayer = SketchCanvasLayer::dimensions;

void strokeDimensionPath(SketchCanvasDrawList& list, Path2D path, SketchCanvasColor color) {
    list.stroke(kDimensionLayer, std::move(path), color, 1, SketchCanvasStroke{1, {}});
}

// Starts its own subpath, so separate segments can share one path and one stroke.
void addDimensionSegment(Path2D& path, const Point2& from, const Point2& to) {
    path.moveTo(from);
    path.lineTo(to);
}

// fmod keeps the sign of its first argument, so a negative remainder gets one turn added: -π/2
// becomes 3π/2.
double wrapDimensionAngle(double angle) {
    double wrapped = std::fmod(angle, 2 * std::numbers::pi);
    return wrapped < 0 ? wrapped + 2 * std::numbers::pi : wrapped;
}

struct AngularSpan {
    double start;
    double sweep;
};

// The smallest span between the lines' directions that holds the label's
// angle; an earlier candidate keeps its place on a tie. Spans run
// counter-clockwise, so the four angles the lines form need starts on either
// line: from the first line only, a label between the second line and the
// first one's back would get the three-quarter turn around the other side.
std::optional<AngularSpan> spanHoldingLabel(double alpha, double beta, double labelAngle) {
    constexpr double pi = std::numbers::pi;
    const std::array<std::array<double, 2>, 8> candidates{{{alpha, beta},
                                                           {alpha, beta + pi},
                                                           {alpha + pi, beta},
                                                           {alpha + pi, beta + pi},
                                                           {beta, alpha},
                                                           {beta, alpha + pi},
                                                           {beta + pi, alpha},
                                                           {beta + pi, alpha + pi}}};
    std::optional<AngularSpan> best;
    for (const auto& [start, end] : candidates) {
        const double sweep = wrapDimensionAngle(end - start);
        // A sweep near zero means that both directions coincide. The label is measured from the
        // same start as the sweep, so the test also works across angle 0. With directions 0 and
        // π/2 and a label at 3π/4, the span from 0 to 3π/2 holds it first, then the one from π/2
        // to π replaces it as the smaller.
        if (sweep <= 1e-4 || wrapDimensionAngle(labelAngle - start) > sweep) continue;
        if (!best || sweep < best->sweep) best = AngularSpan{start, sweep};
    }
    return best;
}

}  // namespace

void fillArrowhead(SketchCanvasDrawList& list, const Point2& tip, const Point2& direction, SketchCanvasColor color) {
    const Point2 base = tip - 9 * direction;
    const Point2 normal(-direction.y(), direction.x());
    Path2D path;
    path.moveTo(tip);
    path.lineTo(base + 3.2 * normal);
    path.lineTo(base - 3.2 * normal);
    path.closeSubpath();
    list.fill(kDimensionLayer, std::move(path), color, 1);
}

void drawLinear(SketchCanvasDrawList& list, const Point2& from, const Point2& to, const Point2& through,
                SketchCanvasColor color) {
    const double length = (to - from).norm();
    // Written as a negated comparison so that a NaN length returns too, before the division below.
    if (!(length > 1e-6)) return;
    const Point2 u = (to - from) / length;
    const Point2 n(-u.y(), u.x());
    // Signed distance of the dimension line from the measured one. From (0,0) to (100,0) with the
    // label at (50,20), off is 20, the dimension line lies at y = 20 and the extension lines run
    // from y = 4 to y = 25.
    const double off = (through - from).dot(n);
    const double side = off >= 0 ? 1 : -1;
    const Point2 a = from + off * n;
    const Point2 b = to + off * n;
    Path2D path;
    if (std::abs(off) > 5) {
        addDimensionSegment(path, from + 4 * side * n, from + (off + 5 * side) * n);
        addDimensionSegment(path, to + 4 * side * n, to + (off + 5 * side) * n);
    }
    // The label's place along the line; the line is lengthened to reach a label beyond either end.
    // With length 100, t = 130 draws from 0 to 130 and t = -20 from -20 to 100.
    const double t = u.dot(through - a);
    addDimensionSegment(path, a + std::min(t, 0.0) * u, a + std::max(t, length) * u);
    strokeDimensionPath(list, std::move(path), color);
    const bool inside = length > 27;
    // The inside heads take 9 points each, so above 27 points more than 9 stay free between them.
    fillArrowhead(list, a, inside ? Point2(-u) : u, color);
    fillArrowhead(list, b, inside ? u : Point2(-u), color);
}

void drawAngular(SketchCanvasDrawList& list, const Point2& vertex, const Point2& directionA, const Point2& directionB,
                 const Point2& label, SketchCanvasColor color) {
    const double radius = std::max(14.0, (label - vertex).norm());
    if (!std::isfinite(radius) || !vertex.allFinite()) return;
    const double labelAngle = std::atan2(label.y() - vertex.y(), label.x() - vertex.x());
    const auto span = spanHoldingLabel(
        std::atan2(directionA.y(), directionA.x()), std::atan2(directionB.y(), directionB.x()), labelAngle);
    if (!span) return;
    // One segment per 4 points of radius within the limits: radius 100 gives 25, radius 40 gives
    // 10, which is raised to 16.
    const int segments = std::clamp(ClampedInteger::from<int>(radius * 0.25), 16, 64);
    auto pointAt = [&](double angle) -> Point2 { return vertex + radius * Point2(std::cos(angle), std::sin(angle)); };
    Path2D path;
    path.moveTo(pointAt(span->start));
    for (int i = 1; i <= segments; ++i) path.lineTo(pointAt(span->start + span->sweep * i / segments));
    strokeDimensionPath(list, std::move(path), color);
    const double first = span->start;
    const double last = span->start + span->sweep;
    // The arc runs towards growing angles, where the tangent is (-sin, cos). The first head points
    // against it and the last along it, so both point out of the span.
    fillArrowhead(list, pointAt(first), Point2(std::sin(first), -std::cos(first)), color);
    fillArrowhead(list, pointAt(last), Point2(-std::sin(last), std::cos(last)), color);
}

void drawRadius(SketchCanvasDrawList& list, const Point2& center, double screenRadius, const Point2& label,
                SketchCanvasColor color) {
    if (!(screenRadius > 1e-6)) return;
    const double distance = (label - center).norm();
    // A label on the centre gives no direction, so the leader then runs along positive x.
    const Point2 e = distance >= 1e-6 ? Point2((label - center) / distance) : Point2(1, 0);
    const Point2 rim = center + screenRadius * e;
    const bool outside = screenRadius <= distance;
    Path2D path;
    addDimensionSegment(path, outside ? label : center, rim);
    strokeDimensionPath(list, std::move(path), color);
    fillArrowhead(list, rim, outside ? Point2(-e) : e, color);
}

}  // namespace brenmoor::SketchDimensionGraphics
