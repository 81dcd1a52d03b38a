/*
 * Chooses the text by the type the value holds, through std::visit with one overload per type, so
 * a null element or body pointer reads the same as an empty value.
 */
#include "Design/UntypedValueDescription.hpp"

#include "Design/Bodies/Body.hpp"
#include "Design/Elements/Element3D.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

std::string describe(const CADUntypedValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "nil"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return NumericFormatting::pythonRepr(d); }
        // Text comes back without quotes, so the string 12 and the integer 12 read the same.
        std::string operator()(const std::string& s) const { return s; }
        // The sketch's classes lie above the design: a 2D element is named by its kind only.
        std::string operator()(const std::shared_ptr<Element2D>& e) const { return e ? "Element2D" : "nil"; }
        std::string operator()(const std::shared_ptr<Element3D>& e) const { return e ? e->typeName() : "nil"; }
        std::string operator()(const std::shared_ptr<Body>& b) const { return b ? b->kindLabel() : "nil"; }
        // A binding named w with reference 7 gives ScalarVariableBinding(name: "w", ref: 7);
        // rawRef is needed because std::to_string takes no scoped enum.
        std::string operator()(const ScalarVariableBinding& b) const {
            return "ScalarVariableBinding(name: \"" + b.name + "\", ref: " + std::to_string(rawRef(b.ref)) + ")";
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace brenmoor
