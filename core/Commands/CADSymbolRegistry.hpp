#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Commands/DimensionVariableDescriptor.hpp"
#include "Commands/ObjectNameTable.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/ObjectIdHash.hpp"

namespace brenmoor {

class Design;
class Element2D;
class Element3D;

// A model object as the symbol registry sees it: its identity, and the sketch
// element itself when it is one (the registry writes names onto those). Any
// object with an objectId can be named; a caller that needs a fresh name for
// something it only writes into the script passes freshKey().
class ModelObjectRef {
public:
    ModelObjectRef(Element2D& element);
    ModelObjectRef(const Element3D& element);
    template <typename T>
    ModelObjectRef(const std::shared_ptr<T>& object) : ModelObjectRef(*object) {}
    explicit ModelObjectRef(ObjectId key) : id_(key) {}

    // A key object made only for one call: it never names anything else.
    static ModelObjectRef freshKey() { return ModelObjectRef(nextObjectId()); }

    ObjectId id() const { return id_; }
    Element2D* element2D() const { return element2D_; }

private:
    ObjectId id_;
    Element2D* element2D_ = nullptr;
};

// Script variable names of model objects. Names are a prefix and the decimal
// value of one counter shared by every prefix; names given from outside move
// the counter past their number so minted names never collide with them.
// Also holds the dimension variables (script scalars bound to design
// variable references) and the names of derived symbols. Main thread only.
//
// Identities are process-unique object ids that are never reused, so a name
// recorded for an object that has gone can never name a later one.
class CADSymbolRegistry {
public:
    // Everything forgotten, the counter back at 1.
    void reset();
    // Before a script text is loaded: object names and dimension variables
    // are forgotten, the counter is back at 1; the names recorded for 3D
    // twins and the derived names stay.
    void resetForScriptReload();
    // The counter becomes one past the largest number of the counted names
    // (1 without any); unlike setVariableName this may lower it.
    void syncNextVariableId(const std::vector<std::string>& declaredSymbols);
    // Room for count more named objects (and their 3D twins) without a
    // rehash.
    void reserveMoreNames(std::size_t count) {
        variableMap.reserveMore(count);
        reverse3DRefMap.reserve(reverse3DRefMap.size() + count);
    }

    // The object's registered name, or prefix + the next number (recorded,
    // but not written onto the element).
    std::string variableName(ModelObjectRef object, const std::string& prefix);
    // Records the name, writes it onto a sketch element, records it for the
    // element's 3D twin, and raises the counter past a counted name's number.
    void setVariableName(ModelObjectRef object, const std::string& name);
    // The element's own name, else the registered one, else the one recorded
    // for its 3D twin; never mints.
    std::optional<std::string> existingVariableName(ModelObjectRef object);
    // The same answer without recording anything: for views that only look.
    std::optional<std::string> lookUpVariableName(ModelObjectRef object) const;
    // For a sketch element with a 3D twin: the name recorded for that twin.
    std::optional<std::string> variableNameBy3DRef(ModelObjectRef object) const;
    // setVariableName, and the name counts as derived (the script creates the
    // object itself, as the points of a trim or a section).
    void setDerivedVariableName(ModelObjectRef object, const std::string& name);
    // The name recorded at this identity as the 3D twin of a named element.
    std::optional<std::string> variableNameByDirect3DRef(ObjectId object) const;
    std::optional<std::string> variableNameByDirect3DRef(const Element3D& element) const;
    bool isDerivedSymbol(const std::string& name) const { return derivedSymbolNames.contains(name); }
    // A dimension variable, an object's name, or a name the script assigns.
    bool hasScriptSymbol(const std::string& name, const std::set<std::string>& declaredSymbols) const;

    // ---- Dimension variables ----

    // Records the pair both ways; earlier pairs of either side stay.
    void setDimensionVariableName(VarRef ref, const std::string& name);
    // Both names trimmed; false (nothing changed) when either is empty, they
    // are equal, the new one is taken or the old one unknown.
    bool renameDimensionVariable(const std::string& oldName, const std::string& newName);
    // The name trimmed; removes it and answers its reference.
    std::optional<VarRef> deleteDimensionVariable(const std::string& name);
    // prefix + the smallest number from 1 that no dimension variable has.
    std::string suggestDimensionVariableName(const std::string& prefix) const;
    std::optional<VarRef> dimensionVariableRef(const std::string& name) const;
    std::optional<std::string> dimensionVariableName(VarRef ref) const;
    // One per dimension variable, with the design's value (0 when absent) and
    // its fixed and driving state, sorted by name.
    std::vector<DimensionVariableDescriptor> dimensionVariableDescriptors(const Design& design) const;

    // The scriptSymbolName field of the six sketch element kinds.
    static std::optional<std::string> readScriptSymbolName(const Element2D* element);
    static void stampSymbolName(Element2D* element, const std::string& name);
    // The identity of a sketch element's 3D twin, when it has one.
    static std::optional<ObjectId> counterpartId(const Element2D* element);

    // A name beginning with one of the counted prefixes.
    static bool affectsGeometryVariableCounter(std::string_view name);
    // The number after a counted prefix ("p12_h" → 12), if it reads.
    static std::optional<std::int64_t> geometryVariableNumber(std::string_view name);

    std::int64_t nextVariableId = 1;
    // One entry per named object of a long script: flat tables, without a
    // node allocation per name.
    ObjectNameTable variableMap;
    FlatHashMap<ObjectId, std::string, ObjectIdHash> reverse3DRefMap;
    std::unordered_map<std::string, VarRef> dimensionVariableRefsByName;
    std::unordered_map<VarRef, std::string> dimensionVariableNamesByRef;
    std::set<std::string> derivedSymbolNames;

private:
    void updateNextVariableId(std::string_view name);

    // Names minted while the counter stood at the largest number.
    std::uint64_t exhaustedCount_ = 0;
};

}  // namespace brenmoor
