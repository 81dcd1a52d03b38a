#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Commands/CADSymbolTable.hpp"
#include "Commands/CADSymbolValue.hpp"
#include "Commands/ElementNameIndex.hpp"

namespace brenmoor {

class Design;
class Element2D;
class Element3D;
class Plane3D;

// The symbol table of one command executor: the script names bound so far,
// the plane name the geometry commands draw into, and the design the names
// live in (not owned). Lookups never fail; they answer nothing on a miss and
// callers turn that into their own error. Main thread only, like its executor.
class CADCommandContext {
public:
    explicit CADCommandContext(const std::shared_ptr<Design>& design);

    // Binds "xy", "yz" and "zx" to the design's sketch planes 0, 1 and 2; does
    // nothing once the design is gone.
    void refreshStandardPlanes();

    // Last write wins, whatever the kind of the earlier value.
    void setSymbol(const std::string& name, CADSymbolValue value);
    // Wraps the value by its class; a value without a symbol case is logged
    // as a warning and leaves the name's earlier binding in place.
    void setVariable(const std::string& name, const CADUntypedValue& value);
    template <typename T>
    void setVariable(const std::string& name, const std::shared_ptr<T>& object) {
        setVariable(name, erase(object));
    }
    void setScalarVariable(const std::string& name, VarRef ref);
    void removeVariable(const std::string& name);
    // Back to the state of a new context: no names but the standard planes,
    // drawing into "xy".
    void reset();
    // Room for count more names without a rehash.
    void reserveMoreSymbols(std::size_t count) { symbols_.reserveMore(count); }
    void setCurrentSketch(std::optional<std::string> name) { currentSketchName_ = std::move(name); }

    const std::optional<std::string>& currentSketchName() const { return currentSketchName_; }
    std::shared_ptr<Design> design() const { return design_.lock(); }

    // The value under the name when it is a T (or a subclass of T).
    template <typename T>
    std::shared_ptr<T> variable(const std::string& name) const {
        const auto found = symbols_.find(name);
        return found ? found->value<T>() : nullptr;
    }
    std::optional<ScalarVariableBinding> scalarVariable(const std::string& name) const;
    // No defined order.
    std::vector<ScalarVariableBinding> allScalarVariables() const;
    // A 3D element itself, or a 2D element's twin; nothing for planes, vectors
    // of the vector case, bodies, instances and scalar bindings.
    std::shared_ptr<Element3D> resolveElement3D(const std::string& name) const;
    // Lines, circles, ellipses, splines and arcs; not points.
    std::shared_ptr<Element2D> resolveElement2D(const std::string& name) const;
    // Every entry with its payload as an untyped value. Kept between calls
    // while no name is bound or removed; the reference lasts until then.
    const std::unordered_map<std::string, CADUntypedValue>& variableValues() const;
    // The same entries, visited one by one without keeping a table of them
    // (which costs about 200 bytes a name): visit(name, value), no defined
    // order.
    template <typename Visit>
    void forEachVariableValue(Visit&& visit) const {
        symbols_.forEach(
            [&](const std::string& name, const CADSymbolValue& value) { visit(name, value.erasedValue()); });
    }
    // The names bound to 2D curves (not points), as variableValues holds
    // them, in a flat table; kept and dropped like variableValues' answer.
    const ElementNameIndex& elementNameIndex() const;

    // The plane bound under the current sketch name (looked up exactly), else
    // the design's XY plane, else nothing once the design is gone.
    std::shared_ptr<Plane3D> currentPlane() const;

private:
    template <typename T>
    static CADUntypedValue erase(const std::shared_ptr<T>& object) {
        if constexpr (std::is_base_of_v<Element3D, T>) {
            return std::static_pointer_cast<Element3D>(object);
        } else if constexpr (std::is_base_of_v<Element2D, T>) {
            return std::static_pointer_cast<Element2D>(object);
        } else {
            return std::static_pointer_cast<Body>(object);
        }
    }

    CADSymbolTable symbols_;
    // variableValues' answer, made again after a change of the symbols.
    mutable std::optional<std::unordered_map<std::string, CADUntypedValue>> variableValues_;
    mutable std::optional<ElementNameIndex> elementNameIndex_;
    std::optional<std::string> currentSketchName_ = "xy";
    std::weak_ptr<Design> design_;
};

}  // namespace brenmoor
