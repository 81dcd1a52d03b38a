/*
 * Code written on eight floats at once gets the same set of operations from one of three bodies
 * chosen at compile time. Comparisons turn two Float8 values into a Mask8, masks combine with the
 * bitwise operators, and select or negateWhere applies them back to values, so lanes take
 * different results without branching. Where a real branch is worth it, any, all and bits bring
 * the mask into ordinary control flow. Everything works by value and shares no state. Calling code
 * stays portable as long as it avoids the data members, which differ between the bodies.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// BRENMOOR_FLOAT8_PORTABLE forces the plain form (to check it on x86-64).
#if defined(BRENMOOR_FLOAT8_PORTABLE)
#elif defined(__AVX__)
#include <immintrin.h>
// At most one of the two macros is defined, and it picks the data members here as well as the
// operators below. Translation units that exchange a Float8 must be built with the same choice, or
// they disagree about its layout.
#define BRENMOOR_FLOAT8_AVX 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#define BRENMOOR_FLOAT8_SSE 1
#endif

namespace brenmoor {

// Eight single-precision lanes, the unit of the fields' hot path: the meshers
// sample eight points per call. On x86-64 the lanes are one AVX register when
// the compiler targets AVX and two SSE halves otherwise (a 32-byte vector
// extension on the default target runs slower than scalar code); other
// architectures get a plain array the compiler may vectorise itself.
//
// Lane rules: `min`/`max` compare and select, giving the second operand when
// either is NaN (as x86's minps/maxps); `fmin`/`fmax` ignore a NaN operand,
// as std::fmin.

struct Mask8;

struct Float8 {
#if defined(BRENMOOR_FLOAT8_AVX)
    // This member makes Float8 32-byte aligned, while the SSE form needs 16 and the array form
    // only a float's alignment.
    __m256 v;
    Float8() : v(_mm256_setzero_ps()) {}
    explicit Float8(__m256 value) : v(value) {}
    // Deliberately usable as an implicit conversion: with the free operators below, a plain number
    // can stand on either side, so 2.0f * a multiplies each lane by 2.
    Float8(float x) : v(_mm256_set1_ps(x)) {}
    // The setr intrinsic takes its arguments in memory order, so a is lane 0 and h lane 7; the set
    // variant would reverse them.
    Float8(float a, float b, float c, float d, float e, float f, float g, float h)
        : v(_mm256_setr_ps(a, b, c, d, e, f, g, h)) {}
    // Reads eight consecutive floats; the unaligned load puts no alignment demand on p.
    static Float8 load(const float* p) { return Float8(_mm256_loadu_ps(p)); }
    void store(float* p) const { _mm256_storeu_ps(p, v); }
#elif defined(BRENMOOR_FLOAT8_SSE)
    __m128 lo, hi;
    Float8() : lo(_mm_setzero_ps()), hi(_mm_setzero_ps()) {}
    Float8(__m128 low, __m128 high) : lo(low), hi(high) {}
    Float8(float x) : lo(_mm_set1_ps(x)), hi(_mm_set1_ps(x)) {}
    Float8(float a, float b, float c, float d, float e, float f, float g, float h)
        : lo(_mm_setr_ps(a, b, c, d)), hi(_mm_setr_ps(e, f, g, h)) {}
    // Lanes 0 to 3 go to lo and lanes 4 to 7 to hi, so p must hold eight floats, as in the other
    // forms.
    static Float8 load(const float* p) { return Float8(_mm_loadu_ps(p), _mm_loadu_ps(p + 4)); }
    void store(float* p) const {
        _mm_storeu_ps(p, lo);
        _mm_storeu_ps(p + 4, hi);
    }
#else
    float lanes[8];
    Float8() : lanes{} {}
    Float8(float x) : lanes{x, x, x, x, x, x, x, x} {}
    Float8(float a, float b, float c, float d, float e, float f, float g, float h) : lanes{a, b, c, d, e, f, g, h} {}
    static Float8 load(const float* p) {
        Float8 r;
        // Copying bytes keeps the same contract as the unaligned loads: eight readable floats.
        std::memcpy(r.lanes, p, sizeof(r.lanes));
        return r;
    }
    void store(float* p) const { std::memcpy(p, lanes, sizeof(lanes)); }
#endif

    // Lane access, for the few steps that run lane by lane.
    float operator[](int lane) const {
        // Spills all eight lanes to read one, so a loop over the lanes is cheaper with a single
        // store. The index must be 0 to 7; it is not checked.
        alignas(32) float out[8];
        store(out);
        return out[lane];
    }
    // Rewrites the whole vector through memory to change one lane; the other seven come back
    // unchanged.
    void set(int lane, float value) {
        alignas(32) float out[8];
        store(out);
        out[lane] = value;
        *this = load(out);
    }
};

// Eight lane flags, all bits set in a true lane.
struct Mask8 {
#if defined(BRENMOOR_FLOAT8_AVX)
    __m256 v;
    explicit Mask8(__m256 value) : v(value) {}
    // The integer -1 has all 32 bits set, and the cast keeps those bits. Read as a float such a
    // lane is NaN, so masks must be handled bitwise and not compared as numbers.
    explicit Mask8(bool value) : v(_mm256_castsi256_ps(_mm256_set1_epi32(value ? -1 : 0))) {}
    // Collects the top bit of each lane, lane i becoming bit i.
    int bits() const { return _mm256_movemask_ps(v); }
#elif defined(BRENMOOR_FLOAT8_SSE)
    __m128 lo, hi;
    Mask8(__m128 low, __m128 high) : lo(low), hi(high) {}
    explicit Mask8(bool value)
        : lo(_mm_castsi128_ps(_mm_set1_epi32(value ? -1 : 0))), hi(_mm_castsi128_ps(_mm_set1_epi32(value ? -1 : 0))) {}
    // Each half yields four bits, and the upper half moves up by four: lane 5 is lane 1 of hi, so
    // its bit 1 becomes bit 5.
    int bits() const { return _mm_movemask_ps(lo) | (_mm_movemask_ps(hi) << 4); }
#else
    bool lanes[8];
    // Only this form can be default-constructed; code meant for every target starts from
    // Mask8(false).
    Mask8() : lanes{} {}
    explicit Mask8(bool value) : lanes{value, value, value, value, value, value, value, value} {}
    // Builds the same number movemask gives: lanes 0 and 3 true give 1 | 8 = 9.
    int bits() const {
        int b = 0;
        for (int i = 0; i < 8; ++i) b |= lanes[i] ? (1 << i) : 0;
        return b;
    }
#endif
    bool operator[](int lane) const { return (bits() >> lane) & 1; }
    bool any() const { return bits() != 0; }
    // 0xFF is eight set bits, one per lane.
    bool all() const { return bits() == 0xFF; }
};

#if defined(BRENMOOR_FLOAT8_AVX)

inline Float8 operator+(Float8 a, Float8 b) { return Float8(_mm256_add_ps(a.v, b.v)); }
inline Float8 operator-(Float8 a, Float8 b) { return Float8(_mm256_sub_ps(a.v, b.v)); }
inline Float8 operator*(Float8 a, Float8 b) { return Float8(_mm256_mul_ps(a.v, b.v)); }
inline Float8 operator/(Float8 a, Float8 b) { return Float8(_mm256_div_ps(a.v, b.v)); }
// Flipping the sign bit turns 0 into -0, which subtracting from 0 would not do.
inline Float8 operator-(Float8 a) { return Float8(_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))); }
// The ordered comparisons are false in a lane where either operand is NaN, so ~(a < b) is not the
// same as a >= b there.
inline Mask8 operator<(Float8 a, Float8 b) { return Mask8(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)); }
inline Mask8 operator<=(Float8 a, Float8 b) { return Mask8(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)); }
inline Mask8 operator>(Float8 a, Float8 b) { return Mask8(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)); }
inline Mask8 operator>=(Float8 a, Float8 b) { return Mask8(_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)); }
inline Mask8 operator==(Float8 a, Float8 b) { return Mask8(_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)); }
// A value is unordered with itself exactly when it is NaN.
inline Mask8 isNaN(Float8 a) { return Mask8(_mm256_cmp_ps(a.v, a.v, _CMP_UNORD_Q)); }
inline Mask8 operator&(Mask8 a, Mask8 b) { return Mask8(_mm256_and_ps(a.v, b.v)); }
inline Mask8 operator|(Mask8 a, Mask8 b) { return Mask8(_mm256_or_ps(a.v, b.v)); }
inline Mask8 operator^(Mask8 a, Mask8 b) { return Mask8(_mm256_xor_ps(a.v, b.v)); }
inline Mask8 operator~(Mask8 a) { return Mask8(_mm256_xor_ps(a.v, Mask8(true).v)); }
// Lane i of `whenTrue` where the mask is set, else of `whenFalse`.
inline Float8 select(Mask8 m, Float8 whenTrue, Float8 whenFalse) {
    // blendv takes its second argument where the mask's sign bit is set, hence whenFalse comes
    // first.
    return Float8(_mm256_blendv_ps(whenFalse.v, whenTrue.v, m.v));
}
// A negative lane gives NaN, except -0, which stays -0.
inline Float8 sqrt(Float8 a) { return Float8(_mm256_sqrt_ps(a.v)); }
// andnot inverts its first argument, so this keeps every bit but the sign.
inline Float8 abs(Float8 a) { return Float8(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)); }
// Operand order matters: min(NaN, 2) is 2 but min(2, NaN) is NaN. fmin below builds on this.
inline Float8 min(Float8 a, Float8 b) { return Float8(_mm256_min_ps(a.v, b.v)); }
inline Float8 max(Float8 a, Float8 b) { return Float8(_mm256_max_ps(a.v, b.v)); }
// Flips the sign of the lanes whose mask is set.
inline Float8 negateWhere(Mask8 m, Float8 a) {
    // Masking the sign constant leaves a set bit only in the chosen lanes; XOR with zero leaves
    // the others untouched.
    return Float8(_mm256_xor_ps(a.v, _mm256_and_ps(m.v, _mm256_set1_ps(-0.0f))));
}

#elif defined(BRENMOOR_FLOAT8_SSE)

namespace float8detail {
template <class Op>
inline Float8 apply(Float8 a, Float8 b, Op op) {
    return Float8(op(a.lo, b.lo), op(a.hi, b.hi));
}
template <class Op>
inline Mask8 compare(Float8 a, Float8 b, Op op) {
    return Mask8(op(a.lo, b.lo), op(a.hi, b.hi));
}
// Picks bit by bit, which needs no more than SSE2. Each mask lane must be all ones or all zeros,
// or the bits of t and f would mix.
inline __m128 blend(__m128 m, __m128 t, __m128 f) { return _mm_or_ps(_mm_and_ps(m, t), _mm_andnot_ps(m, f)); }
}  // namespace float8detail

inline Float8 operator+(Float8 a, Float8 b) { return Float8(_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)); }
inline Float8 operator-(Float8 a, Float8 b) { return Float8(_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)); }
inline Float8 operator*(Float8 a, Float8 b) { return Float8(_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)); }
inline Float8 operator/(Float8 a, Float8 b) { return Float8(_mm_div_ps(a.lo, b.lo), _mm_div_ps(a.hi, b.hi)); }
inline Float8 operator-(Float8 a) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    return Float8(_mm_xor_ps(a.lo, sign), _mm_xor_ps(a.hi, sign));
}
// As in the AVX form, a NaN operand makes the lane false in this and the next four comparisons.
inline Mask8 operator<(Float8 a, Float8 b) { return Mask8(_mm_cmplt_ps(a.lo, b.lo), _mm_cmplt_ps(a.hi, b.hi)); }
inline Mask8 operator<=(Float8 a, Float8 b) { return Mask8(_mm_cmple_ps(a.lo, b.lo), _mm_cmple_ps(a.hi, b.hi)); }
inline Mask8 operator>(Float8 a, Float8 b) { return Mask8(_mm_cmpgt_ps(a.lo, b.lo), _mm_cmpgt_ps(a.hi, b.hi)); }
inline Mask8 operator>=(Float8 a, Float8 b) { return Mask8(_mm_cmpge_ps(a.lo, b.lo), _mm_cmpge_ps(a.hi, b.hi)); }
inline Mask8 operator==(Float8 a, Float8 b) { return Mask8(_mm_cmpeq_ps(a.lo, b.lo), _mm_cmpeq_ps(a.hi, b.hi)); }
inline Mask8 isNaN(Float8 a) { return Mask8(_mm_cmpunord_ps(a.lo, a.lo), _mm_cmpunord_ps(a.hi, a.hi)); }
inline Mask8 operator&(Mask8 a, Mask8 b) { return Mask8(_mm_and_ps(a.lo, b.lo), _mm_and_ps(a.hi, b.hi)); }
inline Mask8 operator|(Mask8 a, Mask8 b) { return Mask8(_mm_or_ps(a.lo, b.lo), _mm_or_ps(a.hi, b.hi)); }
inline Mask8 operator^(Mask8 a, Mask8 b) { return Mask8(_mm_xor_ps(a.lo, b.lo), _mm_xor_ps(a.hi, b.hi)); }
inline Mask8 operator~(Mask8 a) { return a ^ Mask8(true); }
// Lane i of `whenTrue` where the mask is set, else of `whenFalse`.
inline Float8 select(Mask8 m, Float8 whenTrue, Float8 whenFalse) {
    return Float8(
        float8detail::blend(m.lo, whenTrue.lo, whenFalse.lo), float8detail::blend(m.hi, whenTrue.hi, whenFalse.hi));
}
inline Float8 sqrt(Float8 a) { return Float8(_mm_sqrt_ps(a.lo), _mm_sqrt_ps(a.hi)); }
inline Float8 abs(Float8 a) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    return Float8(_mm_andnot_ps(sign, a.lo), _mm_andnot_ps(sign, a.hi));
}
inline Float8 min(Float8 a, Float8 b) { return Float8(_mm_min_ps(a.lo, b.lo), _mm_min_ps(a.hi, b.hi)); }
inline Float8 max(Float8 a, Float8 b) { return Float8(_mm_max_ps(a.lo, b.lo), _mm_max_ps(a.hi, b.hi)); }
// Flips the sign of the lanes whose mask is set.
inline Float8 negateWhere(Mask8 m, Float8 a) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    return Float8(_mm_xor_ps(a.lo, _mm_and_ps(m.lo, sign)), _mm_xor_ps(a.hi, _mm_and_ps(m.hi, sign)));
}

#else

namespace float8detail {
// The operation is a template parameter, so the compiler can inline the lambda and vectorise the
// loop.
template <class Op>
inline Float8 apply(Float8 a, Float8 b, Op op) {
    Float8 r;
    for (int i = 0; i < 8; ++i) r.lanes[i] = op(a.lanes[i], b.lanes[i]);
    return r;
}
template <class Op>
inline Mask8 compare(Float8 a, Float8 b, Op op) {
    Mask8 r;
    for (int i = 0; i < 8; ++i) r.lanes[i] = op(a.lanes[i], b.lanes[i]);
    return r;
}
template <class Op>
inline Mask8 combine(Mask8 a, Mask8 b, Op op) {
    Mask8 r;
    for (int i = 0; i < 8; ++i) r.lanes[i] = op(a.lanes[i], b.lanes[i]);
    return r;
}
}  // namespace float8detail

inline Float8 operator+(Float8 a, Float8 b) {
    return float8detail::apply(a, b, [](float x, float y) { return x + y; });
}
inline Float8 operator-(Float8 a, Float8 b) {
    return float8detail::apply(a, b, [](float x, float y) { return x - y; });
}
inline Float8 operator*(Float8 a, Float8 b) {
    return float8detail::apply(a, b, [](float x, float y) { return x * y; });
}
inline Float8 operator/(Float8 a, Float8 b) {
    return float8detail::apply(a, b, [](float x, float y) { return x / y; });
}
// The argument is a copy, so changing its lanes in place leaves the caller's value alone.
inline Float8 operator-(Float8 a) {
    for (float& x : a.lanes) x = -x;
    return a;
}
inline Mask8 operator<(Float8 a, Float8 b) {
    return float8detail::compare(a, b, [](float x, float y) { return x < y; });
}
inline Mask8 operator<=(Float8 a, Float8 b) {
    return float8detail::compare(a, b, [](float x, float y) { return x <= y; });
}
inline Mask8 operator>(Float8 a, Float8 b) {
    return float8detail::compare(a, b, [](float x, float y) { return x > y; });
}
inline Mask8 operator>=(Float8 a, Float8 b) {
    return float8detail::compare(a, b, [](float x, float y) { return x >= y; });
}
inline Mask8 operator==(Float8 a, Float8 b) {
    return float8detail::compare(a, b, [](float x, float y) { return x == y; });
}
// The comparison helper wants two operands, so a is passed twice and the second is ignored.
inline Mask8 isNaN(Float8 a) {
    return float8detail::compare(a, a, [](float x, float) { return std::isnan(x); });
}
inline Mask8 operator&(Mask8 a, Mask8 b) {
    return float8detail::combine(a, b, [](bool x, bool y) { return x && y; });
}
inline Mask8 operator|(Mask8 a, Mask8 b) {
    return float8detail::combine(a, b, [](bool x, bool y) { return x || y; });
}
// For bools, being different is exclusive or.
inline Mask8 operator^(Mask8 a, Mask8 b) {
    return float8detail::combine(a, b, [](bool x, bool y) { return x != y; });
}
inline Mask8 operator~(Mask8 a) { return a ^ Mask8(true); }
// Lane i of `whenTrue` where the mask is set, else of `whenFalse`.
inline Float8 select(Mask8 m, Float8 whenTrue, Float8 whenFalse) {
    Float8 r;
    for (int i = 0; i < 8; ++i) r.lanes[i] = m.lanes[i] ? whenTrue.lanes[i] : whenFalse.lanes[i];
    return r;
}
inline Float8 sqrt(Float8 a) {
    for (float& x : a.lanes) x = std::sqrt(x);
    return a;
}
inline Float8 abs(Float8 a) {
    for (float& x : a.lanes) x = std::fabs(x);
    return a;
}
// Written as x < y ? x : y to match minps: a NaN on either side makes the test false and gives y,
// and so do equal operands such as 0 and -0. Swapping the branches would break agreement with the
// register forms.
inline Float8 min(Float8 a, Float8 b) {
    return float8detail::apply(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline Float8 max(Float8 a, Float8 b) {
    return float8detail::apply(a, b, [](float x, float y) { return x > y ? x : y; });
}
// Flips the sign of the lanes whose mask is set.
inline Float8 negateWhere(Mask8 m, Float8 a) { return select(m, -a, a); }

#endif

// Ignore a NaN operand: the other one wins; NaN only when both are NaN.
inline Float8 fmin(Float8 a, Float8 b) { return select(isNaN(b), a, min(a, b)); }
// Testing b alone is enough, because max already gives b when a is NaN. fmax(NaN, 3) takes 3 from
// max, and fmax(3, NaN) takes 3 from the select.
inline Float8 fmax(Float8 a, Float8 b) { return select(isNaN(b), a, max(a, b)); }

inline Float8& operator+=(Float8& a, Float8 b) { return a = a + b; }
inline Float8& operator-=(Float8& a, Float8 b) { return a = a - b; }
inline Float8& operator*=(Float8& a, Float8 b) { return a = a * b; }
// Toggles the lanes set in b, so repeated use tracks parity: from false, two true flags give false
// again and three give true.
inline Mask8& operator^=(Mask8& a, Mask8 b) { return a = a ^ b; }
inline Mask8& operator|=(Mask8& a, Mask8 b) { return a = a | b; }
inline Mask8& operator&=(Mask8& a, Mask8 b) { return a = a & b; }

}  // namespace brenmoor
