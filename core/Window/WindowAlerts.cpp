/*
 * Derives the window's alerts afresh from its state: each append function tests its own trigger
 * and adds nothing when it is unset. An alert carries copied texts and closures that reach the
 * window through a weak pointer. Its buttons act by changing the state, mostly by clearing or
 * taking the trigger, so the question is missing from the next list that is built. Two patterns
 * recur and differ in order: some answers run first and clear afterwards, others take the pending
 * value out and then act on it.
 */
#include "Window/WindowAlerts.hpp"

#include "Document/DocumentSession.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Window/DocumentCloseGuard.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"
#include "Window/WindowStateAction.hpp"

namespace brenmoor {

namespace {

using WeakAlertState = std::weak_ptr<DocumentWindowState>;

// Clears a pending text: the question ends.
template <typename T>
std::function<void()> clearingPrompt(const WeakAlertState& weak, std::optional<T> WindowPrompts::*field) {
    // The field is a pointer to member, so one helper serves each optional prompt whatever it
    // holds, including the insertion request and the file to replace.
    return onWindow<>(weak, [field](DocumentWindowState& s) { s.takePrompt(field); });
}

// The text is a copy made when the alert is built. Edits go back into the prompt through the
// setter, so the state holds the latest text for a confirm handler and for a rebuilt alert.
AlertField promptField(const WeakAlertState& weak, const DocumentWindowState& state, const char* placeholder,
                       std::string WindowPrompts::*field) {
    return {placeholder, state.prompts().*field, [weak, field](const std::string& text) {
                if (auto live = weak.lock()) live->setPrompt(field, text);
            }};
}

// Runs the answer, then ends the question as the alert closes.
std::function<void()> answering(std::function<void()> answer, std::function<void()> end) {
    // The answer comes first because it may still need the pending value that `end` clears. An
    // empty handler is skipped and the question ends all the same; `end` itself must be set. If
    // the answer throws, the question stays pending.
    return [answer = std::move(answer), end = std::move(end)] {
        if (answer) answer();
        end();
    };
}

void appendActionFailed(std::vector<WindowAlert>& alerts, const WeakAlertState& weak,
                        const DocumentWindowState& state) {
    const auto& message = state.editorState().actionErrorMessage();
    if (!message) return;
    // One closure serves the button and the dismissal, since acknowledging an error offers no
    // choice.
    auto clear = onWindow<>(weak, [](DocumentWindowState& s) { s.editorState().setActionErrorMessage(std::nullopt); });
    alerts.push_back({.id = "actionFailed",
                      .title = "Action Failed",
                      .message = *message,
                      .buttons = {{"OK", AlertButtonRole::cancel, clear}},
                      .dismiss = clear,
                      .warning = true});
}

void appendConsent(std::vector<WindowAlert>& alerts, const WeakAlertState& weak, const DocumentWindowState& state) {
    if (!state.scriptConsent()) return;
    // Both buttons lower the flag after reporting their answer. The dismissal only lowers it, and
    // neither approves nor declines the run.
    auto lower = onWindow<>(weak, [](DocumentWindowState& s) { s.setScriptConsent(false); });
    alerts.push_back(
        {.id = "consent",
         .title = DocumentSession::consentTitle,
         .message = DocumentSession::consentMessage,
         .buttons =
             {{"Run", AlertButtonRole::normal,
               answering(onWindow<>(weak, [](DocumentWindowState& s) { s.session()->approveInitialScriptExecution(); }),
                         lower)},
              {"Don't Run", AlertButtonRole::cancel,
               answering(onWindow<>(weak, [](DocumentWindowState& s) { s.session()->declineInitialScriptExecution(); }),
                         lower)}},
         .dismiss = lower});
}

void appendExportAlerts(std::vector<WindowAlert>& alerts, const WeakAlertState& weak, const DocumentWindowState& state,
                        const WindowAlertHandlers& handlers) {
    const WindowPrompts& prompts = state.prompts();
    // The optional body name is the trigger, while the edited text lives in a separate prompt.
    // Clearing the trigger ends the question and leaves the typed name where it is.
    if (prompts.pendingExportBodyName) {
        auto clear = clearingPrompt(weak, &WindowPrompts::pendingExportBodyName);
        alerts.push_back({.id = "exportBody",
                          .title = "Export Body",
                          .message = "Name this exported body — it labels the part when the component is placed.",
                          .fields = {promptField(weak, state, "Export name", &WindowPrompts::exportFriendlyName)},
                          .buttons = {{"Export", AlertButtonRole::normal, answering(handlers.confirmExportBody, clear)},
                                      {"Cancel", AlertButtonRole::cancel, clear}},
                          .dismiss = clear});
    }
    // Independent of the body question above, so both alerts are listed when both prompts are set.
    if (prompts.pendingExportPointVariable) {
        auto clear = clearingPrompt(weak, &WindowPrompts::pendingExportPointVariable);
        alerts.push_back(
            {.id = "exportPoint",
             .title = "Export Point as Anchor",
             .message = "Name this anchor — each placed instance exposes it as «instance».«anchor».",
             .fields = {promptField(weak, state, "Anchor name", &WindowPrompts::exportPointAnchorName)},
             .buttons = {{"Export", AlertButtonRole::normal, answering(handlers.confirmExportPoint, clear)},
                         {"Cancel", AlertButtonRole::cancel, clear}},
             .dismiss = clear});
    }
}

// The held insertion, taken out so that it is handed on once.
std::function<void()> takingInsertion(const WeakAlertState& weak,
                                      std::function<void(const LibraryInsertionRequest&)> next) {
    // The request is moved out of the prompts before `next` runs, so a second press finds nothing
    // to hand on. The local copy keeps the reference valid for the whole call. Without a handler
    // the request is still consumed and the question ends.
    return onWindow<>(weak, [next = std::move(next)](DocumentWindowState& s) {
        const auto request = s.takePrompt(&WindowPrompts::pendingLibraryInsertRequest);
        if (request && next) next(*request);
    });
}

void appendConvert(std::vector<WindowAlert>& alerts, const WeakAlertState& weak, const DocumentWindowState& state,
                   const WindowAlertHandlers& handlers) {
    if (!state.prompts().pendingLibraryInsertRequest) return;
    const auto& url = state.session()->fileURL();
    // The last path component with its extension, so a script at parts/gear.py appears as
    // “gear.py”. Without a URL the name is empty and the quotes in the message enclose nothing.
    const std::string name = url ? url->filename().string() : std::string();
    auto clear = clearingPrompt(weak, &WindowPrompts::pendingLibraryInsertRequest);
    alerts.push_back(
        {.id = "convertToBundle",
         .title = "Convert to Project Bundle?",
         .message = "Library parts are stored inside the project so it stays self-contained. Convert “" + name +
                    "” to a BrenmoorCAD project?",
         .buttons = {{"Convert", AlertButtonRole::normal, takingInsertion(weak, handlers.convertCarrying)},
                     {"Keep Flat File", AlertButtonRole::normal, takingInsertion(weak, handlers.insertIntoFlatFile)},
                     {"Cancel", AlertButtonRole::cancel, clear}},
         .dismiss = clear});
}

void appendReplace(std::vector<WindowAlert>& alerts, const WeakAlertState& weak, const DocumentWindowState& state) {
    const auto& pending = state.prompts().pendingReplaceFile;
    if (!pending) return;
    auto clear = clearingPrompt(weak, &WindowPrompts::pendingReplaceFile);
    // Taken before the callback runs, unlike in answering(). If onReplace raises another replace
    // question, nothing afterwards clears the new one.
    auto replace = onWindow<>(weak, [](DocumentWindowState& s) {
        const auto taken = s.takePrompt(&WindowPrompts::pendingReplaceFile);
        if (taken && taken->onReplace) taken->onReplace();
    });
    alerts.push_back(
        {.id = "replaceFile",
         .title = "Replace File?",
         .message = "“" + pending->fileName + "” already exists in the project. Replace it?",
         .buttons = {{"Replace", AlertButtonRole::destructive, replace}, {"Cancel", AlertButtonRole::cancel, clear}},
         .dismiss = clear});
}

// The export's alert; closed however, it hands on to the rest of the
// export on a later turn, after the alert has gone.
void appendExportAlert(std::vector<WindowAlert>& alerts, const WeakAlertState& weak, const DocumentWindowState& state) {
    const auto& pending = state.prompts().pendingExportAlert;
    if (!pending) return;
    // Shared by OK and the dismissal, so the follow-up is scheduled however the alert ends. Taking
    // the prompt first means a second close finds it empty and defers nothing, and `then` is moved
    // out because the prompt no longer owns it.
    auto close = onWindow<>(weak, [](DocumentWindowState& s) {
        auto taken = s.takePrompt(&WindowPrompts::pendingExportAlert);
        if (taken && taken->then) s.platform().defer(std::move(taken->then));
    });
    // The id comes from the pending value rather than being fixed here. The alert's `message`
    // serves as the title and its `informativeText` as the body.
    alerts.push_back({.id = pending->id,
                      .title = pending->alert.message,
                      .message = pending->alert.informativeText,
                      .buttons = {{"OK", AlertButtonRole::cancel, close}},
                      .dismiss = close,
                      .warning = true});
}

// A document changed on disk while the window holds unsaved edits.
void appendExternalChange(std::vector<WindowAlert>& alerts, const WeakAlertState& weak,
                          const DocumentWindowState& state) {
    // The trigger is the document session's pending text, not a window prompt, so there is nothing
    // to clear here: both answers are calls on the session.
    if (!state.session()->documentSession().pendingExternalText()) return;
    // Also used as the dismissal, so closing the alert without an answer does not discard the
    // user's edits.
    auto keep = onWindow<>(weak, [](DocumentWindowState& s) { s.session()->documentSession().keepOwnText(); });
    auto reload = onWindow<>(weak, [](DocumentWindowState& s) { s.session()->documentSession().acceptExternalText(); });
    alerts.push_back({.id = "externalChange",
                      .title = "Script Changed on Disk",
                      .message = "“" + state.session()->displayName() +
                                 "” was changed by another program while this window has unsaved edits. "
                                 "Reload from Disk discards them; Keep My Version keeps them, and the next "
                                 "save overwrites the file.",
                      .buttons = {{"Reload from Disk", AlertButtonRole::destructive, reload},
                                  {"Keep My Version", AlertButtonRole::cancel, keep}},
                      .dismiss = keep,
                      .warning = true});
}

void appendCloseQuestion(std::vector<WindowAlert>& alerts, const WeakAlertState& weak,
                         const DocumentWindowState& state) {
    const auto& name = state.prompts().pendingCloseQuestion;
    if (!name) return;
    // The helper is used only before this function returns, which lets it hold `weak` by
    // reference. The reply is captured by value, because the button closure runs later.
    const auto answer = [&weak](CloseAnswer reply) {
        return onWindow<>(weak, [reply](DocumentWindowState& s) { s.closeGuard().answer(reply); });
    };
    // Every way out reports to the close guard, and none clears the prompt here. A dismissal
    // counts as Cancel, so it is never taken as leave to drop unsaved edits.
    alerts.push_back({.id = "saveChanges",
                      .title = "Unsaved Changes",
                      .message = DocumentCloseGuard::question(*name),
                      .buttons = {{"Save", AlertButtonRole::normal, answer(CloseAnswer::save)},
                                  {"Don't Save", AlertButtonRole::destructive, answer(CloseAnswer::dontSave)},
                                  {"Cancel", AlertButtonRole::cancel, answer(CloseAnswer::cancel)}},
                      .dismiss = answer(CloseAnswer::cancel)});
}

}  // namespace

// The state must not be null, as it is dereferenced at once. The handlers are copied into the
// buttons, so the alerts may outlive the struct passed in.
std::vector<WindowAlert> WindowAlerts::current(const std::shared_ptr<DocumentWindowState>& state,
                                               const WindowAlertHandlers& handlers) {
    std::vector<WindowAlert> alerts;
    const WeakAlertState weak = state;
    // The order of these calls is the order of the list, so moving one changes which alert comes
    // first.
    appendActionFailed(alerts, weak, *state);
    appendConsent(alerts, weak, *state);
    appendExportAlerts(alerts, weak, *state, handlers);
    appendConvert(alerts, weak, *state, handlers);
    appendReplace(alerts, weak, *state);
    appendExportAlert(alerts, weak, *state);
    appendExternalChange(alerts, weak, *state);
    appendCloseQuestion(alerts, weak, *state);
    return alerts;
}

}  // namespace brenmoor
