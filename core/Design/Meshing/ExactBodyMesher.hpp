#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "Design/MeshQuality.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"

namespace brenmoor {

class SDFEvaluable;
class SDFExtrudedPolygon;
struct ExtrusionStack;
class SDFRevolvedPolygon;

// Exact meshes of plain and twisted extrusions and of revolutions, built
// from the profile the field leaf carries instead of by sampling the field:
// flat faces stay flat, edges stay sharp and the triangle count stays small.
// Every operation is a pure function of its arguments; each call owns its
// builder, so mesh jobs call them concurrently.
namespace ExactBodyMesher {

// What the extrusion meshers read of an extruded-profile leaf, in sketch
// space: a profile point (x, y) at height z lies at s2w · (x, y, z, 1).
struct ExtrusionProfile {
    std::span<const Eigen::Vector2f> polygon;
    std::span<const std::vector<Eigen::Vector2f>> holePolygons;
    Eigen::Matrix4f s2w = Eigen::Matrix4f::Identity();
    float bottomZ = 0;
    float topZ = 0;
    // Radians of profile rotation per unit of sketch z, measured from z = 0.
    float twistRate = 0;
    Eigen::Vector2f twistCenter = Eigen::Vector2f::Zero();
};

// What the revolution mesher reads of a revolved-profile leaf. Profile
// points are (position along the axis from axisOrigin, distance from it);
// angles turn from radialBase towards tangentBase = axisDir × radialBase.
struct RevolutionProfile {
    std::span<const Eigen::Vector2f> polygon;
    std::span<const std::vector<Eigen::Vector2f>> holeProfiles;
    Eigen::Vector3f axisOrigin = Eigen::Vector3f::Zero();
    Eigen::Vector3f axisDir = Eigen::Vector3f::UnitZ();
    Eigen::Vector3f radialBase = Eigen::Vector3f::UnitX();
    Eigen::Vector3f tangentBase = Eigen::Vector3f::UnitY();
    float startAngle = 0;
    float endAngle = 0;
    bool isFullRevolution = false;
};

// A profile's loops as the meshers use them: the outer loop counter-clockwise,
// holes of at least three points clockwise.
struct OrientedLoops {
    std::vector<Eigen::Vector2d> outer;
    std::vector<std::vector<Eigen::Vector2d>> holes;
};

// Start and end normal of one loop edge after smoothing its corners.
struct EdgeNormals {
    Eigen::Vector2f start;
    Eigen::Vector2f end;
};

struct LoopWallNormals {
    std::vector<float> edgeLength;
    std::vector<EdgeNormals> normals;
};

// The exact mesh of a plain or twisted extrusion without rounding or draft,
// of a revolution without rounding, or of a sharp boolean tree of straight
// extrusions along one direction, when it encloses a positive volume. A
// single leaf is meshed only when it is the field itself: a moved or offset
// body gets nothing.
std::optional<ExtrudedMesh> meshIfEligible(const SDFEvaluable& sdf, MeshQuality quality);

// Whether meshIfEligible meshes boolean trees of extrusions (on unless
// switched off, which leaves them to dual contouring, for comparison).
bool meshesExtrusionBooleans();
void setMeshesExtrusionBooleans(bool on);

// The fields of an extruded leaf the extrusion meshers read; the leaf must
// outlive the result.
ExtrusionProfile extrusionProfile(const SDFExtrudedPolygon& leaf);

// The fields of a revolved leaf the revolution mesher reads; the leaf must
// outlive the result.
RevolutionProfile revolutionProfile(const SDFRevolvedPolygon& leaf);

// Two caps and one band of wall quads per profile edge; nothing for a
// zero-height or degenerate profile.
std::optional<ExtrudedMesh> meshExtruded(const ExtrusionProfile& profile);

// The twisted extrusion in layers along the height, enough that a wall
// chord at the profile's largest radius stays within the quality's sagitta.
// Nothing without twist or for a degenerate profile.
std::optional<ExtrudedMesh> meshTwistedExtruded(const ExtrusionProfile& profile, MeshQuality quality);

// The wall triangles meshTwistedExtruded makes of the profile at the quality
// (the caps add a few more), counted without making them.
std::size_t twistedWallTriangles(const ExtrusionProfile& profile, MeshQuality quality);

// The solid between each two consecutive end planes of the operands is the
// extrusion of one boolean of their profiles: walls per slab, and at each
// plane a cap where the solid below and the solid above differ. All of it
// shares the points of one arrangement of the profiles, so the mesh is
// closed by position. Nothing when it is not (a degeneracy the arrangement
// did not resolve) or when a cap does not triangulate.
std::optional<ExtrudedMesh> meshExtrusionStack(const ExtrusionStack& stack);

// Bands of quads between angular rings, with end caps for a partial sweep;
// the profile's distances from the axis are scaled so that the mesh holds
// the volume of the profile's solid of revolution.
std::optional<ExtrudedMesh> meshRevolved(const RevolutionProfile& profile, double maxSagitta);

// Rings needed so a chord at maxRadius stays within maxSagitta: 8 ... 1024.
int angularSteps(double sweep, double maxRadius, double maxSagitta);

// Σ a · (b × c) / 6 over the triangles; positive for outward winding.
double signedVolume(const ExtrudedMesh& mesh);

// Orients sanitized loops, joining loops that share edges; nothing when the
// outer loop has fewer than three points or no area (at most 1e-9). Holes of
// fewer than three points drop.
std::optional<OrientedLoops> orientedLoops(std::vector<Eigen::Vector2d> outer,
                                           std::vector<std::vector<Eigen::Vector2d>> holes);

// The loop without points closer than 1e-6 to their predecessor and without
// a repeated closing point.
std::vector<Eigen::Vector2d> sanitizedLoop(const std::vector<Eigen::Vector2d>& loop);

// Edge lengths and smoothed (crease cosine 0.766) outward edge normals.
LoopWallNormals wallLoopNormals(const std::vector<Eigen::Vector2d>& loop);

// Per edge, the averaged normal at each end whose corner is smooth (the
// neighbouring normals' dot product at least creaseCos), else the edge's own.
std::vector<EdgeNormals> smoothedLoopNormals2D(const std::vector<Eigen::Vector2f>& edgeNormals, float creaseCos);

}  // namespace ExactBodyMesher

}  // namespace brenmoor
