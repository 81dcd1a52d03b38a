/*
 * Keeps the script names of model objects and dimension variables, and numbers new geometry names
 * from one running counter. A geometry name can sit in three places: the 2D element's own field,
 * variableMap by object id, and reverse3DRefMap by the id of the 3D twin; lookups for 2D elements
 * try them in that order. Names that come from a script must also reach the counter, through
 * setVariableName or syncNextVariableId, or variableName could hand out a number already in use.
 * Dimension variables live apart in two maps, one for each direction, which have to be changed
 * together.
 */
#include "Commands/CADSymbolRegistry.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

// A 2D reference keeps the element's address as well as its id, so that the name field can be read
// and stamped; it must not be used after the element is gone. A 3D reference carries the id alone,
// and the stamping and twin steps are skipped for it.
ModelObjectRef::ModelObjectRef(Element2D& element) : id_(element.objectId()), element2D_(&element) {}
ModelObjectRef::ModelObjectRef(const Element3D& element) : id_(element.objectId()) {}

namespace {

// Longest first, so "body7" is not read as "b…" and "rbody" wins over "body".
constexpr std::array<std::string_view, 10> kCountedPrefixes = {
    "rbody", "lbody", "body", "bool", "p", "l", "c", "e", "s", "a"};

// Applies the visitor to the scriptSymbolName field of the six named kinds;
// an area has no name.
template <typename Visit>
auto withSymbolField(Element2D* element, Visit&& visit)
    -> decltype(visit(std::declval<std::optional<std::string>&>())) {
    using Result = decltype(visit(std::declval<std::optional<std::string>&>()));
    // One generic body serves the six kinds because each has a field of the same name. For an area
    // the default result is returned: no name when reading, nothing at all when stamping.
    auto named = [&](auto& e) -> Result { return visit(e.scriptSymbolName); };
    return visitElement(*element, Overloaded{
                                      [&](Point2D& e) { return named(e); },
                                      [&](Line2D& e) { return named(e); },
                                      [&](Circle2D& e) { return named(e); },
                                      [&](Arc2D& e) { return named(e); },
                                      [&](Ellipse2D& e) { return named(e); },
                                      [&](Spline2D& e) { return named(e); },
                                      [&](Area2DAdapter&) { return Result(); },
                                  });
}

}  // namespace

std::optional<std::string> CADSymbolRegistry::readScriptSymbolName(const Element2D* element) {
    if (!element) return std::nullopt;
    // The cast only satisfies the shared visitor, which takes a changeable element; this lambda
    // copies the field and changes nothing.
    return withSymbolField(const_cast<Element2D*>(element), [](std::optional<std::string>& field) { return field; });
}

void CADSymbolRegistry::stampSymbolName(Element2D* element, const std::string& name) {
    if (!element) return;
    withSymbolField(element, [&](std::optional<std::string>& field) { field = name; });
}

// Points and lines refer to their twin weakly, so the twin may be gone and the result is then
// empty. The other kinds hold it directly and are only tested for null.
std::optional<ObjectId> CADSymbolRegistry::counterpartId(const Element2D* element) {
    auto idOf = [](const auto& twin) -> std::optional<ObjectId> {
        if (!twin) return std::nullopt;
        return twin->objectId();
    };
    if (!element) return std::nullopt;
    return visitElement(*element, Overloaded{
                                      [&](const Point2D& e) { return idOf(e.point3D.lock()); },
                                      [&](const Line2D& e) { return idOf(e.line3D.lock()); },
                                      [&](const Circle2D& e) { return idOf(e.circle3D); },
                                      [&](const Arc2D& e) { return idOf(e.arc3D); },
                                      [&](const Ellipse2D& e) { return idOf(e.ellipse3D); },
                                      [&](const Spline2D& e) { return idOf(e.spline3D); },
                                      [&](const Area2DAdapter&) -> std::optional<ObjectId> { return std::nullopt; },
                                  });
}

// Looks at the beginning of the name alone, so "plate" counts as well; whether a number follows is
// left to geometryVariableNumber.
bool CADSymbolRegistry::affectsGeometryVariableCounter(std::string_view name) {
    for (auto prefix : kCountedPrefixes) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

// The first prefix that fits decides, and text after the digits is ignored: body7 gives 7, p12_x
// gives 12, and plane3 gives nothing because "lane3" follows the p. Digits too large for 64 bits
// also give nothing instead of a wrapped number.
std::optional<std::int64_t> CADSymbolRegistry::geometryVariableNumber(std::string_view name) {
    for (auto prefix : kCountedPrefixes) {
        if (!name.starts_with(prefix)) continue;
        auto rest = name.substr(prefix.size());
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 0) return std::nullopt;
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, value);
        if (ec != std::errc() || end != rest.data() + digits) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

void CADSymbolRegistry::updateNextVariableId(std::string_view name) {
    if (!affectsGeometryVariableCounter(name)) return;
    auto number = geometryVariableNumber(name);
    // The counter cannot pass the largest number; it stays where it is then.
    if (!number || *number == INT64_MAX) return;
    // Only ever raises the counter. With the counter at 4, p9 moves it to 10 and p2 leaves it at
    // 4.
    if (*number >= nextVariableId) nextVariableId = *number + 1;
}

// The prefixes share one counter, so successive names run p1, l2, c3. The new name is not compared
// with those in use; it is unique only as long as the counter is ahead of them. An object asked
// about twice gets the same name, whatever prefix is passed the second time.
std::string CADSymbolRegistry::variableName(ModelObjectRef object, const std::string& prefix) {
    if (auto it = variableMap.find(object.id()); it != variableMap.end()) return it->second;
    std::string name = prefix + std::to_string(nextVariableId);
    if (nextVariableId < INT64_MAX) {
        ++nextVariableId;
    } else {
        // The counter cannot pass the largest number, which a name of the
        // script may already carry: further names get a suffix of their own.
        // In two pieces: GCC 12 takes a literal added to a temporary string for an overlapping copy (-Wrestrict) at -O3.
        name += '_';
        name += std::to_string(++exhaustedCount_);
    }
    variableMap.assign(object.id(), name);
    return name;
}

// Writes the name to each place a lookup may read, replacing an earlier one. Recording it under
// the twin's id lets a 3D element, or another 2D element with the same twin, find it. The counter
// is moved last, so an explicit p9 is not given out again.
void CADSymbolRegistry::setVariableName(ModelObjectRef object, const std::string& name) {
    variableMap.assign(object.id(), name);
    if (auto* element = object.element2D()) {
        stampSymbolName(element, name);
        if (auto twin = counterpartId(element)) reverse3DRefMap[*twin] = name;
    }
    updateNextVariableId(name);
}

// The element's own field outranks the map, and the map is corrected to match it. A name found
// only through the twin is copied to the map and the element, so the next lookup finds it
// directly. Use lookUpVariableName where nothing may be changed.
std::optional<std::string> CADSymbolRegistry::existingVariableName(ModelObjectRef object) {
    if (auto own = readScriptSymbolName(object.element2D())) {
        variableMap.assign(object.id(), *own);
        return own;
    }
    if (auto it = variableMap.find(object.id()); it != variableMap.end()) return it->second;
    if (auto byTwin = variableNameBy3DRef(object)) {
        variableMap.assign(object.id(), *byTwin);
        stampSymbolName(object.element2D(), *byTwin);
        return byTwin;
    }
    return std::nullopt;
}

std::optional<std::string> CADSymbolRegistry::lookUpVariableName(ModelObjectRef object) const {
    if (auto own = readScriptSymbolName(object.element2D())) return own;
    if (auto it = variableMap.find(object.id()); it != variableMap.end()) return it->second;
    return variableNameBy3DRef(object);
}

// Works for 2D elements only, as it starts from the element's twin. A 3D reference gives nothing
// here; variableNameByDirect3DRef looks up its id itself.
std::optional<std::string> CADSymbolRegistry::variableNameBy3DRef(ModelObjectRef object) const {
    auto twin = counterpartId(object.element2D());
    if (!twin) return std::nullopt;
    if (auto it = reverse3DRefMap.find(*twin); it != reverse3DRefMap.end()) return it->second;
    return std::nullopt;
}

// ---- Life cycle, derived names, script symbols ----

void CADSymbolRegistry::reset() {
    nextVariableId = 1;
    variableMap.clear();
    reverse3DRefMap.clear();
    dimensionVariableRefsByName.clear();
    dimensionVariableNamesByRef.clear();
    derivedSymbolNames.clear();
}

void CADSymbolRegistry::resetForScriptReload() {
    // Unlike reset, this keeps the names recorded by 3D twin and the set of derived names, so both
    // remain available after the reload. The counter is back at 1, so it has to be synchronised
    // with the script's names before new ones are made.
    nextVariableId = 1;
    variableMap.clear();
    dimensionVariableRefsByName.clear();
    dimensionVariableNamesByRef.clear();
}

void CADSymbolRegistry::syncNextVariableId(const std::vector<std::string>& declaredSymbols) {
    // Sets the counter outright and may lower it, unlike updateNextVariableId. From p3, l7 and
    // width the largest number is 7 and the counter becomes 8; with no numbered name it becomes 1.
    std::int64_t largest = 0;
    for (const auto& name : declaredSymbols) {
        if (!affectsGeometryVariableCounter(name)) continue;
        if (auto number = geometryVariableNumber(name); number && *number > largest) largest = *number;
    }
    // A name carrying the largest number leaves the counter there.
    nextVariableId = largest == INT64_MAX ? largest : largest + 1;
}

void CADSymbolRegistry::setDerivedVariableName(ModelObjectRef object, const std::string& name) {
    // The name is registered like any other; membership in the derived set is all that marks it as
    // derived.
    setVariableName(object, name);
    derivedSymbolNames.insert(name);
}

std::optional<std::string> CADSymbolRegistry::variableNameByDirect3DRef(ObjectId object) const {
    if (auto it = reverse3DRefMap.find(object); it != reverse3DRefMap.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> CADSymbolRegistry::variableNameByDirect3DRef(const Element3D& element) const {
    return variableNameByDirect3DRef(ModelObjectRef(element).id());
}

bool CADSymbolRegistry::hasScriptSymbol(const std::string& name, const std::set<std::string>& declaredSymbols) const {
    return dimensionVariableRefsByName.contains(name) || variableMap.holdsName(name) || declaredSymbols.contains(name);
}

// ---- Dimension variables ----

void CADSymbolRegistry::setDimensionVariableName(VarRef ref, const std::string& name) {
    // A reference may get a second name without losing the first. After "a" and then "b" are set
    // for one reference, both names lead to it, while the reference itself answers "b".
    dimensionVariableRefsByName[name] = ref;
    dimensionVariableNamesByRef[ref] = name;
}

// Surrounding white space is ignored in both names. False means nothing was changed: a name was
// empty, both were equal, the new one was taken or the old one unknown.
bool CADSymbolRegistry::renameDimensionVariable(const std::string& oldName, const std::string& newName) {
    const std::string from(CommandText::trimWhitespaceAndNewlines(oldName));
    const std::string to(CommandText::trimWhitespaceAndNewlines(newName));
    if (from.empty() || to.empty() || from == to) return false;
    if (dimensionVariableRefsByName.contains(to)) return false;
    auto it = dimensionVariableRefsByName.find(from);
    if (it == dimensionVariableRefsByName.end()) return false;
    // Copied out before the erase, which makes the iterator unusable.
    const VarRef ref = it->second;
    dimensionVariableRefsByName.erase(it);
    dimensionVariableRefsByName[to] = ref;
    dimensionVariableNamesByRef[ref] = to;
    return true;
}

std::optional<VarRef> CADSymbolRegistry::deleteDimensionVariable(const std::string& name) {
    const std::string trimmed(CommandText::trimWhitespaceAndNewlines(name));
    if (trimmed.empty()) return std::nullopt;
    auto it = dimensionVariableRefsByName.find(trimmed);
    if (it == dimensionVariableRefsByName.end()) return std::nullopt;
    const VarRef ref = it->second;
    dimensionVariableRefsByName.erase(it);
    // Only the pair itself: a later name of the reference stays its name.
    if (auto byRef = dimensionVariableNamesByRef.find(ref);
        byRef != dimensionVariableNamesByRef.end() && byRef->second == trimmed) {
        dimensionVariableNamesByRef.erase(byRef);
    }
    return ref;
}

// Returns the lowest free number, so with d1 and d3 taken the answer is d2. Nothing is reserved:
// until the name is set, another call returns the same one.
std::string CADSymbolRegistry::suggestDimensionVariableName(const std::string& prefix) const {
    for (std::int64_t n = 1;; ++n) {
        std::string candidate = prefix + std::to_string(n);
        if (!dimensionVariableRefsByName.contains(candidate)) return candidate;
    }
}

std::optional<VarRef> CADSymbolRegistry::dimensionVariableRef(const std::string& name) const {
    if (auto it = dimensionVariableRefsByName.find(name); it != dimensionVariableRefsByName.end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> CADSymbolRegistry::dimensionVariableName(VarRef ref) const {
    if (auto it = dimensionVariableNamesByRef.find(ref); it != dimensionVariableNamesByRef.end()) return it->second;
    return std::nullopt;
}

std::vector<DimensionVariableDescriptor> CADSymbolRegistry::dimensionVariableDescriptors(const Design& design) const {
    std::vector<DimensionVariableDescriptor> descriptors;
    descriptors.reserve(dimensionVariableRefsByName.size());
    // One entry is made per name, so a reference with two names appears twice.
    for (const auto& [name, ref] : dimensionVariableRefsByName) {
        DimensionVariableDescriptor descriptor{name, ref};
        // A variable for which the design returns no value is listed with 0.0 and not left out.
        descriptor.value = design.variables().variableValue(ref).value_or(0.0);
        descriptor.isFixed = design.variables().isVariableFixed(ref);
        descriptor.isDriving = design.variables().isVariableDriving(ref);
        descriptors.push_back(std::move(descriptor));
    }
    // Code-point order of UTF-8 texts is their byte order.
    std::sort(descriptors.begin(), descriptors.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return descriptors;
}

}  // namespace brenmoor
