#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADLoggerDocumentSync.hpp"
#include "Commands/CADScriptBuffer.hpp"
#include "Commands/CADSymbolRegistry.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class CADBodyCommandWriter;
class CADDimensionVariableBook;
class CADSketchEditWriter;

// The recorder that keeps a document's script in step with interactive
// edits: one per document, holding the whole script in its buffer and
// naming model objects through its registry. Every edit writes the Python
// lines that reproduce it through one of the logger's writers (sketch edits,
// body commands, dimension variables); while suspended (during a replay)
// the writers record nothing.
//
// Observable: didChange follows every turn that changed a published property
// (commands, forceEditorSync, lastError, isSuspended,
// componentInsertionActive, hasUnrecordedEdits) or a dimension variable.
// Used on the main thread only, except scriptText(), which any thread may
// call.
class CADCommandLogger : public std::enable_shared_from_this<CADCommandLogger> {
public:
    static std::shared_ptr<CADCommandLogger> create() {
        return std::shared_ptr<CADCommandLogger>(new CADCommandLogger());
    }
    ~CADCommandLogger();
    CADCommandLogger(const CADCommandLogger&) = delete;
    CADCommandLogger& operator=(const CADCommandLogger&) = delete;

    ChangeSignal didChange;

    // ---- Writers ----
    CADSketchEditWriter& sketchEdits() { return *sketchEdits_; }
    CADBodyCommandWriter& bodyCommands() { return *bodyCommands_; }
    CADDimensionVariableBook& dimensionVariables() { return *dimensionVariables_; }
    const CADDimensionVariableBook& dimensionVariables() const { return *dimensionVariables_; }

    // ---- Published state ----
    // The buffer's lines as last published, republished after every change.
    const std::vector<std::string>& commands() const { return *commands_; }
    // The next editor refresh takes the logger's text even over a draft.
    bool forceEditorSync() const { return forceEditorSync_; }
    // The last edit that could not be written into the script.
    const std::optional<CADCommandLoggerError>& lastError() const { return lastError_; }
    bool isSuspended() const { return isSuspended_; }
    // Appended lines go into the open component body, before its exports.
    bool componentInsertionActive() const { return componentInsertionActive_; }
    // The model changed in a way the script does not record.
    bool hasUnrecordedEdits() const { return hasUnrecordedEdits_; }

    CADSymbolRegistry& symbolRegistry() { return symbolRegistry_; }
    const CADSymbolRegistry& symbolRegistry() const { return symbolRegistry_; }
    CADScriptBuffer& scriptBuffer() { return scriptBuffer_; }
    const CADScriptBuffer& scriptBuffer() const { return scriptBuffer_; }
    CADLoggerDocumentSync& documentSyncAdapter() { return documentSyncAdapter_; }

    // ---- Lines ----
    // Into the open component body when component insertion is active,
    // otherwise at the end. Does not check suspension (the writers do).
    void appendCommand(std::string line);
    // The preamble first, then appendCommand.
    void appendRawCommand(std::string line);
    void ensurePreamble();

    // ---- Errors and consistency ----
    // Sets lastError and hasUnrecordedEdits and logs the description.
    void recordError(const CADCommandLoggerError& error);
    void clearLastError();
    void flagUnrecordedEdits(const std::string& auditReason);
    void markScriptConsistent();
    // False while the editor holds its own draft, unless a sync was requested
    // (which this call then consumes).
    bool shouldRefreshEditor(bool isEditorSynced);
    void requestEditorSync();
    void setSuspended(bool suspended);
    void setComponentInsertion(bool active);
    void updateSketchContext(int index, std::vector<std::string> sketchNames);

    // ---- The script text ----
    // The lines joined with "\n" (ending with one when the text loaded did;
    // lines appended keep it last). Read on the main thread: from any other
    // thread the call waits until the main thread has produced the text, so
    // never call it from work that the main thread is waiting for.
    std::string scriptText() const;
    void connectToDocument(CADLoggerDocumentSync::Binding binding);
    // A document opened, reloaded or rewritten: a changed text resets the
    // names, moves the counter past the script's names and marks the script
    // consistent. The same text again does nothing.
    void loadFromScript(std::string_view text);
    // The user's own edit of the script: names stay, the counter moves on.
    void syncEditorDraft(std::string_view text);
    // After a replay rewrote the script.
    void reloadScriptCommands(std::string_view text);
    // No lines, no state, no names.
    void clearCommands();
    // No names; the lines stay.
    void clearVariableMappings();

    // ---- Names ----
    std::optional<std::string> existingVariableName(ModelObjectRef object) {
        return symbolRegistry_.existingVariableName(object);
    }
    std::string variableName(ModelObjectRef object, const std::string& prefix) {
        return symbolRegistry_.variableName(object, prefix);
    }
    void setVariableName(ModelObjectRef object, const std::string& name) {
        symbolRegistry_.setVariableName(object, name);
    }
    void setDerivedVariableName(ModelObjectRef object, const std::string& name) {
        symbolRegistry_.setDerivedVariableName(object, name);
    }
    std::optional<std::string> findVariableNameBy3DRef(ModelObjectRef object) const {
        return symbolRegistry_.variableNameBy3DRef(object);
    }
    bool isDerivedSymbol(const std::string& name) const { return symbolRegistry_.isDerivedSymbol(name); }
    bool hasScriptSymbol(const std::string& name) const {
        return symbolRegistry_.hasScriptSymbol(name, scriptBuffer_.declaredScriptSymbols());
    }

    // ---- Shared by the writers ----
    void syncPublishedCommands();
    // The context line of the current plane when the script is in another
    // one (into the component body while component insertion is active);
    // throws invalidSketchContext, writing nothing.
    bool ensureSketchContextLogged();
    // The existing name, else a new one with the prefix.
    std::string resolvedVariableName(ModelObjectRef object, const std::string& prefix);
    // The name itself when the script assigns it, otherwise ref("<name>").
    std::string symbolExpr(const std::string& name) const;
    // The same against a set of declared names taken once for many names.
    static std::string symbolExpr(const std::string& name, const std::set<std::string>& declaredSymbols);
    // Runs a writer and records what it throws.
    template <typename Writer>
    void catching(Writer&& writer) {
        try {
            writer();
        } catch (const std::exception& error) {
            recordError(CADCommandLoggerError::from(error));
        }
    }

private:
    CADCommandLogger();

    void moveCounterPastDeclaredNames();

    std::shared_ptr<const std::vector<std::string>> commands_;
    bool forceEditorSync_ = false;
    std::optional<CADCommandLoggerError> lastError_;
    bool isSuspended_ = false;
    bool componentInsertionActive_ = false;
    bool hasUnrecordedEdits_ = false;

    CADSymbolRegistry symbolRegistry_;
    CADScriptBuffer scriptBuffer_;
    CADLoggerDocumentSync documentSyncAdapter_;
    std::unique_ptr<CADSketchEditWriter> sketchEdits_;
    std::unique_ptr<CADBodyCommandWriter> bodyCommands_;
    std::unique_ptr<CADDimensionVariableBook> dimensionVariables_;
};

}  // namespace brenmoor
