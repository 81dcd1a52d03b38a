#pragma OPENCL FP_CONTRACT OFF

// Signed distances of closed 2D profiles, as the processor's profile
// distance functions compute them: negative inside (crossing parity of the
// ray towards +x), positive outside, holes subtracted.

#define BRENMOOR_GREATEST_FLOAT 3.402823466e+38f
#define BRENMOOR_FULL_TURN 6.283185f
#define BRENMOOR_BEZIER_CHORDS 16
#define BRENMOOR_ELLIPSE_SAMPLES 16
#define BRENMOOR_ELLIPSE_REFINEMENT_STEPS 8

// One 64-byte segment record: a line (0), circular arc (1), elliptical
// arc (2) or cubic Bezier curve (3).
typedef struct {
    uint kind;
    uint pad0;
    float2 from;
    float2 to;
    float2 center;
    float4 params;
    float4 params2;
} CurveSegment2D;

static float cross2(float2 u, float2 v) { return u.x * v.y - u.y * v.x; }

static float squaredLength2(float2 v) { return v.x * v.x + v.y * v.y; }

// Into [0, 2pi): fmod keeps the sign of x.
static float wrapAngle(float x) {
    const float r = fmod(x, BRENMOOR_FULL_TURN);
    return r < 0.0f ? r + BRENMOOR_FULL_TURN : r;
}

static float windingGapToleranceSquared(float scale) {
    const float tolerance = fmax(fabs(scale), 1.0f) * 0.0001f;
    return tolerance * tolerance;
}

// Closed angular test, for nearest points.
static bool isAngleOnArc(float theta, float start, float end, bool clockwise) {
    const float t = wrapAngle(theta);
    const float a = wrapAngle(start), b = wrapAngle(end);
    if (!clockwise) return a <= b ? (a <= t && t <= b) : (t >= a || t <= b);
    return b <= a ? (b <= t && t <= a) : (t <= a || t >= b);
}

static int windingLine(float2 p, float2 e0, float2 e1) {
    const float side = cross2(e1 - e0, p - e0);
    if (e0.y <= p.y && e1.y > p.y && side > 0.0f) return 1;
    if (e0.y > p.y && e1.y <= p.y && !(side > 0.0f)) return 1;
    return 0;
}

static float distSqToLineSegment(float2 p, float2 e0, float2 e1) {
    const float2 d = e1 - e0;
    // fmax/fmin ignore NaN: a zero-length segment measures from its point.
    const float h = fmin(fmax(dot(p - e0, d) / dot(d, d), 0.0f), 1.0f);
    return squaredLength2(p - (e0 + h * d));
}

static float distSqToNearerEnd(float2 p, __global const CurveSegment2D* s) {
    return fmin(squaredLength2(p - s->from), squaredLength2(p - s->to));
}

static float2 ellipsePoint(float2 center, float a, float b, float c, float s, float t) {
    const float ex = a * cos(t), ey = b * sin(t);
    return center + (float2)(c * ex - s * ey, s * ex + c * ey);
}

static int endGapCrossings(float2 p, __global const CurveSegment2D* s, float2 analyticStart, float2 analyticEnd,
                           float scale) {
    const float tolerance = windingGapToleranceSquared(scale);
    int count = 0;
    if (squaredLength2(s->from - analyticStart) > tolerance) count += windingLine(p, s->from, analyticStart);
    if (squaredLength2(s->to - analyticEnd) > tolerance) count += windingLine(p, analyticEnd, s->to);
    return count;
}

// The angle an arc travels from its start to its end in its own direction,
// in [0, 2pi].
static float travelledAngle(__global const CurveSegment2D* s) {
    const float start = s->params.w, end = s->params2.x;
    float travel = s->params2.y > 0.5f ? start - end : end - start;
    if (travel < 0.0f) travel = wrapAngle(travel);
    return fmin(travel, BRENMOOR_FULL_TURN);
}

// Crossings of the ray from p towards +x with an arc whose height at
// parameter t is centreY + size sin(t + phase), cut where its height turns;
// each piece counts as windingLine counts a line between its end heights (an
// end at the ray's height counts as below it). A piece rising with t lies on
// the curve's right half (xRight), a falling one on its left half (xLeft).
// End heights within snap of the ray's count as on it.
static int windingArcPieces(float2 p, float start, float direction, float travel, float centreY, float size,
                            float phase, float startY, float endY, float snap, float xRight, float xLeft) {
    const float halfTurn = BRENMOOR_FULL_TURN / 2.0f;
    float cut = fmod(wrapAngle(direction * (halfTurn / 2.0f - phase - start)), halfTurn);
    float from = 0.0f;
    bool fromBelow = startY <= p.y + snap;
    int count = 0;
    for (int piece = 0; piece < 4; ++piece) {
        const bool last = !(cut < travel);
        const float to = last ? travel : cut;
        const bool toBelow = last ? endY <= p.y + snap : centreY + size * sin(start + direction * to + phase) <= p.y;
        if (fromBelow != toBelow) {
            const bool rising = cos(start + direction * 0.5f * (from + to) + phase) > 0.0f;
            if ((rising ? xRight : xLeft) > p.x) ++count;
        }
        if (last) break;
        from = to;
        fromBelow = toBelow;
        cut += halfTurn;
    }
    return count;
}

static float endHeightSnap(float scale) { return 1e-6f * fmax(fabs(scale), 1.0f); }

static void measureCircleArc(float2 p, __global const CurveSegment2D* s, float* distSq, int* crossings) {
    const float radius = s->params.x, start = s->params.w, end = s->params2.x;
    const bool clockwise = s->params2.y > 0.5f;
    const float2 d = p - s->center;
    const float length = sqrt(squaredLength2(d));
    // A record of a whole turn is the whole circle.
    if (travelledAngle(s) >= BRENMOOR_FULL_TURN || isAngleOnArc(atan2(d.y, d.x), start, end, clockwise)) {
        const float gap = length - radius;
        *distSq = gap * gap;
    } else {
        *distSq = distSqToNearerEnd(p, s);
    }
    const float2 c = s->center;
    const float dy = p.y - c.y;
    const float h = sqrt(fmax(radius * radius - dy * dy, 0.0f));
    const float2 analyticStart = c + radius * (float2)(cos(start), sin(start));
    const float2 analyticEnd = c + radius * (float2)(cos(end), sin(end));
    *crossings = windingArcPieces(p, start, clockwise ? -1.0f : 1.0f, travelledAngle(s), c.y, radius, 0.0f,
                                  analyticStart.y, analyticEnd.y, endHeightSnap(radius), c.x + h, c.x - h) +
                 endGapCrossings(p, s, analyticStart, analyticEnd, radius);
}

// The squared distance from l (ellipse axes) to the ellipse point with
// cosine c and sine s, and half its first and second derivatives in the
// parameter.
static float ellipseSquared(float a, float b, float2 l, float c, float s) {
    const float x = a * c - l.x, y = b * s - l.y;
    return x * x + y * y;
}

static float ellipseSlope(float a, float b, float2 l, float c, float s) {
    return (b * b - a * a) * s * c + a * l.x * s - b * l.y * c;
}

static float ellipseBend(float a, float b, float2 l, float c, float s) {
    return (b * b - a * a) * (c * c - s * s) + a * l.x * c + b * l.y * s;
}

// Newton's steps within [lo, hi] of the arc's travel, bisecting wherever a
// step would leave the bracket; *travel in and out, the squared distance back.
static float refineEllipseTravel(float a, float b, float2 l, float start, float direction, float lo, float hi,
                                 float* travel) {
    float u = *travel;
    for (int step = 0; step < BRENMOOR_ELLIPSE_REFINEMENT_STEPS; ++step) {
        const float c = cos(start + direction * u), s = sin(start + direction * u);
        const float slope = direction * ellipseSlope(a, b, l, c, s), bend = ellipseBend(a, b, l, c, s);
        if (slope < 0.0f) {
            lo = u;
        } else {
            hi = u;
        }
        float next = bend > 0.0f ? u - slope / bend : 0.5f * (lo + hi);
        if (!(next >= lo && next <= hi)) next = 0.5f * (lo + hi);
        if (next == u) break;
        u = next;
    }
    *travel = u;
    return ellipseSquared(a, b, l, cos(start + direction * u), sin(start + direction * u));
}

// Sampled along the arc, each interval over which the distance turns from
// falling to rising refined, and the nearest sample's downhill interval.
static float distSqToEllipseArc(float2 p, __global const CurveSegment2D* s, float a, float b, float c, float sn,
                                float2 l) {
    const float start = s->params.w;
    const float direction = s->params2.y > 0.5f ? -1.0f : 1.0f;
    const float spacing = travelledAngle(s) / BRENMOOR_ELLIPSE_SAMPLES;
    float squared[BRENMOOR_ELLIPSE_SAMPLES + 1], slope[BRENMOOR_ELLIPSE_SAMPLES + 1];
    const float stepC = cos(direction * spacing), stepS = sin(direction * spacing);
    float cosT = cos(start), sinT = sin(start);
    int nearest = 0;
    for (int k = 0; k <= BRENMOOR_ELLIPSE_SAMPLES; ++k) {
        squared[k] = ellipseSquared(a, b, l, cosT, sinT);
        slope[k] = direction * ellipseSlope(a, b, l, cosT, sinT);
        if (squared[k] < squared[nearest]) nearest = k;
        const float nextC = cosT * stepC - sinT * stepS;
        sinT = sinT * stepC + cosT * stepS;
        cosT = nextC;
    }
    float bestTravel = spacing * (float)nearest, bestSquared = squared[nearest];
    const int downhill = slope[nearest] < 0.0f ? nearest : nearest - 1;
    for (int k = 0; k < BRENMOOR_ELLIPSE_SAMPLES; ++k) {
        const bool turns = slope[k] < 0.0f && slope[k + 1] > 0.0f;
        if (!turns && k != downhill) continue;
        const float lo = spacing * (float)k, hi = spacing * (float)(k + 1);
        float travel = turns ? (squared[k] <= squared[k + 1] ? lo : hi) : bestTravel;
        const float refined = refineEllipseTravel(a, b, l, start, direction, lo, hi, &travel);
        if (refined < bestSquared) {
            bestSquared = refined;
            bestTravel = travel;
        }
    }
    const float onArc = squaredLength2(p - ellipsePoint(s->center, a, b, c, sn, start + direction * bestTravel));
    return fmin(onArc, distSqToNearerEnd(p, s));
}

static void measureEllipseArc(float2 p, __global const CurveSegment2D* s, float* distSq, int* crossings) {
    const float a = s->params.x, b = s->params.y, c = cos(s->params.z), sn = sin(s->params.z);
    const float start = s->params.w, end = s->params2.x;
    const bool clockwise = s->params2.y > 0.5f;
    const float2 d = p - s->center;
    const float2 l = (float2)(d.x * c + d.y * sn, -d.x * sn + d.y * c);
    *distSq = distSqToEllipseArc(p, s, a, b, c, sn, l);
    // The ray p + t(1, 0) in the ellipse's axes is l + t(c, -s).
    const float k2 = (c / a) * (c / a) + (sn / b) * (sn / b);
    const float k1 = 2.0f * (c * l.x / (a * a) - sn * l.y / (b * b));
    const float k0 = (l.x / a) * (l.x / a) + (l.y / b) * (l.y / b) - 1.0f;
    const float root = sqrt(fmax(k1 * k1 - 4.0f * k2 * k0, 0.0f));
    const float2 analyticStart = ellipsePoint(s->center, a, b, c, sn, start);
    const float2 analyticEnd = ellipsePoint(s->center, a, b, c, sn, end);
    const float scale = fmax(fabs(a), fabs(b));
    // Height: s a cos(t) + c b sin(t) above the centre.
    *crossings = windingArcPieces(p, start, clockwise ? -1.0f : 1.0f, travelledAngle(s), s->center.y,
                                  hypot(sn * a, c * b), atan2(sn * a, c * b), analyticStart.y, analyticEnd.y,
                                  endHeightSnap(scale), p.x + (root - k1) / (2.0f * k2),
                                  p.x + (-root - k1) / (2.0f * k2)) +
                 endGapCrossings(p, s, analyticStart, analyticEnd, scale);
}

// The 16-chord polyline through B(0) = from.
static void measureCubicBezier(float2 p, __global const CurveSegment2D* s, float* distSq, int* crossings) {
    const float2 c1 = s->center, c2 = s->params.xy;
    float2 previous = s->from;
    float best = BRENMOOR_GREATEST_FLOAT;
    int count = 0;
    for (int k = 1; k <= BRENMOOR_BEZIER_CHORDS; ++k) {
        const float t = (float)k / BRENMOOR_BEZIER_CHORDS;
        const float mt = 1.0f - t;
        const float2 point =
            mt * mt * mt * s->from + 3.0f * t * mt * mt * c1 + 3.0f * t * t * mt * c2 + t * t * t * s->to;
        best = fmin(best, distSqToLineSegment(p, previous, point));
        count += windingLine(p, previous, point);
        previous = point;
    }
    *distSq = best;
    *crossings = count;
}

static float signedDistanceToCurvedBoundary(float2 p, __global const CurveSegment2D* segments, uint count) {
    if (count == 0) return BRENMOOR_GREATEST_FLOAT;
    float best = BRENMOOR_GREATEST_FLOAT;
    bool inside = false;
    for (uint k = 0; k < count; ++k) {
        __global const CurveSegment2D* s = segments + k;
        float distSq = BRENMOOR_GREATEST_FLOAT;
        int crossings = 0;
        switch (s->kind) {
            case 0:
                distSq = distSqToLineSegment(p, s->from, s->to);
                crossings = windingLine(p, s->from, s->to);
                break;
            case 1: measureCircleArc(p, s, &distSq, &crossings); break;
            case 2: measureEllipseArc(p, s, &distSq, &crossings); break;
            case 3: measureCubicBezier(p, s, &distSq, &crossings); break;
            default: continue;  // unknown records add nothing
        }
        if (distSq < best) best = distSq;
        if (crossings % 2 == 1) inside = !inside;
    }
    return inside ? -sqrt(best) : sqrt(best);
}

// Even-odd polygon distance, measured only to the edges that do not lie on
// the x axis (both ends at y <= axisTolerance; -INFINITY measures every edge):
// a revolved profile's edge on its axis sweeps no surface, while inside and
// outside stay those of the whole polygon; fewer than three vertices are everywhere
// outside. Crossings are half-open in y, so a ray through a vertex counts once.
static float signedDistanceOffAxis(float2 p, __global const float2* polygon, uint n, float axisTolerance) {
    if (n < 3) return BRENMOOR_GREATEST_FLOAT;
    // The nearest candidate starts at the first measured edge's vertex.
    uint first = n;
    for (uint i = 0, j = n - 1; i < n && first == n; j = i++) {
        if (polygon[i].y > axisTolerance || polygon[j].y > axisTolerance) first = i;
    }
    if (first == n) return BRENMOOR_GREATEST_FLOAT;
    float distSq = squaredLength2(p - polygon[first]);
    bool inside = false;
    for (uint i = 0, j = n - 1; i < n; j = i++) {
        const float2 vi = polygon[i], vj = polygon[j];
        const float2 e = vj - vi, w = p - vi;
        if (vi.y > axisTolerance || vj.y > axisTolerance) {
            const float ratio = dot(w, e) / dot(e, e);
            const float low = ratio >= 0.0f ? ratio : 0.0f;
            const float t = low <= 1.0f ? low : 1.0f;
            distSq = fmin(distSq, squaredLength2(w - e * t));
        }
        const bool c1 = p.y >= vi.y;
        const bool c2 = p.y < vj.y;
        const bool c3 = e.x * w.y > e.y * w.x;
        if (c1 == c2 && c2 == c3) inside = !inside;
    }
    return inside ? -sqrt(distSq) : sqrt(distSq);
}

static float signedDistanceToPolygon(float2 p, __global const float2* polygon, uint n) {
    return signedDistanceOffAxis(p, polygon, n, -INFINITY);
}

