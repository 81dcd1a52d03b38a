/*
 * Supplies two signed fields with known answers, a ball and a half-space, and two checks that hold
 * a field's eight-lane evaluation against its one-point evaluation. Both fields are negative
 * inside and positive outside, and keep only the constants given at construction. The checks take
 * any field through the base interface, build points in a cube, evaluate them eight at a time and
 * then singly. Values alone are compared within a tolerance, since the two forms may round
 * differently, whereas values with gradients must agree in every bit. The one-point result is the
 * reference in both checks.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>

#include <gtest/gtest.h>

#include "Design/Fields/Float8.hpp"
#include "Design/Fields/SDFEvaluable.hpp"

// Small exact leaves for testing the field nodes, each with its own
// eight-lane form.

// A ball; its box is the ball's box.
class SphereField final : public brenmoor::SDFEvaluable {
public:
    SphereField(Eigen::Vector3f centre, float radius) : centre_(centre), radius_(radius) {}
    float evaluate(const Eigen::Vector3f& p) const override { return (p - centre_).norm() - radius_; }
    brenmoor::Float8 evaluate8(brenmoor::Float8 xs, brenmoor::Float8 ys, brenmoor::Float8 zs) const override {
        const brenmoor::Float8 dx = xs - brenmoor::Float8(centre_.x()), dy = ys - brenmoor::Float8(centre_.y()),
                               dz = zs - brenmoor::Float8(centre_.z());
        return sqrt(dx * dx + dy * dy + dz * dz) - brenmoor::Float8(radius_);
    }
    brenmoor::SDFBoundingBox boundingBox() const override {
        // The box reaches one radius from the centre along each axis: centre (1, 0, 0) and radius
        // 2 give (-1, -2, -2) to (3, 2, 2).
        const Eigen::Vector3f r = Eigen::Vector3f::Constant(radius_);
        return {centre_ - r, centre_ + r};
    }
    std::string_view typeName() const override { return "SphereField"; }
    brenmoor::SDFKind kind() const override { return brenmoor::SDFKind::opaque; }

private:
    Eigen::Vector3f centre_;
    float radius_;
};

// The half-space normal·p ≤ offset (normal of unit length), with a box given
// by the test; a plain field of known gradient.
class PlaneField final : public brenmoor::SDFEvaluable {
public:
    // The normal is stored as given, not normalised; a length other than one would scale the
    // values, so they would no longer be distances. The box is not compared with the half-space
    // either.
    PlaneField(Eigen::Vector3f normal, float offset, brenmoor::SDFBoundingBox box = {})
        : normal_(normal), offset_(offset), box_(box) {}
    float evaluate(const Eigen::Vector3f& p) const override { return normal_.dot(p) - offset_; }
    brenmoor::SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override {
        // The field is linear, so its gradient is the normal at every point. With normal (0, 0, 1)
        // and offset 3, a point at z = 5 gives 2 and one at z = 1 gives -2.
        return {evaluate(p), normal_};
    }
    brenmoor::Float8 evaluate8(brenmoor::Float8 xs, brenmoor::Float8 ys, brenmoor::Float8 zs) const override {
        return brenmoor::Float8(normal_.x()) * xs + brenmoor::Float8(normal_.y()) * ys +
               brenmoor::Float8(normal_.z()) * zs - brenmoor::Float8(offset_);
    }
    brenmoor::SDFBoundingBox boundingBox() const override { return box_; }
    std::string_view typeName() const override { return "PlaneField"; }
    brenmoor::SDFKind kind() const override { return brenmoor::SDFKind::opaque; }

private:
    Eigen::Vector3f normal_;
    float offset_;
    brenmoor::SDFBoundingBox box_;
};

inline std::shared_ptr<const brenmoor::SDFEvaluable> sphere(Eigen::Vector3f centre, float radius) {
    return std::make_shared<const SphereField>(centre, radius);
}

// Checks evaluate8 against evaluate, lane for lane, on random points of the
// cube [lo, hi]³.
inline void expectEightLanesMatch(const brenmoor::SDFEvaluable& field, float lo, float hi, const char* what) {
    // The fixed seed repeats the same 512 points from run to run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(lo, hi);
    for (int batch = 0; batch < 64; ++batch) {
        brenmoor::Float8 xs, ys, zs;
        for (int i = 0; i < 8; ++i) {
            xs.set(i, coordinate(random));
            ys.set(i, coordinate(random));
            zs.set(i, coordinate(random));
        }
        const brenmoor::Float8 lanes = field.evaluate8(xs, ys, zs);
        for (int i = 0; i < 8; ++i) {
            const float expected = field.evaluate(Eigen::Vector3f(xs[i], ys[i], zs[i]));
            // The tolerance is absolute up to magnitude 1 and relative above it: 2e-5 for an
            // expected 0.2, 1e-3 for 50. A failed assertion leaves only this function; the calling
            // test goes on.
            ASSERT_NEAR(lanes[i], expected, 2e-5f * std::max(1.0f, std::fabs(expected)))
                << what << " at (" << xs[i] << ", " << ys[i] << ", " << zs[i] << ")";
        }
    }
}

// Checks evaluateWithGradient8 against evaluateWithGradient bit for bit,
// lane for lane: on random points of the cube [lo, hi]³ and on a lattice of
// half units there, whose points fall on faces, edges, corners and ties.
inline void expectGradientLanesMatch(const brenmoor::SDFEvaluable& field, float lo, float hi, const char* what) {
    std::vector<Eigen::Vector3f> points;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(lo, hi);
    for (int n = 0; n < 512; ++n) points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
    // The step grows with the cube to limit the lattice: a width of 8 gives 0.5 and a width of 32
    // gives 2, both 17 points per axis. Multiples of one half add exactly in floats of this size,
    // so the loops gather no rounding error.
    const float step = std::max(0.5f, std::round((hi - lo) / 8.0f) * 0.5f);
    for (float x = std::ceil(lo); x <= hi; x += step) {
        for (float y = std::ceil(lo); y <= hi; y += step) {
            for (float z = std::ceil(lo); z <= hi; z += step) points.emplace_back(x, y, z);
        }
    }
    // Comparing bits tells -0 from +0 and lets identical NaNs match, neither of which == on floats
    // would do.
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    // Only full batches are evaluated. The 512 random points fill 64 of them, so any remainder, at
    // most seven points, comes from the end of the lattice.
    for (std::size_t first = 0; first + 8 <= points.size(); first += 8) {
        alignas(32) float xs[8], ys[8], zs[8], values[8], gx[8], gy[8], gz[8];
        for (int i = 0; i < 8; ++i) {
            xs[i] = points[first + i].x();
            ys[i] = points[first + i].y();
            zs[i] = points[first + i].z();
        }
        const brenmoor::SDFValueGradient8 lanes = field.evaluateWithGradient8(
            brenmoor::Float8::load(xs), brenmoor::Float8::load(ys), brenmoor::Float8::load(zs));
        lanes.value.store(values);
        lanes.gx.store(gx);
        lanes.gy.store(gy);
        lanes.gz.store(gz);
        for (int i = 0; i < 8; ++i) {
            const brenmoor::SDFValueGradient one = field.evaluateWithGradient(points[first + i]);
            const bool same = bits(values[i]) == bits(one.value) && bits(gx[i]) == bits(one.gradient.x()) &&
                              bits(gy[i]) == bits(one.gradient.y()) && bits(gz[i]) == bits(one.gradient.z());
            ASSERT_TRUE(same) << what << " at (" << xs[i] << ", " << ys[i] << ", " << zs[i] << "): lanes " << values[i]
                              << " (" << gx[i] << ", " << gy[i] << ", " << gz[i] << "), one point " << one.value << " ("
                              << one.gradient.transpose() << ")";
        }
    }
}
