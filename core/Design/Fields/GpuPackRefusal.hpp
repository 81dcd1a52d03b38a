#pragma once

#include <string>
#include <utility>
#include <variant>

#include "Utilities/EnumText.hpp"

namespace brenmoor {

// Why a field cannot go to the graphics-processor kernels. The caller then
// evaluates it on the processor; nothing is wrong with the field.
enum class GpuPackReason {
    // A boolean or offset node asked to pack as one leaf, or a node kind the
    // kernels do not know.
    notALeaf,
    twistedExtrusion,
    draftedExtrusion,
    roundedExtrusion,
    // An extruded or revolved leaf with more holes than its block's tables:
    // the kernels would fill the rest in.
    tooManyHoles,
    // A loft's outer loops are shorter than three points or of unequal lengths.
    loftOuterLoop,
    loftTooManyHoles,
    // Fewer than two sections, per-section lists of other lengths, or
    // sections of fewer than three or unequal points.
    multiLoftSections,
    tooManyLeaves,
    tooManyNodes,
    stackTooDeep,
    // A lone leaf, possibly under transforms: it packs as one leaf instead.
    noOperation,
};

template <>
struct EnumTextTable<GpuPackReason> {
    static constexpr EnumText<GpuPackReason> entries[] = {
        {GpuPackReason::notALeaf, "not a profile leaf"},
        {GpuPackReason::twistedExtrusion, "twisted extrusion"},
        {GpuPackReason::draftedExtrusion, "drafted extrusion"},
        {GpuPackReason::roundedExtrusion, "extrusion with a rounding profile"},
        {GpuPackReason::tooManyHoles, "more than 32 holes"},
        {GpuPackReason::loftOuterLoop, "loft outline of fewer than three or unmatched points"},
        {GpuPackReason::loftTooManyHoles, "loft with more than 32 hole pairs"},
        {GpuPackReason::multiLoftSections, "multi-section loft with unmatched sections"},
        {GpuPackReason::tooManyLeaves, "more than 16 leaves"},
        {GpuPackReason::tooManyNodes, "more than 64 nodes"},
        {GpuPackReason::stackTooDeep, "needs more than 12 stack slots"},
        {GpuPackReason::noOperation, "a single leaf, no boolean or offset"},
    };
};

struct GpuPackRefusal {
    GpuPackReason reason;
    // The type name of the node refused: the leaf that cannot be packed, the
    // node whose visit passed a limit, or the lone leaf's root.
    std::string nodeType;

    // "<node type>: <reason>", for the log line of the route not taken.
    std::string description() const;
    bool operator==(const GpuPackRefusal&) const = default;
};

// A packed value, or why there is none.
template <class T>
class GpuPackResult {
public:
    GpuPackResult(T value) : state_(std::move(value)) {}
    GpuPackResult(GpuPackRefusal refusal) : state_(std::move(refusal)) {}

    explicit operator bool() const { return std::holds_alternative<T>(state_); }
    const T& operator*() const& { return std::get<T>(state_); }
    T&& operator*() && { return std::get<T>(std::move(state_)); }
    const T* operator->() const { return &std::get<T>(state_); }
    const GpuPackRefusal& refusal() const { return std::get<GpuPackRefusal>(state_); }

private:
    std::variant<T, GpuPackRefusal> state_;
};

}  // namespace brenmoor
