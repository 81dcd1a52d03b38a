#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "Window/FactoryArguments.hpp"

namespace brenmoor {

// The sheet that inserts a factory of a single Python file: the factory
// picked (the first one at start), its parameter values, and the insertion
// handed to the caller, who copies the file and writes the lines. A plain
// value its sheet owns (the change rule, ChangeSignal.hpp).
class StandaloneFactoryInsertModel {
public:
    using InsertCallback =
        std::function<void(const LibraryFactory& factory, const std::vector<LibraryFactoryArgument>& arguments)>;

    static constexpr std::string_view title = "Insert Component from File";
    static constexpr std::string_view noFactoryText = "This file exposes no factory.";

    // Required choices of the first factory are filled in at once, as when
    // the sheet appears. `onDismiss` closes the sheet.
    StandaloneFactoryInsertModel(std::string moduleName, ScannedLibraryModule module, InsertCallback onInsert,
                                 std::function<void()> onDismiss);

    const std::string& moduleName() const { return moduleName_; }
    const ScannedLibraryModule& module() const { return module_; }
    // "“<module>.py” will be copied into the project and imported."
    std::string introText() const;
    // A picker only when there is something to pick.
    bool showsFactoryPicker() const { return module_.factories.size() >= 2; }

    const std::string& selectedFactoryName() const { return selectedFactoryName_; }
    // Another factory: every value is cleared and its required choices filled in.
    void selectFactory(const std::string& name);
    // The named factory, else the first; none without factories.
    const LibraryFactory* selectedFactory() const;

    const FactoryArguments::Values& parameterValues() const { return values_; }
    void setParameterValue(const std::string& name, const std::string& text) { values_[name] = text; }

    bool canInsert() const;
    std::vector<LibraryFactoryArgument> currentArguments(const LibraryFactory& factory) const;
    // Hands the factory and its arguments over once, then closes the sheet.
    void performInsert();
    void cancel();

private:
    void preselectRequiredChoices();

    std::string moduleName_;
    ScannedLibraryModule module_;
    InsertCallback onInsert_;
    std::function<void()> onDismiss_;
    std::string selectedFactoryName_;
    FactoryArguments::Values values_;
};

}  // namespace brenmoor
