/*
 * Turns a loop of sketch elements into closed polygons. Neighbouring letters are intersected, a
 * depth-first search picks one junction per pair, and the stretch of curve between a letter's
 * entry and exit junction is sampled into a fragment. A closure is a list of fragment indices into
 * its Trace, so closures share fragments and must stay with that Trace. canonicalTrace then
 * filters the closures by winding and removes duplicates. Junction list i joins letter i to the
 * next one, cyclically: parameterOnFirst is measured on letter i, parameterOnSecond on its
 * successor.
 */
#include "Sketch/AreaDetection/RegionLoopTracer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_set>

#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/Angles.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/HashCombine.hpp"
#include "Utilities/Overloaded.hpp"
#include "Utilities/QuantizedKey.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

// A polygon up to rounding: signed area and vertex mean to 1e-3.
struct TracedPolygonKey {
    // The area keeps its sign, so an outline and its reverse get different keys unless their area
    // quantizes to zero. The starting vertex does not matter, because neither the area nor the
    // vertex mean depends on it beyond rounding.
    std::int64_t areaQ = 0;
    std::int64_t centroidXQ = 0;
    std::int64_t centroidYQ = 0;
    friend bool operator==(const TracedPolygonKey&, const TracedPolygonKey&) = default;
};

struct TracedPolygonKeyHash {
    std::size_t operator()(const TracedPolygonKey& key) const noexcept {
        std::size_t seed = 0;
        hashCombine(seed, key.areaQ);
        hashCombine(seed, key.centroidXQ);
        hashCombine(seed, key.centroidYQ);
        return seed;
    }
};

// The key of a polygon of the signed area whose vertices sum to `sum`.
TracedPolygonKey tracedPolygonKey(double signedArea, const Point2& sum, std::size_t count) {
    // An empty polygon divides by 1 instead of 0, which keeps NaN out of the quantized numbers.
    const double divisor = count == 0 ? 1.0 : static_cast<double>(count);
    return {QuantizedKey::quantized(signedArea, 1000), QuantizedKey::quantized(sum.x() / divisor, 1000),
            QuantizedKey::quantized(sum.y() / divisor, 1000)};
}

TracedPolygonKey tracedPolygonKey(const RegionLoopTracer::Polygon& polygon) {
    Point2 sum(0, 0);
    for (const auto& p : polygon) sum += p;
    return tracedPolygonKey(RegionLoopTracer::signedArea(polygon), sum, polygon.size());
}

bool allFinite(const RegionLoopTracer::Polygon& polygon) {
    return std::all_of(polygon.begin(), polygon.end(), [](const Point2& p) { return p.allFinite(); });
}

// The fractional part in [0, 1).
double fractionalTurn(double t) {
    // trunc rounds toward zero, so a negative input leaves a negative rest that is moved up by one
    // turn: 1.25 gives 0.25, and -0.25 gives 0.75.
    double f = t - std::trunc(t);
    return f < 0 ? f + 1 : f;
}

int angularSteps(double sweep) {
    // Rounding up keeps a step from exceeding sampleAngularStep, and short sweeps still get 8
    // steps. The sweep must be finite, since converting NaN or infinity to int is undefined; both
    // callers test that first.
    return std::max(static_cast<int>(std::ceil(sweep / RegionLoopTracer::sampleAngularStep)), 8);
}

// Visits the points of a closure's polygon in order: each fragment's without
// its last point.
template <typename Visit>
void visitClosurePoints(const RegionLoopTracer::Trace& trace, const RegionLoopTracer::Trace::Closure& closure,
                        Visit visit) {
    for (const std::uint32_t id : closure.fragments) {
        const RegionLoopTracer::Polygon& fragment = trace.fragments[id];
        // A fragment's last point is the junction at which the next fragment starts, so visiting
        // it would double the vertex. Writing k + 1 < size rather than k < size - 1 avoids
        // unsigned wraparound on an empty fragment.
        for (std::size_t k = 0; k + 1 < fragment.size(); ++k) visit(fragment[k]);
    }
}

std::size_t closurePointCount(const RegionLoopTracer::Trace& trace, const RegionLoopTracer::Trace::Closure& closure) {
    std::size_t count = 0;
    // Must agree with visitClosurePoints: a fragment of 5 points counts 4, one of 1 point counts
    // 0, and an empty one also counts 0 because of the max.
    for (const std::uint32_t id : closure.fragments) count += std::max<std::size_t>(trace.fragments[id].size(), 1) - 1;
    return count;
}

// AreaDetectionEngine::signedArea of the closure's polygon, summed in the same
// order from the same origin, without joining the polygon.
double closureSignedArea(const RegionLoopTracer::Trace& trace, const RegionLoopTracer::Trace::Closure& closure) {
    // Fewer than three points enclose nothing. The test also guarantees that first and previous
    // are set when the closing edge below dereferences them.
    if (closurePointCount(trace, closure) < 3) return 0;
    const Point2* first = nullptr;
    const Point2* previous = nullptr;
    double sum = 0;
    const auto add = [&](const Point2& from, const Point2& to) {
        // Measuring from the first vertex keeps the products small for a loop far from the sketch
        // origin, where large terms would cancel and lose digits.
        const Point2 a = from - *first;
        const Point2 b = to - *first;
        sum += a.x() * b.y() - b.x() * a.y();
    };
    visitClosurePoints(trace, closure, [&](const Point2& p) {
        if (first == nullptr)
            first = &p;
        else
            add(*previous, p);
        previous = &p;
    });
    // The closing edge ends at the origin of the sum, so for finite points its term is zero; it
    // stands for the same sequence of operations as the polygon version.
    add(*previous, *first);
    return sum / 2;
}

// The fragment's points but its last are finite.
bool joinableFragment(const RegionLoopTracer::Polygon& fragment) {
    // The size test has to come first, because end() - 1 is invalid on an empty fragment. The last
    // point may be non-finite, as no closure visits it.
    return fragment.size() >= 2 &&
           std::all_of(fragment.begin(), fragment.end() - 1, [](const Point2& p) { return p.allFinite(); });
}

RegionLoopTracer::Closures tracedPolygons(RegionLoopTracer::Traces&& traces) {
    if (auto* failure = std::get_if<RegionLoopTracer::Failure>(&traces)) return *failure;
    return std::get<RegionLoopTracer::Trace>(traces).polygons();
}

// The two ends of an open curve; none for a closed one.
std::optional<std::array<Point2, 2>> curveEnds(const Element2D* element) {
    using Ends = std::optional<std::array<Point2, 2>>;
    // Elements that have no two ends, closed splines and points among them, give none, and
    // unjoinedLetter skips them.
    if (!element) return std::nullopt;
    return visitElement(*element, Overloaded{
                                      [](const Line2D& line) -> Ends {
                                          return {{line.point1->p, line.point2->p}};
                                      },
                                      [](const Arc2D& arc) -> Ends {
                                          return {{arc.startPoint->p, arc.endPoint->p}};
                                      },
                                      [](const Spline2D& spline) -> Ends {
                                          if (spline.isClosed()) return std::nullopt;
                                          return {{spline.point(0), spline.point(1)}};
                                      },
                                      [](const Circle2D&) -> Ends { return std::nullopt; },
                                      [](const Ellipse2D&) -> Ends { return std::nullopt; },
                                      [](const Point2D&) -> Ends { return std::nullopt; },
                                      [](const Area2DAdapter&) -> Ends { return std::nullopt; },
                                  });
}

// The letters in reverse order, each walked the other way.
RegionLoopTracer::Loop reversedLoop(const RegionLoopTracer::Loop& loop) {
    // The loop A, B, C becomes C, B, A with each flag flipped. Neighbours stay neighbours, so the
    // same pairs of elements are intersected.
    RegionLoopTracer::Loop reversed(loop.rbegin(), loop.rend());
    for (auto& letter : reversed) letter.reversed = !letter.reversed;
    return reversed;
}

}  // namespace

// MARK: Failures

RegionLoopTracer::Failure RegionLoopTracer::Failure::pairDoesNotIntersect(std::string first, std::string second) {
    auto failure = of(Kind::pairDoesNotIntersect);
    failure.first = std::move(first);
    failure.second = std::move(second);
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::singleLetterNotClosed(std::string name) {
    auto failure = of(Kind::singleLetterNotClosed);
    failure.first = std::move(name);
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::holeNotInsideOuter(std::int64_t holeIndex) {
    auto failure = of(Kind::holeNotInsideOuter);
    // The index counts from zero and the message adds one, so index 0 reads as hole loop #1.
    failure.number = holeIndex;
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::wordValidationFailed(std::string detail) {
    auto failure = of(Kind::wordValidationFailed);
    failure.detail = std::move(detail);
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::noClosedTrace(std::string detail) {
    auto failure = of(Kind::noClosedTrace);
    failure.detail = std::move(detail);
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::ambiguous(std::int64_t count) {
    auto failure = of(Kind::ambiguous);
    failure.number = count;
    return failure;
}

std::string RegionLoopTracer::Failure::reasonDescription() const {
    // Each case reads just the fields that the factory of its kind fills in. There is no default,
    // so a compiler can warn when a new kind lacks its text.
    switch (kind) {
        case Kind::pairDoesNotIntersect: return "loop elements " + first + " and " + second + " do not intersect";
        case Kind::singleLetterNotClosed: return "loop element " + first + " is not a closed curve";
        case Kind::holeNotInsideOuter:
            return "hole loop #" + std::to_string(number + 1) + " does not lie inside the outer loop";
        case Kind::wordValidationFailed: return "traced region failed word validation (" + detail + ")";
        case Kind::ambiguous: return std::to_string(number) + " distinct regions trace the loop";
        case Kind::noClosedTrace:
            return "no junction combination closes the loop" + (detail.empty() ? "" : ": " + detail);
        case Kind::noFacesInsideLoop: return "the traced loop encloses no detected faces";
        case Kind::mergeFailed: return "faces inside the traced loop could not be merged";
    }
    return {};
}

RegionLoopTracer::RegionLoopTracer(std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService)
    : areaBoundaryResolutionService_(std::move(areaBoundaryResolutionService)) {
    BRENMOOR_CHECK(areaBoundaryResolutionService_ != nullptr, "the loop tracer needs a merging service");
}

// MARK: Closures

std::string RegionLoopTracer::unjoinedLetter(const Loop& loop) const {
    // Explains why a loop does not join up: an open curve needs one end on the letter before it
    // and the other end on the letter after it. A letter that meets neither neighbour is reported
    // at once; otherwise the first weaker finding is returned after the whole loop was looked at.
    // An empty string means nothing was found.
    const std::size_t n = loop.size();
    if (n < 2) return {};
    // Which of a letter's two ends lie on a junction with a neighbour.
    constexpr double meetTolerance = 1e-4;
    const auto endsMeeting = [&](const std::array<Point2, 2>& ends, const Letter& letter, const Letter& neighbour) {
        std::array<bool, 2> meeting{false, false};
        // A missing element meets nothing, so its neighbour is reported as not reaching it.
        if (!letter.element || !neighbour.element) return meeting;
        for (const auto& junction : intersectionService_.intersections(*letter.element, *neighbour.element)) {
            // The flags accumulate over the junctions, so a curve that touches the neighbour at
            // both ends gets both set.
            for (int k = 0; k < 2; ++k) meeting[k] = meeting[k] || (junction.point - ends[k]).norm() < meetTolerance;
        }
        return meeting;
    };
    std::optional<std::string> firstUnjoined;
    for (std::size_t i = 0; i < n; ++i) {
        const auto ends = curveEnds(loop[i].element.get());
        if (!ends) continue;
        // In a loop of two letters both neighbours are the same letter, so an open curve passes
        // only if both of its ends meet that one.
        const Letter& before = loop[(i + n - 1) % n];
        const Letter& after = loop[(i + 1) % n];
        const auto b = endsMeeting(*ends, loop[i], before), a = endsMeeting(*ends, loop[i], after);
        // Either direction along the curve will do. With before = {true, false} and after =
        // {false, true} the walk enters at end 0 and leaves at end 1; with {true, false} for both
        // it would have to leave where it came in.
        if ((b[0] && a[1]) || (b[1] && a[0])) continue;
        const bool meetsBefore = b[0] || b[1], meetsAfter = a[0] || a[1];
        const std::string& name = loop[i].name;
        if (!meetsBefore && !meetsAfter)
            return "the ends of " + name + " meet neither " + before.name + " nor " + after.name;
        // Later letters are still examined, since one that meets neither neighbour takes
        // precedence over the finding kept here.
        if (firstUnjoined) continue;
        // Both neighbours are met but the test above failed, which is possible only when they
        // share one single end.
        if (meetsBefore && meetsAfter) {
            firstUnjoined = name + " meets " + before.name + " and " + after.name + " at the same end";
        } else {
            const Letter& met = meetsBefore ? before : after;
            const Letter& missed = meetsBefore ? after : before;
            firstUnjoined = "the ends of " + name + " meet " + met.name + " but not " + missed.name;
        }
    }
    return firstUnjoined.value_or("");
}

RegionLoopTracer::Closures RegionLoopTracer::canonicalClosures(const Loop& loop, bool clockwiseCanonical) const {
    return tracedPolygons(canonicalTrace(loop, clockwiseCanonical));
}

RegionLoopTracer::Traces RegionLoopTracer::canonicalTrace(const Loop& loop, bool clockwiseCanonical) const {
    auto traced = tracedClosures(loop);
    // A loop whose neighbours do not meet, or a single open curve, is reported as it is, without
    // trying the reversed order.
    if (auto* failure = std::get_if<Failure>(&traced)) return *failure;
    // matchesWinding of each closure's polygon, from its area.
    auto winding = [&](Traces&& traces) {
        Trace kept;
        // A failure arriving here turns into an empty trace. This concerns the reversed attempt,
        // as the first one was checked above.
        if (auto* trace = std::get_if<Trace>(&traces)) {
            kept = std::move(*trace);
            // Only closures are erased. The fragments stay, even unused ones, because the
            // remaining closures refer to them by index.
            std::erase_if(kept.closures, [&](const Trace::Closure& closure) {
                const double area = closure.signedArea;
                // The comparisons are written negated so that a NaN area, for which any comparison
                // is false, is rejected as well.
                return closurePointCount(kept, closure) < 3 || !(std::fabs(area) > 1e-8) ||
                       (clockwiseCanonical ? !(area < 0) : !(area > 0));
            });
        }
        return kept;
    };
    Trace kept = winding(std::move(traced));
    // The reversed order is tried only when the given one leaves nothing. A square listed
    // counter-clockwise has a positive area; when clockwise is wanted it is dropped here first,
    // then found again with a negative area by walking its letters backwards.
    if (kept.closures.empty()) kept = winding(tracedClosures(reversedLoop(loop)));
    // dedupedPolygons of the closures' polygons.
    std::unordered_set<TracedPolygonKey, TracedPolygonKeyHash> seen;
    // The insertion fails for a key already seen, which marks the closure as a duplicate. The
    // predicate reads the fragments, which the erasure does not touch, and reuses the stored area
    // instead of summing it again.
    std::erase_if(kept.closures, [&](const Trace::Closure& closure) {
        Point2 sum(0, 0);
        visitClosurePoints(kept, closure, [&](const Point2& p) { sum += p; });
        return !seen.insert(tracedPolygonKey(closure.signedArea, sum, closurePointCount(kept, closure))).second;
    });
    return kept;
}

RegionLoopTracer::Closures RegionLoopTracer::closedTraces(const Loop& letters) const {
    return tracedPolygons(tracedClosures(letters));
}

// Finds the closures of a loop in whichever winding its junctions give; choosing a winding and
// removing duplicates is left to canonicalTrace. An empty loop gives an empty trace, not a
// failure, and a single letter has no neighbour to intersect and takes its own path.
RegionLoopTracer::Traces RegionLoopTracer::tracedClosures(const Loop& letters) const {
    const std::size_t n = letters.size();
    if (n == 0) return Trace{};
    if (n == 1) return singleLetterTrace(letters[0]);

    // With two letters the same pair is intersected twice, once from each side. For two circles
    // crossing at P and Q, the combinations P, P and Q, Q fail the walkability test, and P, Q and
    // Q, P remain.
    std::vector<std::vector<CurveIntersectionResult>> junctions(n);
    for (std::size_t i = 0; i < n; ++i) {
        WorkStop::check();
        const auto& next = letters[(i + 1) % n];
        if (letters[i].element && next.element) {
            junctions[i] = intersectionService_.intersections(*letters[i].element, *next.element);
        }
        // A letter without element leaves its list empty too and ends in the same failure. Past
        // this loop each list holds at least one junction.
        if (junctions[i].empty()) return Failure::pairDoesNotIntersect(letters[i].name, next.name);
    }

    // The fragment of letter i depends only on its entry and exit junctions,
    // a handful of pairs however many choices the search visits: each is
    // sampled once, when first needed, and the closures refer to it.
    Trace trace;
    constexpr auto unsampled = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::vector<std::uint32_t>> fragmentIds(n);
    // One cell per pair of entry and exit junction, entries as rows. With 2 entries and 3 exits
    // there are 6 cells, and entry 1 with exit 2 is cell 1 * 3 + 2 = 5.
    for (std::size_t i = 0; i < n; ++i)
        fragmentIds[i].assign(junctions[(i + n - 1) % n].size() * junctions[i].size(), unsampled);
    std::vector<bool> joinable;
    std::vector<std::size_t> chosen(n, 0);
    auto fragment = [&](std::size_t i) {
        const std::size_t entryIndex = chosen[(i + n - 1) % n], exitIndex = chosen[i];
        // The reference stays valid while the fragment is added below, because fragmentIds itself
        // does not grow during the search.
        std::uint32_t& id = fragmentIds[i][entryIndex * junctions[i].size() + exitIndex];
        if (id == unsampled) {
            const auto& entry = junctions[(i + n - 1) % n][entryIndex];
            const auto& exit = junctions[i][exitIndex];
            // Taken before the push, so it is the index of the new fragment. fragments,
            // fragmentLetters and joinable each gain one entry here and must stay the same length.
            id = static_cast<std::uint32_t>(trace.fragments.size());
            trace.fragments.push_back(
                fragmentPolyline(letters[i], entry.parameterOnSecond, entry.point, exit.parameterOnFirst, exit.point));
            trace.fragmentLetters.push_back(walkedLetter(letters[i], entry.parameterOnSecond, exit.parameterOnFirst));
            joinable.push_back(joinableFragment(trace.fragments.back()));
        }
        return id;
    };
    Trace::Closure closure;
    // A closure needs every fragment joinable and three points.
    auto close = [&] {
        const auto& last = junctions.back()[chosen.back()];
        // Letter 0 is entered at the junction of the last pair, which is chosen last, so its
        // walkability can be tested only now. The search lets the first pair through without this
        // test.
        if (!fragmentIsWalkable(letters[0], last.parameterOnSecond, junctions[0][chosen[0]].parameterOnFirst)) return;
        // The closure is a scratch object reused between calls to save allocations; the trace
        // receives a copy.
        closure.fragments.clear();
        for (std::size_t k = 0; k < n; ++k) {
            closure.fragments.push_back(fragment(k));
            // Giving up here loses no work: fragments sampled so far remain in the table for other
            // combinations.
            if (!joinable[closure.fragments.back()]) return;
        }
        if (closurePointCount(trace, closure) < 3) return;
        closure.signedArea = closureSignedArea(trace, closure);
        trace.closures.push_back(closure);
    };
    // Depth-first over one junction per pair; a fragment must be walkable
    // from the junction it enters at to the one it leaves by. The pairs
    // entered are kept in a list, not on the call stack, and a step from a
    // pair with only one junction is no choice and no visit: an outline
    // traced from a drawing lists tens of thousands of lines, each met once
    // on the way round.
    int visits = 1;
    std::vector<std::size_t> tried(n, 0);  // the junctions of each entered pair tried so far
    // Beyond the visit limit the search stops and the closures found so far are returned. If all
    // steps are walkable, pairs with 2, 1 and 2 junctions cost 1 + 2 + 4 = 7 visits for their 4
    // combinations; the middle pair adds none.
    for (std::size_t i = 0; visits <= maxTraceCombinations;) {
        WorkStop::check();
        // One past the last pair means a complete combination. Stepping back to the last pair then
        // tries its next junction; n is at least 2 here, so the index cannot wrap.
        if (i == n) {
            close();
            --i;
            continue;
        }
        bool walkable = false;
        while (!walkable && tried[i] < junctions[i].size()) {
            // The counter advances before the test, so a rejected junction is not tried again
            // until the pair is entered anew.
            const std::size_t k = tried[i]++;
            chosen[i] = k;
            walkable = i == 0 || fragmentIsWalkable(letters[i], junctions[i - 1][chosen[i - 1]].parameterOnSecond,
                                                    junctions[i][k].parameterOnFirst);
        }
        if (walkable) {
            if (junctions[i].size() > 1) ++visits;
            // Only a pair entered from the front starts over. A pair reached by stepping back
            // keeps its counter and resumes with its next junction.
            if (++i < n) tried[i] = 0;
        } else if (i == 0) {
            // The first pair has run out of junctions, so all combinations have been searched.
            break;
        } else {
            --i;
        }
    }
    return trace;
}

// Traces a loop made of one closed curve: a circle, an ellipse or a closed spline. Anything else,
// a missing element included, is a failure, since one open curve cannot bound a region.
RegionLoopTracer::Traces RegionLoopTracer::singleLetterTrace(const Letter& letter) const {
    const Element2D* element = letter.element.get();
    Polygon polygon;
    if (const auto* circle = elementAs<Circle2D>(element)) {
        const double turn = letter.reversed ? -kTwoPi : kTwoPi;
        // Samples 0 to 95 go once round from angle 0 without repeating the start; a reversed
        // letter makes the turn negative and the polygon clockwise.
        for (int k = 0; k < 96; ++k) {
            const double angle = turn * k / 96;
            polygon.push_back(circle->center->p + circle->radius * Point2(std::cos(angle), std::sin(angle)));
        }
    } else if (const auto* ellipse = elementAs<Ellipse2D>(element)) {
        // Equal start and end angles mean a sweep of zero, which directedEllipsePolyline takes as
        // a full turn.
        polygon = directedEllipsePolyline(*ellipse, 0, 0, !letter.reversed);
        if (!polygon.empty()) polygon.pop_back();  // repeats the first vertex
    } else if (const auto* spline = elementAs<Spline2D>(element); spline && spline->isClosed()) {
        // 16 samples per segment, with at least two segments assumed: one segment gives 32 samples
        // and three give 48.
        const std::size_t count = std::max<std::size_t>(spline->segments().size(), 2) * 16;
        // Parameter 1 is left out, because on a closed spline it is the start point again.
        for (std::size_t k = 0; k < count; ++k) polygon.push_back(spline->point(static_cast<double>(k) / count));
        if (letter.reversed) std::reverse(polygon.begin(), polygon.end());
    } else {
        return Failure::singleLetterNotClosed(letter.name);
    }
    // Geometry that is not finite traces nothing.
    if (polygon.empty() || !allFinite(polygon)) return Trace{};
    // One fragment back to its start: the closure is the polygon.
    Trace trace;
    // The repeated start is the last point that visitClosurePoints skips. The 96 samples of a
    // circle are stored as 97 points and the closure still has 96.
    polygon.push_back(polygon.front());
    trace.fragments.push_back(std::move(polygon));
    trace.fragmentLetters.push_back({element->objectId(), letter.reversed});
    trace.closures.push_back({{0}, 0});
    // The area is filled in afterwards because computing it needs the fragment already stored in
    // the trace.
    trace.closures.front().signedArea = closureSignedArea(trace, trace.closures.front());
    return trace;
}

RegionLoopTracer::Closures RegionLoopTracer::singleLetterClosures(const Letter& letter) const {
    return tracedPolygons(singleLetterTrace(letter));
}

// Joins the polygon for junctions the caller has already chosen, where chosen[i] lies between
// letter i and the next, so it needs an entry for each letter. Walkability and winding are not
// tested here. None when a junction is missing, a fragment cannot be joined, or fewer than three
// points result.
std::optional<RegionLoopTracer::Polygon> RegionLoopTracer::tracedPolygon(
    const Loop& letters, const std::vector<std::optional<CurveIntersectionResult>>& chosen) const {
    const std::size_t n = letters.size();
    std::vector<std::optional<Polygon>> fragments(n);
    for (std::size_t i = 0; i < n; ++i) {
        WorkStop::check();
        const auto& entry = chosen[(i + n - 1) % n];
        const auto& exit = chosen[i];
        if (!entry || !exit) return std::nullopt;
        fragments[i] =
            fragmentPolyline(letters[i], entry->parameterOnSecond, entry->point, exit->parameterOnFirst, exit->point);
    }
    // A temporary trace with one fragment per letter, in letter order. Its fragmentLetters stay
    // empty, so it can give a polygon but not a word.
    Trace trace;
    Trace::Closure closure;
    for (std::size_t i = 0; i < n; ++i) {
        if (!joinableFragment(*fragments[i])) return std::nullopt;
        closure.fragments.push_back(static_cast<std::uint32_t>(i));
        trace.fragments.push_back(std::move(*fragments[i]));
    }
    if (closurePointCount(trace, closure) < 3) return std::nullopt;
    return trace.polygon(closure);
}

RegionLoopTracer::Polygon RegionLoopTracer::Trace::polygon(const Closure& closure) const {
    Polygon joined;
    joined.reserve(closurePointCount(*this, closure));
    visitClosurePoints(*this, closure, [&](const Point2& p) { joined.push_back(p); });
    return joined;
}

RegionBoundaryWord::Word RegionLoopTracer::Trace::word(const Closure& closure) const {
    RegionBoundaryWord::Word letters;
    letters.reserve(closure.fragments.size());
    for (const std::uint32_t id : closure.fragments) letters.push_back(fragmentLetters[id]);
    // Collapsing merges neighbouring fragments that walk the same element the same way, the last
    // and first included, so the word can be shorter than the list of fragments.
    return RegionBoundaryWord::collapsed(std::move(letters));
}

std::size_t RegionLoopTracer::Trace::pointCount(const Closure& closure) const {
    return closurePointCount(*this, closure);
}

std::vector<RegionLoopTracer::Polygon> RegionLoopTracer::Trace::polygons() const {
    std::vector<Polygon> all;
    all.reserve(closures.size());
    for (const auto& closure : closures) all.push_back(polygon(closure));
    return all;
}

// Computes each fragment's edge crossings once for all points, so that closures sharing a fragment
// need not test its edges again. insideOf combines the results.
std::vector<EvenOddPointSet::Parity> RegionLoopTracer::Trace::fragmentParities(const EvenOddPointSet& points) const {
    std::vector<EvenOddPointSet::Parity> parities;
    parities.reserve(fragments.size());
    for (const auto& fragment : fragments) {
        WorkStop::check();
        auto& parity = parities.emplace_back(points.clearParity());
        // The edge to the last point is left out, because a closure runs to the next fragment's
        // first point instead. Of points p0 to p4 the edges p0p1, p1p2 and p2p3 count here; a
        // line's fragment of two points contributes none.
        for (std::size_t k = 0; k + 2 < fragment.size(); ++k)
            points.flipCrossings(fragment[k], fragment[k + 1], parity);
    }
    return parities;
}

// Tells which points lie inside the closure by the even-odd rule. The parities must come from
// fragmentParities of this same trace and the same point set, since they are looked up by fragment
// index and combined word by word.
EvenOddPointSet::Parity RegionLoopTracer::Trace::insideOf(const Closure& closure,
                                                          const std::vector<EvenOddPointSet::Parity>& parities,
                                                          const EvenOddPointSet& points) const {
    auto parity = points.clearParity();
    if (closurePointCount(*this, closure) < 3) return parity;
    const std::size_t n = closure.fragments.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& own = parities[closure.fragments[i]];
        // Exclusive or adds crossing counts modulo 2, so a point with an odd total over all edges
        // ends up set.
        for (std::size_t w = 0; w < parity.size(); ++w) parity[w] ^= own[w];
        // The edge from the fragment's last point but one to the next one's first.
        const Polygon& fragment = fragments[closure.fragments[i]];
        // Uses the next fragment's first point, as the joined polygon does, not this one's own
        // last point, which may differ by rounding. For a line's fragment this is its whole edge.
        // A single fragment closes onto its own start. Reading size() - 2 needs two points, which
        // both tracing paths ensure.
        points.flipCrossings(fragment[fragment.size() - 2], fragments[closure.fragments[(i + 1) % n]].front(), parity);
    }
    return parity;
}

// MARK: Walking fragments

bool RegionLoopTracer::fragmentIsWalkable(const Letter& letter, double entryParam, double exitParam) {
    // An open curve is walked in whichever direction its junctions lead:
    // users list a loop's lines and arcs in the order they see them, not in
    // the direction each was drawn.
    auto openStep = [&] { return std::fabs(exitParam - entryParam) > paramEpsilon; };
    // On a closed curve, angles that differ by whole turns are the same point. Taking atan2 of the
    // sine and cosine folds the difference into -pi to pi, so 0.01 and 0.01 plus a full turn count
    // as no step.
    auto closedStep = [&] {
        const double d = entryParam - exitParam;
        return std::fabs(std::atan2(std::sin(d), std::cos(d))) > angleEpsilon;
    };
    if (!letter.element) return false;
    return visitElement(*letter.element, Overloaded{
                                             [&](const Line2D&) { return openStep(); },
                                             [&](const Circle2D&) { return closedStep(); },
                                             [&](const Ellipse2D&) { return closedStep(); },
                                             [&](const Arc2D& arc) {
                                                 const double sweep = arc.sweepAngle();
                                                 // Rejects a NaN sweep as well and keeps the division
                                                 // below away from zero.
                                                 if (!(sweep > angleEpsilon)) return false;
                                                 const double fe = arcSweepFraction(arc, entryParam);
                                                 const double fx = arcSweepFraction(arc, exitParam);
                                                 // The fractions are relative to the sweep, so
                                                 // dividing the angle tolerance by it compares real
                                                 // angles whatever the arc's length.
                                                 return std::fabs(fx - fe) > angleEpsilon / sweep;
                                             },
                                             [&](const Spline2D& spline) {
                                                 if (!spline.isClosed()) return openStep();
                                                 const double y = fractionalTurn(exitParam - entryParam);
                                                 // Rejects a step of nothing or of one whole turn.
                                                 // Going from 0.9 to 0.1 passes over the seam and
                                                 // gives 0.2, which is walkable.
                                                 return 1e-6 < y && y < 0.999999;
                                             },
                                             [](const Point2D&) { return false; },
                                             [](const Area2DAdapter&) { return false; },
                                         });
}

// Gives the direction in which the fragment is really walked, as boundary words need it. Open
// curves take it from the junction parameters and ignore the letter's flag; closed curves can be
// walked either way between two junctions, so there the flag decides.
RegionBoundaryLetter RegionLoopTracer::walkedLetter(const Letter& letter, double entryParam, double exitParam) {
    if (!letter.element) return {};
    const bool backwards = exitParam < entryParam;
    const bool reversed = visitElement(
        *letter.element, Overloaded{
                             [&](const Line2D&) { return backwards; },
                             // Clockwise, as fragmentPolyline walks it.
                             [&](const Arc2D& arc) {
                                 const bool forwards = arcSweepFraction(arc, exitParam) >
                                                       arcSweepFraction(arc, entryParam);
                                 // For an arc, reversed means clockwise, whichever way it was
                                 // drawn: a clockwise arc walked from its start gives true, a
                                 // counter-clockwise one gives false. This is the negation of the
                                 // counter-clockwise argument in fragmentPolyline, and the two
                                 // must change together.
                                 return forwards == arc.clockwise;
                             },
                             [&](const Spline2D& spline) { return spline.isClosed() ? letter.reversed : backwards; },
                             [&](const Circle2D&) { return letter.reversed; },
                             [&](const Ellipse2D&) { return letter.reversed; },
                             [&](const Point2D&) { return letter.reversed; },
                             [&](const Area2DAdapter&) { return letter.reversed; },
                         });
    return {letter.element->objectId(), reversed};
}

// Tells how far along the arc an angle lies, 0 at its start and 1 at its end, measured in the
// arc's own direction. Angles from intersections may be whole turns off and are folded back first.
double RegionLoopTracer::arcSweepFraction(const Arc2D& arc, double angle) {
    const double sweep = arc.sweepAngle();
    if (!(sweep > 0)) return 0;
    double d = arc.clockwise ? arc.startAngle() - angle : angle - arc.startAngle();
    d = std::fmod(d, kTwoPi);
    // An angle just before the start, such as d = -0.0005 from rounding, is left negative and
    // clamps to 0; wrapped, it would land at the far end. A real offset is wrapped: d = -5.8
    // becomes about 0.483, which is that fraction of a sweep of 1.
    if (d < -0.001) d += kTwoPi;
    return std::clamp(d / sweep, 0.0, 1.0);
}

RegionLoopTracer::Polygon RegionLoopTracer::fragmentPolyline(const Letter& letter, double entryParam,
                                                             const Point2& entryPoint, double exitParam,
                                                             const Point2& exitPoint) const {
    if (!letter.element) return {};
    return visitElement(
        *letter.element,
        Overloaded{
            [&](const Line2D&) -> Polygon {
                // A line takes the junction points themselves. The curves below are sampled from
                // the parameters instead and do not use the two points.
                return {entryPoint, exitPoint};
            },
            [&](const Circle2D& circle) {
                // Both ways round a circle lead from entry to exit, so the letter's flag picks
                // one.
                return directedArcPolyline(circle.center->p, circle.radius, entryParam, exitParam, !letter.reversed);
            },
            [&](const Arc2D& arc) {
                // Along the arc, never round the gap between its ends.
                const bool forwards = arcSweepFraction(arc, exitParam) > arcSweepFraction(arc, entryParam);
                // Walking with a counter-clockwise arc or against a clockwise one goes
                // counter-clockwise; the two other combinations go clockwise.
                return directedArcPolyline(
                    arc.center->p, arc.radius(), entryParam, exitParam, forwards != arc.clockwise);
            },
            [&](const Ellipse2D& ellipse) {
                return directedEllipsePolyline(ellipse, entryParam, exitParam, !letter.reversed);
            },
            [&](const Spline2D& spline) {
                return directedSplinePolyline(spline, entryParam, exitParam, letter.reversed);
            },
            [](const Point2D&) -> Polygon { return {}; },
            [](const Area2DAdapter&) -> Polygon { return {}; },
        });
}

RegionLoopTracer::Polygon RegionLoopTracer::directedArcPolyline(const Point2& center, double radius, double fromAngle,
                                                                double toAngle, bool counterClockwise) {
    // fmod leaves a value between minus and plus one turn, and the next line moves it above zero,
    // up to one full turn. Counter-clockwise from 5.5 to 0.5 gives -5 and then about 1.283; equal
    // angles give a full turn.
    double sweep = std::fmod(counterClockwise ? toAngle - fromAngle : fromAngle - toAngle, kTwoPi);
    if (sweep <= 0) sweep += kTwoPi;
    // A non-finite angle makes the sweep NaN, which passes the comparison above unchanged. The
    // empty result is then refused by joinableFragment.
    if (!std::isfinite(sweep)) return {};
    const int steps = angularSteps(sweep);
    const double sign = counterClockwise ? 1.0 : -1.0;
    Polygon points;
    points.reserve(static_cast<std::size_t>(steps) + 1);
    // Both ends are included, so there is one point more than there are steps.
    for (int k = 0; k <= steps; ++k) {
        const double angle = fromAngle + sign * sweep * k / steps;
        points.push_back(center + radius * Point2(std::cos(angle), std::sin(angle)));
    }
    return points;
}

// The angles are parameters of the ellipse in its own axes, not directions seen from its centre.
// They are walked as in directedArcPolyline, with a full turn for equal angles.
RegionLoopTracer::Polygon RegionLoopTracer::directedEllipsePolyline(const Ellipse2D& ellipse, double fromAngle,
                                                                    double toAngle, bool counterClockwise) const {
    const EllipseCurve curve = intersectionService_.ellipseGeometry(ellipse);
    double sweep = std::fmod(counterClockwise ? toAngle - fromAngle : fromAngle - toAngle, kTwoPi);
    if (sweep <= 0) sweep += kTwoPi;
    if (!std::isfinite(sweep)) return {};
    const int steps = angularSteps(sweep);
    const double sign = counterClockwise ? 1.0 : -1.0;
    const double c = std::cos(curve.rotation), s = std::sin(curve.rotation);
    Polygon points;
    points.reserve(static_cast<std::size_t>(steps) + 1);
    for (int k = 0; k <= steps; ++k) {
        const double t = fromAngle + sign * sweep * k / steps;
        const double u = curve.a * std::cos(t), v = curve.b * std::sin(t);
        // The point is first found along the ellipse's own axes, then turned by its rotation and
        // moved to its centre.
        points.push_back(curve.center + Point2(u * c - v * s, u * s + v * c));
    }
    return points;
}

RegionLoopTracer::Polygon RegionLoopTracer::directedSplinePolyline(const Spline2D& spline, double fromT, double toT,
                                                                   bool reversed) {
    if (!std::isfinite(fromT) || !std::isfinite(toT)) return {};
    Polygon points;
    if (!spline.isClosed()) {
        // 64 steps per unit of parameter and at least 2, so a stretch of 0.25 gets 16. A
        // decreasing parameter walks the curve backwards without any use of the flag.
        const int steps = std::max(static_cast<int>(std::ceil(std::fabs(toT - fromT) * 64)), 2);
        for (int k = 0; k <= steps; ++k) points.push_back(spline.point(fromT + (toT - fromT) * k / steps));
        return points;
    }
    double d = fractionalTurn(toT - fromT);
    // The other way round covers the rest of the turn. From 0.9 to 0.1 is 0.2 forwards in 13
    // steps, or -0.8 reversed in 52 steps.
    if (reversed) d -= 1;
    const int steps = std::max(static_cast<int>(std::ceil(std::fabs(d) * 64)), 8);
    // The parameter may pass the seam in either direction and is folded back to one turn before
    // the curve is evaluated.
    for (int k = 0; k <= steps; ++k) points.push_back(spline.point(fractionalTurn(fromT + d * k / steps)));
    return points;
}

// MARK: Polygon helpers

double RegionLoopTracer::signedArea(const Polygon& polygon) { return AreaDetectionEngine::signedArea(polygon); }

// canonicalTrace repeats these conditions on areas it already has, so both places must keep the
// same threshold and signs. Fewer than three points, a near-zero area or a NaN area match neither
// winding.
bool RegionLoopTracer::matchesWinding(const Polygon& polygon, bool clockwise) {
    if (polygon.size() < 3) return false;
    const double area = signedArea(polygon);
    if (!(std::fabs(area) > 1e-8)) return false;
    return clockwise ? area < 0 : area > 0;
}

std::vector<RegionLoopTracer::Polygon> RegionLoopTracer::dedupedPolygons(std::vector<Polygon> polygons) {
    std::unordered_set<TracedPolygonKey, TracedPolygonKeyHash> seen;
    std::vector<Polygon> kept;
    for (auto& polygon : polygons) {
        // The key is computed before the polygon is moved away. The first polygon of each key
        // stays, and the order is kept.
        if (seen.insert(tracedPolygonKey(polygon)).second) kept.push_back(std::move(polygon));
    }
    return kept;
}

}  // namespace brenmoor
