#include "SketchView/DimensionLabelPlacement.hpp"

#include <algorithm>
#include <cmath>

namespace brenmoor::DimensionLabelPlacement {

namespace {

// Enough to clear any pile of labels a sketch makes; past it a label stays
// where it got to rather than fly off.
constexpr int maximumMoves = 64;

bool overlapsAny(const Rect2& candidate, const std::vector<Rect2>& placed) {
    // Touching edges do not hide anything.
    const Rect2 inner = candidate.insetBy(0.5, 0.5);
    return std::any_of(placed.begin(), placed.end(), [&](const Rect2& other) { return inner.intersects(other); });
}

}  // namespace

Size2 estimatedTextSize(const std::string& text) {
    // Characters, not bytes: "°" is two bytes and one advance.
    const auto characters =
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    return {8.8 * static_cast<double>(characters), 17};
}

Size2 boxSize(const Size2& textSize) { return {textSize.width + 2 * boxPaddingX, textSize.height + 2 * boxPaddingY}; }

Rect2 box(const Point2& center, const Size2& size) {
    return {center.x() - size.width / 2, center.y() - size.height / 2, size.width, size.height};
}

double reach(const Point2& direction, const Size2& size) {
    return (std::abs(direction.x()) * size.width + std::abs(direction.y()) * size.height) / 2;
}

void arrange(std::vector<Label>& labels) {
    std::vector<Rect2> placed;
    for (const Label& label : labels) {
        if (label.placedByUser) placed.push_back(box(label.center, label.boxSize));
    }
    for (Label& label : labels) {
        if (label.placedByUser) continue;
        const double start = label.gap + (label.clearsBox ? reach(label.outward, label.boxSize) : 0);
        label.center = label.anchor + start * label.outward;
        const double step = 2 * reach(label.outward, label.boxSize) + separation;
        for (int move = 0; move < maximumMoves && overlapsAny(box(label.center, label.boxSize), placed); ++move) {
            label.center += step * label.outward;
        }
        placed.push_back(box(label.center, label.boxSize));
    }
}

}  // namespace brenmoor::DimensionLabelPlacement
