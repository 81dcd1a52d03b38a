#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "Sketch/AreaDetection/PlanarGraph.hpp"

// Where a line touches a circle, the line and one of the circle's arcs leave
// the touching point in the same direction, and the plain clockwise turn of
// face tracing would separate them only by curvature. These overrides fix the
// turns at such vertices so that faces follow the circle or the line as a
// person would read the sketch.

namespace brenmoor {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double kAligned = 0.01;

// Into (−π, π].
double normalized(double angle) { return std::atan2(std::sin(angle), std::cos(angle)); }
double angularDistance(double x, double y) { return std::fabs(normalized(x - y)); }
double signedAngularDelta(double from, double to) { return normalized(to - from); }

bool keyBefore(const VertexKey& a, const VertexKey& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); }

// The neighbours of one vertex sorted into the three kinds of edge that take
// part in the overrides.
struct TangentNeighbourhood {
    std::vector<VertexKey> tangentLines;
    std::vector<VertexKey> plainLines;
    std::vector<VertexKey> tangentArcs;
};

}  // namespace

std::optional<VertexKey> PlanarGraph::closestOutgoingNeighbor(const std::vector<VertexKey>& among,
                                                              const VertexKey& outgoing, const VertexKey& at) const {
    const double target = tangentAngle(at, outgoing);
    std::optional<VertexKey> best;
    double bestDistance = 0;
    for (const VertexKey& candidate : among) {
        const double distance = angularDistance(target, tangentAngle(at, candidate));
        const bool tie = best && std::fabs(distance - bestDistance) < 1e-9;
        if (!best || (tie && keyBefore(candidate, *best)) || (!tie && distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

double PlanarGraph::incomingTravelAngle(const VertexKey& from, const VertexKey& at) const {
    return normalized(tangentAngle(at, from) + pi);
}

bool PlanarGraph::leftFaceLiesInsideCircle(const VertexKey& neighbor, const VertexKey& at,
                                           const Point2& centerVector) const {
    const double travel = incomingTravelAngle(neighbor, at);
    return std::cos(travel) * centerVector.y() - std::sin(travel) * centerVector.x() > 0;
}

std::optional<VertexKey> PlanarGraph::otherNeighbor(const std::vector<VertexKey>& neighbors,
                                                    const VertexKey& excluding) {
    for (const VertexKey& n : neighbors) {
        if (n != excluding) return n;
    }
    return std::nullopt;
}

std::vector<PlanarGraph::ExtraLine> PlanarGraph::computeOrderedExtraLines(
    double base, const std::vector<VertexKey>& extraLineNeighbors, double insideAngle, const VertexKey& at) const {
    std::vector<ExtraLine> met;
    for (const VertexKey& p : extraLineNeighbors) {
        const double d = signedAngularDelta(base, tangentAngle(at, p));
        const bool counted = insideAngle > 0 ? (1e-6 < d && d < insideAngle - 1e-6)
                                             : (insideAngle + 1e-6 < d && d < -1e-6);
        if (counted) met.push_back({p, std::fabs(d)});
    }
    // Progress within 1e-9 counts as equal, so this is no strict order: an
    // insertion sort that never walks past the front.
    auto before = [](const ExtraLine& a, const ExtraLine& b) {
        if (std::fabs(a.progress - b.progress) < 1e-9) return keyBefore(a.neighbor, b.neighbor);
        return a.progress < b.progress;
    };
    for (std::size_t i = 1; i < met.size(); ++i) {
        for (std::size_t j = i; j > 0 && before(met[j], met[j - 1]); --j) std::swap(met[j], met[j - 1]);
    }
    return met;
}

PlanarGraph::TangentOverrides PlanarGraph::computeTangentOverrides(const OrderedNeighbors& orderedNeighbors) const {
    TangentOverrides overrides;
    for (const auto& [v, neighbors] : orderedNeighbors) addTangentOverridesAt(v, neighbors, overrides);
    return overrides;
}

void PlanarGraph::addTangentOverridesAt(const VertexKey& v, const std::vector<VertexKey>& neighbors,
                                        TangentOverrides& overrides) const {
    auto set = [&overrides](const VertexKey& arriving, const VertexKey& at, const VertexKey& leaving) {
        overrides[HalfEdgeKey{arriving, at}] = HalfEdgeKey{at, leaving};
    };

    TangentNeighbourhood around;
    for (const VertexKey& w : neighbors) {
        const BoundarySegment* s = segment(v, w);
        if (!s) continue;
        if (std::holds_alternative<BoundaryLine>(s->kind)) {
            (s->fromIsTangentVertex ? around.tangentLines : around.plainLines).push_back(w);
        } else if (std::holds_alternative<BoundaryCircleArc>(s->kind) && s->fromIsTangentVertex) {
            around.tangentArcs.push_back(w);
        }
    }
    const auto& lines = around.tangentLines;
    const auto& arcs = around.tangentArcs;
    if (lines.empty() || lines.size() > 2 || arcs.size() != 2) return;
    const BoundarySegment* arc0 = segment(v, arcs[0]);
    const BoundarySegment* arc1 = segment(v, arcs[1]);
    // The two halves of one circle.
    if (!arc0->sourceElementID || !arc1->sourceElementID || *arc0->sourceElementID != *arc1->sourceElementID) {
        return;
    }
    const auto& circle = std::get<BoundaryCircleArc>(arc0->kind);
    if (!(circle.radius > 1e-12)) return;
    const Point2 center = circle.center;
    const auto vertexPoint = pointByVertex.find(v);
    const Point2 P = vertexPoint != pointByVertex.end() ? vertexPoint->second : arc0->fromPoint;

    if (lines.size() == 1) {
        const VertexKey t = lines[0];
        const VertexKey aligned = *closestOutgoingNeighbor(arcs, t, v);
        const VertexKey other = *otherNeighbor(arcs, aligned);
        if (angularDistance(tangentAngle(v, t), tangentAngle(v, aligned)) >= kAligned) return;
        Point2 Q = P;
        if (const auto it = pointByVertex.find(t); it != pointByVertex.end()) {
            Q = it->second;
        } else if (const BoundarySegment* s = segment(v, t)) {
            Q = s->toPoint;
        }
        // Whether the centre lies right of or on the line from v towards t.
        if ((center.y() - P.y()) * (Q.x() - P.x()) <= (center.x() - P.x()) * (Q.y() - P.y())) {
            set(t, v, aligned);
            set(aligned, v, other);
            set(other, v, t);
        } else {
            set(t, v, other);
            set(aligned, v, t);
            set(other, v, aligned);
        }
        return;
    }

    // Two tangent lines: one straight line through v.
    if (std::fabs(angularDistance(tangentAngle(v, lines[0]), tangentAngle(v, lines[1])) - pi) >= kAligned) return;
    const Point2 centerVector = center - P;
    // Two small maps, a later entry replacing an earlier one of the same key.
    using Pairing = std::vector<std::pair<VertexKey, VertexKey>>;
    auto put = [](Pairing& map, const VertexKey& key, const VertexKey& value) {
        for (auto& entry : map) {
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        }
        map.emplace_back(key, value);
    };
    auto lookup = [](const Pairing& map, const VertexKey& key) -> std::optional<VertexKey> {
        for (const auto& [k, value] : map) {
            if (k == key) return value;
        }
        return std::nullopt;
    };
    Pairing lineToArc, arcToLine;
    for (const VertexKey& l : lines) {
        const VertexKey c = *closestOutgoingNeighbor(arcs, l, v);
        if (angularDistance(tangentAngle(v, l), tangentAngle(v, c)) < kAligned) {
            put(lineToArc, l, c);
            put(arcToLine, c, l);
        }
    }
    // Each line paired with a different arc.
    if (lineToArc.size() != 2 || arcToLine.size() != 2) return;

    for (const VertexKey& l : lines) {
        if (leftFaceLiesInsideCircle(l, v, centerVector)) {
            set(l, v, *lookup(lineToArc, l));
        } else if (const auto straightOn = otherNeighbor(lines, l)) {
            set(l, v, *straightOn);
        }
    }

    const auto& plain = around.plainLines;
    if (plain.empty()) {
        for (const VertexKey& c : arcs) {
            const bool inside = leftFaceLiesInsideCircle(c, v, centerVector);
            if (inside) {
                if (const auto onCircle = otherNeighbor(arcs, c)) set(c, v, *onCircle);
            } else if (const auto paired = lookup(arcToLine, c)) {
                set(c, v, *paired);
            }
        }
        return;
    }

    // Straight lines leaving v into the circle: chain the arriving arc
    // through them, in the order a sweep from it meets them, to the other arc.
    std::optional<VertexKey> cIn;
    for (const VertexKey& c : arcs) {
        if (leftFaceLiesInsideCircle(c, v, centerVector)) {
            cIn = c;
            break;
        }
    }
    if (!cIn) return;
    const auto cOut = otherNeighbor(arcs, *cIn);
    if (!cOut) return;
    const double base = tangentAngle(v, *cIn);
    const double delta = signedAngularDelta(base, tangentAngle(v, *cOut));
    if (std::fabs(delta) <= kAligned) return;
    auto extras = computeOrderedExtraLines(base, plain, delta, v);
    if (extras.size() != plain.size() && std::fabs(std::fabs(delta) - pi) < kAligned) {
        auto alternative = computeOrderedExtraLines(base, plain, delta >= 0 ? -pi : pi, v);
        if (alternative.size() > extras.size()) extras = std::move(alternative);
    }
    if (extras.size() != plain.size()) return;
    std::vector<VertexKey> chain{*cIn};
    for (const auto& extra : extras) chain.push_back(extra.neighbor);
    chain.push_back(*cOut);
    for (const VertexKey& c : arcs) {
        if (c == *cIn) {
            set(c, v, chain[1]);
        } else if (const auto paired = lookup(arcToLine, c)) {
            set(c, v, *paired);
        }
    }
    for (std::size_t i = 1; i + 1 < chain.size(); ++i) set(chain[i], v, chain[i + 1]);
}

}  // namespace brenmoor
