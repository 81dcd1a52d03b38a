#pragma once

#include <optional>
#include <vector>

#include "Design/Elements/Spline3D.hpp"
#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

// One control point of a sketch spline. The handles are absolute plane
// positions; an absent handle sits on the point itself.
struct SplineControlPoint2D {
    // Only auto_ handles are recomputed from the neighbours; the others keep
    // what they were given (read back from the 3D twin).
    enum class TangentMode { smooth, broken, auto_, corner };

    std::shared_ptr<Point2D> position;
    std::optional<Point2> inTangent;
    std::optional<Point2> outTangent;
    TangentMode tangentMode = TangentMode::auto_;

    Point2 inTangentVector() const { return inTangent ? Point2(*inTangent - position->p) : Point2(0, 0); }
    Point2 outTangentVector() const { return outTangent ? Point2(*outTangent - position->p) : Point2(0, 0); }

    static SplineControlPoint3D::TangentMode to3D(TangentMode mode);
    static TangentMode from3D(SplineControlPoint3D::TangentMode mode);
};

// One cubic Bézier piece: start, two handles, end, and the part of the
// spline's global parameter 0...1 it covers.
struct CubicSegment2D {
    Point2 p0{0, 0};
    Point2 p1{0, 0};
    Point2 p2{0, 0};
    Point2 p3{0, 0};
    double parameterStart = 0;
    double parameterEnd = 1;

    Point2 point(double t) const;
    Point2 tangent(double t) const;
    Point2 secondDerivative(double t) const;
    // The box of the four control points: holds the curve, not tightly.
    Rect2 boundingRect() const;
};

// A sketch spline: piecewise cubic through its control points, open or
// closed, with automatic handles from the neighbouring points. Its twin, a
// Spline3D on the control points' twins, is held strongly; each twin point is
// kept on the sketch plane by its own PointOnPlane.
class Spline2D : public Element2D {
public:
    // One automatic control point per point (shared, not copied).
    static std::shared_ptr<Spline2D> create(const std::vector<std::shared_ptr<Point2D>>& points, bool closed);

    std::string typeName() const override { return "Spline2D"; }
    static constexpr Element2DKind elementKind = Element2DKind::spline;
    Element2DKind kind() const override { return elementKind; }

    const std::vector<SplineControlPoint2D>& controlPoints() const { return controlPoints_; }
    // Every change of the control points drops the cached segments. Moving a
    // shared Point2D directly does not: owners re-read the spline after a
    // solve, which does.
    void setControlPoints(std::vector<SplineControlPoint2D> points);
    void setControlPoint(std::size_t index, SplineControlPoint2D point);
    bool isClosed() const { return isClosed_; }

    // n − 1 pieces for an open spline of n points, n for a closed one, none
    // below two points. Cached until the control points change.
    const std::vector<CubicSegment2D>& segments() const;
    // Global parameter, clamped to 0...1; (0, 0) without segments.
    Point2 point(double t) const;
    void updateAutoTangents();

    Rect2 bounds() const override;
    Path2D path(const Transform& transform) const override;
    // Converts every control point, pins its twin to the plane once, and
    // makes the Spline3D or re-points and re-tangents the existing one. The
    // 2D handles are not copied to 3D.
    void convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                       const Eigen::Matrix4d& sketch2world) override;
    // Reads positions, modes and handles back, then recomputes automatic handles.
    void convert3Dto2D(const Eigen::Matrix4d& world2sketch) override;

    bool isConstruction = false;
    std::optional<std::string> scriptSymbolName;
    std::shared_ptr<Spline3D> spline3D;

private:
    Spline2D(const std::vector<std::shared_ptr<Point2D>>& points, bool closed);
    std::vector<CubicSegment2D> buildSegments() const;
    void invalidateSegments() { cachedSegments_.reset(); }

    std::vector<SplineControlPoint2D> controlPoints_;
    bool isClosed_ = false;
    mutable std::optional<std::vector<CubicSegment2D>> cachedSegments_;
};

}  // namespace brenmoor
