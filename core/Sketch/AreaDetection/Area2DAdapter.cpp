#include "Sketch/AreaDetection/Area2DAdapter.hpp"

namespace brenmoor {

Path2D Area2DAdapter::path(const Transform&) const { return {}; }

}  // namespace brenmoor
