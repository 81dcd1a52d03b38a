/*
 * Turns field nodes into byte buffers: a parameter block and vertex data for one leaf, or a
 * postfix program over several leaves. packForGpu walks down a chain of transforms and hands the
 * node below to packBareLeaf, which checks it and calls the packer of its kind. packCSG lets a
 * TreeFlattener walk the tree and reach the same packBareLeaf at each leaf. Transforms are never
 * emitted; they are multiplied together on the way down and written into the leaf's block after it
 * is packed. A refusal anywhere ends the whole packing, and the partial result is dropped with the
 * local flattener.
 */
#include "Design/Fields/SDFDataPacker.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

std::string GpuPackRefusal::description() const { return nodeType + ": " + rawValue(reason); }

namespace SDFDataPacker {

namespace {

using Bytes = std::vector<std::byte>;

// Checks before narrowing, since the cast alone would wrap silently: 2^32 would become 0.
std::uint32_t packedCount(std::size_t count) {
    BRENMOOR_CHECK(count <= std::numeric_limits<std::uint32_t>::max(), "a packed list fits 32-bit counts");
    return static_cast<std::uint32_t>(count);
}

// Appends the object's own bytes, so the type's memory layout is the buffer's layout. The
// static_assert keeps out types whose bytes can't simply be copied, such as ones that own memory.
template <class T>
void appendPlain(Bytes& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

Bytes floatBytes(const std::vector<float>& floats) {
    Bytes out;
    out.reserve(floats.size() * sizeof(float));
    for (const float f : floats) appendPlain(out, f);
    return out;
}

// Three floats with no fourth for padding, so consecutive points lie 12 bytes apart.
void appendPoint(std::vector<float>& out, const Eigen::Vector3f& p) { out.insert(out.end(), {p.x(), p.y(), p.z()}); }

// Copies the type name into a string, so the refusal stays valid after the tree is gone.
GpuPackRefusal refusal(GpuPackReason reason, const SDFEvaluable& node) {
    return {reason, std::string(node.typeName())};
}

// Appends every hole's elements after the outline's and records the first
// holeCap of them in the tables (offsets count elements).
template <class Element>
GpuHoleTables appendHoles(std::vector<Element>& elements, const std::vector<std::vector<Element>>& holes,
                          std::string_view kindWord) {
    // `elements` must already hold the outline, and each offset is read before its hole is
    // appended. With 10 outline elements and holes of 4 and 6, the offsets are 10 and 14, the
    // counts 4 and 6, and the list ends at 20.
    GpuHoleTables tables;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        if (i < holeCap) {
            tables.offsets[i] = packedCount(elements.size());
            tables.counts[i] = packedCount(holes[i].size());
        }
        elements.insert(elements.end(), holes[i].begin(), holes[i].end());
    }
    warnIfHolesDropped(holes.size(), holeCap, kindWord);
    return tables;
}

// The closed polygon as line records.
std::vector<CurveSegment2D> lineRecords(const Polygon2f& polygon) {
    std::vector<CurveSegment2D> lines;
    // Fewer than three points enclose no area, so the hole becomes an empty list rather than a
    // degenerate loop.
    if (polygon.size() < 3) return lines;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        CurveSegment2D line;
        line.kind = static_cast<std::uint32_t>(CurveSegment2D::Kind::line);
        line.from = polygon[i];
        // The modulus closes the loop: a triangle gives 0→1, 1→2 and 2→0.
        line.to = polygon[(i + 1) % polygon.size()];
        lines.push_back(line);
    }
    return lines;
}

// The holes of a curved outline as the processor subtracts them: a hole's
// curves where it has any, else its polygon, which goes as line records so
// that one kind of record serves the whole leaf.
std::vector<std::vector<CurveSegment2D>> curvedFormHoles(const SDFExtrudedPolygon& leaf) {
    const std::size_t curved = leaf.holeSegments ? leaf.holeSegments->size() : 0;
    std::vector<std::vector<CurveSegment2D>> holes;
    // The two lists may differ in length, so the loop runs to the longer one. With curves for two
    // holes, the second empty, and three polygons, hole 0 goes as curves and holes 1 and 2 as
    // lines. A hole with neither form still yields an empty entry, which keeps each later hole at
    // its own index.
    for (std::size_t k = 0; k < std::max(curved, leaf.holePolygons.size()); ++k) {
        if (k < curved && !(*leaf.holeSegments)[k].empty()) {
            holes.push_back((*leaf.holeSegments)[k]);
        } else {
            holes.push_back(k < leaf.holePolygons.size() ? lineRecords(leaf.holePolygons[k])
                                                         : std::vector<CurveSegment2D>{});
        }
    }
    return holes;
}

// Widens the box by 2 units on each side: a leaf spanning -1 to 1 is written as -3 to 3. Only the
// extruded and revolved packers use it; the loft packers write their boxes as they are.
void growBox(GpuFloat4& min, GpuFloat4& max, const Eigen::Vector3f& leafMin, const Eigen::Vector3f& leafMax) {
    const Eigen::Vector3f grow = Eigen::Vector3f::Constant(2);
    min = gpuFloat4(leafMin - grow);
    max = gpuFloat4(leafMax + grow);
}

// The records of one loop pair, six floats each; (offset in floats, count).
std::pair<std::uint32_t, std::uint32_t> appendLoopPair(std::vector<float>& floats, const SDFLoftedPolygon::Loop& start,
                                                       const SDFLoftedPolygon::Loop& end) {
    const std::size_t offset = floats.size();
    // Point i of one loop is stored beside point i of the other, so only indices present in both
    // make a record. The returned offset counts floats, not records: after an outline of 4 pairs
    // the next loop starts at 24.
    const std::size_t count = std::min(start.size(), end.size());
    floats.reserve(floats.size() + 6 * count);
    for (std::size_t i = 0; i < count; ++i) {
        appendPoint(floats, start[i]);
        appendPoint(floats, end[i]);
    }
    return {packedCount(offset), packedCount(count)};
}

// Checks that the lists describe the same stack of sections before packMultiLofted lays them end
// to end. Origins, normals and parameters need one entry per section, the tangent lists one per
// gap between sections. All sections need the same number of points, because the block stores a
// single pointsPerSection for all of them. The size test comes first so that front() is never
// called on an empty list.
bool multiLoftPackable(const SDFMultiLoftedPolygon& leaf) {
    const std::size_t sections = leaf.sectionsWorld.size();
    if (sections < 2) return false;
    if (leaf.sectionOrigins.size() != sections || leaf.sectionNormals.size() != sections) return false;
    if (leaf.params.size() != sections || leaf.segTanA.size() != sections - 1) return false;
    if (leaf.segTanB.size() != leaf.segTanA.size()) return false;
    const std::size_t points = leaf.sectionsWorld.front().size();
    if (points < 3) return false;
    return std::all_of(leaf.sectionsWorld.begin(), leaf.sectionsWorld.end(),
                       [&](const auto& section) { return section.size() == points; });
}

// A profile leaf, not under a transform.
GpuPackResult<PackedLeaf> packBareLeaf(const SDFEvaluable& node) {
    // The refusals must come before packExtruded, which packs any extrusion without looking at
    // twist, draft or outline rounding. When several apply, the first in this order is the one
    // reported.
    if (const auto* extruded = sdfAs<SDFExtrudedPolygon>(&node)) {
        if (extruded->twistRate != 0) return refusal(GpuPackReason::twistedExtrusion, node);
        if (extruded->draftSin != 0) return refusal(GpuPackReason::draftedExtrusion, node);
        if (extruded->roundOuter) return refusal(GpuPackReason::roundedExtrusion, node);
        // Counts the holes in the form that will be packed, since a curved leaf can have more
        // curve holes than polygon holes. Exactly holeCap holes still pass.
        const std::size_t holes = extruded->segments ? curvedFormHoles(*extruded).size()
                                                     : extruded->holePolygons.size();
        if (holes > holeCap) return refusal(GpuPackReason::tooManyHoles, node);
        return packExtruded(*extruded);
    }
    if (const auto* revolved = sdfAs<SDFRevolvedPolygon>(&node)) {
        if (revolved->holeProfiles.size() > holeCap) return refusal(GpuPackReason::tooManyHoles, node);
        return packRevolved(*revolved);
    }
    if (const auto* lofted = sdfAs<SDFLoftedPolygon>(&node)) return packLofted(*lofted);
    // The loft packers do their own checks, so their refusals pass through here unchanged.
    if (const auto* multi = sdfAs<SDFMultiLoftedPolygon>(&node)) return packMultiLofted(*multi);
    return refusal(GpuPackReason::notALeaf, node);
}

// World to leaf frame and the distance factor of the transforms above a node.
struct PreTransform {
    Eigen::Matrix4f inv;
    float scale;
};

// The outer transform maps the point first, the inner one second.
PreTransform compose(const std::optional<PreTransform>& outer, const SDFTransformed& inner) {
    if (!outer) return {inner.inv, inner.scaleCorrection};
    // With column vectors the rightmost matrix acts first, so the point passes outer->inv and then
    // inner.inv. Swapping them would misplace leaves under nested transforms. The factors simply
    // multiply: 2 outside and 3 inside give 6.
    return {inner.inv * outer->inv, outer->scale * inner.scaleCorrection};
}

// One shape for all nine boolean classes, so the flattener needs a single code path. The operands
// are references into the tree, which must outlive this struct.
struct BinaryNode {
    CSGNodeOp op;
    const SDFEvaluable& a;
    const SDFEvaluable& b;
    float k;
};

// Sharp booleans have no blend size, so k is 0 and stays 0 when scaled.
template <class Node>
std::optional<BinaryNode> sharpNode(const SDFEvaluable& node, CSGNodeOp op) {
    const auto* typed = sdfAs<Node>(node);
    if (!typed) return std::nullopt;
    return BinaryNode{op, *typed->a, *typed->b, 0};
}

template <class Node>
std::optional<BinaryNode> blendedNode(const SDFEvaluable& node, CSGNodeOp op) {
    const auto* typed = sdfAs<Node>(node);
    if (!typed) return std::nullopt;
    return BinaryNode{op, *typed->a, *typed->b, typed->k};
}

// Tries each class in turn and pairs the match with its opcode; a node has one kind, so the order
// of rows doesn't affect the result. A boolean class without a row would fall through to pushLeaf
// and be refused as notALeaf.
std::optional<BinaryNode> asBinaryNode(const SDFEvaluable& node) {
    using Recognise = std::optional<BinaryNode> (*)(const SDFEvaluable&, CSGNodeOp);
    static constexpr std::pair<Recognise, CSGNodeOp> kinds[] = {
        {sharpNode<SDFUnion>, CSGNodeOp::sharpUnion},
        {sharpNode<SDFIntersection>, CSGNodeOp::sharpIntersection},
        {sharpNode<SDFDifference>, CSGNodeOp::sharpDifference},
        {blendedNode<SDFSmoothUnion>, CSGNodeOp::smoothUnion},
        {blendedNode<SDFSmoothIntersection>, CSGNodeOp::smoothIntersection},
        {blendedNode<SDFSmoothDifference>, CSGNodeOp::smoothDifference},
        {blendedNode<SDFChamferUnion>, CSGNodeOp::chamferUnion},
        {blendedNode<SDFChamferIntersection>, CSGNodeOp::chamferIntersection},
        {blendedNode<SDFChamferDifference>, CSGNodeOp::chamferDifference},
    };
    for (const auto& [recognise, op] : kinds) {
        if (auto binary = recognise(node, op)) return binary;
    }
    return std::nullopt;
}

// One packCSG call's accumulators. Each step answers nothing on success or
// the refusal that stops the whole packing.
class TreeFlattener {
public:
    std::optional<GpuPackRefusal> flatten(const SDFEvaluable& node, const std::optional<PreTransform>& pre) {
        // More than 63 records before another node, or a node that could
        // push a 13th value, is past what the kernels provide for.
        if (packed_.nodes.size() > 63) return refusal(GpuPackReason::tooManyNodes, node);
        // The shape of the tree decides the depth, not only its leaf count. Four leaves joined as
        // A+(B+(C+D)) reach depth 4, but ((A+B)+C)+D only 2.
        if (depth_ > PackedCSG::maxStackDepth - 1) return refusal(GpuPackReason::stackTooDeep, node);
        if (const auto* transformed = sdfAs<SDFTransformed>(&node)) {
            // Adds no record and no stack slot; the transform travels down in `pre` to every leaf
            // below it.
            return flatten(*transformed->child, compose(pre, *transformed));
        }
        if (const auto binary = asBinaryNode(node)) return pushBinary(*binary, pre);
        if (const auto* offset = sdfAs<SDFOffset>(&node)) {
            if (auto failed = flatten(*offset->inner, pre)) return failed;
            // The leaves below already return distances multiplied by the transforms' factor, so
            // the offset must be in the same units: 0.5 under a factor of 2 is written as 1.
            // depth_ doesn't change, since an offset replaces the top value.
            emit(CSGNodeOp::offset, offset->offset * scaleOf(pre));
            return std::nullopt;
        }
        return pushLeaf(node, pre);
    }

    bool emittedOperation() const { return emittedOperation_; }
    std::size_t depth() const { return depth_; }
    std::size_t greatestDepth() const { return greatestDepth_; }
    PackedCSG take() && { return std::move(packed_); }

private:
    static float scaleOf(const std::optional<PreTransform>& pre) { return pre ? pre->scale : 1.0f; }

    // Operand a must be flattened before b, because a difference depends on which value was pushed
    // first. Both get the same `pre`, as a boolean adds no transform of its own. The blend size is
    // a length and is scaled like an offset, and depth_ drops by one as two values become one.
    std::optional<GpuPackRefusal> pushBinary(const BinaryNode& node, const std::optional<PreTransform>& pre) {
        if (auto failed = flatten(node.a, pre)) return failed;
        if (auto failed = flatten(node.b, pre)) return failed;
        emit(node.op, node.k * scaleOf(pre));
        --depth_;
        return std::nullopt;
    }

    std::optional<GpuPackRefusal> pushLeaf(const SDFEvaluable& node, const std::optional<PreTransform>& pre) {
        // Tested before packing, so a leaf past the limit costs no packing work.
        if (packed_.vertexOffsets.size() == PackedCSG::maxLeaves) return refusal(GpuPackReason::tooManyLeaves, node);
        auto leaf = packBareLeaf(node);
        if (!leaf) return leaf.refusal();
        PackedLeaf packedLeaf = *std::move(leaf);
        // The packers leave the tail disabled, so a leaf with no transform above it is left that
        // way.
        if (pre) applyPreTransform(packedLeaf.params, pre->inv, pre->scale);
        // Every leaf's data starts on a 16-byte boundary, so its records read
        // aligned whatever the leaf before it held.
        packed_.vertices.resize((packed_.vertices.size() + 15) / 16 * 16);
        // Offsets count units of 8 bytes, and the padding makes the division exact. After a leaf
        // of three 2D points, 24 bytes, the buffer is padded to 32 and the next offset is 4. It
        // must be taken after the padding and before the leaf's bytes are appended.
        packed_.vertexOffsets.push_back(packedCount(packed_.vertices.size() / 8));
        packed_.leafParams.push_back(packedLeaf.params);
        packed_.vertices.insert(packed_.vertices.end(), packedLeaf.vertices.begin(), packedLeaf.vertices.end());
        // leafParams and vertexOffsets grow together, so this one index finds both the leaf's
        // block and its data.
        packed_.nodes.push_back({CSGNodeOp::leaf, packedCount(packed_.leafParams.size() - 1), 0, 0});
        greatestDepth_ = std::max(greatestDepth_, ++depth_);
        return std::nullopt;
    }

    // Leaves depth_ to the caller, because a boolean lowers it and an offset doesn't.
    void emit(CSGNodeOp op, float blend) {
        packed_.nodes.push_back({op, 0, blend, 0});
        emittedOperation_ = true;
    }

    PackedCSG packed_;
    std::size_t depth_ = 0;
    std::size_t greatestDepth_ = 0;
    bool emittedOperation_ = false;
};

}  // namespace

GpuPackResult<PackedLeaf> packForGpu(const SDFEvaluable& sdf) {
    std::optional<PreTransform> pre;
    const SDFEvaluable* node = &sdf;
    // Goes from the outermost transform inwards, the order compose expects, and stops at the first
    // node that isn't a transform. A boolean or offset found there is refused by packBareLeaf.
    while (const auto* transformed = sdfAs<SDFTransformed>(node)) {
        pre = compose(pre, *transformed);
        node = transformed->child.get();
    }
    auto leaf = packBareLeaf(*node);
    // A refusal, or a leaf with no transform above it, is returned as it came.
    if (leaf && pre) {
        PackedLeaf packed = *std::move(leaf);
        applyPreTransform(packed.params, pre->inv, pre->scale);
        return packed;
    }
    return leaf;
}

GpuPackResult<PackedCSG> packCSG(const SDFEvaluable& sdf) {
    TreeFlattener flattener;
    if (auto failed = flattener.flatten(sdf, std::nullopt)) return *std::move(failed);
    // Only emit sets the flag, so a single leaf, even under several transforms, ends here.
    if (!flattener.emittedOperation()) return refusal(GpuPackReason::noOperation, sdf);
    if (flattener.greatestDepth() > PackedCSG::maxStackDepth) return refusal(GpuPackReason::stackTooDeep, sdf);
    // Each leaf pushes one value and each boolean turns two into one.
    BRENMOOR_CHECK(flattener.depth() == 1, "a flattened tree leaves one value");
    return std::move(flattener).take();
}

// Writes curve records when the leaf has segments and plain 2D points otherwise; the two never mix
// in one buffer. Hole offsets and counts are therefore in records in the first case and in points
// in the second. outerCount is the polygon's size in both.
PackedLeaf packExtruded(const SDFExtrudedPolygon& leaf) {
    GpuExtrudedBlock block;
    growBox(block.bboxMin, block.bboxMax, leaf.bboxMin, leaf.bboxMax);
    block.outerCount = packedCount(leaf.polygon.size());
    block.w2s = gpuFloat4x4(leaf.w2s);
    block.s2w = gpuFloat4x4(leaf.s2w);
    block.heights = {leaf.bottomZ, leaf.topZ, leaf.edgeRadius, 0};
    Bytes vertices;
    if (leaf.segments) {
        // A copy, because the holes are appended to it and the leaf is shared and immutable.
        // outerSegmentCount is read from the leaf below, as this list by then includes the holes.
        std::vector<CurveSegment2D> elements = *leaf.segments;
        const auto holes = curvedFormHoles(leaf);
        block.holes = appendHoles(elements, holes, "extrude");
        block.holeCount = packedCount(holes.size());
        block.outerSegmentCount = packedCount(leaf.segments->size());
        vertices = packSegments(elements);
    } else {
        Polygon2f elements = leaf.polygon;
        block.holes = appendHoles(elements, leaf.holePolygons, "extrude");
        // The full number of holes, which can exceed the table when this packer is called
        // directly; packBareLeaf refuses such leaves first.
        block.holeCount = packedCount(leaf.holePolygons.size());
        vertices = packVertices(elements);
    }
    return {asLeafBlock(block), std::move(vertices)};
}

PackedLeaf packRevolved(const SDFRevolvedPolygon& leaf) {
    GpuRevolvedBlock block;
    growBox(block.bboxMin, block.bboxMax, leaf.bboxMin, leaf.bboxMax);
    Polygon2f elements = leaf.polygon;
    block.holes = appendHoles(elements, leaf.holeProfiles, "revolve");
    block.outerCount = packedCount(leaf.polygon.size());
    block.holeCount = packedCount(leaf.holeProfiles.size());
    block.axisOrigin = gpuFloat4(leaf.axisOrigin);
    block.axisDir = gpuFloat4(leaf.axisDir);
    block.radialBase = gpuFloat4(leaf.radialBase);
    block.tangentBase = gpuFloat4(leaf.tangentBase);
    // The lanes are floats, so the full-revolution flag travels as 1 or 0 between the angles and
    // the edge radius.
    block.sweep = {leaf.startAngle, leaf.endAngle, leaf.isFullRevolution ? 1.0f : 0.0f, leaf.edgeRadius};
    block.axisEdges = {leaf.axisTolerance, 0, 0, 0};
    return {asLeafBlock(block), packVertices(elements)};
}

GpuPackResult<PackedLeaf> packLofted(const SDFLoftedPolygon& leaf) {
    // Start and end points are stored in pairs, so each outline point needs a partner, and fewer
    // than three make no outline.
    if (leaf.startWorld.size() < 3 || leaf.endWorld.size() != leaf.startWorld.size()) {
        return refusal(GpuPackReason::loftOuterLoop, leaf);
    }
    // The tables hold 32 pairs; dropping the rest would fill the holes in.
    if (leaf.startHolesWorld.size() > holeCap) return refusal(GpuPackReason::loftTooManyHoles, leaf);
    std::vector<float> floats;
    GpuLoftBlock block;
    // The outline goes first, so its offset is 0 and only the count is kept.
    block.outerCount = appendLoopPair(floats, leaf.startWorld, leaf.endWorld).second;
    // Never more than startHolesWorld holds, which was checked against holeCap above, so the table
    // writes below stay in range.
    const std::size_t pairs = std::min(leaf.startHolesWorld.size(), leaf.endHolesWorld.size());
    for (std::size_t k = 0; k < pairs; ++k) {
        const auto [offset, count] = appendLoopPair(floats, leaf.startHolesWorld[k], leaf.endHolesWorld[k]);
        block.holes.offsets[k] = offset;
        block.holes.counts[k] = count;
    }
    block.holeCount = packedCount(pairs);
    block.bboxMin = gpuFloat4(leaf.bboxMin);
    block.bboxMax = gpuFloat4(leaf.bboxMax);
    block.rounding = {0, leaf.edgeRadius, 0, 0};
    block.startNormal = gpuFloat4(leaf.startNormal);
    block.startOrigin = gpuFloat4(leaf.startOrigin);
    block.endNormal = gpuFloat4(leaf.endNormal);
    block.endOrigin = gpuFloat4(leaf.endOrigin);
    block.startU = gpuFloat4(leaf.startU);
    return PackedLeaf{asLeafBlock(block), floatBytes(floats)};
}

// Lays out params, segTanA, segTanB, origins, normals and then all section points, with no offsets
// stored. Each part's start follows from sectionCount and pointsPerSection, so changing the order
// or a part's length changes where everything after it is found.
GpuPackResult<PackedLeaf> packMultiLofted(const SDFMultiLoftedPolygon& leaf) {
    if (!multiLoftPackable(leaf)) return refusal(GpuPackReason::multiLoftSections, leaf);
    const std::size_t sections = leaf.sectionsWorld.size();
    const std::size_t points = leaf.sectionsWorld.front().size();
    std::vector<float> floats;
    // Per section 1 parameter, 3 origin and 3 normal floats, plus two tangent lists of sections -
    // 1 each, make 9 * sections - 2. Three sections of four points need 25 + 36 = 61 floats.
    floats.reserve(9 * sections - 2 + 3 * sections * points);
    floats.insert(floats.end(), leaf.params.begin(), leaf.params.end());
    floats.insert(floats.end(), leaf.segTanA.begin(), leaf.segTanA.end());
    floats.insert(floats.end(), leaf.segTanB.begin(), leaf.segTanB.end());
    for (const auto& origin : leaf.sectionOrigins) appendPoint(floats, origin);
    for (const auto& normal : leaf.sectionNormals) appendPoint(floats, normal);
    for (const auto& section : leaf.sectionsWorld) {
        for (const auto& p : section) appendPoint(floats, p);
    }
    GpuMultiLoftBlock block;
    block.pointsPerSection = packedCount(points);
    block.sectionCount = packedCount(sections);
    block.bboxMin = gpuFloat4(leaf.bboxMin);
    block.bboxMax = gpuFloat4(leaf.bboxMax);
    block.rounding = {0, leaf.edgeRadius, 0, 0};
    block.firstNormal = gpuFloat4(leaf.sectionNormals.front());
    block.firstOrigin = gpuFloat4(leaf.sectionOrigins.front());
    block.lastNormal = gpuFloat4(leaf.sectionNormals.back());
    block.lastOrigin = gpuFloat4(leaf.sectionOrigins.back());
    block.firstU = gpuFloat4(leaf.firstU);
    return PackedLeaf{asLeafBlock(block), floatBytes(floats)};
}

std::vector<std::byte> packVertices(std::span<const Eigen::Vector2f> points) {
    Bytes out;
    out.reserve(points.size() * sizeof(GpuFloat2));
    for (const auto& p : points) appendPlain(out, GpuFloat2{p.x(), p.y()});
    return out;
}

std::vector<std::byte> packSegments(std::span<const CurveSegment2D> segments) {
    Bytes out;
    out.reserve(segments.size() * sizeof(GpuCurveSegment));
    for (const auto& s : segments) {
        // Copies field by field, so the bytes follow the layout of GpuCurveSegment and not that of
        // the Eigen members in CurveSegment2D.
        const auto lanes = [](const Eigen::Vector4f& v) { return GpuFloat4{v.x(), v.y(), v.z(), v.w()}; };
        appendPlain(out, GpuCurveSegment{s.kind,
                                         s.pad0,
                                         {s.from.x(), s.from.y()},
                                         {s.to.x(), s.to.y()},
                                         {s.center.x(), s.center.y()},
                                         lanes(s.params),
                                         lanes(s.params2)});
    }
    return out;
}

void applyPreTransform(GpuLeafBlock& block, const Eigen::Matrix4f& worldToChild, float distanceScale) {
    // Replaces the whole tail, so a second call would discard the first transform instead of
    // combining with it. Nested transforms must be composed beforehand.
    block.tail = {gpuFloat4x4(worldToChild), distanceScale, 1, {0, 0}};
}

void warnIfHolesDropped(std::size_t count, std::size_t cap, std::string_view kind) {
    // Exactly `cap` holes fit, so only a larger count is logged. The function changes nothing
    // itself; appendHoles has already left the extra holes out of the tables.
    if (count <= cap) return;
    AppLogger::warning(AppLogCategory::mesh, "[SDFDataPacker] " + std::to_string(count) + " " + std::string(kind) +
                                                 " holes exceed GPU cap " + std::to_string(cap) +
                                                 "; extras dropped from GPU mesh/preview.");
}

}  // namespace SDFDataPacker

}  // namespace brenmoor
