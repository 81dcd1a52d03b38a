/*
 * Joins two end points into a bounded piece, either plain or along a line, circle or ellipse. The
 * curved pieces also hold their curve and append its references and itself to what the end points
 * contribute. Positions are not copied: they are looked up through the shared points, so a piece
 * follows its points and its curve. The end points are stored as given, which leaves placing them
 * on the curve to the caller.
 */
#pragma once

#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"

namespace brenmoor {

// A bounded piece between two end points. The line, circle and ellipse
// pieces below complete the element family; they hold what they are built
// on strongly and have no variables of their own.
class Segment3D : public Element3D {
public:
    static std::shared_ptr<Segment3D> create(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> p0,
                                             std::shared_ptr<Point3D> p1) {
        // The pointers are moved when the factory runs, so it can build only one segment.
        return registered([&] { return Segment3D(design, std::move(p0), std::move(p1)); });
    }
    std::string typeName() const override { return "Segment3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::segment;
    Element3DKind kind() const override { return elementKind; }
    std::vector<VarRef> allRefs() const override {
        // Not deduplicated: end points that share a variable after Point3D::replaceRefs list it
        // twice.
        return {p0->refX, p0->refY, p0->refZ, p1->refX, p1->refY, p1->refZ};
    }
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override { return {p0, p1}; }

    std::shared_ptr<Point3D> p0;
    std::shared_ptr<Point3D> p1;

protected:
    Segment3D(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> a, std::shared_ptr<Point3D> b)
        : Element3D(design), p0(std::move(a)), p1(std::move(b)) {}
};

// A straight piece. It adds no data to Segment3D, just a kind of its own, so visitors can tell it
// from a plain segment; references and sub-elements are the inherited ones.
class LineSegment3D : public Segment3D {
public:
    static std::shared_ptr<LineSegment3D> create(const std::shared_ptr<Design>& design, std::shared_ptr<Point3D> p0,
                                                 std::shared_ptr<Point3D> p1) {
        return registered([&] { return LineSegment3D(design, std::move(p0), std::move(p1)); });
    }
    std::string typeName() const override { return "LineSegment3D"; }
    // Hides the constant inherited from Segment3D. Without this line kind() would answer segment,
    // and visitElement would pass the piece on as a plain Segment3D.
    static constexpr Element3DKind elementKind = Element3DKind::lineSegment;
    Element3DKind kind() const override { return elementKind; }

protected:
    using Segment3D::Segment3D;
};

// A piece of a circle between two end points on it.
class CircleSegment3D : public Segment3D {
public:
    // The curve comes before the end points in the arguments, while allRefs and allSubElements put
    // the end points first.
    static std::shared_ptr<CircleSegment3D> create(const std::shared_ptr<Design>& design,
                                                   std::shared_ptr<Circle3D> circle, std::shared_ptr<Point3D> p0,
                                                   std::shared_ptr<Point3D> p1) {
        return registered([&] { return CircleSegment3D(design, std::move(circle), std::move(p0), std::move(p1)); });
    }
    std::string typeName() const override { return "CircleSegment3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::circleSegment;
    Element3DKind kind() const override { return elementKind; }
    // The end points' six, then the circle's ten.
    std::vector<VarRef> allRefs() const override {
        // The qualifier selects the base version; an unqualified call would recurse into this
        // override.
        auto refs = Segment3D::allRefs();
        auto circleRefs = circle->allRefs();
        refs.insert(refs.end(), circleRefs.begin(), circleRefs.end());
        return refs;
    }
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override { return {p0, p1, circle}; }

    // Must be set: allRefs reads through it without a check. Pieces that share one circle follow
    // its changes together.
    std::shared_ptr<Circle3D> circle;

protected:
    CircleSegment3D(const std::shared_ptr<Design>& design, std::shared_ptr<Circle3D> c, std::shared_ptr<Point3D> a,
                    std::shared_ptr<Point3D> b)
        : Segment3D(design, std::move(a), std::move(b)), circle(std::move(c)) {}
};

// A piece of an ellipse between two end points on it.
class EllipseSegment3D : public Segment3D {
public:
    static std::shared_ptr<EllipseSegment3D> create(const std::shared_ptr<Design>& design,
                                                    std::shared_ptr<Ellipse3D> ellipse, std::shared_ptr<Point3D> p0,
                                                    std::shared_ptr<Point3D> p1) {
        return registered([&] { return EllipseSegment3D(design, std::move(ellipse), std::move(p0), std::move(p1)); });
    }
    std::string typeName() const override { return "EllipseSegment3D"; }
    static constexpr Element3DKind elementKind = Element3DKind::ellipseSegment;
    Element3DKind kind() const override { return elementKind; }
    // The end points' six, then the ellipse's nine.
    std::vector<VarRef> allRefs() const override {
        auto refs = Segment3D::allRefs();
        auto ellipseRefs = ellipse->allRefs();
        // Appended at the end, so indices 0 to 5 stay the end points' coordinates, as in a plain
        // segment, and 6 to 14 are the ellipse's.
        refs.insert(refs.end(), ellipseRefs.begin(), ellipseRefs.end());
        return refs;
    }
    // Direct parts only: the foci and the ellipse's own point are reached through the ellipse,
    // although allRefs already includes their references.
    std::vector<std::shared_ptr<Element3D>> allSubElements() const override { return {p0, p1, ellipse}; }

    std::shared_ptr<Ellipse3D> ellipse;

protected:
    // The end points go to the base, which is initialized before the ellipse member.
    EllipseSegment3D(const std::shared_ptr<Design>& design, std::shared_ptr<Ellipse3D> e, std::shared_ptr<Point3D> a,
                     std::shared_ptr<Point3D> b)
        : Segment3D(design, std::move(a), std::move(b)), ellipse(std::move(e)) {}
};

}  // namespace brenmoor
