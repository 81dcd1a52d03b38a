/*
 * Samples a field on a grid by working down from its top node. A leaf that packs goes to the
 * device alone and a tree that packs goes whole; otherwise the top node is taken apart, a boolean
 * into its two operands and an offset into its inner field, and each part is sampled the same way.
 * All parts use the same grid, so their values match element by element. When a needed part yields
 * nothing, the whole field yields nothing, not a partly filled grid.
 */
#include "Design/Meshing/GpuBooleanGrid.hpp"

#include <string>

#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFDataPacker.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFPrimitives.hpp"
#include "Design/Meshing/GpuLeafMeshing.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor::GpuBooleanGrid {

namespace {

// The nodes' own combinations of their operands' values (a first, b as
// given), so a combined grid equals the processor's field at every vertex.
float unionOfValues(float a, float b, float) { return b < a ? b : a; }
float intersectionOfValues(float a, float b, float) { return b > a ? b : a; }
// Negative values are inside, so removing b means taking the larger of a and -b. With a = -2 and b
// = -0.5 the point is in both solids, and the result 0.5 puts it outside.
float differenceOfValues(float a, float b, float) { return a >= -b ? a : -b; }
float smoothDifferenceOfValues(float a, float b, float k) { return sdfSmoothMax(a, -b, k); }
float chamferDifferenceOfValues(float a, float b, float k) { return sdfChamferMax(a, -b, k); }

// Borrows its operands from the field tree, so it must not outlive that tree.
struct BooleanGridNode {
    const SDFEvaluable* a = nullptr;
    const SDFEvaluable* b = nullptr;
    float (*op)(float, float, float) = nullptr;
    float k = 0;
};

// The sharp combinations ignore their third argument, so k is just filled with 0.
template <class Node>
std::optional<BooleanGridNode> sharpNode(const SDFEvaluable& sdf, float (*op)(float, float, float)) {
    const auto* node = sdfAs<Node>(sdf);
    if (!node) return std::nullopt;
    return BooleanGridNode{node->a.get(), node->b.get(), op, 0.0f};
}

template <class Node>
std::optional<BooleanGridNode> blendedNode(const SDFEvaluable& sdf, float (*op)(float, float, float)) {
    const auto* node = sdfAs<Node>(sdf);
    if (!node) return std::nullopt;
    return BooleanGridNode{node->a.get(), node->b.get(), op, node->k};
}

// The nine boolean nodes, in the order they are tested.
std::optional<BooleanGridNode> booleanNodeOf(const SDFEvaluable& sdf) {
    using Recognise = std::optional<BooleanGridNode> (*)(const SDFEvaluable&);
    // Lambdas without captures convert to plain function pointers, which lets the table be a
    // compile-time constant.
    static constexpr Recognise nodes[] = {
        [](const SDFEvaluable& s) { return sharpNode<SDFUnion>(s, unionOfValues); },
        [](const SDFEvaluable& s) { return sharpNode<SDFDifference>(s, differenceOfValues); },
        [](const SDFEvaluable& s) { return sharpNode<SDFIntersection>(s, intersectionOfValues); },
        [](const SDFEvaluable& s) { return blendedNode<SDFSmoothUnion>(s, sdfSmoothMin); },
        [](const SDFEvaluable& s) { return blendedNode<SDFSmoothDifference>(s, smoothDifferenceOfValues); },
        [](const SDFEvaluable& s) { return blendedNode<SDFSmoothIntersection>(s, sdfSmoothMax); },
        [](const SDFEvaluable& s) { return blendedNode<SDFChamferUnion>(s, sdfChamferMin); },
        [](const SDFEvaluable& s) { return blendedNode<SDFChamferDifference>(s, chamferDifferenceOfValues); },
        [](const SDFEvaluable& s) { return blendedNode<SDFChamferIntersection>(s, sdfChamferMax); },
    };
    for (Recognise recognise : nodes) {
        if (auto node = recognise(sdf)) return node;
    }
    return std::nullopt;
}

}  // namespace

std::vector<float> combineGrids(const std::vector<float>& first, const std::vector<float>& second, std::size_t count,
                                float (*op)(float, float, float), float k) {
    std::vector<float> combined(count);
    for (std::size_t i = 0; i < count; ++i) combined[i] = op(first[i], second[i], k);
    return combined;
}

std::optional<std::vector<float>> sample(const OpenCLRuntime& runtime, const SDFEvaluable& sdf,
                                         const DCGridParams& grid) {
    // A leaf's result is final, even when sampling it fails. A packed tree whose sampling fails
    // goes on to the operand-by-operand way below.
    if (const auto leaf = SDFDataPacker::packForGpu(sdf)) return GpuLeafMeshing::sampleLeafGrid(runtime, *leaf, grid);
    if (const auto tree = SDFDataPacker::packCSG(sdf)) {
        if (auto values = GpuLeafMeshing::sampleTreeGrid(runtime, *tree, grid)) return values;
    }
    AppLogger::debug(AppLogCategory::mesh, "[GpuDC] Boolean grid combine: " + std::string(sdf.typeName()));
    if (const auto node = booleanNodeOf(sdf)) {
        // The second operand is not sampled when the first cannot be.
        const auto first = sample(runtime, *node->a, grid);
        if (!first) return std::nullopt;
        const auto second = sample(runtime, *node->b, grid);
        if (!second) return std::nullopt;
        // The order matters: a difference takes the second grid away from the first.
        return combineGrids(*first, *second, grid.vertexCount(), node->op, node->k);
    }
    if (const auto* offset = sdfAs<SDFOffset>(&sdf)) {
        auto values = sample(runtime, *offset->inner, grid);
        if (values) {
            // A positive offset grows the solid: a vertex at 1.5 with offset 2 becomes -0.5 and
            // now lies inside.
            for (float& v : *values) v -= offset->offset;
        }
        return values;
    }
    return std::nullopt;
}

}  // namespace brenmoor::GpuBooleanGrid
