/*
 * Keeps the main tab's text, the command logger's script and the list of imported modules in
 * agreement. New text passes through setEditableScript to the logger and then to the import scan;
 * new logger lines come back through loggerDidChange and, if the logger allows a refresh,
 * updateEditableScript. lastSyncedScript_ tells the two directions apart: while it equals the
 * editor's text, the editor holds nothing the logger has not been given. Running loads the text
 * into the logger before the executor gets it. Banners are computed from the logger and the
 * executor on each call.
 */
#include "Window/ScriptPanelModel.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ImportScanner.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

// The range from '\t' to '\r' also covers line feed, vertical tab and form feed. Empty text counts
// as blank, as all_of holds for an empty range.
bool isBlankScriptText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The whole file when it is UTF-8 text.
std::optional<std::string> readModuleText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !Utf8::isValid(text)) return std::nullopt;
    return text;
}

}  // namespace

ScriptPanelModel::ScriptPanelModel(std::shared_ptr<CADCommandLogger> logger,
                                   std::shared_ptr<CADScriptExecutor> executor,
                                   std::optional<fs::path> workingDirectory, std::optional<std::string> documentName)
    : logger_(std::move(logger)), executor_(std::move(executor)), workingDirectory_(std::move(workingDirectory)),
      documentName_(std::move(documentName)) {
    // The callbacks capture this, so the destructor must disconnect them: the shared logger and
    // executor can outlive the panel.
    loggerConnection_ = logger_->didChange.connect([this] { loggerDidChange(); });
    if (executor_) executorConnection_ = executor_->didChange.connect([this] { didChange.markChanged(); });
    // The present lines count as seen, so a later notice that brings no new lines leaves the text
    // alone.
    lastSeenCommands_ = logger_->commands();
}

ScriptPanelModel::~ScriptPanelModel() {
    logger_->didChange.disconnect(loggerConnection_);
    if (executor_) executor_->didChange.disconnect(executorConnection_);
}

void ScriptPanelModel::appear() {
    updateEditableScript();
    // setEditableScript returns early when the text is the same, so the scan is asked for here as
    // well; refreshImports skips it if nothing changed.
    refreshImports();
}

void ScriptPanelModel::updateEditableScript() {
    std::string text = logger_->scriptText();
    // Must come before setEditableScript, which would otherwise take the logger's own text for
    // typing and send it back as a draft.
    lastSyncedScript_ = text;
    setEditableScript(std::move(text));
}

void ScriptPanelModel::setEditableScript(std::string text) {
    if (text == editableScript_) return;
    editableScript_ = std::move(text);
    didChange.markChanged();
    if (editableScript_ != lastSyncedScript_) {
        // Recorded before the logger is told, so a refresh set off by this call already finds the
        // editor in step.
        lastSyncedScript_ = editableScript_;
        logger_->syncEditorDraft(editableScript_);
    }
    refreshImports();
}

void ScriptPanelModel::loggerDidChange() {
    // Banners follow every published change; the text only new lines.
    didChange.markChanged();
    const auto& commands = logger_->commands();
    if (lastSeenCommands_ && *lastSeenCommands_ == commands) return;
    lastSeenCommands_ = commands;
    loggerCommandsChanged();
}

void ScriptPanelModel::loggerCommandsChanged() {
    if (logger_->shouldRefreshEditor(editableScript_ == lastSyncedScript_)) updateEditableScript();
}

void ScriptPanelModel::setWorkingDirectory(std::optional<fs::path> folder) {
    if (folder == workingDirectory_) return;
    workingDirectory_ = std::move(folder);
    refreshImports();
}

void ScriptPanelModel::setDocumentName(std::optional<std::string> name) {
    if (name == documentName_) return;
    documentName_ = std::move(name);
    didChange.markChanged();
}

// Scans only when the imported names or the folder changed. Imports of gear and shaft in folder /p
// give the key "gear,shaft|/p"; without a folder it ends at the bar. The key starts unset, so even
// an empty script is scanned once.
void ScriptPanelModel::refreshImports() {
    std::string key;
    for (const auto& name : ImportScanner::moduleNames(editableScript_)) {
        if (!key.empty()) key += ',';
        key += name;
    }
    key += '|';
    if (workingDirectory_) key += workingDirectory_->string();
    if (lastImportScanKey_ == key) return;
    lastImportScanKey_ = key;
    auto modules = ImportScanner::scan(editableScript_, workingDirectory_);
    if (modules != importedModules_) {
        importedModules_ = std::move(modules);
        didChange.markChanged();
    }
    // A selected module that dropped out of the list would leave a tab with nothing behind it, so
    // the main tab takes over.
    if (selectedTab_.importedModule && !selectedModule()) {
        selectedTab_ = {};
        didChange.markChanged();
    }
}

void ScriptPanelModel::selectTab(EditorTab tab) {
    if (tab == selectedTab_) return;
    selectedTab_ = std::move(tab);
    didChange.markChanged();
    if (selectedTab_.importedModule) loadImportedText(*selectedTab_.importedModule);
}

void ScriptPanelModel::loadImportedText(const std::string& moduleName) {
    const auto found = std::find_if(importedModules_.begin(), importedModules_.end(),
                                    [&](const ImportedModule& module) { return module.moduleName == moduleName; });
    if (found == importedModules_.end()) return;
    auto text = readModuleText(found->fileURL);
    importedFileText_[moduleName] = text ? std::move(*text) : "# Could not read " + found->fileURL.filename().string();
}

std::string ScriptPanelModel::mainTabTitle() const { return documentName_.value_or("Script"); }

std::string ScriptPanelModel::importedText(const std::string& moduleName) const {
    const auto found = importedFileText_.find(moduleName);
    return found == importedFileText_.end() ? std::string() : found->second;
}

// Points into importedModules_, so the pointer is good only until a scan replaces that list.
const ImportedModule* ScriptPanelModel::selectedModule() const {
    if (!selectedTab_.importedModule) return nullptr;
    for (const auto& module : importedModules_) {
        if (module.moduleName == *selectedTab_.importedModule) return &module;
    }
    return nullptr;
}

std::string ScriptPanelModel::importedFooterText(const ImportedModule& module) {
    return "Read-only · " + module.fileURL.string();
}

// Splits at each break character by itself: "a\r\nb" gives "a", an empty piece and "b", and counts
// 2, as blank pieces are left out. begin may equal the size, which covers the piece after a final
// break.
int ScriptPanelModel::scriptLineCount() const {
    int count = 0;
    std::size_t begin = 0;
    while (begin <= editableScript_.size()) {
        const std::size_t end = std::min(editableScript_.find_first_of("\n\r\v\f", begin), editableScript_.size());
        if (!isBlankScriptText(std::string_view(editableScript_).substr(begin, end - begin))) ++count;
        begin = end + 1;
    }
    return count;
}

std::string ScriptPanelModel::commandCountText() const { return std::to_string(scriptLineCount()) + " commands"; }

bool ScriptPanelModel::hasExecutableScript() const { return !isBlankScriptText(editableScript_); }

std::optional<std::string> ScriptPanelModel::scriptErrorBanner() const {
    if (!executor_ || !executor_->lastError() || executor_->lastError()->empty()) return std::nullopt;
    return executor_->lastError();
}

std::optional<int> ScriptPanelModel::failedScriptLine() const {
    const auto error = scriptErrorBanner();
    if (!error) return std::nullopt;
    return failedScriptLine(*error, executor_->scriptPath());
}

namespace {

// The decimal number at the start of `text`, if any.
std::optional<int> leadingLineNumber(std::string_view text) {
    int value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12, in main" gives 12. Text
    // without a leading number, a number too large for int and values below 1 give nothing.
    if (problem != std::errc() || end == text.data() || value < 1) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> ScriptPanelModel::failedScriptLine(std::string_view error, std::string_view scriptPath) {
    // A traceback lists the innermost frame last; frames in the program's
    // modules or an imported file are not the script's.
    const std::string frame = "File \"" + std::string(scriptPath) + "\", line ";
    std::optional<int> line;
    for (auto at = error.find(frame); at != std::string_view::npos; at = error.find(frame, at + 1)) {
        if (const auto number = leadingLineNumber(error.substr(at + frame.size()))) line = number;
    }
    if (line) return line;
    constexpr std::string_view command = "Script line ";
    if (const auto at = error.find(command); at != std::string_view::npos)
        return leadingLineNumber(error.substr(at + command.size()));
    return std::nullopt;
}

std::optional<std::string> ScriptPanelModel::scriptWarningBanner() const {
    if (!executor_ || !executor_->lastWarning() || executor_->lastWarning()->empty()) return std::nullopt;
    return executor_->lastWarning();
}

std::optional<std::string> ScriptPanelModel::loggerErrorBanner() const {
    if (!logger_->lastError()) return std::nullopt;
    std::string description = logger_->lastError()->errorDescription();
    if (description.empty()) return std::nullopt;
    return description;
}

bool ScriptPanelModel::showsUnrecordedEditsWarning() const { return logger_->hasUnrecordedEdits(); }

bool ScriptPanelModel::isExecuting() const { return executor_ && executor_->isExecutingScript(); }

void ScriptPanelModel::executeCurrentScript() {
    if (!executor_) return;
    // Works on a copy, so a text change set off by loading does not alter what is run.
    const std::string text = editableScript_;
    logger_->loadFromScript(text);
    lastSyncedScript_ = text;
    executor_->executeScript(text, false);
}

void ScriptPanelModel::rebuildAll() {
    if (!executor_) return;
    // Has to come before the run, which could otherwise still draw on the cache.
    executor_->invalidateIncrementalCache();
    executeCurrentScript();
}

void ScriptPanelModel::stop() {
    if (executor_) executor_->stopExecution();
}

void ScriptPanelModel::dismissLoggerError() { logger_->clearLastError(); }

}  // namespace brenmoor
