#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

class Plane3D;
struct PlaneFrame;
class SDFEvaluable;

// Sections and projections of any body by sampling its field on a regular
// grid laid in a sketch plane, and the zero level of the samples as line
// segments in the plane's coordinates.
namespace MarchingSquares {

// Samples in row-major order: column i, row j at j·nx + i, placed at
// (originU + i·cellSize, originV + j·cellSize). Negative is inside.
struct Grid {
    std::vector<float> values;
    int nx = 0;
    int ny = 0;
    double originU = 0;
    double originV = 0;
    double cellSize = 0;
};

using Segment = std::pair<Eigen::Vector2d, Eigen::Vector2d>;

// `resolution` cells across the larger extent of the field's box as seen in
// the plane (at least 1), plus two cells of padding on every side. A box
// that is not finite, or a grid too large to index, gives an empty grid.
Grid sampleSectionGrid(const SDFEvaluable& sdf, const Plane3D& plane, int resolution);
// The minimum of the field over `depthSamples` points (at least 2) along the
// plane's normal through the box's depth: its zero level is the outline of
// the body's shadow on the plane.
Grid sampleProjectionGrid(const SDFEvaluable& sdf, const Plane3D& plane, int resolution, int depthSamples);
// The same over a frame read beforehand, for a worker that must not read the
// design's variables. A grid of the largest sizes takes minutes: with `stop`,
// sampling looks at it after every few thousand samples and, once it is set,
// gives up and answers an empty grid.
Grid sampleSectionGrid(const SDFEvaluable& sdf, const PlaneFrame& frame, int resolution,
                       const std::atomic<bool>* stop = nullptr);
Grid sampleProjectionGrid(const SDFEvaluable& sdf, const PlaneFrame& frame, int resolution, int depthSamples,
                          const std::atomic<bool>* stop = nullptr);
// The zero level, cell by cell, row by row. Segments of one closed curve
// share their ends up to rounding; they carry no orientation.
std::vector<Segment> extractContours(const Grid& grid);

}  // namespace MarchingSquares

}  // namespace brenmoor
