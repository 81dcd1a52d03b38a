#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/BoxGrid.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/NearPointGrid.hpp"
#include "Sketch/AreaDetection/RegionWordMemo.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor::RegionBoundaryWord {

namespace {

// Fine enough to tell a loop's orientation from its flattened outline.
constexpr double orientationSagitta = 0.1;

const Element2D* lookUp(const ElementsByID& elementsByID, ObjectId id) {
    const auto found = elementsByID.find(id);
    return found == elementsByID.end() ? nullptr : found->second.get();
}

// 20 samples per cubic piece.
std::size_t sampleCount(const Spline2D& spline) { return 20 * std::max<std::size_t>(1, spline.segments().size()); }

double sampleParameter(std::size_t i, std::size_t samples) {
    return static_cast<double>(i) / static_cast<double>(samples);
}

// The sample parameter nearest to the point; the earliest sample wins a tie.
double scannedNearestParameter(const Spline2D& spline, const Point2& target) {
    const std::size_t samples = sampleCount(spline);
    double best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i <= samples; ++i) {
        const double distance = (spline.point(sampleParameter(i, samples)) - target).norm();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = sampleParameter(i, samples);
        }
    }
    return best;
}

// Farther than any point of the curve from its nearest sample: a cubic moves
// at most three times its longest leg per unit of its parameter, and its
// samples are a twentieth apart.
double reachOf(const Spline2D& spline) {
    double leg = 0;
    for (const auto& s : spline.segments()) {
        leg = std::max({leg, (s.p1 - s.p0).norm(), (s.p2 - s.p1).norm(), (s.p3 - s.p2).norm()});
    }
    const double reach = 3 * leg / 20;
    return reach > 0 && std::isfinite(reach) ? reach : std::numeric_limits<double>::infinity();
}

// The samples of scannedNearestParameter, made once per spline and bucketed: a point
// on a spline of thousands of pieces (an outline traced from a drawing) finds
// its nearest sample among a few neighbours instead of all of them, with the
// same result.
class SplineSamples {
public:
    explicit SplineSamples(const Spline2D& spline) : SplineSamples(spline, reachOf(spline)) {}
    SplineSamples(const Spline2D& spline, double reach) : spline_(spline), grid_(reach), reach_(reach) {
        const std::size_t samples = sampleCount(spline);
        points_.reserve(samples + 1);
        grid_.reserve(samples + 1);
        for (std::size_t i = 0; i <= samples; ++i) {
            points_.push_back(spline.point(sampleParameter(i, samples)));
            grid_.insert(i, points_.back());
        }
    }

    double nearestParameter(const Point2& target) const {
        std::size_t best = points_.size();
        double bestDistance = std::numeric_limits<double>::infinity();
        grid_.forEachCandidate(target, [&](std::size_t i) {
            const double distance = (points_[i] - target).norm();
            if (distance < bestDistance || (distance == bestDistance && i < best)) {
                bestDistance = distance;
                best = i;
            }
        });
        // Every sample closer than the reach is a candidate: a nearest one
        // within it is the nearest of all. A point off the curve is measured
        // against every sample.
        if (!(bestDistance < reach_)) return scannedNearestParameter(spline_, target);
        return sampleParameter(best, points_.size() - 1);
    }

private:
    const Spline2D& spline_;
    NearPointGrid grid_;
    double reach_;
    std::vector<Point2> points_;
};

// The same nearest sample found through the boxes of each piece's samples: a
// point is measured against the samples of the few pieces whose boxes come
// near it. Nothing but a box per piece is kept, where bucketing every sample
// of a 100,000-piece outline would fill some 150 MB.
class SplinePieceSamples {
public:
    // None where a sample is not finite or the curve has no reach: those are
    // left to SplineSamples.
    static std::unique_ptr<SplinePieceSamples> of(const Spline2D& spline) {
        const double reach = reachOf(spline);
        const std::size_t pieces = spline.segments().size();
        if (pieces == 0 || !std::isfinite(reach)) return nullptr;
        const std::size_t samples = sampleCount(spline);
        std::vector<Box> boxes;
        boxes.reserve(pieces);
        std::vector<Rect2> padded;
        padded.reserve(pieces);
        for (std::size_t k = 0; k < pieces; ++k) {
            // 21 samples a piece: millions on a long outline, which a stop ends.
            WorkStop::check();
            Box box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
            for (std::size_t i = firstSample(k); i <= lastSample(k); ++i) {
                const Point2 p = spline.point(sampleParameter(i, samples));
                if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return nullptr;
                box = {std::min(box.minX, p.x()), std::min(box.minY, p.y()), std::max(box.maxX, p.x()),
                       std::max(box.maxY, p.y())};
            }
            boxes.push_back(box);
            // The grid only offers candidates: a margin past the rounding of
            // its rectangles' sides loses none.
            const double margin = reach + 1e-12 * (1 + std::max({std::fabs(box.minX), std::fabs(box.minY),
                                                                 std::fabs(box.maxX), std::fabs(box.maxY)}));
            padded.push_back(
                Rect2::spanning(box.minX - margin, box.minY - margin, box.maxX + margin, box.maxY + margin));
        }
        return std::unique_ptr<SplinePieceSamples>(new SplinePieceSamples(spline, reach, std::move(boxes), padded));
    }

    double nearestParameter(const Point2& target) {
        // A point not finite is nearest to no sample: the scan answers.
        if (!std::isfinite(target.x()) || !std::isfinite(target.y())) return scannedNearestParameter(spline_, target);
        const std::size_t samples = sampleCount(spline_);
        std::size_t best = samples + 1;
        double bestDistance = std::numeric_limits<double>::infinity();
        ++query_;
        // The pieces whose boxes meet a square about the target, nearest box
        // first: a piece is measured unless its box lies farther than the
        // nearest sample so far, which only comes closer.
        const auto measureNear = [&](double half) {
            near_.clear();
            grid_.forEachCandidate(squareAbout(target, half), [&](std::size_t k) {
                if (seenIn_[k] == query_) return;
                seenIn_[k] = query_;
                near_.emplace_back(distanceTo(boxes_[k], target), k);
            });
            std::sort(near_.begin(), near_.end());
            for (const auto& [boxDistance, k] : near_) {
                if (!(boxDistance <= bestDistance)) break;
                for (std::size_t i = firstSample(k); i <= lastSample(k); ++i) {
                    const double distance = (spline_.point(sampleParameter(i, samples)) - target).norm();
                    if (distance < bestDistance || (distance == bestDistance && i < best)) {
                        bestDistance = distance;
                        best = i;
                    }
                }
            }
        };
        // Every sample within the reach along both axes lies in a piece whose
        // box meets the square about the target; one farther than that but
        // nearer than the nearest found meets the wider square.
        measureNear(reach_);
        if (bestDistance > reach_ && std::isfinite(bestDistance)) measureNear(bestDistance);
        // A point off the curve is measured against every sample.
        if (!std::isfinite(bestDistance)) return scannedNearestParameter(spline_, target);
        return sampleParameter(best, samples);
    }

private:
    struct Box {
        double minX, minY, maxX, maxY;
    };

    SplinePieceSamples(const Spline2D& spline, double reach, std::vector<Box> boxes, const std::vector<Rect2>& padded)
        : spline_(spline), reach_(reach), boxes_(std::move(boxes)), grid_(padded), seenIn_(boxes_.size(), 0) {}

    // A piece's samples: its ends and the 19 between (the samples of a
    // piece's end may fall to either piece, by the rounding of the parameter).
    static std::size_t firstSample(std::size_t piece) { return 20 * piece; }
    static std::size_t lastSample(std::size_t piece) { return 20 * piece + 20; }

    // Computed as a sample's distance is, so never above it.
    static double distanceTo(const Box& box, const Point2& p) {
        const double dx = std::max({box.minX - p.x(), 0.0, p.x() - box.maxX});
        const double dy = std::max({box.minY - p.y(), 0.0, p.y() - box.maxY});
        return Point2(dx, dy).norm();
    }

    static Rect2 squareAbout(const Point2& p, double half) {
        return Rect2::spanning(p.x() - half, p.y() - half, p.x() + half, p.y() + half);
    }

    const Spline2D& spline_;
    double reach_;
    std::vector<Box> boxes_;
    BoxGrid grid_;
    // The query that last met each piece, and the pieces one query meets.
    std::vector<std::uint64_t> seenIn_;
    std::uint64_t query_ = 0;
    std::vector<std::pair<double, std::size_t>> near_;
};

// One chain's samples per spline, made when its first piece asks.
class SplineSampleCache {
public:
    // A piece mostly starts where the piece before it ends: that point's
    // parameter is looked up once, not once for each piece.
    double nearestParameter(const Spline2D& spline, const Point2& point) {
        if (last_ && last_->spline == &spline && last_->point == point) return last_->parameter;
        auto& samples = bySpline_[&spline];
        if (!samples.pieces && !samples.all) {
            samples.pieces = SplinePieceSamples::of(spline);
            if (!samples.pieces) samples.all = std::make_unique<SplineSamples>(spline);
        }
        const double parameter = samples.pieces ? samples.pieces->nearestParameter(point)
                                                : samples.all->nearestParameter(point);
        last_ = Asked{&spline, point, parameter};
        return parameter;
    }

private:
    struct Asked {
        const Spline2D* spline;
        Point2 point;
        double parameter;
    };

    struct Samples {
        std::unique_ptr<SplinePieceSamples> pieces;
        std::unique_ptr<SplineSamples> all;
    };

    std::unordered_map<const Spline2D*, Samples> bySpline_;
    std::optional<Asked> last_;
};

// The parameter nearest to the point among 21 samples a step apart centred
// on the given one, left unwrapped across a closed spline's seam; the
// earliest sample wins a tie.
double nearestParameterAround(const Spline2D& spline, const Point2& target, double around, double step) {
    double best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = -10; i <= 10; ++i) {
        double t = around + i * step;
        if (!spline.isClosed()) t = std::clamp(t, 0.0, 1.0);
        const double distance = (spline.point(spline.isClosed() ? t - std::floor(t) : t) - target).norm();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = t;
        }
    }
    return best;
}

// A piece shorter than about half the samples' spacing (as a cut next to a
// knot makes) has both ends nearest one sample, which cannot say which way it
// runs. Its ends are looked up again among samples ten times finer about
// that one, and finer still, until they part: the sign of the difference is
// the piece's direction, 0 for ends closer than any step tells apart.
double finerParameterDelta(const Spline2D& spline, const Point2& from, const Point2& to, double around) {
    for (double step = 0.1 / static_cast<double>(sampleCount(spline)); step > 1e-15; step /= 10) {
        const double start = nearestParameterAround(spline, from, around, step);
        const double end = nearestParameterAround(spline, to, around, step);
        if (start != end) return end - start;
        around = start;
    }
    return 0;
}

// Arcs say their direction themselves; a line piece is compared with its
// line, a Bézier piece with the parameters of its spline at both ends (across
// a closed spline's seam the short way round).
std::optional<RegionBoundaryLetter> letter(const BoundarySegment& segment, const ElementLookup& elementOf,
                                           SplineSampleCache* splines = nullptr) {
    if (!segment.sourceElementID) return std::nullopt;
    const ObjectId id = *segment.sourceElementID;
    const auto lineLetter = [&]() -> std::optional<RegionBoundaryLetter> {
        const Element2D* element = elementOf(id);
        if (element == nullptr || typeid(*element) != typeid(Line2D)) return std::nullopt;
        const auto& line = static_cast<const Line2D&>(*element);
        const Point2 own = line.point2->p - line.point1->p;
        return RegionBoundaryLetter{id, own.dot(segment.toPoint - segment.fromPoint) < 0};
    };
    const auto splineLetter = [&]() -> std::optional<RegionBoundaryLetter> {
        const auto* spline = elementAs<Spline2D>(elementOf(id));
        if (spline == nullptr) return std::nullopt;
        const auto parameter = [&](const Point2& point) {
            return splines ? splines->nearestParameter(*spline, point) : scannedNearestParameter(*spline, point);
        };
        // The start first: it is mostly the end the piece before asked for.
        const double from = parameter(segment.fromPoint);
        double delta = parameter(segment.toPoint) - from;
        if (delta == 0 && segment.fromPoint != segment.toPoint) {
            delta = finerParameterDelta(*spline, segment.fromPoint, segment.toPoint, from);
        }
        if (spline->isClosed()) {
            if (delta > 0.5) delta -= 1;
            if (delta < -0.5) delta += 1;
        }
        return RegionBoundaryLetter{id, delta < 0};
    };
    return std::visit(
        [&](const auto& kind) -> std::optional<RegionBoundaryLetter> {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, BoundaryLine>)
                return lineLetter();
            else if constexpr (std::is_same_v<Kind, BoundaryCubicBezier>)
                return splineLetter();
            else
                return RegionBoundaryLetter{id, kind.clockwise};
        },
        segment.kind);
}

// collapsed, without a second list.
void collapseInPlace(Word& word) {
    std::size_t kept = 0;
    for (const auto& letter : word) {
        if (kept == 0 || !(word[kept - 1] == letter)) word[kept++] = letter;
    }
    word.resize(kept);
    while (word.size() >= 2 && word.front() == word.back()) word.pop_back();
}

// The signed area of the flattened chain. A chain of straight pieces
// flattens to its pieces' starts (less any within 1e-6 of the point before),
// so its area is summed over them in the flattening's order, with the same
// result and without making the outline. A flattening at hand stands in for
// a chain with curved pieces.
double flattenedSignedArea(const std::vector<BoundarySegment>& chain, const std::vector<Point2>* flattened) {
    const bool straight = std::all_of(chain.begin(), chain.end(), [](const BoundarySegment& segment) {
        return std::holds_alternative<BoundaryLine>(segment.kind);
    });
    if (!straight) {
        if (flattened) return AreaDetectionEngine::signedArea(*flattened);
        // The chain is not empty, so the flattening needs no fallback outline.
        return AreaDetectionEngine::signedArea(
            ExtrudedMesh::discretizeCurvedBoundary(chain, std::vector<Point2>{}, orientationSagitta));
    }
    const Point2* first = nullptr;
    const Point2* last = nullptr;
    std::size_t count = 0;
    double sum = 0;
    for (const auto& segment : chain) {
        const Point2& point = segment.fromPoint;
        if (last && !((*last - point).norm() > 1e-6)) continue;
        if (last) sum += last->x() * point.y() - point.x() * last->y();
        if (!first) first = &point;
        last = &point;
        ++count;
    }
    if (count < 3) return 0;
    sum += last->x() * first->y() - first->x() * last->y();
    return sum / 2;
}

std::optional<Word> wordThrough(RegionWordMemo* memo, const std::vector<BoundarySegment>& chain,
                                bool canonicalClockwise, const ElementLookup& elementOf) {
    return memo ? memo->word(chain, canonicalClockwise, elementOf) : word(chain, canonicalClockwise, elementOf);
}

ElementLookup lookingUp(const ElementsByID& elementsByID) {
    return [&elementsByID](ObjectId id) { return lookUp(elementsByID, id); };
}

std::optional<Word> chainWord(const std::vector<BoundarySegment>& chain, bool canonicalClockwise,
                              const ElementLookup& elementOf, const std::vector<Point2>* flattened) {
    if (chain.empty()) return std::nullopt;
    if (std::any_of(chain.begin(), chain.end(), [](const auto& s) { return !s.sourceElementID; })) return std::nullopt;

    const double area = flattenedSignedArea(chain, flattened);
    // Loops of area exactly 0 count as counter-clockwise.
    const bool walkBackwards = canonicalClockwise == (area >= 0);

    Word letters;
    letters.reserve(chain.size());
    SplineSampleCache splines;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        WorkStop::check();
        const auto next = walkBackwards ? letter(chain[chain.size() - 1 - k].reversed(), elementOf, &splines)
                                        : letter(chain[k], elementOf, &splines);
        if (!next) return std::nullopt;
        letters.push_back(*next);
    }
    collapseInPlace(letters);
    return letters;
}

}  // namespace

std::optional<Word> word(const std::vector<BoundarySegment>& chain, bool canonicalClockwise,
                         const ElementsByID& elementsByID) {
    return word(chain, canonicalClockwise, lookingUp(elementsByID));
}

std::optional<Word> word(const std::vector<BoundarySegment>& chain, bool canonicalClockwise,
                         const ElementLookup& elementOf) {
    return chainWord(chain, canonicalClockwise, elementOf, nullptr);
}

std::optional<Word> word(const std::vector<BoundarySegment>& chain, bool canonicalClockwise,
                         const ElementsByID& elementsByID, const std::vector<Point2>& flattened) {
    return chainWord(chain, canonicalClockwise, lookingUp(elementsByID), &flattened);
}

std::optional<Word> unorientedWord(const std::vector<BoundarySegment>& chain, const ElementsByID& elementsByID) {
    if (chain.empty()) return std::nullopt;
    const auto elementOf = lookingUp(elementsByID);
    Word letters;
    letters.reserve(chain.size());
    for (const auto& segment : chain) {
        // A spline's letter is read from samples: only arcs and lines flip for sure.
        if (std::holds_alternative<BoundaryCubicBezier>(segment.kind)) return std::nullopt;
        const auto forwards = letter(segment, elementOf);
        const auto backwards = letter(segment.reversed(), elementOf);
        if (!forwards || !backwards || !(*backwards == forwards->flipped())) return std::nullopt;
        letters.push_back(*forwards);
    }
    collapseInPlace(letters);
    return letters;
}

Word collapsed(Word word) {
    collapseInPlace(word);
    return word;
}

bool rotationEqual(const Word& a, const Word& b) {
    if (a.size() != b.size()) return false;
    const std::size_t n = a.size();
    if (n == 0) return true;
    for (std::size_t offset = 0; offset < n; ++offset) {
        bool equal = true;
        for (std::size_t i = 0; i < n && equal; ++i) equal = a[(offset + i) % n] == b[i];
        if (equal) return true;
    }
    return false;
}

Word reversedFlipped(const Word& word) {
    Word result;
    result.reserve(word.size());
    for (auto it = word.rbegin(); it != word.rend(); ++it) result.push_back(it->flipped());
    return result;
}

bool wordsMatch(const Word& a, const Word& b) { return rotationEqual(a, b) || rotationEqual(a, reversedFlipped(b)); }

std::optional<Word> outerWord(const DetectedArea& area, const ElementsByID& elementsByID) {
    return outerWord(area, lookingUp(elementsByID));
}

std::optional<Word> outerWord(const DetectedArea& area, const ElementLookup& elementOf, RegionWordMemo* memo) {
    if (!area.curvedBoundary || area.curvedBoundary->empty()) return std::nullopt;
    return wordThrough(memo, *area.curvedBoundary, false, elementOf);
}

std::optional<std::vector<Word>> holeWords(const DetectedArea& area, const ElementsByID& elementsByID) {
    return holeWords(area, lookingUp(elementsByID));
}

std::optional<std::vector<Word>> holeWords(const DetectedArea& area, const ElementLookup& elementOf,
                                           RegionWordMemo* memo) {
    if (!area.holes || area.holes->empty()) return std::vector<Word>{};
    if (!area.curvedHoles || area.curvedHoles->size() != area.holes->size()) return std::nullopt;
    std::vector<Word> words;
    words.reserve(area.curvedHoles->size());
    for (const auto& chain : *area.curvedHoles) {
        auto hole = wordThrough(memo, chain, true, elementOf);
        if (!hole) return std::nullopt;
        words.push_back(std::move(*hole));
    }
    return words;
}

namespace {

// Backtracking: hole i of a takes the first unused match in b that lets the
// remaining holes be matched too.
bool assignHoles(const std::vector<Word>& a, const std::vector<Word>& b, std::vector<bool>& used, std::size_t i) {
    if (i == a.size()) return true;
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (used[j] || !wordsMatch(a[i], b[j])) continue;
        used[j] = true;
        if (assignHoles(a, b, used, i + 1)) return true;
        used[j] = false;
    }
    return false;
}

}  // namespace

bool holeWordsMatch(const std::vector<Word>& a, const std::vector<Word>& b) {
    if (a.size() != b.size()) return false;
    std::vector<bool> used(b.size(), false);
    return assignHoles(a, b, used, 0);
}

}  // namespace brenmoor::RegionBoundaryWord
