#pragma once

#include <Eigen/Core>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Design/Bodies/ExtrusionDirection.hpp"

namespace brenmoor {

class Design;

// One 64-bit value summing up everything that shapes a body's field: its
// profile with holes, the frame of its sketch plane and its own parameters.
// Equal signatures let re-evaluation skip rebuilding a field. Values are
// compared only within one process and never stored.
namespace BodyParametricSignature {

using Polygon = std::vector<Eigen::Vector2d>;

// Feeds values in order into a well-mixed 64-bit state. Doubles go in by
// their bit pattern with -0.0 as +0.0, so the two zeros hash alike.
class Hasher {
public:
    void combine(std::uint64_t value) {
        // Two values per multiply, the state with the first: the chain of
        // dependent steps is one product long per pair. Order matters, as
        // the two operands are not interchangeable.
        if (count_++ % 2 == 0) {
            pending_ = value;
            return;
        }
        state_ = foldedProduct(state_ ^ pending_, value ^ oddKey);
    }
    void combineCount(std::size_t count) { combine(static_cast<std::uint64_t>(count)); }
    void combine(double value) { combine(std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value)); }
    void combine(std::string_view text);
    std::int64_t finalize() const;

private:
    // The two halves of a 64 × 64 → 128-bit product folded onto each other:
    // every bit of either operand reaches the high half.
    static std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b) {
        const auto product = static_cast<unsigned __int128>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }
    static constexpr std::uint64_t oddKey = 0x9E3779B97F4A7C15ull;

    std::uint64_t state_ = 0x6A09E667F3BCC909ull;
    // Values join the state two at a time; an odd one waits here.
    std::uint64_t pending_ = 0;
    std::uint64_t count_ = 0;
};

// The number of boundary points and each point's x and y, then the number
// of holes (0 when absent) and per hole its point count and points.
void combineProfile(Hasher& hasher, const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes);
// The current origin x, y, z and normal x, y, z of a sketch plane (0 for an
// absent variable); none for an index the design does not have. Reading a
// value takes the design's lock, so a pass over many bodies on few planes
// reads each plane's frame once.
using PlaneFrame = std::optional<std::array<double, 6>>;
PlaneFrame planeFrame(int planeIndex, const Design& design);

// The frame's six values; nothing for none.
void combinePlaneFrame(Hasher& hasher, const PlaneFrame& frame);
void combinePlaneFrame(Hasher& hasher, int planeIndex, const Design& design);

std::int64_t extrude(const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes, const PlaneFrame& frame,
                     double distance, ExtrusionDirection direction, double edgeRadius, double twistDegrees,
                     const Eigen::Vector2d& twistCenter, double offset, double draftDegrees);
std::int64_t extrude(const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes, int planeIndex,
                     const Design& design, double distance, ExtrusionDirection direction, double edgeRadius,
                     double twistDegrees, const Eigen::Vector2d& twistCenter, double offset, double draftDegrees);
std::int64_t revolve(const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes, const PlaneFrame& frame,
                     const Eigen::Vector2d& axisPoint1, const Eigen::Vector2d& axisPoint2, double angle,
                     double edgeRadius);
std::int64_t revolve(const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes, int planeIndex,
                     const Design& design, const Eigen::Vector2d& axisPoint1, const Eigen::Vector2d& axisPoint2,
                     double angle, double edgeRadius);

}  // namespace BodyParametricSignature

}  // namespace brenmoor
