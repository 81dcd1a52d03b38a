#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Commands/CADSymbolRegistry.hpp"

namespace brenmoor {

// The recorder that keeps a document's script in step with interactive edits.
// It owns the document's symbol registry; the naming operations forward to it.
class CADCommandLogger {
public:
    static std::shared_ptr<CADCommandLogger> create() { return std::shared_ptr<CADCommandLogger>(new CADCommandLogger()); }
    CADCommandLogger(const CADCommandLogger&) = delete;
    CADCommandLogger& operator=(const CADCommandLogger&) = delete;

    CADSymbolRegistry& symbolRegistry() { return symbolRegistry_; }
    const CADSymbolRegistry& symbolRegistry() const { return symbolRegistry_; }

    void setVariableName(ModelObjectRef object, const std::string& name) {
        symbolRegistry_.setVariableName(object, name);
    }
    std::optional<std::string> existingVariableName(ModelObjectRef object) {
        return symbolRegistry_.existingVariableName(object);
    }
    std::optional<std::string> findVariableNameBy3DRef(ModelObjectRef object) const {
        return symbolRegistry_.variableNameBy3DRef(object);
    }
    std::string variableName(ModelObjectRef object, const std::string& prefix) {
        return symbolRegistry_.variableName(object, prefix);
    }

private:
    CADCommandLogger() = default;

    CADSymbolRegistry symbolRegistry_;
};

}  // namespace brenmoor
