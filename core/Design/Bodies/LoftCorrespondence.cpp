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

template <class Points>
Points rotated(const Points& points, int shift) {
    Points out;
    out.reserve(points.size());
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back(points[(i + static_cast<std::size_t>(shift)) % n]);
    return out;
}

Section rotated(const Section& section, int shift) {
    return {rotated(section.points, shift), rotated(section.corners, shift)};
}

// Whether the points run against targetSign (0 counts as negative); not
// when they enclose no area.
bool runsAgainst(const Profile& points, double targetSign) {
    const double a = signedArea(points);
    return a != 0 && (a > 0) == (targetSign <= 0);
}

// Whether the polygon turns by about 30 degrees or more at point i.
bool turnsSharplyAt(const Profile& points, std::size_t i) {
    const std::size_t n = points.size();
    const Eigen::Vector2d in = points[i] - points[(i + n - 1) % n], out = points[(i + 1) % n] - points[i];
    return !(in.dot(out) > std::cos(0.5) * in.norm() * out.norm());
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
    if (runsAgainst(points, targetSign)) return Profile(points.rbegin(), points.rend());
    return points;
}

Section oriented(Section section, double targetSign) {
    if (runsAgainst(section.points, targetSign)) {
        std::reverse(section.points.begin(), section.points.end());
        std::reverse(section.corners.begin(), section.corners.end());
    }
    return section;
}

std::vector<bool> guessedCorners(const Profile& points) {
    std::vector<bool> corners(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) corners[i] = turnsSharplyAt(points, i);
    return corners;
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

namespace {
// The section without points that repeat the one before; a point dropped
// so leaves its corner mark to the one it repeats.
Section withoutRepeats(const Section& section) {
    Section kept;
    kept.points.reserve(section.points.size());
    for (std::size_t i = 0; i < section.points.size(); ++i) {
        const bool corner = i < section.corners.size() && section.corners[i];
        if (kept.points.empty() || (section.points[i] - kept.points.back()).norm() > 1e-12) {
            kept.points.push_back(section.points[i]);
            kept.corners.push_back(corner);
        } else if (corner) {
            kept.corners.back() = true;
        }
    }
    while (kept.points.size() > 1 && (kept.points.back() - kept.points.front()).norm() <= 1e-12) {
        if (kept.corners.back()) kept.corners.front() = true;
        kept.points.pop_back();
        kept.corners.pop_back();
    }
    return kept;
}
}  // namespace

Profile withoutRepeatedVertices(const Profile& points) { return withoutRepeats({points, {}}).points; }

namespace {
// A loop that already has the common count keeps its own points and their
// marks: resampled by arc length, a rectangle or a triangle would lose its
// corners (a loft of one triangle to the same triangle lost a quarter of its
// volume).
Section withCount(const Section& section, int count) {
    if (section.points.size() == static_cast<std::size_t>(count)) return section;
    const Profile points = resampleClosedByArcLength(section.points, count);
    return {points, std::vector<bool>(points.size(), false)};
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

// The points at the given parameters (each taken modulo 1) of the closed
// polygon whose point i lies at knots[i] (ascending from 0, below 1): between
// two points, on the edge that joins them, in proportion.
Profile atKnots(const Profile& points, const std::vector<double>& knots, const std::vector<double>& wanted) {
    Profile out;
    out.reserve(wanted.size());
    for (const double parameter : wanted) {
        const double t = parameter - std::floor(parameter);
        // The last point at or before t, and the parameter where its edge ends.
        const std::size_t i =
            static_cast<std::size_t>(std::upper_bound(knots.begin(), knots.end(), t) - knots.begin()) - 1;
        const double next = i + 1 < knots.size() ? knots[i + 1] : 1.0;
        const double u = next - knots[i] > 1e-15 ? (t - knots[i]) / (next - knots[i]) : 0.0;
        out.push_back(points[i] + (points[(i + 1) % points.size()] - points[i]) * u);
    }
    return out;
}

// The points at the given shares of the closed polygon's length (each
// taken modulo 1), measured from its first point.
Profile atLengthShares(const Profile& points, const std::vector<double>& shares) {
    return atKnots(points, lengthShares(points), shares);
}

// Whether the section has no corner: a curve flattened, whose points may
// move along it without cutting one.
bool smooth(const Section& section) {
    return std::none_of(section.corners.begin(), section.corners.end(), [](bool corner) { return corner; });
}

// The section whose points the others follow: one that keeps its own
// points (it has the common count) and its corners, else one that keeps its
// points and is smooth. The others either keep their own corners too (joined
// point for point) or are sampled at the leader's shares of length. None
// when no section keeps its points or one has no length: then every section
// is resampled evenly and joined point for point.
std::optional<std::size_t> leadingSection(const std::vector<Section>& sections, std::size_t count) {
    std::optional<std::size_t> smoothKept;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (lengthShares(sections[i].points).empty()) return std::nullopt;
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].points.size() != count) continue;
        if (!smooth(sections[i])) return i;
        if (!smoothKept) smoothKept = i;
    }
    return smoothKept;
}

// Whether a section keeps its own points beside the leader: it has the
// common count and corners a resampling would cut.
bool keepsItsCorners(const Section& section, std::size_t count) {
    return section.points.size() == count && !smooth(section);
}

// How far apart two shares of a closed loop's length lie, either way round.
double cyclicGap(double a, double b) {
    const double gap = std::fabs(a - b);
    return std::min(gap, 1 - gap);
}

// The shares moved by `offset`.
std::vector<double> sharesMoved(std::vector<double> shares, double offset) {
    for (double& share : shares) share += offset;
    return shares;
}

// Where the sections' points lie on the leader's length, from its first
// point, and whether one is a corner of some section.
struct Matching {
    std::vector<double> shares;
    std::vector<bool> corner;
};

// Apart by no more than this, two shares are one point of the matching: the
// refined start shares leave a corner that lies on a point of the leader a
// rounding error off it, which would otherwise join a sliver of a side.
constexpr double sameShare = 1e-9;

// The shares of the leader's length, from its first point, at which a section
// sampled from `start` has its corners (or, with `corners` false, its other
// points).
std::vector<double> pointShares(const Section& section, double start, bool corners) {
    const std::vector<double> own = lengthShares(section.points);
    std::vector<double> shares;
    for (std::size_t i = 0; i < section.points.size(); ++i) {
        if (section.corners[i] != corners) continue;
        const double share = own[i] - start;
        shares.push_back(share - std::floor(share));
    }
    return shares;
}

// Each share put in its place among the matching's, a corner or not; one at
// a share there already only marks that share a corner when it is one.
void addShares(Matching& matching, const std::vector<double>& added, bool corner) {
    auto& shares = matching.shares;
    for (const double share : added) {
        const auto at = std::lower_bound(shares.begin(), shares.end(), share);
        const auto index = static_cast<std::size_t>(at - shares.begin());
        // Its neighbours either side, round the loop.
        const std::size_t before = index == 0 ? shares.size() - 1 : index - 1, after = index % shares.size();
        if (cyclicGap(shares[after], share) <= sameShare) {
            matching.corner[after] = matching.corner[after] || corner;
        } else if (cyclicGap(shares[before], share) <= sameShare) {
            matching.corner[before] = matching.corner[before] || corner;
        } else {
            shares.insert(at, share);
            matching.corner.insert(matching.corner.begin() + static_cast<std::ptrdiff_t>(index), corner);
        }
    }
}

// Drops the points that are no corner, each time the one nearest a
// neighbour, until `maxCount` are left or only corners remain: corners added
// to a leader of the largest count would raise the count past it.
void dropPointsOverCount(Matching& matching, std::size_t maxCount) {
    auto& shares = matching.shares;
    while (shares.size() > maxCount) {
        std::optional<std::size_t> nearest;
        double nearestGap = 0;
        for (std::size_t i = 0; i < shares.size(); ++i) {
            if (matching.corner[i]) continue;
            const double before = shares[i == 0 ? shares.size() - 1 : i - 1];
            const double after = shares[(i + 1) % shares.size()];
            const double gap = std::min(cyclicGap(before, shares[i]), cyclicGap(shares[i], after));
            if (!nearest || gap < nearestGap) {
                nearest = i;
                nearestGap = gap;
            }
        }
        if (!nearest) return;
        shares.erase(shares.begin() + static_cast<std::ptrdiff_t>(*nearest));
        matching.corner.erase(matching.corner.begin() + static_cast<std::ptrdiff_t>(*nearest));
    }
}

// The matching's shares from the one at `start` round the loop.
std::vector<double> sharesFrom(const Matching& matching, double start) {
    const auto& shares = matching.shares;
    std::size_t first = 0;
    for (std::size_t i = 1; i < shares.size(); ++i) {
        if (cyclicGap(shares[i], start) < cyclicGap(shares[first], start)) first = i;
    }
    std::vector<double> out;
    out.reserve(shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) out.push_back(shares[(first + i) % shares.size()]);
    return out;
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
std::vector<double> startShares(const std::vector<Section>& sections, int count) {
    std::vector<double> shares(sections.size(), 0.0);
    for (std::size_t i = 1; i < sections.size(); ++i) {
        shares[i] = shares[i - 1] + matchingShare(sections[i - 1].points, sections[i].points, count);
    }
    return shares;
}
}  // namespace

namespace {
// The leader keeps its points, which need not lie evenly along it (a circle
// the sketch's other lines cut into arcs, each flattened into points of its
// own). The others are sampled at the same shares of their length, each from
// its point against the first section's first point, so that the sides join
// points as far round every loop and do not twist where the spacing changes.
// The first section still begins at its first point: a leader further on is
// turned to its point nearest that share, and the first section's first
// point is added between its points. `result` holds every section with
// the common count.
std::vector<Profile> followingTheLeader(const std::vector<Section>& sections, std::vector<Section> result,
                                        std::size_t leader, int count, int maxCount) {
    const auto n = static_cast<std::size_t>(count);
    const std::vector<double> starts = startShares(sections, count);
    const Section& leading = sections[leader];
    const std::vector<double> leadingShares = lengthShares(leading.points);
    const double leaderStart = starts[leader] - std::floor(starts[leader]);
    std::size_t first = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (cyclicGap(leadingShares[i], leaderStart) < cyclicGap(leadingShares[first], leaderStart)) first = i;
    }
    result[leader] = rotated(leading, static_cast<int>(first));
    // The leader's first point lies up to half its step from the share
    // against the first section's first point; the others are sampled
    // against the leader as it lies, so that a leader of few points does not
    // turn the loft by that much.
    double shift = leadingShares[first] - leaderStart;
    shift -= std::round(shift);
    if (std::fabs(shift) <= sameShare) shift = 0;
    // Sections that keep their points are joined to the leader's point for
    // point; the others are sampled along their length.
    const std::vector<double> keptShares = lengthShares(result[leader].points);
    std::vector<bool> sampled(sections.size(), false);
    Matching matching{keptShares, std::vector<bool>(n, false)};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i != leader && !keepsItsCorners(sections[i], n)) {
            sampled[i] = true;
            result[i].points = atLengthShares(sections[i].points, sharesMoved(keptShares, starts[i] + shift));
            continue;
        }
        if (i != leader) {
            // Comes after the leader, so its neighbour before it is final.
            const int k = bestCyclicShift(result[i - 1].points, result[i].points);
            if (k != 0) result[i] = rotated(result[i], k);
        }
        for (std::size_t j = 0; j < n; ++j) matching.corner[j] = matching.corner[j] || result[i].corners[j];
    }
    // The first section begins at its first point, which then lies between
    // the leader's.
    const double firstShare = -shift - std::floor(-shift);
    addShares(matching, {firstShare}, true);
    // A sampled section's corners between the leader's points would be cut,
    // and the side between it and its neighbours would cut across them: each
    // becomes a point of every section. So does each of its other points: a
    // curve flattened within the sagitta, sampled only between its points,
    // would cut its own chords again (a funnel's circle of 32 points,
    // sampled at the shares of one that crowds half its 32 on a 20° arc, lost
    // 2.2 % of its area where its own chords lose 0.6 %). Those give way
    // first past the count's cap.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!sampled[i]) continue;
        const double start = starts[i] + shift;
        addShares(matching, pointShares(sections[i], start, true), true);
        addShares(matching, pointShares(sections[i], start, false), false);
    }
    std::vector<Profile> out;
    out.reserve(sections.size());
    if (matching.shares.size() == n) {
        for (auto& section : result) out.push_back(std::move(section.points));
        return out;
    }
    dropPointsOverCount(matching, static_cast<std::size_t>(std::max(maxCount, count)));
    const std::vector<double> shares = sharesFrom(matching, firstShare);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        out.push_back(sampled[i] ? atLengthShares(sections[i].points, sharesMoved(shares, starts[i] + shift))
                                 : atKnots(result[i].points, keptShares, shares));
    }
    return out;
}
}  // namespace

Result correspond(Section start, Section end, int maxCount) {
    auto sections = correspondMany(std::vector<Section>{std::move(start), std::move(end)}, maxCount);
    return {std::move(sections[0]), std::move(sections[1])};
}

Result correspond(const Profile& start, const Profile& end, int maxCount) {
    auto sections = correspondMany(std::vector<Profile>{start, end}, maxCount);
    return {std::move(sections[0]), std::move(sections[1])};
}

std::vector<Profile> correspondMany(std::vector<Section> sections, int maxCount) {
    std::vector<Profile> points;
    if (sections.size() < 2) {
        for (auto& section : sections) points.push_back(std::move(section.points));
        return points;
    }
    // A repeated vertex would raise the common count and cut the corners of
    // a profile that has fewer distinct ones.
    for (auto& section : sections) section = withoutRepeats(section);
    std::size_t largest = 0;
    for (const auto& section : sections) largest = std::max(largest, section.points.size());
    const int count = commonCount(largest, maxCount);
    const auto n = static_cast<std::size_t>(count);
    std::vector<Section> result;
    result.reserve(sections.size());
    bool complete = true;
    for (const auto& section : sections) {
        result.push_back(withCount(section, count));
        complete = complete && result.back().points.size() == n;
    }
    const std::optional<std::size_t> leader = complete ? leadingSection(sections, n) : std::nullopt;
    if (!leader) {
        for (auto& section : result) points.push_back(std::move(section.points));
        chainByIndex(points, n);
        return points;
    }
    return followingTheLeader(sections, std::move(result), *leader, count, maxCount);
}

std::vector<Profile> correspondMany(std::vector<Profile> sections, int maxCount) {
    if (sections.size() < 2) return sections;
    std::vector<Section> marked;
    marked.reserve(sections.size());
    for (const auto& section : sections) {
        // Guessed once the repeats are gone: a repeated point turns by no angle.
        Profile points = withoutRepeatedVertices(section);
        std::vector<bool> corners = guessedCorners(points);
        marked.push_back({std::move(points), std::move(corners)});
    }
    return correspondMany(std::move(marked), maxCount);
}

}  // namespace brenmoor::LoftCorrespondence
