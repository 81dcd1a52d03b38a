/*
 * Converts between untyped values and the tagged variant, and reads elements and bindings back out
 * of it. fromErased picks the case from the object's runtime class, while erasedValue goes the
 * other way by casting the payload up to its base pointer. The round trip can change the case: a
 * value of the vector3D case comes back as point3D. The accessors switch on kind(), which is the
 * variant's index, so each std::get fits only while Case and Payload list their entries in the
 * same order.
 */
#include "Commands/CADSymbolValue.hpp"

#include <cstdlib>

#include "Design/Bodies/BodyKinds.hpp"
#include "Design/Elements/Element3DKinds.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

std::optional<CADSymbolValue> CADSymbolValue::fromErased(const CADUntypedValue& value) {
    using Wrapped = std::optional<CADSymbolValue>;
    if (const auto* element = std::get_if<std::shared_ptr<Element2D>>(&value)) {
        if (!*element) return std::nullopt;
        // Both lambdas accept an area, and overload resolution prefers the one that is not a
        // template, so areas are turned away and the other sketch kinds keep their typed pointer.
        // That type then selects the variant alternative.
        return visitElement(*element, Overloaded{
                                          // An area is no script symbol.
                                          [](const std::shared_ptr<Area2DAdapter>&) -> Wrapped { return std::nullopt; },
                                          [](const auto& typed) -> Wrapped { return CADSymbolValue(typed); },
                                      });
    }
    // The typed pointers select their own alternative, since an exact match beats the conversion
    // to the Element3D pointer that Payload also holds. Spheres and segments have no alternative
    // of their own, so their lambdas pass on the base pointer and land in element3D.
    if (const auto* element = std::get_if<std::shared_ptr<Element3D>>(&value)) {
        if (!*element) return std::nullopt;
        // A vector is a point; a kind without a case of its own is element3D.
        return visitElement(
            *element, Overloaded{
                          [](const std::shared_ptr<Point3D>& point) -> Wrapped { return CADSymbolValue(point); },
                          [](const std::shared_ptr<Line3D>& line) -> Wrapped { return CADSymbolValue(line); },
                          [](const std::shared_ptr<Plane3D>& plane) -> Wrapped { return CADSymbolValue(plane); },
                          [](const std::shared_ptr<Circle3D>& circle) -> Wrapped { return CADSymbolValue(circle); },
                          [](const std::shared_ptr<Ellipse3D>& ellipse) -> Wrapped { return CADSymbolValue(ellipse); },
                          [](const std::shared_ptr<Spline3D>& spline) -> Wrapped { return CADSymbolValue(spline); },
                          [&](const std::shared_ptr<Sphere3D>&) -> Wrapped { return CADSymbolValue(*element); },
                          [&](const std::shared_ptr<Segment3D>&) -> Wrapped { return CADSymbolValue(*element); },
                      });
    }
    if (const auto* body = std::get_if<std::shared_ptr<Body>>(&value)) {
        // This test has to come before visitBody, which is given the dereferenced body.
        if (!*body) return std::nullopt;
        return visitBody(**body, [&]<class B>(B&) -> Wrapped {
            // A part lives only inside its instance: no script names it.
            if constexpr (std::is_same_v<B, InstancePart>) {
                return std::nullopt;
            } else {
                // The cast shares ownership with the incoming pointer; a new shared_ptr built from
                // the visited reference would start a second count and destroy the body twice.
                return CADSymbolValue(std::static_pointer_cast<B>(*body));
            }
        });
    }
    if (const auto* binding = std::get_if<ScalarVariableBinding>(&value)) return CADSymbolValue(*binding);
    return std::nullopt;
}

CADUntypedValue CADSymbolValue::erasedValue() const {
    return std::visit(
        [](const auto& payload) -> CADUntypedValue {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, std::shared_ptr<const ScalarVariableBinding>>) {
                // The binding is copied out of its shared record, so this payload must not be
                // null. The object cases below tolerate null: they yield a null base pointer,
                // which fromErased answers with nothing.
                return *payload;
            } else {
                using T = typename P::element_type;
                if constexpr (std::is_base_of_v<Element2D, T>) {
                    return std::static_pointer_cast<Element2D>(payload);
                } else if constexpr (std::is_base_of_v<Element3D, T>) {
                    return std::static_pointer_cast<Element3D>(payload);
                } else {
                    // Whatever is neither a 2D nor a 3D element must be a body, or this cast does
                    // not compile.
                    return std::static_pointer_cast<Body>(payload);
                }
            }
        },
        payload_);
}

// The case label of every body kind.
#define BRENMOOR_SYMBOL_BODY_LABEL(kind, Class) case Case::kind##Body:

// Points and lines hold their twin weakly, so lock() gives null once the twin is gone; the other
// sketch kinds hand out the pointer they store. In either case the returned pointer keeps the twin
// alive while the caller holds it. A 2D payload is dereferenced here and must not be null.
std::shared_ptr<Element3D> CADSymbolValue::element3D() const {
    switch (kind()) {
        case Case::point2D: return std::get<std::shared_ptr<Point2D>>(payload_)->point3D.lock();
        case Case::point3D: return std::get<std::shared_ptr<Point3D>>(payload_);
        case Case::line2D: return std::get<std::shared_ptr<Line2D>>(payload_)->line3D.lock();
        case Case::line3D: return std::get<std::shared_ptr<Line3D>>(payload_);
        case Case::circle2D: return std::get<std::shared_ptr<Circle2D>>(payload_)->circle3D;
        case Case::circle3D: return std::get<std::shared_ptr<Circle3D>>(payload_);
        case Case::ellipse2D: return std::get<std::shared_ptr<Ellipse2D>>(payload_)->ellipse3D;
        case Case::ellipse3D: return std::get<std::shared_ptr<Ellipse3D>>(payload_);
        case Case::spline2D: return std::get<std::shared_ptr<Spline2D>>(payload_)->spline3D;
        case Case::spline3D: return std::get<std::shared_ptr<Spline3D>>(payload_);
        case Case::arc2D: return std::get<std::shared_ptr<Arc2D>>(payload_)->arc3D;
        case Case::element3D: return std::get<std::shared_ptr<Element3D>>(payload_);
        // clang-format off
        case Case::plane:
        // Planes and vectors are 3D elements all the same, and value<Element3D>() does return
        // them; callers of this method get null.
        case Case::vector3D:
        // Expands to one case label per listed body kind, so a kind added to that list falls
        // through to the null answer without an edit here.
        BRENMOOR_LISTED_BODY_KINDS(BRENMOOR_SYMBOL_BODY_LABEL)
        case Case::scalarBinding: return nullptr;
            // clang-format on
    }
    std::abort();  // every enumerator returns above
}

std::shared_ptr<Element2D> CADSymbolValue::element2D() const {
    switch (kind()) {
        case Case::line2D: return std::get<std::shared_ptr<Line2D>>(payload_);
        case Case::circle2D: return std::get<std::shared_ptr<Circle2D>>(payload_);
        case Case::ellipse2D: return std::get<std::shared_ptr<Ellipse2D>>(payload_);
        case Case::spline2D: return std::get<std::shared_ptr<Spline2D>>(payload_);
        case Case::arc2D: return std::get<std::shared_ptr<Arc2D>>(payload_);
        // A 2D point answers null here although value<Element2D>() returns it, so the two calls
        // are not interchangeable.
        case Case::point2D:
        case Case::point3D:
        case Case::line3D:
        case Case::circle3D:
        case Case::ellipse3D:
        case Case::spline3D:
        // clang-format off
        case Case::plane:
        case Case::vector3D:
        BRENMOOR_LISTED_BODY_KINDS(BRENMOOR_SYMBOL_BODY_LABEL)
        case Case::element3D:
        case Case::scalarBinding: return nullptr;
            // clang-format on
    }
    std::abort();  // every enumerator returns above
}

#undef BRENMOOR_SYMBOL_BODY_LABEL

// Returns a copy, so a caller's changes do not reach the record that copies of this symbol share.
std::optional<ScalarVariableBinding> CADSymbolValue::scalarBinding() const {
    if (const auto* binding = std::get_if<std::shared_ptr<const ScalarVariableBinding>>(&payload_)) return **binding;
    return std::nullopt;
}

}  // namespace brenmoor
