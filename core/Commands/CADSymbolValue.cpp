#include "Commands/CADSymbolValue.hpp"

namespace brenmoor {

namespace {

template <typename T, typename Base>
std::optional<CADSymbolValue> wrapAs(const std::shared_ptr<Base>& object) {
    // A script's symbol may name an object of any kind the program knows: T is tried in turn.
    if (auto typed = std::dynamic_pointer_cast<T>(object)) return CADSymbolValue(typed);
    return std::nullopt;
}

template <typename... Ts, typename Base>
std::optional<CADSymbolValue> firstMatch(const std::shared_ptr<Base>& object) {
    std::optional<CADSymbolValue> result;
    ((result = result ? result : wrapAs<Ts>(object)), ...);
    return result;
}

}  // namespace

std::optional<CADSymbolValue> CADSymbolValue::fromErased(const CADUntypedValue& value) {
    if (const auto* element = std::get_if<std::shared_ptr<Element2D>>(&value)) {
        if (!*element) return std::nullopt;
        return firstMatch<Point2D, Line2D, Circle2D, Ellipse2D, Spline2D, Arc2D>(*element);
    }
    if (const auto* element = std::get_if<std::shared_ptr<Element3D>>(&value)) {
        if (!*element) return std::nullopt;
        // Point3D before Plane3D and the rest: a vector is a point; any 3D
        // element without a case of its own is element3D.
        if (auto wrapped = firstMatch<Point3D, Line3D, Circle3D, Ellipse3D, Spline3D, Plane3D>(*element)) {
            return wrapped;
        }
        return CADSymbolValue(*element);
    }
    if (const auto* body = std::get_if<std::shared_ptr<Body>>(&value)) {
        if (!*body) return std::nullopt;
        return firstMatch<ExtrudedBody, RevolvedBody, LoftedBody, MultiLoftedBody, BooleanBody, TransformedBody,
                          ComponentInstanceBody>(*body);
    }
    if (const auto* binding = std::get_if<ScalarVariableBinding>(&value)) return CADSymbolValue(*binding);
    return std::nullopt;
}

CADUntypedValue CADSymbolValue::erasedValue() const {
    return std::visit(
        [](const auto& payload) -> CADUntypedValue {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, std::shared_ptr<const ScalarVariableBinding>>) {
                return *payload;
            } else {
                using T = typename P::element_type;
                if constexpr (std::is_base_of_v<Element2D, T>) {
                    return std::static_pointer_cast<Element2D>(payload);
                } else if constexpr (std::is_base_of_v<Element3D, T>) {
                    return std::static_pointer_cast<Element3D>(payload);
                } else {
                    return std::static_pointer_cast<Body>(payload);
                }
            }
        },
        payload_);
}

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
        default: return nullptr;
    }
}

std::shared_ptr<Element2D> CADSymbolValue::element2D() const {
    switch (kind()) {
        case Case::line2D: return std::get<std::shared_ptr<Line2D>>(payload_);
        case Case::circle2D: return std::get<std::shared_ptr<Circle2D>>(payload_);
        case Case::ellipse2D: return std::get<std::shared_ptr<Ellipse2D>>(payload_);
        case Case::spline2D: return std::get<std::shared_ptr<Spline2D>>(payload_);
        case Case::arc2D: return std::get<std::shared_ptr<Arc2D>>(payload_);
        default: return nullptr;
    }
}

std::optional<ScalarVariableBinding> CADSymbolValue::scalarBinding() const {
    if (const auto* binding = std::get_if<std::shared_ptr<const ScalarVariableBinding>>(&payload_)) return **binding;
    return std::nullopt;
}

}  // namespace brenmoor
