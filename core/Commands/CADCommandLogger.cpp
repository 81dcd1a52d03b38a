/*
 * Keeps the script lines in a buffer, the object names in a registry, and a published snapshot of
 * the lines that observers read. A change to the lines goes to the buffer first and reaches
 * readers through syncPublishedCommands, which signals only when the content differs. Replacing
 * the text also has to bring the name counter past the names the new script declares, so that
 * generated names don't collide with them. The flags for errors, suspension and editor refresh go
 * through didChange.
 */
#include "Commands/CADCommandLogger.hpp"

#include <future>

#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

// The writers receive a reference to a logger still under construction; the registry and buffer
// are declared before them in the class and so already exist.
CADCommandLogger::CADCommandLogger()
    : sketchEdits_(std::make_unique<CADSketchEditWriter>(*this)),
      bodyCommands_(std::make_unique<CADBodyCommandWriter>(*this)),
      dimensionVariables_(std::make_unique<CADDimensionVariableBook>(*this)) {
    // syncPublishedCommands dereferences this snapshot to compare it, so it has to be set before
    // the first line is written.
    commands_ = scriptBuffer_.sharedCommands();
}

// Defined here because the header only forward-declares the writers, and unique_ptr needs their
// complete types to delete them.
CADCommandLogger::~CADCommandLogger() = default;

// ---- Lines ----

void CADCommandLogger::appendCommand(std::string line) {
    if (componentInsertionActive_) {
        scriptBuffer_.insertIntoComponentBody(line);
    } else {
        scriptBuffer_.appendCommand(std::move(line));
    }
    syncPublishedCommands();
}

void CADCommandLogger::appendRawCommand(std::string line) {
    ensurePreamble();
    appendCommand(std::move(line));
}

void CADCommandLogger::ensurePreamble() {
    if (scriptBuffer_.ensurePreamble()) syncPublishedCommands();
}

// The published lines share the buffer's: a change only when they differ.
void CADCommandLogger::syncPublishedCommands() {
    auto current = scriptBuffer_.sharedCommands();
    if (current == commands_) return;
    // Two different vectors can hold the same lines. The snapshot is then still swapped, which
    // lets the pointer test above succeed next time, but observers are not signalled.
    const bool changed = *current != *commands_;
    commands_ = std::move(current);
    if (changed) didChange.markChanged();
}

bool CADCommandLogger::ensureSketchContextLogged() {
    // While a component is edited the element lines go into its body, and
    // their context line has to stand there with them.
    if (!scriptBuffer_.ensureSketchContextLogged(componentInsertionActive_)) return false;
    syncPublishedCommands();
    return true;
}

// ---- Errors and consistency ----

void CADCommandLogger::recordError(const CADCommandLoggerError& error) {
    didChange.assign(lastError_, std::optional<CADCommandLoggerError>(error));
    didChange.assign(hasUnrecordedEdits_, true);
    AppLogger::log(AppLogLevel::error, AppLogCategory::command, error.errorDescription());
}

void CADCommandLogger::clearLastError() { didChange.assign(lastError_, std::optional<CADCommandLoggerError>()); }

void CADCommandLogger::flagUnrecordedEdits(const std::string& auditReason) {
    AppLogger::log(AppLogLevel::warning, AppLogCategory::command, "Unrecorded model edit detected: " + auditReason);
    didChange.assign(hasUnrecordedEdits_, true);
}

void CADCommandLogger::markScriptConsistent() { didChange.assign(hasUnrecordedEdits_, false); }

bool CADCommandLogger::shouldRefreshEditor(bool isEditorSynced) {
    // A synced editor gets true with or without a request; an unsynced one gets true only after
    // requestEditorSync, and the reset below makes that work once per request.
    if (!isEditorSynced && !forceEditorSync_) return false;
    didChange.assign(forceEditorSync_, false);
    return true;
}

void CADCommandLogger::requestEditorSync() { didChange.assign(forceEditorSync_, true); }

void CADCommandLogger::setSuspended(bool suspended) { didChange.assign(isSuspended_, suspended); }

void CADCommandLogger::setComponentInsertion(bool active) { didChange.assign(componentInsertionActive_, active); }

void CADCommandLogger::updateSketchContext(int index, std::vector<std::string> sketchNames) {
    scriptBuffer_.updateSketchContext(index, std::move(sketchNames));
}

// ---- The script text ----

std::string CADCommandLogger::scriptText() const {
    if (MainQueue::isMainThread()) return scriptBuffer_.scriptText();
    auto promise = std::make_shared<std::promise<std::string>>();
    auto text = promise->get_future();
    // The posted task holds only a weak reference, so waiting in the queue does not keep the
    // logger alive. If the logger is gone when the task runs, the caller receives an empty string
    // instead of blocking forever.
    std::weak_ptr<const CADCommandLogger> weak = weak_from_this();
    MainQueue::post([weak, promise] {
        auto self = weak.lock();
        promise->set_value(self ? self->scriptBuffer_.scriptText() : std::string());
    });
    return text.get();
}

void CADCommandLogger::connectToDocument(CADLoggerDocumentSync::Binding binding) {
    // The binding is stored before the text is read, so it stays connected even when there is no
    // getter or the document is empty.
    documentSyncAdapter_.documentTextBinding = std::move(binding);
    const auto& get = documentSyncAdapter_.documentTextBinding->get;
    if (!get) return;
    const std::string text = get();
    if (!text.empty()) loadFromScript(text);
}

void CADCommandLogger::moveCounterPastDeclaredNames() {
    symbolRegistry_.syncNextVariableId(scriptBuffer_.assignedNamesInOrder());
}

void CADCommandLogger::loadFromScript(std::string_view text) {
    if (!scriptBuffer_.loadFromScript(text)) return;
    sketchEdits_->setElementOrigins({});
    // The registry is reset before the counter moves, so the counter is advanced from the state
    // the reset leaves.
    symbolRegistry_.resetForScriptReload();
    moveCounterPastDeclaredNames();
    syncPublishedCommands();
    markScriptConsistent();
}

void CADCommandLogger::syncEditorDraft(std::string_view text) {
    if (!scriptBuffer_.loadFromScript(text)) return;
    sketchEdits_->setElementOrigins({});
    moveCounterPastDeclaredNames();
    syncPublishedCommands();
}

void CADCommandLogger::reloadScriptCommands(std::string_view text) {
    // Unlike the two loads above, this neither stops early nor clears the element origins.
    scriptBuffer_.reloadScriptCommands(text);
    moveCounterPastDeclaredNames();
    syncPublishedCommands();
}

void CADCommandLogger::clearCommands() {
    scriptBuffer_.clear();
    symbolRegistry_.reset();
    sketchEdits_->setElementOrigins({});
    syncPublishedCommands();
}

void CADCommandLogger::clearVariableMappings() { symbolRegistry_.reset(); }

// ---- Names ----

std::string CADCommandLogger::resolvedVariableName(ModelObjectRef object, const std::string& prefix) {
    if (auto name = existingVariableName(object)) return *name;
    return variableName(object, prefix);
}

std::string CADCommandLogger::symbolExpr(const std::string& name) const {
    return symbolExpr(name, scriptBuffer_.addressableScriptSymbols());
}

std::string CADCommandLogger::symbolExpr(const std::string& name, const std::set<std::string>& declaredSymbols) {
    if (declaredSymbols.contains(name)) return name;
    return CADCommandSerializer::refForm(name);
}

}  // namespace brenmoor
