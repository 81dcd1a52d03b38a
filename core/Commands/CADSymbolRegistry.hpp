#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "Utilities/ObjectId.hpp"

namespace brenmoor {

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
class CADSymbolRegistry {
public:
    // The object's registered name, or prefix + the next number (recorded,
    // but not written onto the element).
    std::string variableName(ModelObjectRef object, const std::string& prefix);
    // Records the name, writes it onto a sketch element, records it for the
    // element's 3D twin, and raises the counter past a counted name's number.
    void setVariableName(ModelObjectRef object, const std::string& name);
    // The element's own name, else the registered one, else the one recorded
    // for its 3D twin; never mints.
    std::optional<std::string> existingVariableName(ModelObjectRef object);
    // For a sketch element with a 3D twin: the name recorded for that twin.
    std::optional<std::string> variableNameBy3DRef(ModelObjectRef object) const;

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
    std::unordered_map<ObjectId, std::string> variableMap;
    std::unordered_map<ObjectId, std::string> reverse3DRefMap;

private:
    void updateNextVariableId(std::string_view name);
};

}  // namespace brenmoor
