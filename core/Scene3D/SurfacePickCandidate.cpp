/*
 * Describes a direction as text, either by its dominant axis or by its rounded components.
 */
#include "Scene3D/SurfacePickCandidate.hpp"

#include <cmath>

#include "Utilities/ClampedInteger.hpp"

namespace brenmoor {

std::string SurfacePickCandidate::directionWord(const Eigen::Vector3f& normal) {
    const float ax = std::abs(normal.x()), ay = std::abs(normal.y()), az = std::abs(normal.z());
    // A zero vector passes this test and, as its z is not above 0, reads "bottom".
    if (ax <= az && ay <= az) return normal.z() > 0 ? "top" : "bottom";
    if (ay <= ax) return normal.x() > 0 ? "+X" : "\u2212X";
    return normal.y() > 0 ? "+Y" : "\u2212Y";
}

std::string SurfacePickCandidate::roundedKey(const Eigen::Vector3f& vector) {
    std::string key;
    for (int axis = 0; axis < 3; ++axis) {
        if (axis > 0) key += ",";
        // The integer drops the sign of a negative zero, so -0.001 gives "0".
        key += std::to_string(ClampedInteger::from<std::int64_t>(std::round(vector[axis] * 100.0f)));
    }
    return key;
}

}  // namespace brenmoor
