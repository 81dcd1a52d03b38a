#pragma once

#include <cstdlib>

#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Design/Fields/SDFTransformed.hpp"

namespace brenmoor {

// Calls `visitor` with the node as its own type; an opaque field reaches it
// as a plain SDFEvaluable. This is the one switch on SDFKind: with Overloaded
// and one handler per kind, a kind added to SDFKind fails to compile at every
// visit until it is handled.
template <class Visitor>
decltype(auto) visitSDF(const SDFEvaluable& node, Visitor&& visitor) {
    switch (node.kind()) {
        case SDFKind::extrudedPolygon: return visitor(static_cast<const SDFExtrudedPolygon&>(node));
        case SDFKind::revolvedPolygon: return visitor(static_cast<const SDFRevolvedPolygon&>(node));
        case SDFKind::loftedPolygon: return visitor(static_cast<const SDFLoftedPolygon&>(node));
        case SDFKind::multiLoftedPolygon: return visitor(static_cast<const SDFMultiLoftedPolygon&>(node));
        case SDFKind::sharpUnion: return visitor(static_cast<const SDFUnion&>(node));
        case SDFKind::sharpDifference: return visitor(static_cast<const SDFDifference&>(node));
        case SDFKind::sharpIntersection: return visitor(static_cast<const SDFIntersection&>(node));
        case SDFKind::smoothUnion: return visitor(static_cast<const SDFSmoothUnion&>(node));
        case SDFKind::smoothDifference: return visitor(static_cast<const SDFSmoothDifference&>(node));
        case SDFKind::smoothIntersection: return visitor(static_cast<const SDFSmoothIntersection&>(node));
        case SDFKind::chamferUnion: return visitor(static_cast<const SDFChamferUnion&>(node));
        case SDFKind::chamferDifference: return visitor(static_cast<const SDFChamferDifference&>(node));
        case SDFKind::chamferIntersection: return visitor(static_cast<const SDFChamferIntersection&>(node));
        case SDFKind::transformed: return visitor(static_cast<const SDFTransformed&>(node));
        case SDFKind::offset: return visitor(static_cast<const SDFOffset&>(node));
        case SDFKind::opaque: return visitor(node);
    }
    std::abort();  // every enumerator returns above
}

}  // namespace brenmoor
