#pragma once

// Generated sketches shared by the area detection benchmark and its tests: a
// G × G grid of cells 10 apart, each holding three nested squares (1..9, 3..7
// and 4.5..5.5 within the cell, each square's sides sharing corner points),
// cut by one line per row at the cell's y + 2 and one per column at its x + 2,
// both running 5 past the grid. The mixed sketch has a circle of radius 0.5
// about the cell's centre in place of each innermost square.
#include <cmath>
#include <memory>
#include <vector>

#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"

namespace brenmoor::bench {

enum class AreaSketchKind { lines, mixed };

inline void addSquare(std::vector<std::shared_ptr<Element2D>>& elements, double x0, double y0, double x1, double y1) {
    const std::shared_ptr<Point2D> corners[] = {
        Point2D::create(x0, y0), Point2D::create(x1, y0), Point2D::create(x1, y1), Point2D::create(x0, y1)};
    for (int i = 0; i < 4; ++i) elements.push_back(Line2D::create(corners[i], corners[(i + 1) % 4]));
}

// G = 8, 11, 16, 23 give 784, 1,474, 3,104 and 6,394 lines.
inline std::vector<std::shared_ptr<Element2D>> makeAreaSketch(int cells, AreaSketchKind kind = AreaSketchKind::lines) {
    std::vector<std::shared_ptr<Element2D>> elements;
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            const double x = 10.0 * column, y = 10.0 * row;
            addSquare(elements, x + 1, y + 1, x + 9, y + 9);
            addSquare(elements, x + 3, y + 3, x + 7, y + 7);
            if (kind == AreaSketchKind::lines) {
                addSquare(elements, x + 4.5, y + 4.5, x + 5.5, y + 5.5);
            } else {
                elements.push_back(Circle2D::create(Point2D::create(x + 5, y + 5), 0.5));
            }
        }
    }
    const double from = -5, to = 10.0 * cells + 5;
    for (int row = 0; row < cells; ++row) {
        const double y = 10.0 * row + 2;
        elements.push_back(Line2D::create(Point2D::create(from, y), Point2D::create(to, y)));
    }
    for (int column = 0; column < cells; ++column) {
        const double x = 10.0 * column + 2;
        elements.push_back(Line2D::create(Point2D::create(x, from), Point2D::create(x, to)));
    }
    return elements;
}

// Twelve circles of radius 3 whose centres lie evenly on a circle of radius
// 1 about the origin, the first at (1, 0): every two of them cross twice.
inline std::vector<std::shared_ptr<Circle2D>> makeCrossingCircles() {
    std::vector<std::shared_ptr<Circle2D>> circles;
    for (int k = 0; k < 12; ++k) {
        const double angle = 2 * 3.141592653589793 * k / 12;
        circles.push_back(Circle2D::create(Point2D::create(std::cos(angle), std::sin(angle)), 3));
    }
    return circles;
}

}  // namespace brenmoor::bench
