/*
 * Checks elementAs and visitElement against the language's own type information for twelve element
 * kinds. A helper builds a design holding all of them, and the test walks design->elements(),
 * trying each element as each of the twelve classes and visiting it once by reference and once by
 * shared pointer. The type names gathered on the way are compared at the end, so a kind the design
 * lacks fails the test instead of going untried.
 */
#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

#include "Design/Design.hpp"
#include "Design/Elements/Element3DKinds.hpp"
#include "DesignTestSupport.hpp"

using namespace brenmoor;

namespace {

// One element of every kind (the circle brings its sphere), in a design that
// also holds its sketch planes with their origins and normal vectors.
std::shared_ptr<Design> designWithEveryKind() {
    // No Plane3D is made below: the design brings its own, and the names the test expects count on
    // that.
    auto d = Design::create();
    auto a = point(d, {0, 0, 0});
    auto b = point(d, {10, 0, 0});
    Vector3D::create(d, 0, 0, 1);
    Line3D::create(d, a, b);
    auto round = Circle3D::create(d, Sphere3D::create(d, point(d, {0, 0, 0}), 5), d->referenceSystem().xy());
    auto oval = Ellipse3D::create(d, point(d, {-3, 0, 0}), point(d, {3, 0, 0}), point(d, {0, 4, 0}));
    Spline3D::create(d, {a, b, point(d, {10, 10, 0})});
    Segment3D::create(d, a, b);
    LineSegment3D::create(d, a, b);
    // Both ends lie on the circle, which has radius 5 about the origin.
    CircleSegment3D::create(d, round, point(d, {5, 0, 0}), point(d, {0, 5, 0}));
    EllipseSegment3D::create(d, oval, point(d, {3, 0, 0}), point(d, {-3, 0, 0}));
    return d;
}

// elementAs<T> answers exactly when the element is a T, as the language's
// own type test tells.
template <class T>
void expectAsMatchesClass(const std::shared_ptr<Element3D>& element) {
    // dynamic_cast also accepts a T that is a base of the element's class, so elementAs must
    // answer for such a pair too.
    const bool isT = dynamic_cast<T*>(element.get()) != nullptr;
    EXPECT_EQ(elementAs<T>(element) != nullptr, isT) << element->typeName() << " as " << typeid(T).name();
    const Element3D* raw = element.get();
    EXPECT_EQ(elementAs<T>(raw) != nullptr, isT) << element->typeName() << " as " << typeid(T).name();
}

template <class... T>
void expectAsMatchesClasses(const std::shared_ptr<Element3D>& element) {
    (expectAsMatchesClass<T>(element), ...);
}

}  // namespace

TEST(Element3DKinds, ElementAsAndVisitAnswerTheElementsOwnClass) {
    auto design = designWithEveryKind();
    std::set<std::string> visited;
    for (const auto& element : design->elements()) {
        expectAsMatchesClasses<Point3D, Vector3D, Line3D, Plane3D, Circle3D, Ellipse3D, Spline3D, Sphere3D, Segment3D,
                               LineSegment3D, CircleSegment3D, EllipseSegment3D>(element);
        const Element3D& base = *element;
        visitElement(base, [&](const auto& own) {
            EXPECT_EQ(typeid(own), typeid(base)) << base.typeName();
            visited.insert(own.typeName());
        });
        // The shared pointer form must hand over the same object, not a copy.
        visitElement(element, [&](const auto& own) { EXPECT_EQ(own.get(), element.get()); });
    }
    EXPECT_EQ(visited,
              (std::set<std::string>{"Point3D", "Vector3D", "Line3D", "Plane3D", "Circle3D", "Ellipse3D", "Spline3D",
                                     "Sphere3D", "Segment3D", "LineSegment3D", "CircleSegment3D", "EllipseSegment3D"}));
}
