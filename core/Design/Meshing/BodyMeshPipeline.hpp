#pragma once

#include <optional>
#include <string>

#include "Design/MeshQuality.hpp"
#include "Design/Meshing/BodyMeshGenerationJob.hpp"

namespace brenmoor {

class SDFEvaluable;

// The one road from a body's field to its final mesh, run once per mesh job.
namespace BodyMeshPipeline {

// An exact mesh ("exact") when the field is a plain or twisted extrusion or
// a revolution and that mesh is closed; otherwise dual contouring at the
// quality's cell size and budget, or at the override with a budget of 320
// cells per axis, followed by stray-geometry cleanup, repair and
// simplification; a contoured mesh left with an open, overused or folded
// edge (as written, or welded as a slicer welds) is contoured again on a
// moved grid, then at half the cell, and the one with the fewest faults kept;
// where walls about a cell thick need half the cell and the budget holds no
// such grid over the whole box, a mesh with such a fault or in several
// pieces is contoured again at half the cell near the surface only.
// Always returns a mesh (possibly empty) with its backend label and topology
// report; never fails.
GeneratedBodyMesh generate(const SDFEvaluable& sdf, MeshQuality quality, std::optional<double> cellSizeOverride);

// Whether dual-contoured meshes are simplified where the surface allows
// (on unless switched off; off writes the grid's tiling, for comparison).
bool simplifies();
void setSimplifies(bool on);

// Whether dual-contoured triangles that stray from the surface are split
// (on unless switched off, for comparison).
bool refines();
void setRefines(bool on);

// The cell-size override's budget per axis.
inline constexpr int overrideMaxCells = 320;

struct GridChoice {
    float cellSize = 0;
    int maxCells = 0;
};

// How far from the field's surface the simplification lets a triangle
// stray: the quality's sagitta, and at most a hundredth of the cell, about
// as far as the unsimplified mesh's vertices lie from it.
float simplificationTolerance(MeshQuality quality, GridChoice grid);

// How far a dual-contoured triangle's centre and side middles may lie from
// the field's surface: the quality's sagitta, as for chords of curves.
float faceTolerance(MeshQuality quality);

// The cell size and per-axis budget dual contouring uses for this field: the
// quality's, or the override with the override budget. An override finer
// than the budget allows is reported in a warning and replaced by the cell
// size the budget gives.
GridChoice gridChoice(const SDFEvaluable& sdf, MeshQuality quality, std::optional<double> cellSizeOverride);

// The cell the grid really has where the budget coarsens an override,
// else nothing.
std::optional<float> coarsenedCell(const SDFEvaluable& sdf, double cellSizeOverride);

// What a render tells the user of a body whose override the budget
// coarsens ("cell 0.1 mm coarsened to 0.18 mm for body 'x': …"), else nothing.
std::optional<std::string> coarseningMessage(const SDFEvaluable& sdf, double cellSizeOverride,
                                             const std::string& bodyName);

// Whether the field is inside at the centre of its box or at the centre of
// one of the box's eight octants: a cheap sign that a body whose mesh came
// out empty does hold material.
bool showsSolid(const SDFEvaluable& sdf);

}  // namespace BodyMeshPipeline

}  // namespace brenmoor
