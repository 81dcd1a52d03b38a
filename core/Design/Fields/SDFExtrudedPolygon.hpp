#pragma once

#include <optional>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/PolygonDistance.hpp"
#include "Design/Fields/PolygonSDFCache.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/MeshQuality.hpp"

namespace brenmoor {

class Design;
class ExtrudedBody;

// The field of an extruded body: a sketch profile (outline minus holes) swept
// along its plane's normal between two caps, optionally with rounded edges,
// tapered walls and a twist about an axis parallel to the normal. All the
// preparation (curve discretisation, the choice of profile representation,
// insets, miters, distance grid, box) happens once in the constructor; the
// fields are read as they are by the exact meshers, sections and packers.
//
// Profile data, heights, draft and twist are in sketch space (x, y in the
// plane, z along its normal); only the box is in world space.
class SDFExtrudedPolygon final : public SDFEvaluable {
public:
    struct Circle {
        Eigen::Vector2f center;
        float radius;
    };

    // Never fails: a degenerate outline (or a plane index the design does not
    // have) logs a warning and gives a leaf that is outside everywhere. No
    // quality: the body's, else the design's.
    SDFExtrudedPolygon(const ExtrudedBody& body, const Design& design, std::optional<MeshQuality> quality,
                       float edgeRadius);

    float evaluate(const Eigen::Vector3f& p) const override;
    // Analytic on the plain path; central differences when the leaf is
    // twisted, drafted or has a rounding profile.
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    // All eight lanes together for a straight, sharp-edged extrusion of a
    // circle or of a plain polygon without holes; lane by lane otherwise.
    SDFValueGradient8 evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // Beyond its distance grid a profile's distance is measured along its
    // outline, while the outline's box bounds it for next to nothing: a
    // straight, sharp-edged extrusion of a gridded profile answers with that
    // bound where it suffices.
    float evaluateAtLeast(const Eigen::Vector3f& p, float enough) const override;
    SDFValueGradient evaluateWithGradientAtLeast(const Eigen::Vector3f& p, float enough) const override;
    Float8 evaluateAtLeast8(Float8 xs, Float8 ys, Float8 zs, Float8 enough) const override;
    SDFValueGradient8 evaluateWithGradientAtLeast8(Float8 xs, Float8 ys, Float8 zs, Float8 enough) const override;
    bool boundsCheaply() const override;
    SDFBoundingBox boundingBox() const override { return {bboxMin, bboxMax}; }
    std::string_view typeName() const override { return "SDFExtrudedPolygon"; }
    static constexpr SDFKind sdfKind = SDFKind::extrudedPolygon;
    SDFKind kind() const override { return sdfKind; }

    // The outer outline (the discretised curves when the body has them);
    // fewer than three points makes an empty body.
    const Polygon2f polygon;
    // One polygon per hole of the body; a hole may be empty.
    const std::vector<Polygon2f> holePolygons;
    // The exact outline, present only when the evaluation uses the curves
    // (or the outline is a standalone circle).
    const std::optional<std::vector<CurveSegment2D>> segments;
    // Index for index with the body's curved holes; an empty list stands for
    // the hole polygon of that index. Never more entries than holePolygons.
    const std::optional<std::vector<std::vector<CurveSegment2D>>> holeSegments;
    // Distance grid of the outline minus the holes, for large profiles.
    const std::optional<PolygonSDFCache> sdfCache2D;
    const Eigen::Matrix4f w2s;
    const Eigen::Matrix4f s2w;
    const float bottomZ;
    const float topZ;
    // Blends walls and caps on the plain path; 0 or less: sharp.
    const float edgeRadius;
    // Present exactly when the rounding profile is active: the outline moved
    // in by roundR, the holes grown by it.
    const std::optional<Polygon2f> roundOuter;
    const std::vector<Polygon2f> roundHoles;
    const float roundR;
    const float draftSin;
    const float draftCos;
    // The height at which the draft moves nothing.
    const float draftBaseZ;
    // +1 or −1: the sign of z − draftBaseZ as draft height; 0: its magnitude.
    const float draftDir;
    // Present exactly when the tapered walls use miters: one vector per
    // outline vertex, and one list per hole polygon.
    const std::optional<Polygon2f> draftMiterOuter;
    const std::vector<Polygon2f> draftMiterHoles;
    // One per hole polygon when the walls use miters: the draft step
    // (draft height · draftTan) at which a hole the draft shrinks closes to
    // its apex, beyond which it stays closed; infinity for a hole that never
    // closes (the draft widens it).
    const std::vector<float> draftHoleClosingSteps;
    const float draftTan;
    // Radians per unit of sketch z; 0: no twist.
    const float twistRate;
    const Eigen::Vector2f twistCenter;
    // The whole outline is one circle and the body has no holes.
    const std::optional<Circle> standaloneCircle;
    const Eigen::Vector3f bboxMin;
    const Eigen::Vector3f bboxMax;

    // How far from where the draft starts (draftBaseZ, either way when
    // symmetric) walls leaning in close the outline: the mitered walls fold
    // beyond it. Infinity when they lean out or never close.
    float draftClosingHeight() const;
    // How far from where the draft starts walls leaning in first make a hole
    // (which they widen) reach the outline or another hole. Infinity when they
    // lean out, there are no holes, or no hole reaches anything.
    float draftHoleMeetingHeight() const;
    // The largest rounding radius an outline is rounded at: 0.4 of the
    // narrower side of its box (folded from its first point), 0 for none.
    static float roundingRadiusCap(const Polygon2f& polygon);

    // Every field above, as the construction gathers them.
    struct Fields;

private:
    explicit SDFExtrudedPolygon(Fields fields);

    // The value at a sketch point; with `enough`, as `evaluateAtLeast8` may.
    template <class T>
    T valueInSketch(T x, T y, T z, const T* enough = nullptr) const;
    template <class T>
    T plainProfileDistance(T x, T y) const;
    template <class T>
    T draftedHoleDistance(std::size_t hole, T x, T y, T step, T draftHeight) const;
    // With `enough`, as `evaluateWithGradientAtLeast` may.
    SDFValueGradient analyticGradient(const Eigen::Vector3f& p, const float* enough = nullptr) const;
};

}  // namespace brenmoor
