#pragma once

#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"

namespace brenmoor {

// The closed areas of a sketch plane. So far: the polygon measures that turn
// a traced outline into an area, and the assignment of holes. Polygons are
// implicitly closed, without a repeated last point.
class AreaDetectionEngine {
public:
    // Positive for counter-clockwise outlines; 0 below three points.
    static double signedArea(const std::vector<Point2>& polygon);
    // The mean point; (0, 0) for no points.
    static Point2 averagePoint(const std::vector<Point2>& points);
    // The area centroid, or the average point when the area is too small to
    // divide by; (0, 0) below three points.
    static Point2 polygonCentroid(const std::vector<Point2>& polygon, double signedArea);
    // The null rectangle for no points.
    static Rect2 boundingRect(const std::vector<Point2>& points);
    // Records every area that another encloses as a hole of the smallest one
    // enclosing it (children in ascending list position). Only direct
    // children become holes; every area stays in the list, in its place.
    static void assignHoles(std::vector<DetectedArea>& areas);
};

}  // namespace brenmoor
