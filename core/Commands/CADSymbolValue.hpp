#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "Design/Bodies/BodyHandle.hpp"
#include "Design/Bodies/BodyKinds.hpp"
#include "Design/CADUntypedValue.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Design/Elements/Vector3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor {

// What a script name stands for while a command stream runs: a 2D or 3D
// element, a plane, a body, a component instance or a scalar variable. A
// plain value holding a reference to its object.
class CADSymbolValue {
public:
    // The cases, in their fixed order (the same as Payload).
    enum class Case {
        point2D,
        point3D,
        line2D,
        line3D,
        circle2D,
        circle3D,
        ellipse2D,
        ellipse3D,
        spline2D,
        spline3D,
        arc2D,
        plane,
        vector3D,
    // One case per kind of the design's body list, named after it
    // (extrudedBody, ..., componentInstanceBody).
    // clang-format off
#define BRENMOOR_SYMBOL_BODY_CASE(kind, Class) kind##Body,
        BRENMOOR_LISTED_BODY_KINDS(BRENMOOR_SYMBOL_BODY_CASE)
#undef BRENMOOR_SYMBOL_BODY_CASE
        // clang-format on
        element3D,
        scalarBinding
    };

private:
    template <class Bodies>
    struct PayloadOf;
    template <class... Bodies>
    struct PayloadOf<BodyClassList<Bodies...>> {
        using type = std::variant<std::shared_ptr<Point2D>, std::shared_ptr<Point3D>, std::shared_ptr<Line2D>,
                                  std::shared_ptr<Line3D>, std::shared_ptr<Circle2D>, std::shared_ptr<Circle3D>,
                                  std::shared_ptr<Ellipse2D>, std::shared_ptr<Ellipse3D>, std::shared_ptr<Spline2D>,
                                  std::shared_ptr<Spline3D>, std::shared_ptr<Arc2D>, std::shared_ptr<Plane3D>,
                                  std::shared_ptr<Vector3D>, std::shared_ptr<Bodies>..., std::shared_ptr<Element3D>,
                                  std::shared_ptr<const ScalarVariableBinding>>;
    };

public:
    using Payload = PayloadOf<ListedBodyClasses>::type;

    explicit CADSymbolValue(Payload payload) : payload_(std::move(payload)) {}
    // A binding sits behind a pointer, as the objects do: a script with a
    // million names keeps each symbol at 24 bytes.
    explicit CADSymbolValue(ScalarVariableBinding binding)
        : payload_(std::make_shared<const ScalarVariableBinding>(std::move(binding))) {}

    // Wraps a value by its class (a subclass counts as its base; a vector is
    // a point3D, any other 3D element an element3D); nothing for an empty
    // object, a plain value or an unsupported object such as an instance part.
    static std::optional<CADSymbolValue> fromErased(const CADUntypedValue& value);
    // The payload as an untyped value (the binding record for scalarBinding).
    CADUntypedValue erasedValue() const;

    Case kind() const { return static_cast<Case>(payload_.index()); }
    const Payload& payload() const { return payload_; }

    // The 3D element a value stands for: the element itself, or a 2D
    // element's twin when it has one; nothing for planes, vectors of the
    // vector3D case, bodies and bindings.
    std::shared_ptr<Element3D> element3D() const;
    // The 2D element (lines, circles, ellipses, splines, arcs; not points).
    std::shared_ptr<Element2D> element2D() const;
    std::optional<ScalarVariableBinding> scalarBinding() const;

    // The payload when it is a T or a subclass of T.
    template <typename T>
    std::shared_ptr<T> value() const {
        return std::visit(
            [](const auto& payload) -> std::shared_ptr<T> {
                using P = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<P, std::shared_ptr<const ScalarVariableBinding>>) {
                    return nullptr;
                } else {
                    using Held = typename P::element_type;
                    if constexpr (std::is_base_of_v<T, Held>) {
                        return payload;  // T is the kind held or a base of it
                    } else if constexpr (std::is_base_of_v<Element3D, Held> && std::is_base_of_v<Held, T>) {
                        return elementAs<T>(payload);  // a point held may be a vector
                    } else {
                        return nullptr;
                    }
                }
            },
            payload_);
    }

private:
    Payload payload_;
};

}  // namespace brenmoor
