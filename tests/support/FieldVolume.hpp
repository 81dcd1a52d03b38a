#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"

namespace fieldvolume {

// The field's volume on a grid of `step` over its box, each sample near
// the surface counted by the fraction of its cell inside, 1/2 − d/step
// clamped, with d the value over the gradient's length (central differences
// of the samples: a blend's field is no distance): exact for a face along
// the grid, second order elsewhere. The reference for blends, whose volume
// has no closed form here.
inline double integratedVolume(const brenmoor::SDFEvaluable& field, float step) {
    const brenmoor::SDFBoundingBox box = field.boundingBox();
    const Eigen::Vector3f lo = box.min - Eigen::Vector3f::Constant(2 * step);
    const Eigen::Vector3i counts = ((box.max - lo) / step).array().ceil().cast<int>() + 2;
    const int rowLength = (counts.x() + 7) / 8 * 8;
    std::vector<float> xs(static_cast<std::size_t>(rowLength));
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = lo.x() + step * (static_cast<float>(i) + 0.5f);
    const auto at = [&](int i, int j, int k) {
        return (static_cast<std::size_t>(k) * static_cast<std::size_t>(counts.y()) + static_cast<std::size_t>(j)) *
                   static_cast<std::size_t>(rowLength) +
               static_cast<std::size_t>(i);
    };
    std::vector<float> values(at(0, 0, counts.z()));
    for (int k = 0; k < counts.z(); ++k) {
        const float z = lo.z() + step * (static_cast<float>(k) + 0.5f);
        for (int j = 0; j < counts.y(); ++j) {
            const float y = lo.y() + step * (static_cast<float>(j) + 0.5f);
            for (int i = 0; i < rowLength; i += 8) {
                field
                    .evaluate8(brenmoor::Float8::load(&xs[static_cast<std::size_t>(i)]), brenmoor::Float8(y),
                               brenmoor::Float8(z))
                    .store(&values[at(i, j, k)]);
            }
        }
    }
    double inside = 0;
    for (int k = 1; k + 1 < counts.z(); ++k) {
        for (int j = 1; j + 1 < counts.y(); ++j) {
            for (int i = 1; i + 1 < counts.x(); ++i) {
                const double value = values[at(i, j, k)];
                if (std::abs(value) >= 2 * step) {
                    inside += value < 0 ? 1 : 0;
                    continue;
                }
                const Eigen::Vector3d gradient(values[at(i + 1, j, k)] - values[at(i - 1, j, k)],
                                               values[at(i, j + 1, k)] - values[at(i, j - 1, k)],
                                               values[at(i, j, k + 1)] - values[at(i, j, k - 1)]);
                const double length = gradient.norm() / (2 * step);
                const double distance = length > 1e-6 ? value / length : value;
                inside += std::clamp(0.5 - distance / step, 0.0, 1.0);
            }
        }
    }
    return inside * step * step * step;
}

}  // namespace fieldvolume
