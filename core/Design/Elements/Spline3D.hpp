#pragma once

#include <Eigen/Core>

#include "Design/Elements/Vector3D.hpp"

namespace brenmoor {

// One control point of a 3D spline: an existing design point and optional
// handles, each an offset from the position (not an absolute point).
struct SplineControlPoint3D {
    // Only auto_ has behaviour here: its handles follow the neighbours.
    enum class TangentMode { smooth, broken, auto_, corner };

    std::shared_ptr<Point3D> position;
    std::shared_ptr<Vector3D> inTangent;   // null when absent
    std::shared_ptr<Vector3D> outTangent;  // null when absent
    TangentMode tangentMode = TangentMode::auto_;
};

// One cubic Bézier piece of a 3D spline, evaluated on t in [0, 1].
struct CubicSegment3D {
    Eigen::Vector3d p0{0, 0, 0};
    Eigen::Vector3d c1{0, 0, 0};
    Eigen::Vector3d c2{0, 0, 0};
    Eigen::Vector3d p3{0, 0, 0};

    Eigen::Vector3d point(double t) const;
    Eigen::Vector3d tangent(double t) const;
    Eigen::Vector3d secondDerivative(double t) const;
    // Length of the polyline through subdivisions + 1 equally spaced points.
    double arcLength(int subdivisions = 20) const;
};

// The 3D twin of a sketch spline: an open or closed sequence of control
// points with tangent handles. The sketch spline re-points the positions and
// copies the tangent modes; handles of automatic points are recomputed here.
class Spline3D : public Element3D {
public:
    // One automatic control point per given point, then the handles.
    static std::shared_ptr<Spline3D> create(const std::shared_ptr<Design>& design,
                                            const std::vector<std::shared_ptr<Point3D>>& points, bool closed = false);

    std::string typeName() const override { return "Spline3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::spline;
    Element3DKind kind() const override { return elementKind; }
    // The three position references of each control point; handles excluded.
    std::vector<VarRef> allRefs() const override;
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override;

    int pointCount() const { return static_cast<int>(controlPoints.size()); }
    // The cubic pieces from the current values: one per pair of neighbours,
    // plus the closing piece of a closed spline. A missing handle reads as a
    // zero offset.
    std::vector<CubicSegment3D> segments() const;
    double totalLength() const;
    // Global parameter t in [0, 1]: piece k of n covers k/n to (k + 1)/n.
    Eigen::Vector3d point(double t) const;
    Eigen::Vector3d tangent(double t) const;

    // Gives every automatic control point fresh handles along the bisector of
    // its neighbouring chords, 0.3 times the shorter chord long. The handles
    // they replace leave the design together with their unused references, so
    // repeated edits do not pile up elements and variables.
    void updateAutoTangents();

    std::vector<SplineControlPoint3D> controlPoints;
    bool isClosed = false;

protected:
    Spline3D(const std::shared_ptr<Design>& design, const std::vector<std::shared_ptr<Point3D>>& points, bool closed);

private:
    // The piece index and the local parameter for a global parameter.
    std::pair<std::size_t, double> locate(double t, std::size_t count) const;
};

}  // namespace brenmoor
