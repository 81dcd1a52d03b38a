/*
 * Flattens points, elements, constraints and planes into 64-bit words that all pass through
 * word(), which either appends them or compares them with a kept input. Both modes run the same
 * code here, so a change to the values or their order applies to both at once. Lists and texts
 * follow their length, and an absent optional value is written as 0 where a present one starts
 * with 1, which keeps neighbouring parts from blending.
 */
#include "Sketch/AreaDetection/MemoInput.hpp"

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

// Eight bytes share a word, the first in the lowest bits, after the length: "abc" gives 3 and then
// 0x636261, an empty text only 0. Without the unsigned cast a negative char would set the bits
// above its own byte too.
MemoInputWriter& MemoInputWriter::text(const std::string& text) {
    word(text.size());
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        packed |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i % 8));
        if (i % 8 == 7 || i + 1 == text.size()) {
            word(packed);
            packed = 0;
        }
    }
    return *this;
}

// A point takes five words, a null one a single 0; a twin that no longer exists is written as 0.
MemoInputWriter& MemoInputWriter::point(const std::shared_ptr<Point2D>& point) {
    if (!point) return word(0);
    word(point->objectId()).identity(point->point3D.lock().get());
    return word(static_cast<std::uint64_t>(point->pointKind)).point(point->p);
}

// The kind goes ahead of the fields because each kind writes its own set; points and area adapters
// add nothing to identity and kind.
void MemoInputWriter::element(const Element2D& element) {
    word(element.objectId()).word(static_cast<std::uint64_t>(element.kind()));
    visitElement(element, Overloaded{
                              [&](const Point2D&) {},
                              [&](const Line2D& line) {
                                  word(line.isConstruction).identity(line.line3D.lock().get());
                                  point(line.point1).point(line.point2);
                              },
                              [&](const Circle2D& circle) {
                                  word(circle.isConstruction).identity(circle.circle3D.get());
                                  point(circle.center).number(circle.radius);
                              },
                              [&](const Arc2D& arc) {
                                  word(arc.isConstruction).identity(arc.arc3D.get()).word(arc.clockwise);
                                  point(arc.center).point(arc.startPoint).point(arc.endPoint);
                              },
                              [&](const Ellipse2D& ellipse) {
                                  word(ellipse.isConstruction).identity(ellipse.ellipse3D.get());
                                  point(ellipse.focus1).point(ellipse.focus2).point(ellipse.point);
                              },
                              [&](const Spline2D& spline) { this->spline(spline); },
                              [&](const Area2DAdapter&) {},
                          });
}

// The pieces as they are read: they are cached apart from the points and
// rebuilt only when the spline is re-read after a solve.
void MemoInputWriter::spline(const Spline2D& spline) {
    const auto& controls = spline.controlPoints();
    const auto& pieces = spline.segments();
    // At most 9 words a control point and 10 a piece.
    reserveMore(5 + 9 * controls.size() + 10 * pieces.size());
    // With the two counts below, these make up the 5 words of the reservation: 3 control points
    // and 2 pieces take at most 5 + 27 + 20 = 52.
    word(spline.isConstruction).identity(spline.spline3D.get()).word(spline.isClosed());
    word(controls.size());
    for (const auto& control : controls) {
        // Stopping midway cannot pass for a match, since a difference once found stays; when
        // appending, the loop runs to its end.
        if (differs()) return;
        point(control.position).optionalPoint(control.inTangent).optionalPoint(control.outTangent);
        word(static_cast<std::uint64_t>(control.tangentMode));
    }
    word(pieces.size());
    for (const auto& piece : pieces) {
        if (differs()) return;
        point(piece.p0).point(piece.p1).point(piece.p2).point(piece.p3);
        number(piece.parameterStart).number(piece.parameterEnd);
    }
}

void MemoInputWriter::constraint(const Constraint& constraint) {
    word(constraint.objectId()).word(static_cast<std::uint64_t>(constraint.kind()));
    text(constraint.duplicateKey()).number(constraint.error());
    const auto elements = constraint.directElements();
    word(elements.size());
    for (const Element3D* element : elements) identity(element);
    const auto design = constraint.design();
    const auto refs = constraint.allRefs();
    word(refs.size());
    for (const VarRef ref : refs) {
        // A reference without a value, as when there is no design, writes 0 alone and so stays
        // apart from a value of 0.0, which writes 1 and then zero bits.
        const auto value = design ? design->variables().variableValue(ref) : std::nullopt;
        word(static_cast<std::uint64_t>(rawRef(ref)));
        if (value) {
            word(1).number(*value);
        } else {
            word(0);
        }
    }
}

// The frame is written besides the identity, so that a plane that moves changes the input although
// its id stays.
void MemoInputWriter::plane(const Plane3D* plane) {
    if (!plane) {
        word(0);
        return;
    }
    word(plane->objectId());
    const PlaneFrame frame = plane->localFrame();
    for (const double value : frame.sketch2world.reshaped()) number(value);
    for (const double value : frame.world2sketch.reshaped()) number(value);
}

}  // namespace brenmoor
