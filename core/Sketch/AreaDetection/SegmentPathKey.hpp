#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Design/Bodies/VertexKey.hpp"
#include "Utilities/HashCombine.hpp"

namespace brenmoor {

// The identity of one boundary piece when areas merge, whichever way it is
// run: the end keys in ascending order (x, then y), the kind of curve and the
// curve's midpoint on the 1e-4 grid. Two faces that run a shared piece in
// opposite directions give the same key; a line and an arc between the same
// corners do not.
struct SegmentPathKey {
    VertexKey a;
    VertexKey b;
    // 0 line, 1 circle arc, 2 ellipse arc, 3 cubic Bézier.
    int kind = 0;
    std::int64_t midXQ = 0;
    std::int64_t midYQ = 0;

    friend bool operator==(const SegmentPathKey&, const SegmentPathKey&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::SegmentPathKey> {
    std::size_t operator()(const brenmoor::SegmentPathKey& key) const noexcept {
        std::size_t seed = 0;
        brenmoor::hashCombine(seed, key.a);
        brenmoor::hashCombine(seed, key.b);
        brenmoor::hashCombine(seed, key.kind);
        brenmoor::hashCombine(seed, key.midXQ);
        brenmoor::hashCombine(seed, key.midYQ);
        return seed;
    }
};
