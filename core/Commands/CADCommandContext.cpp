#include "Commands/CADCommandContext.hpp"

#include <algorithm>

#include "Design/Design.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

constexpr const char* kStandardPlaneNames[] = {"xy", "yz", "zx"};

// The unqualified name of what a value holds, for the warning about a value
// that cannot be bound.
std::string runtimeTypeName(const CADUntypedValue& value) {
    return std::visit(
        [](const auto& payload) -> std::string {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, std::monostate>) {
                return "Optional";
            } else if constexpr (std::is_same_v<P, bool>) {
                return "Bool";
            } else if constexpr (std::is_same_v<P, std::int64_t>) {
                return "Int";
            } else if constexpr (std::is_same_v<P, double>) {
                return "Double";
            } else if constexpr (std::is_same_v<P, std::string>) {
                return "String";
            } else if constexpr (std::is_same_v<P, ScalarVariableBinding>) {
                return "ScalarVariableBinding";
            } else if constexpr (std::is_same_v<P, std::shared_ptr<Body>>) {
                return payload ? "Body" : "Optional";
            } else {
                return payload ? payload->typeName() : "Optional";
            }
        },
        value);
}

}  // namespace

CADCommandContext::CADCommandContext(const std::shared_ptr<Design>& design) : design_(design) {
    refreshStandardPlanes();
}

void CADCommandContext::refreshStandardPlanes() {
    const auto design = design_.lock();
    if (!design) return;
    const auto& planes = design->referenceSystem().list();
    for (std::size_t index = 0; index < std::size(kStandardPlaneNames) && index < planes.size(); ++index) {
        setSymbol(kStandardPlaneNames[index], CADSymbolValue(planes[index]));
    }
}

namespace {

// Whether a value can stand in the element name index, which lists curves.
bool indexable(const CADUntypedValue& value) {
    const auto* element = std::get_if<std::shared_ptr<Element2D>>(&value);
    return element && *element && !elementAs<Point2D>(element->get());
}

}  // namespace

void CADCommandContext::setSymbol(const std::string& name, CADSymbolValue value) {
    symbols_.set(name, std::move(value));
    if (!variableValues_) {
        elementNameIndex_.reset();
        return;
    }
    // The name's entry is brought up to date rather than the whole table
    // made again: a body command binds its name and its corner points after
    // reading the table, and a long sketch's table holds every point.
    auto bound = symbols_.find(name);
    BRENMOOR_CHECK(bound.has_value(), "a name just bound is found");
    auto erased = bound->erasedValue();
    auto& entry = (*variableValues_)[name];
    // The index holds the elements the table keeps alive: it changes only
    // when a curve joins or leaves it.
    if (indexable(entry) || indexable(erased)) elementNameIndex_.reset();
    entry = std::move(erased);
}

void CADCommandContext::setVariable(const std::string& name, const CADUntypedValue& value) {
    if (auto symbol = CADSymbolValue::fromErased(value)) {
        setSymbol(name, std::move(*symbol));
        return;
    }
    AppLogger::log(
        AppLogLevel::warning, AppLogCategory::command,
        "setVariable('" + name + "'): unsupported CAD symbol value type " + runtimeTypeName(value) + "; ignoring");
}

void CADCommandContext::setScalarVariable(const std::string& name, VarRef ref) {
    setSymbol(name, CADSymbolValue(ScalarVariableBinding{name, ref}));
}

void CADCommandContext::reset() {
    symbols_ = CADSymbolTable();
    variableValues_.reset();
    elementNameIndex_.reset();
    currentSketchName_ = "xy";
    refreshStandardPlanes();
}

void CADCommandContext::removeVariable(const std::string& name) {
    symbols_.erase(name);
    variableValues_.reset();
    elementNameIndex_.reset();
}

std::optional<ScalarVariableBinding> CADCommandContext::scalarVariable(const std::string& name) const {
    const auto found = symbols_.find(name);
    return found ? found->scalarBinding() : std::nullopt;
}

std::vector<ScalarVariableBinding> CADCommandContext::allScalarVariables() const {
    std::vector<ScalarVariableBinding> bindings;
    symbols_.forEach([&](const std::string&, const CADSymbolValue& value) {
        if (auto binding = value.scalarBinding()) bindings.push_back(std::move(*binding));
    });
    return bindings;
}

std::shared_ptr<Element3D> CADCommandContext::resolveElement3D(const std::string& name) const {
    const auto found = symbols_.find(name);
    return found ? found->element3D() : nullptr;
}

std::shared_ptr<Element2D> CADCommandContext::resolveElement2D(const std::string& name) const {
    const auto found = symbols_.find(name);
    return found ? found->element2D() : nullptr;
}

const std::unordered_map<std::string, CADUntypedValue>& CADCommandContext::variableValues() const {
    if (variableValues_) return *variableValues_;
    auto& values = variableValues_.emplace();
    values.reserve(symbols_.size());
    symbols_.forEach(
        [&](const std::string& name, const CADSymbolValue& value) { values.emplace(name, value.erasedValue()); });
    return values;
}

const ElementNameIndex& CADCommandContext::elementNameIndex() const {
    if (elementNameIndex_) return *elementNameIndex_;
    // Made from variableValues' own entries, whose elements it keeps alive.
    // Only curves can bound a region, so points and everything else are left
    // out: the table stays small enough to stay in the cache. The entries
    // stand in name order: names made together (a square's sides) are looked
    // up together and then share cache lines.
    const auto& values = variableValues();
    std::vector<std::pair<const std::string*, IndexedElement>> named;
    named.reserve(values.size());
    for (const auto& [name, value] : values) {
        const auto* element = std::get_if<std::shared_ptr<Element2D>>(&value);
        if (!element || !*element || elementAs<Point2D>(element->get())) continue;
        named.emplace_back(&name, IndexedElement{element->get(), (*element)->objectId()});
    }
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    auto& index = elementNameIndex_.emplace();
    index.reserve(named.size());
    for (const auto& [name, indexed] : named) index.try_emplace(*name, indexed);
    return index;
}

std::shared_ptr<Plane3D> CADCommandContext::currentPlane() const {
    if (currentSketchName_) {
        if (auto plane = variable<Plane3D>(*currentSketchName_)) return plane;
    }
    const auto design = design_.lock();
    if (!design || design->referenceSystem().list().empty()) return nullptr;
    return design->referenceSystem().list().front();
}

}  // namespace brenmoor
