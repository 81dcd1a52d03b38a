#pragma once

#include <utility>

#include <Eigen/Core>

namespace brenmoor {

// Places a dual-contouring vertex at the point that best fits the tangent
// planes seen at a cell's edge crossings. Accumulates AᵀA and Aᵀb (one row nᵀ,
// b = n·p per sample) and solves relative to the mass point with small
// eigen-directions discarded, so flat and cylindrical patches keep their
// vertex near the crossings instead of throwing it out of the cell.
// Everything is single precision and allocation-free.
struct QEFSolver {
    float ata00 = 0;
    float ata01 = 0;
    float ata02 = 0;
    float ata11 = 0;
    float ata12 = 0;
    float ata22 = 0;
    Eigen::Vector3f atb = Eigen::Vector3f::Zero();
    Eigen::Vector3f massPointSum = Eigen::Vector3f::Zero();
    int count = 0;

    // The normal is used as given (the field gradient at the crossing).
    void add(const Eigen::Vector3f& position, const Eigen::Vector3f& normal);

    // The vertex for the cell box (min, max): the box centre without samples,
    // otherwise the least-squares point clamped into the box.
    Eigen::Vector3f solve(const std::pair<Eigen::Vector3f, Eigen::Vector3f>& bounds) const;
};

}  // namespace brenmoor
