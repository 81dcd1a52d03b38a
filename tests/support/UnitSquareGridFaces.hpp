#pragma once

// The faces of a g × g grid of unit squares, as area detection finds them in
// a sketch of g + 1 horizontal and g + 1 vertical lines: each face a
// counter-clockwise chain of four line pieces, row by row. Shared by the
// region tests and the area merge benchmark.
#include <vector>

#include "Sketch/AreaDetection/DetectedArea.hpp"

namespace brenmoor::bench {

// Horizontal line j has objectId 1 + j, vertical line i objectId g + 2 + i.
inline std::vector<DetectedArea> unitSquareGridFaces(int g) {
    const auto horizontal = [](int j) { return static_cast<ObjectId>(1 + j); };
    const auto vertical = [g](int i) { return static_cast<ObjectId>(g + 2 + i); };
    std::vector<DetectedArea> faces;
    faces.reserve(static_cast<std::size_t>(g) * static_cast<std::size_t>(g));
    for (int j = 0; j < g; ++j) {
        for (int i = 0; i < g; ++i) {
            const std::vector<Point2> corners{{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            const ObjectId sides[] = {horizontal(j), vertical(i + 1), horizontal(j + 1), vertical(i)};
            DetectedArea face;
            face.boundary = corners;
            std::vector<BoundarySegment> chain;
            for (std::size_t k = 0; k < 4; ++k) {
                const Point2& from = corners[k];
                const Point2& to = corners[(k + 1) % 4];
                chain.push_back(
                    {*VertexKey::from(from), *VertexKey::from(to), from, to, BoundaryLine{}, sides[k], false, false});
                face.boundaryElementIDs.insert(sides[k]);
            }
            face.curvedBoundary = std::move(chain);
            face.area = 1;
            face.centroid = {i + 0.5, j + 0.5};
            face.elementTypes = {DetectedArea::ElementType::line};
            face.boundingRect = {static_cast<double>(i), static_cast<double>(j), 1, 1};
            faces.push_back(std::move(face));
        }
    }
    return faces;
}

}  // namespace brenmoor::bench
