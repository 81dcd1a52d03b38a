/*
 * Checks how CADSymbolValue::fromErased sorts a type-erased value into a kind, and which accessors
 * answer for that kind. Each test builds real design objects, wraps them through a base-class
 * pointer or a binding, then reads them back with element3D, element2D, value or erasedValue. The
 * wrapper keeps the very object it was given, so the comparisons are on pointer identity. Input
 * that has no matching kind yields an empty result instead of an error.
 */
#include <gtest/gtest.h>

#include "Commands/CADSymbolValue.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Segment3D.hpp"
#include "Design/Elements/Sphere3D.hpp"

using namespace brenmoor;
using Case = CADSymbolValue::Case;

namespace {

// The implicit conversion to the base pointer is the point: fromErased then sees an Element3D
// pointer and must find the concrete class at run time. It also gives the braced list in the loop
// below a single element type.
std::shared_ptr<Element3D> as3D(std::shared_ptr<Element3D> element) { return element; }

TEST(CADSymbolValueTest, ThreeDElementsWrapByClass) {
    auto design = Design::create();
    auto a = Point3D::create(design, 0, 0, 0);
    auto b = Point3D::create(design, 1, 0, 0);
    auto vector = Vector3D::create(design, 0, 0, 1);

    auto point = CADSymbolValue::fromErased(as3D(a));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->kind(), Case::point3D);
    EXPECT_EQ(point->element3D(), a);

    // A vector is a point; its element3D is the vector, and value<Vector3D> finds it.
    auto wrappedVector = CADSymbolValue::fromErased(as3D(vector));
    ASSERT_TRUE(wrappedVector);
    EXPECT_EQ(wrappedVector->kind(), Case::point3D);
    EXPECT_EQ(wrappedVector->element3D(), vector);
    EXPECT_EQ(wrappedVector->value<Vector3D>(), vector);
    EXPECT_EQ(point->value<Vector3D>(), nullptr);

    auto plane = CADSymbolValue::fromErased(as3D(design->referenceSystem().xy()));
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->kind(), Case::plane);
    // A plane goes in as an Element3D pointer, yet element3D returns null for it. Code that needs
    // the plane has to ask for value<Plane3D>.
    EXPECT_EQ(plane->element3D(), nullptr);
    EXPECT_EQ(plane->value<Plane3D>(), design->referenceSystem().xy());

    for (auto other : {as3D(Sphere3D::create(design, a, 2)), as3D(LineSegment3D::create(design, a, b))}) {
        auto wrapped = CADSymbolValue::fromErased(other);
        ASSERT_TRUE(wrapped);
        EXPECT_EQ(wrapped->kind(), Case::element3D);
        EXPECT_EQ(wrapped->element3D(), other);
    }
    EXPECT_EQ(CADSymbolValue::fromErased(as3D(Line3D::create(design, a, b)))->kind(), Case::line3D);
}

TEST(CADSymbolValueTest, SketchElementsAndTheirTwins) {
    auto design = Design::create();
    auto p1 = Point2D::create(0, 0);
    auto line = Line2D::create(p1, Point2D::create(3, 0));
    auto circle = Circle2D::create(p1, 2);

    // The explicit base pointer hides that this is a point, as as3D does for the 3D elements.
    auto point = CADSymbolValue::fromErased(std::shared_ptr<Element2D>(p1));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->kind(), Case::point2D);
    // element2D is null for a point, unlike for the line and circle below, so a caller can't use
    // it to test for sketch geometry.
    EXPECT_EQ(point->element2D(), nullptr);
    EXPECT_EQ(point->element3D(), nullptr);  // no twin yet

    auto wrappedLine = CADSymbolValue::fromErased(std::shared_ptr<Element2D>(line));
    ASSERT_TRUE(wrappedLine);
    EXPECT_EQ(wrappedLine->kind(), Case::line2D);
    EXPECT_EQ(wrappedLine->element2D(), line);

    auto wrappedCircle = CADSymbolValue::fromErased(std::shared_ptr<Element2D>(circle));
    ASSERT_TRUE(wrappedCircle);
    EXPECT_EQ(wrappedCircle->kind(), Case::circle2D);
    // The conversion runs after the circle and its centre were wrapped. The existing wrappers must
    // show the new 3D twins, so element3D has to look up the twin when called and not when the
    // value is wrapped.
    circle->convert2Dto3D(
        design, design->referenceSystem().xy(), design->referenceSystem().xy()->localFrame().sketch2world);
    ASSERT_TRUE(circle->circle3D);
    EXPECT_EQ(wrappedCircle->element3D(), circle->circle3D);
    EXPECT_EQ(point->element3D(), p1->point3D.lock());
    EXPECT_EQ(std::get<std::shared_ptr<Element2D>>(wrappedCircle->erasedValue()), circle);
}

TEST(CADSymbolValueTest, BindingsAndUnsupportedValues) {
    ScalarVariableBinding binding{"w", 14_ref};
    auto value = CADSymbolValue::fromErased(binding);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind(), Case::scalarBinding);
    EXPECT_EQ(value->scalarBinding(), binding);
    // Round trip: the erased form of a wrapped binding must itself be accepted and give an equal
    // binding.
    auto again = CADSymbolValue::fromErased(value->erasedValue());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->scalarBinding(), binding);
    EXPECT_EQ(value->value<Point3D>(), nullptr);

    auto part = InstancePart::create(Uuid(), "part", "part", nullptr, std::nullopt, true);
    // Refused inputs: bare numbers, text, a default-constructed value, a body of a class without a
    // kind, and a null Element3D pointer. The last has a supported type, so fromErased must look
    // at the pointer as well as at the alternative held.
    for (const CADUntypedValue& unsupported :
         {CADUntypedValue(3.5), CADUntypedValue(std::int64_t{3}), CADUntypedValue(std::string("xy")), CADUntypedValue(),
          CADUntypedValue(std::shared_ptr<Body>(part)), CADUntypedValue(std::shared_ptr<Element3D>())}) {
        EXPECT_FALSE(CADSymbolValue::fromErased(unsupported)) << unsupported.index();
    }
}

TEST(CADSymbolValueTest, BodiesWrapByKind) {
    auto boolean = BooleanBody::create(Uuid(), "bool3", CSGOperation::union_, {"b1", "b2"});
    auto value = CADSymbolValue::fromErased(std::shared_ptr<Body>(boolean));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind(), Case::booleanBody);
    EXPECT_EQ(value->value<Body>(), boolean);
    // Asking for the wrong body class gives null and does not throw, although value<Body> on the
    // same object succeeds.
    EXPECT_EQ(value->value<ExtrudedBody>(), nullptr);
    EXPECT_EQ(value->element3D(), nullptr);
    EXPECT_EQ(std::get<std::shared_ptr<Body>>(value->erasedValue()), boolean);
}

}  // namespace
