#include "Design/Bodies/LoftCorrespondence.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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

namespace {
// Σ |A_i − B_(i+s)|² over the points in order, given up once it reaches
// `bound` (what it has summed by then is returned).
double shiftCost(const Profile& A, const Profile& B, std::size_t s, double bound) {
    const std::size_t n = A.size();
    double cost = 0;
    for (std::size_t i = 0; i < n && cost < bound; ++i) cost += (A[i] - B[(i + s) % n]).squaredNorm();
    return cost;
}
}  // namespace

int bestCyclicShift(const Profile& a, const Profile& b) {
    const std::size_t n = a.size();
    if (n == 0 || b.size() != n) return 0;
    const Profile A = normalised(a), B = normalised(b);
    int best = 0;
    double bestCost = std::numeric_limits<double>::max();
    for (std::size_t s = 0; s < n; ++s) {
        const double cost = shiftCost(A, B, s, bestCost);
        if (cost < bestCost) {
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

// The section whose points the others follow: one that keeps its own
// points (it has the common count) and its corners, else one that keeps its
// points and is smooth. The others either keep their own corners too (joined
// point for point) or are sampled at the leader's shares of length. None
// when no section keeps its points or one has no length: then every section
// is resampled evenly and joined point for point.
std::optional<std::size_t> leadingSection(const std::vector<Profile>& sections, std::size_t count) {
    std::optional<std::size_t> smoothKept;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (lengthShares(sections[i]).empty()) return std::nullopt;
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].size() != count) continue;
        if (!smooth(sections[i])) return i;
        if (!smoothKept) smoothKept = i;
    }
    return smoothKept;
}

// Whether a section keeps its own points beside the leader: it has the
// common count and corners a resampling would cut.
bool keepsItsCorners(const Profile& section, std::size_t count) { return section.size() == count && !smooth(section); }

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

namespace {
// Each section turned to match the one before it, point for point; the
// first is never turned.
void chainByIndex(std::vector<Profile>& sections, std::size_t count) {
    for (std::size_t i = 1; i < sections.size(); ++i) {
        if (sections[i - 1].size() != count || sections[i].size() != count) continue;
        const int k = bestCyclicShift(sections[i - 1], sections[i]);
        if (k != 0) sections[i] = rotated(sections[i], k);
    }
}

// The share of b's length that lies against a's first point: the best
// whole shift of their even resamplings, moved towards the cheaper
// neighbour shift by the parabola through the three costs. Whole shifts
// alone would leave a smooth loop turned by up to half a point.
double matchingShare(const Profile& a, const Profile& b, int count) {
    const Profile evenA = resampleClosedByArcLength(a, count), evenB = resampleClosedByArcLength(b, count);
    const auto n = static_cast<std::size_t>(count);
    const auto k = static_cast<std::size_t>(bestCyclicShift(evenA, evenB));
    const Profile A = normalised(evenA), B = normalised(evenB);
    const double inf = std::numeric_limits<double>::infinity();
    const double before = shiftCost(A, B, (k + n - 1) % n, inf), at = shiftCost(A, B, k, inf),
                 after = shiftCost(A, B, (k + 1) % n, inf);
    const double curvature = before - 2 * at + after;
    const double step = curvature > 0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    return (static_cast<double>(k) + step) / count;
}

// Per section, the share of its length that lies against the first
// section's first point, chained from neighbour to neighbour.
std::vector<double> startShares(const std::vector<Profile>& sections, int count) {
    std::vector<double> shares(sections.size(), 0.0);
    for (std::size_t i = 1; i < sections.size(); ++i) {
        shares[i] = shares[i - 1] + matchingShare(sections[i - 1], sections[i], count);
    }
    return shares;
}
}  // namespace

Result correspond(const Profile& start, const Profile& end, int maxCount) {
    auto sections = correspondMany({start, end}, maxCount);
    return {std::move(sections[0]), std::move(sections[1])};
}

std::vector<Profile> correspondMany(std::vector<Profile> sections, int maxCount) {
    if (sections.size() < 2) return sections;
    // A repeated vertex would raise the common count and cut the corners of
    // a profile that has fewer distinct ones.
    for (auto& section : sections) section = withoutRepeatedVertices(section);
    std::size_t largest = 0;
    for (const auto& section : sections) largest = std::max(largest, section.size());
    const int count = commonCount(largest, maxCount);
    const auto n = static_cast<std::size_t>(count);
    std::vector<Profile> result;
    result.reserve(sections.size());
    bool complete = true;
    for (const auto& section : sections) {
        result.push_back(withCount(section, count));
        complete = complete && result.back().size() == n;
    }
    const std::optional<std::size_t> leader = complete ? leadingSection(sections, n) : std::nullopt;
    if (!leader) {
        chainByIndex(result, n);
        return result;
    }
    // The leader keeps its points, which need not lie evenly along it (a
    // circle the sketch's other lines cut into arcs, each flattened into
    // points of its own). The others are sampled at the same shares of their
    // length, each from its point against the first section's first point,
    // so that the sides join points as far round every loop and do not twist
    // where the spacing changes. The first section still begins at its first
    // point: a leader further on is turned to its point nearest that share.
    const std::vector<double> starts = startShares(sections, count);
    const Profile& leading = sections[*leader];
    const std::vector<double> leadingShares = lengthShares(leading);
    const double leaderStart = starts[*leader] - std::floor(starts[*leader]);
    std::size_t first = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (cyclicGap(leadingShares[i], leaderStart) < cyclicGap(leadingShares[first], leaderStart)) first = i;
    }
    result[*leader] = rotated(leading, static_cast<int>(first));
    const Profile& led = result[*leader];
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i == *leader) continue;
        if (keepsItsCorners(sections[i], n)) {
            // Comes after the leader, so its neighbour before it is final.
            const int k = bestCyclicShift(result[i - 1], result[i]);
            if (k != 0) result[i] = rotated(result[i], k);
        } else {
            result[i] = atLengthShares(sections[i], sharesMoved(led, starts[i]));
        }
    }
    return result;
}

}  // namespace brenmoor::LoftCorrespondence
