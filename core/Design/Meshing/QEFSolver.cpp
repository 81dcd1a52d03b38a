/*
 * Finds the point that best fits a set of planes, held only as running sums. Each add folds one
 * sample into the upper half of a symmetric matrix, a right-hand side and a position sum. The
 * solve step rebuilds the matrix, finds the offset from the mean position and clamps the result
 * into the box; it leaves the sums alone, so more samples may follow.
 */
#include "Design/Meshing/QEFSolver.hpp"

#include <cmath>

namespace brenmoor {

namespace {

// x minimising |Mx − r| for a symmetric M: Jacobi eigen-decomposition, then a
// pseudo-inverse that drops eigenvalues below 1e-4 of the largest.
Eigen::Vector3f svdSolve3x3(const Eigen::Matrix3f& m, const Eigen::Vector3f& r) {
    // Rotations drive d towards diagonal form while v collects them, so that m stays equal to v ·
    // d · vᵀ up to rounding.
    Eigen::Matrix3f d = m;
    Eigen::Matrix3f v = Eigen::Matrix3f::Identity();
    for (int iteration = 0; iteration < 20; ++iteration) {
        const float a01 = std::fabs(d(0, 1));
        const float a02 = std::fabs(d(0, 2));
        const float a12 = std::fabs(d(1, 2));
        if (std::fmax(a01, std::fmax(a02, a12)) < 1e-6f) {
            break;
        }
        int p = 1;
        int q = 2;
        // Each pass clears the largest off-diagonal entry, which the test above keeps from being
        // zero when it is divided by.
        if (a01 >= a02 && a01 >= a12) {
            p = 0;
            q = 1;
        } else if (a02 >= a12) {
            p = 0;
            q = 2;
        }
        // The remaining axis: p = 0 and q = 2 leave 1.
        const int k = 3 - p - q;
        const float dpp = d(p, p);
        const float dqq = d(q, q);
        const float dpq = d(p, q);
        const float theta = (dqq - dpp) / (2 * dpq);
        const float root = std::sqrt(theta * theta + 1);
        // The smaller of the two possible tangents, so the turn is at most 45 degrees. With dpp =
        // dqq = 2 and dpq = 1, theta is 0 and t is 1, and the diagonal becomes 1 and 3.
        const float t = theta >= 0 ? 1 / (theta + root) : -1 / (root - theta);
        const float c = 1 / std::sqrt(t * t + 1);
        const float s = t * c;
        d(p, p) = c * c * dpp - 2 * s * c * dpq + s * s * dqq;
        d(q, q) = s * s * dpp + 2 * s * c * dpq + c * c * dqq;
        d(p, q) = 0;
        d(q, p) = 0;
        const float dkp = d(k, p);
        const float dkq = d(k, q);
        d(k, p) = d(p, k) = c * dkp - s * dkq;
        d(k, q) = d(q, k) = s * dkp + c * dkq;
        for (int i = 0; i < 3; ++i) {
            const float vip = v(i, p);
            const float viq = v(i, q);
            v(i, p) = c * vip - s * viq;
            v(i, q) = s * vip + c * viq;
        }
    }
    const Eigen::Vector3f sigma = d.diagonal().cwiseAbs();
    const float tau = 1e-4f * sigma.maxCoeff();
    Eigen::Vector3f y = v.transpose() * r;
    for (int i = 0; i < 3; ++i) {
        // For an all-zero matrix tau is 0 and the strict comparison still avoids dividing by zero.
        y[i] = sigma[i] > tau ? y[i] / d(i, i) : 0.0f;
    }
    return v * y;
}

}  // namespace

void QEFSolver::add(const Eigen::Vector3f& position, const Eigen::Vector3f& normal) {
    // The sample's plane is the set of x with normal · x equal to this value.
    const float distance = normal.dot(position);
    ata00 += normal.x() * normal.x();
    ata01 += normal.x() * normal.y();
    ata02 += normal.x() * normal.z();
    ata11 += normal.y() * normal.y();
    ata12 += normal.y() * normal.z();
    ata22 += normal.z() * normal.z();
    atb += normal * distance;
    massPointSum += position;
    count += 1;
}

Eigen::Vector3f QEFSolver::solve(const std::pair<Eigen::Vector3f, Eigen::Vector3f>& bounds) const {
    const auto& [lo, hi] = bounds;
    if (count < 1) {
        return (lo + hi) * 0.5f;
    }
    const Eigen::Vector3f massPoint = massPointSum / static_cast<float>(count);
    Eigen::Matrix3f m;
    m << ata00, ata01, ata02, ata01, ata11, ata12, ata02, ata12, ata22;
    // Solving for the offset from the mean makes a dropped direction mean no movement. If all
    // normals are (0, 0, 1), only z is fitted and x and y stay at the mean.
    const Eigen::Vector3f offset = svdSolve3x3(m, atb - m * massPoint);
    Eigen::Vector3f vertex = massPoint + offset;
    for (int i = 0; i < 3; ++i) {
        // fmax/fmin ignore a NaN operand, so a NaN component lands on lo.
        vertex[i] = std::fmin(std::fmax(vertex[i], lo[i]), hi[i]);
    }
    return vertex;
}

}  // namespace brenmoor
