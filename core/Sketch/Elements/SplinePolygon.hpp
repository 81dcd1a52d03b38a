#pragma once

namespace brenmoor {

class Spline2D;

// Splines that trace sampled outlines are polygons: every control point a
// corner without handles, in 2D and in the 3D twin, so each span between
// two control points is straight.
namespace SplinePolygon {
void makeCorners(Spline2D& spline);
}

}  // namespace brenmoor
