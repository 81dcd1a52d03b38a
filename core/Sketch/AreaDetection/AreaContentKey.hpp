#pragma once

#include <string>

namespace brenmoor {

struct DetectedArea;

// A text that stays the same while an area is detected again from the same
// element objects: FNV-1a over whole 64-bit words of the sorted identities of
// its boundary and hole elements, then its centroid in thousandths (halves
// away from zero), written in base 36. The 3D view picks areas by it.
std::string areaContentKey(const DetectedArea& area);

}  // namespace brenmoor
