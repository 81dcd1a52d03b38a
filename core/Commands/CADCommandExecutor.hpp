#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Commands/BodyCommands.hpp"
#include "Commands/CADCommand.hpp"
#include "Commands/CommandBackgroundPart.hpp"
#include "Commands/CommandExecutionContext.hpp"
#include "Commands/ConstraintCommands.hpp"
#include "Commands/SectionCommands.hpp"
#include "Commands/SketchEditCommands.hpp"
#include "Commands/SketchElementCommands.hpp"

namespace brenmoor {

// Applies parsed commands one at a time to a design, binding what they make
// to their script names and solving when a command asks for it. The script
// runtime owns one per document and one per component frame and hands it a
// replay's commands in script order. Main thread only.
class CADCommandExecutor {
public:
    // Without a sketch model (a headless run, or a test) geometry goes
    // straight into the design and stays out of any sketch.
    explicit CADCommandExecutor(const std::shared_ptr<Design>& design,
                                std::weak_ptr<CommandSketchModel> sketchModel = {});
    ~CADCommandExecutor();
    CADCommandExecutor(const CADCommandExecutor&) = delete;
    CADCommandExecutor& operator=(const CADCommandExecutor&) = delete;

    // The one entry point of a replay. A typed error of the command keeps its
    // class and description and gains the command's script line; anything
    // else becomes executionFailed. What the command changed before it failed
    // stays: restoring a good state is the script runtime's task.
    void execute(const CADCommand& command);
    // The command's long part, prepared on the main thread; none for a
    // command that runs whole through execute. Errors of either half are the
    // command's, as from execute.
    std::optional<CommandBackgroundPart> beginInBackground(const CADCommand& command);

    // The script's symbols.
    CADCommandContext& context() { return execution_.symbols(); }
    const CADCommandContext& context() const { return execution_.symbols(); }
    // What the handlers share: sketch model, solves, warnings, script lines.
    CommandExecutionContext& execution() { return execution_; }
    const CommandExecutionContext& execution() const { return execution_; }
    // The handlers, by concern.
    SketchElementCommands& sketchElements() { return sketchElements_; }
    ConstraintCommands& constraints() { return constraints_; }
    BodyCommands& bodies() { return bodies_; }
    SectionCommands& sections() { return sections_; }
    SketchEditCommands& sketchEdits() { return sketchEdits_; }

    // While on (a script's replay), a constraint command records its
    // constraints and leaves them unsolved: the first later command that
    // reads geometry (a body, a value, a region, "ensure convergence"), or
    // settleDeferredSolve at the end of the run, solves them together from
    // where the last solve left them. A connected sketch then replays with a
    // few solves instead of one growing solve per command. Off (the
    // default), every constraint command solves at once. Turning it off
    // settles what is pending.
    void setDefersConstraintSolves(bool defers);
    // A run that ended early: its pending solve goes with it, unsolved, and
    // constraint commands solve at once again.
    void abandonDeferredSolve() {
        execution_.deferredSolve().reset();
        execution_.setDefersConstraintSolves(false);
    }
    // Solves what deferred constraint commands left, as the last of them
    // would have: its warning names its type, its error its script line.
    // Nothing when no solve is pending.
    void settleDeferredSolve();

private:
    // Runs `body` as the command: its script line noted, its errors given
    // the line.
    void runAsCommand(const CADCommand& command, const std::function<void()>& body);
    // Runs `body` with its errors given `line` (when known) as a command's are.
    static void attributeErrorsTo(std::optional<std::int64_t> line, const std::function<void()>& body);
    // Whether the command may run while constraints wait for their solve:
    // it makes geometry where the script places it or adds constraints
    // that read no position when made.
    static bool runsBeforePendingSolve(const CADCommand& command);
    // Groups a constraint command left unmet are solved with the whole
    // design before a body is built from it.
    static bool buildsBody(CADCommand::Case kind);
    static std::optional<std::string_view> elementCallMethod(CADCommand::Case kind);
    void dispatch(const CADCommand& command);

    CommandExecutionContext execution_;
    SketchElementCommands sketchElements_{execution_};
    ConstraintCommands constraints_{execution_};
    BodyCommands bodies_{execution_};
    SectionCommands sections_{execution_};
    SketchEditCommands sketchEdits_{execution_};
};

}  // namespace brenmoor
