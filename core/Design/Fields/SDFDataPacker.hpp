#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/GpuLeafBlock.hpp"
#include "Design/Fields/GpuPackRefusal.hpp"
#include "Design/Fields/PackedCSG.hpp"

namespace brenmoor {

class SDFEvaluable;
class SDFExtrudedPolygon;
class SDFRevolvedPolygon;
class SDFLoftedPolygon;
class SDFMultiLoftedPolygon;
struct CurveSegment2D;

// Packs field leaves and whole field trees into the buffers the
// graphics-processor kernels read (GpuLeafBlock.hpp, PackedCSG.hpp). Pure
// functions of immutable fields: any thread, several at once. A field that
// cannot be packed comes back as a refusal, and the caller evaluates it on
// the processor.
namespace SDFDataPacker {

// A leaf's parameter block and its vertex data.
struct PackedLeaf {
    GpuLeafBlock params;
    std::vector<std::byte> vertices;
};

// The table size of the extruded and revolved blocks: holes past it stay in
// the vertex data but are not read.
inline constexpr std::size_t holeCap = gpuHoleTableSize;

// One profile leaf, its transforms folded into the block's tail. Refuses
// booleans and offsets, twisted, drafted or outline-rounded extrusions,
// extruded and revolved leaves with more than holeCap holes (the kernels
// would fill the rest in) and lofts the loft packers refuse.
GpuPackResult<PackedLeaf> packForGpu(const SDFEvaluable& sdf);

// A tree of leaves, transforms, offsets and booleans as a postfix program.
// Refuses what packForGpu refuses anywhere in the tree, more than 16 leaves,
// programs of more than 64 nodes or 12 stack slots, and a lone leaf (which
// packForGpu serves).
GpuPackResult<PackedCSG> packCSG(const SDFEvaluable& sdf);

// The kind packers, tails disabled. The extruded and revolved ones pack any
// leaf (whether the kernels can evaluate it is packForGpu's question) and
// warn when holes past holeCap are dropped from the tables.
PackedLeaf packExtruded(const SDFExtrudedPolygon& leaf);
PackedLeaf packRevolved(const SDFRevolvedPolygon& leaf);
GpuPackResult<PackedLeaf> packLofted(const SDFLoftedPolygon& leaf);
GpuPackResult<PackedLeaf> packMultiLofted(const SDFMultiLoftedPolygon& leaf);

// 8 bytes per point (x, y) and 64 per curve record, in list order.
std::vector<std::byte> packVertices(std::span<const Eigen::Vector2f> points);
std::vector<std::byte> packSegments(std::span<const CurveSegment2D> segments);

// Enables the block's tail: the leaf is evaluated at worldToChild × p and its
// distance multiplied by distanceScale.
void applyPreTransform(GpuLeafBlock& block, const Eigen::Matrix4f& worldToChild, float distanceScale);

// Logs a warning when `count` holes exceed the table's `cap`.
void warnIfHolesDropped(std::size_t count, std::size_t cap, std::string_view kind);

}  // namespace SDFDataPacker

}  // namespace brenmoor
