#pragma once

#include <cmath>
#include <set>
#include <vector>

#include "AreaDetectionTestSupport.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"

namespace testing_area {

// A line piece cut from the element with that objectId.
inline brenmoor::BoundarySegment side(Point2 from, Point2 to, brenmoor::ObjectId element) {
    return piece(from, to, brenmoor::BoundaryLine{}, false, false, element);
}

// The closed chain of line pieces round the corners, one element per side.
inline std::vector<brenmoor::BoundarySegment> sides(const std::vector<Point2>& corners,
                                                    const std::vector<brenmoor::ObjectId>& elements) {
    std::vector<brenmoor::BoundarySegment> chain;
    for (std::size_t i = 0; i < corners.size(); ++i)
        chain.push_back(side(corners[i], corners[(i + 1) % corners.size()], elements[i]));
    return chain;
}

inline std::vector<Point2> rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A face as detection builds it from its outline chain: the flattened
// polygon, its measures and the elements on it.
inline brenmoor::DetectedArea face(const std::vector<brenmoor::BoundarySegment>& chain) {
    using namespace brenmoor;
    DetectedArea area;
    std::vector<Point2> starts;
    for (const auto& s : chain) starts.push_back(s.fromPoint);
    area.boundary = ExtrudedMesh::discretizeCurvedBoundary(chain, starts, 0.1);
    area.curvedBoundary = chain;
    const double signedArea = AreaDetectionEngine::signedArea(area.boundary);
    area.area = std::fabs(signedArea);
    area.centroid = AreaDetectionEngine::polygonCentroid(area.boundary, signedArea);
    area.boundingRect = AreaDetectionEngine::boundingRect(area.boundary);
    for (const auto& s : chain) {
        if (s.sourceElementID) area.boundaryElementIDs.insert(*s.sourceElementID);
        static constexpr DetectedArea::ElementType kinds[] = {
            DetectedArea::ElementType::circle, DetectedArea::ElementType::ellipse, DetectedArea::ElementType::spline,
            DetectedArea::ElementType::line};
        area.elementTypes.insert(kinds[s.kind.index()]);
    }
    return area;
}

// A face of line pieces, one element per side.
inline brenmoor::DetectedArea polygonFace(const std::vector<Point2>& corners,
                                          const std::vector<brenmoor::ObjectId>& elements) {
    return face(sides(corners, elements));
}

// A full circle of one element, counter-clockwise in two arcs.
inline std::vector<brenmoor::BoundarySegment> circleChain(Point2 center, double radius, brenmoor::ObjectId element) {
    return {arcPiece(center, radius, 0, pi, false, element), arcPiece(center, radius, pi, 2 * pi, false, element)};
}

// The other face's outline cut out of the area, as detection records a hole.
inline void addHole(brenmoor::DetectedArea& area, const brenmoor::DetectedArea& hole) {
    using namespace brenmoor;
    if (!area.holes) {
        area.holes.emplace();
        area.curvedHoles.emplace();
        area.holeElementIDs.emplace();
    }
    area.holes->push_back(hole.boundary);
    area.curvedHoles->push_back(hole.curvedBoundary.value_or(std::vector<BoundarySegment>{}));
    area.holeElementIDs->push_back(hole.boundaryElementIDs);
}

// Each piece's end is the next one's start, the last one's end the first one's start.
inline bool isClosedChain(const std::vector<brenmoor::BoundarySegment>& chain) {
    if (chain.empty()) return false;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (!(chain[i].toVertex == chain[(i + 1) % chain.size()].fromVertex)) return false;
    }
    return true;
}

// A 10 × 6 rectangle (bottom 1, right 2, top 3, left 4) cut by the line x = 4
// (5) into two faces, and a disc (element 9) that may be cut out of the left.
struct DividedRectangle {
    brenmoor::DetectedArea left = polygonFace(rectangle(0, 0, 4, 6), {1, 5, 3, 4});
    brenmoor::DetectedArea right = polygonFace(rectangle(4, 0, 10, 6), {1, 2, 3, 5});
    brenmoor::DetectedArea disc = face(circleChain({2, 3}, 1, 9));
};

// A picture frame: outer square 0…3 (sides 11–14) round the inner square 1…2
// (sides 21–24), cut at its corners by diagonals (31–34) into four faces.
// Around it: a small island inside the inner square and a face beside the
// frame that shares its right side.
struct PictureFrame {
    std::vector<brenmoor::DetectedArea> faces{
        polygonFace({{0, 0}, {3, 0}, {2, 1}, {1, 1}}, {11, 32, 21, 31}),
        polygonFace({{3, 0}, {3, 3}, {2, 2}, {2, 1}}, {12, 33, 22, 32}),
        polygonFace({{3, 3}, {0, 3}, {1, 2}, {2, 2}}, {13, 34, 23, 33}),
        polygonFace({{0, 3}, {0, 0}, {1, 1}, {1, 2}}, {14, 31, 24, 34}),
    };
    brenmoor::DetectedArea inner = polygonFace(rectangle(1, 1, 2, 2), {21, 22, 23, 24});
    brenmoor::DetectedArea island = polygonFace(rectangle(1.4, 1.4, 1.6, 1.6), {41, 42, 43, 44});
    brenmoor::DetectedArea beside = polygonFace(rectangle(3, 0, 4, 3), {51, 52, 53, 12});

    // Every face of the plane.
    std::vector<brenmoor::DetectedArea> plane() const {
        std::vector<brenmoor::DetectedArea> all = faces;
        all.insert(all.end(), {inner, island, beside});
        return all;
    }
};

}  // namespace testing_area
