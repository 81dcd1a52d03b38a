#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

class SDFEvaluable;

namespace DualContouring {

// Finishes a grid mesh on the processor: every vertex pulled onto the
// field's surface by two Newton steps along the gradient (or a line search
// where the field is no distance, see `projectedVertex`), normals from the
// field, and, when the root is a sharp boolean, its crease made sharp,
// coinciding-corner triangles dropped and crease triangles facing against
// the field turned. The crease band is the effective cell size (at least
// 0.0001). Logs one timing line per stage; an empty mesh comes back as it is.
ExtrudedMesh projectVerticesToSurface(ExtrudedMesh mesh, const SDFEvaluable& sdf, float effectiveCellSize);

// What each stage of one projection took, in milliseconds: the Newton steps
// (with the gradients at the points reached), the normals, and the crease
// with the coinciding-corner and inverted-triangle passes. A stage that did
// not run stays 0.
struct ProjectionStageTimes {
    double newton = 0;
    double normals = 0;
    double crease = 0;
};

// The same, adding each stage's time to `times`.
ExtrudedMesh projectVerticesToSurface(ExtrudedMesh mesh, const SDFEvaluable& sdf, float effectiveCellSize,
                                      ProjectionStageTimes& times);

// p after at most two Newton steps towards the field's zero set; a step that
// would leave the finite numbers is not taken. Where the second value shows
// the field falling much slower than a distance (a blend's), the surface is
// sought on the first step's line within `reach` of p instead (the cell:
// the mesh projection passes its crease band).
Eigen::Vector3f projectedVertex(const Eigen::Vector3f& p, const SDFEvaluable& sdf, float reach);

struct ProjectedVertex {
    Eigen::Vector3f position;
    // The field's gradient at `position`, as `evaluateWithGradient` gives it.
    Eigen::Vector3f gradient;
};

// `projectedVertex` with the gradient at the point reached: where the steps
// stop early it comes from their last evaluation, so no point is evaluated
// twice.
ProjectedVertex projectedVertexWithGradient(const Eigen::Vector3f& p, const SDFEvaluable& sdf, float reach);

// The field's gradient at every vertex, as `evaluateWithGradient` gives it,
// eight vertices to an evaluation: what the normals of a mesh left where the
// grid put it need.
std::vector<Eigen::Vector3f> gradientsInLanes(const std::vector<Eigen::Vector3f>& vertices, const SDFEvaluable& sdf);

struct SharpEdgeOperands {
    const SDFEvaluable* a = nullptr;
    const SDFEvaluable* b = nullptr;
};

// The two children of a sharp union, difference or intersection at the root
// (stored order: for a difference, a is the body cut from); nothing for any
// other root, a transform over a sharp boolean included.
std::optional<SharpEdgeOperands> sharpEdgeOperands(const SDFEvaluable& sdf);

}  // namespace DualContouring

}  // namespace brenmoor
