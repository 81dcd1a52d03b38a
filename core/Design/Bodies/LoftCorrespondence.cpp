#include "Design/Bodies/LoftCorrespondence.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brenmoor::LoftCorrespondence {

namespace {
// Centred on the mean and scaled to unit RMS distance, so matching ignores
// position and size.
Profile normalised(const Profile& points) {
    if (points.empty()) return {};
    Eigen::Vector2d mean = Eigen::Vector2d::Zero();
    for (const auto& p : points) mean += p;
    mean /= static_cast<double>(points.size());
    Profile out;
    out.reserve(points.size());
    double sum = 0;
    for (const auto& p : points) {
        out.push_back(p - mean);
        sum += out.back().squaredNorm();
    }
    const double r = std::sqrt(sum / static_cast<double>(points.size()));
    if (r > 1e-12) {
        for (auto& q : out) q /= r;
    }
    return out;
}

Profile rotated(const Profile& points, int shift) {
    Profile out;
    out.reserve(points.size());
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back(points[(i + static_cast<std::size_t>(shift)) % n]);
    return out;
}

int commonCount(std::size_t largest, int maxCount) {
    return std::min(std::max(static_cast<int>(largest), 3), maxCount);
}
}  // namespace

double signedArea(const Profile& points) {
    const std::size_t n = points.size();
    if (n < 3) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return sum / 2;
}

Profile oriented(const Profile& points, double targetSign) {
    const double a = signedArea(points);
    if (a == 0) return points;
    if ((a > 0) == (targetSign <= 0)) return Profile(points.rbegin(), points.rend());
    return points;
}

Profile resampleClosedByArcLength(const Profile& points, int count) {
    const std::size_t n = points.size();
    if (n < 2 || count < 3) return points;
    std::vector<double> lengths(n);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        lengths[i] = (points[(i + 1) % n] - points[i]).norm();
        total += lengths[i];
    }
    if (total <= 1e-12) return points;
    const double step = total / count;
    Profile out;
    out.reserve(static_cast<std::size_t>(count));
    std::size_t e = 0;
    double s = 0;
    for (int k = 0; k < count; ++k) {
        const double t = k * step;
        // Strictly less: a target exactly on a vertex stays at the end of the earlier edge.
        while (e < n - 1 && s + lengths[e] < t) {
            s += lengths[e];
            ++e;
        }
        const auto& from = points[e];
        const auto& to = points[(e + 1) % n];
        const double u = lengths[e] <= 1e-12 ? 0.0 : (t - s) / lengths[e];
        out.push_back(from + (to - from) * u);
    }
    return out;
}

int bestCyclicShift(const Profile& a, const Profile& b) {
    const std::size_t n = a.size();
    if (n == 0 || b.size() != n) return 0;
    const Profile A = normalised(a), B = normalised(b);
    int best = 0;
    double bestCost = std::numeric_limits<double>::max();
    for (std::size_t s = 0; s < n; ++s) {
        double cost = 0;
        bool abandoned = false;
        for (std::size_t i = 0; i < n; ++i) {
            cost += (A[i] - B[(i + s) % n]).squaredNorm();
            if (cost >= bestCost) {
                abandoned = true;
                break;
            }
        }
        if (!abandoned && cost < bestCost) {
            best = static_cast<int>(s);
            bestCost = cost;
        }
    }
    return best;
}

Profile withoutRepeatedVertices(const Profile& points) {
    Profile kept;
    kept.reserve(points.size());
    for (const auto& p : points) {
        if (kept.empty() || (p - kept.back()).norm() > 1e-12) kept.push_back(p);
    }
    while (kept.size() > 1 && (kept.back() - kept.front()).norm() <= 1e-12) kept.pop_back();
    return kept;
}

namespace {
// A loop that already has the common count keeps its own points: resampled
// by arc length, a rectangle or a triangle would lose its corners (a loft
// of one triangle to the same triangle lost a quarter of its volume).
Profile withCount(const Profile& points, int count) {
    if (points.size() == static_cast<std::size_t>(count)) return points;
    return resampleClosedByArcLength(points, count);
}
}  // namespace

namespace {
// Each point's distance along the closed polygon from its first point, as a
// share of the whole length; nothing for a polygon of no length.
std::vector<double> lengthShares(const Profile& points) {
    std::vector<double> shares(points.size(), 0);
    double walked = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        walked += (points[i] - points[i - 1]).norm();
        shares[i] = walked;
    }
    const double total = points.empty() ? 0 : walked + (points.front() - points.back()).norm();
    if (!(total > 1e-12)) return {};
    for (double& share : shares) share /= total;
    return shares;
}

// The points at the given shares of the closed polygon's length (each
// taken modulo 1), measured from its first point.
Profile atLengthShares(const Profile& points, const std::vector<double>& shares) {
    const std::vector<double> own = lengthShares(points);
    Profile out;
    out.reserve(shares.size());
    for (const double wanted : shares) {
        const double t = wanted - std::floor(wanted);
        // The last vertex at or before t, and the share where its edge ends.
        const std::size_t i = static_cast<std::size_t>(std::upper_bound(own.begin(), own.end(), t) - own.begin()) - 1;
        const double next = i + 1 < own.size() ? own[i + 1] : 1.0;
        const double u = next - own[i] > 1e-15 ? (t - own[i]) / (next - own[i]) : 0.0;
        out.push_back(points[i] + (points[(i + 1) % points.size()] - points[i]) * u);
    }
    return out;
}

// Whether the polygon turns by less than about 30 degrees at every point: a
// curve flattened, whose points may move along it without cutting a corner.
bool smooth(const Profile& points) {
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2d in = points[i] - points[(i + n - 1) % n], out = points[(i + 1) % n] - points[i];
        if (!(in.dot(out) > std::cos(0.5) * in.norm() * out.norm())) return false;
    }
    return true;
}

enum class Follower { none, start, end };

// Which loop is sampled at the other's shares of length: the one resampled
// to the common count anyway; where both keep their own points, a smooth one
// (polygons of one count keep their corners paired).
Follower follower(const Profile& start, const Profile& end, std::size_t count) {
    if (lengthShares(start).empty() || lengthShares(end).empty()) return Follower::none;
    const bool startKept = start.size() == count, endKept = end.size() == count;
    if (startKept != endKept) return startKept ? Follower::end : Follower::start;
    if (!startKept) return Follower::none;
    if (smooth(end)) return Follower::end;
    return smooth(start) ? Follower::start : Follower::none;
}

// How far apart two shares of a closed loop's length lie, either way round.
double cyclicGap(double a, double b) {
    const double gap = std::fabs(a - b);
    return std::min(gap, 1 - gap);
}

// The shares of `kept`'s points moved by `offset`.
std::vector<double> sharesMoved(const Profile& kept, double offset) {
    std::vector<double> shares = lengthShares(kept);
    for (double& share : shares) share += offset;
    return shares;
}
}  // namespace

Result correspond(const Profile& startPoints, const Profile& endPoints, int maxCount) {
    // A repeated vertex would raise the common count and cut the corners of
    // a profile that has fewer distinct ones.
    const Profile start = withoutRepeatedVertices(startPoints), end = withoutRepeatedVertices(endPoints);
    const int count = commonCount(std::max(start.size(), end.size()), maxCount);
    const auto n = static_cast<std::size_t>(count);
    Result result{withCount(start, count), withCount(end, count)};
    if (result.start.size() != n || result.end.size() != n) return result;
    const Follower follows = follower(start, end, n);
    if (follows == Follower::none) {
        result.end = rotated(result.end, bestCyclicShift(result.start, result.end));
        return result;
    }
    // The loop that leads keeps its points, which need not lie evenly along
    // it (a circle the sketch's other lines cut into arcs, each flattened
    // into points of its own). The other is sampled at the same shares of
    // its length, from the point that best matches the leading loop's first,
    // so that the sides join points as far round either loop and do not
    // twist where the spacing changes.
    const int shift = bestCyclicShift(resampleClosedByArcLength(start, count), resampleClosedByArcLength(end, count));
    const double offset = static_cast<double>(shift) / count;
    if (follows == Follower::end) {
        result.start = start;
        result.end = atLengthShares(end, sharesMoved(start, offset));
        return result;
    }
    // The start still begins at its first point: the end is turned to the
    // point nearest that share.
    const std::vector<double> endShares = lengthShares(end);
    std::size_t first = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (cyclicGap(endShares[i], offset) < cyclicGap(endShares[first], offset)) first = i;
    }
    result.end = rotated(end, static_cast<int>(first));
    result.start = atLengthShares(start, sharesMoved(result.end, 0));
    return result;
}

std::vector<Profile> correspondMany(std::vector<Profile> sections, int maxCount) {
    if (sections.size() < 2) return sections;
    for (auto& section : sections) section = withoutRepeatedVertices(section);
    std::size_t largest = 0;
    for (const auto& section : sections) largest = std::max(largest, section.size());
    const int count = commonCount(largest, maxCount);
    for (auto& section : sections) section = withCount(section, count);
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t i = 1; i < sections.size(); ++i) {
        if (sections[i - 1].size() != n || sections[i].size() != n) continue;
        const int k = bestCyclicShift(sections[i - 1], sections[i]);
        if (k != 0) sections[i] = rotated(sections[i], k);
    }
    return sections;
}

}  // namespace brenmoor::LoftCorrespondence
