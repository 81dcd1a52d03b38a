#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/CADCommandSerializer.hpp"

namespace brenmoor {

// A document's script as lines, with the little state needed to keep adding
// valid lines: whether the import preamble is present, which sketch plane
// the script's last context line selects, and the plane names. It works on
// text only and knows nothing of the model. Used on the main thread only,
// through its command logger.
class CADScriptBuffer {
public:
    struct State {
        // The plane edits currently happen on (set by the sketch model).
        int currentSketchIndex = 0;
        // The plane the script's last context line selects; -1: none.
        int lastLoggedSketchIndex = -1;
        std::vector<std::string> sketchNames{"XY", "YZ", "ZX"};
        bool preambleAdded = false;
    };
    using UpdateEntry = CADCommandSerializer::UpdateEntry;

    const std::vector<std::string>& commands() const { return *commands_; }
    // The lines as they stand now, shared: a later change leaves them as
    // they are (the buffer changes a copy of lines it shares).
    std::shared_ptr<const std::vector<std::string>> sharedCommands() const { return commands_; }
    const State& state() const { return state_; }

    // Puts the version line, the import, the module object and an empty line
    // in front of everything, once; true when it did so now.
    bool ensurePreamble();
    // Writes the context line of the current plane when the script's context
    // is another plane; true when a line was written. Throws
    // CADCommandLoggerError::invalidSketchContext (changing nothing) when the
    // current index names no plane. The line is appended at the end, or, with
    // intoComponentBody, put into the open component body like the element
    // lines that follow it.
    bool ensureSketchContextLogged(bool intoComponentBody = false);
    void updateSketchContext(int index, std::vector<std::string> sketchNames);

    void appendCommand(std::string line);
    bool containsCommandWithPrefix(std::string_view prefix) const;
    bool containsCommandExact(std::string_view line) const;
    void removeCommandsWithPrefix(std::string_view prefix);
    // Removes every `<name> = cad.variable(...)` statement (with the lines
    // it continues on).
    void removeVariableDeclarationCommands(std::string_view name);
    // Replaces the first line beginning with the prefix; false when none does.
    bool replaceCommandWithPrefix(std::string_view prefix, std::string line);
    // The same with the prefix `<name> = `.
    bool replaceCommandForVariable(std::string_view name, std::string line);
    // Moves the top-level `<name> = cad.variable(...)` statement up to just
    // before the first line beginning with the prefix when it stands below
    // that line, so the line can use the name; true when it moved.
    bool moveVariableDeclarationAbove(std::string_view name, std::string_view prefix);
    // Replaces every use of the name oldToken by newToken. The lines are read
    // as Python tokens, so only a whole name by Python's rule matches (d1,
    // not d10, xd1 or größd1), also inside a ref("d1") form, in the fields of
    // an f-string and, as free text, in comments. Occurrences that are not
    // uses of a script variable stay: after a "." (attribute or method), a
    // keyword name inside call parentheses (radius=5), and other texts in
    // quotes such as dictionary keys ("x": 1) or label keys.
    void replaceTokenInCommands(std::string_view oldToken, std::string_view newToken);

    // Gives a call made inline, as an argument, a variable of its own: the
    // `ordinal`-th call of `.<method>(` on the line (counted from 0) moves
    // into `<name> = <call>` just above the statement holding it, and the
    // name takes its place. Only for a call on one line, in a statement at
    // the module's top level (code in a block may run any number of times);
    // answers where the new line stands, none when it changed nothing.
    std::optional<std::size_t> bindInlineCall(std::size_t lineIndex, std::string_view method, int ordinal,
                                              std::string_view name);

    // The names the lines assign.
    std::set<std::string> declaredScriptSymbols() const;
    // The same names in the order of their lines, repeats kept: a long
    // script's million names, without a tree node for each.
    std::vector<std::string> assignedNamesInOrder() const;
    // The names that hold one object where lines are appended: assigned by
    // one statement only, and that one in no loop, function or class body.
    // A name assigned in a loop holds its last object there, and a local
    // none at all.
    std::set<std::string> addressableScriptSymbols() const;
    // The names assigned by section and projection lines.
    std::set<std::string> sectionProjectResultNames() const;
    std::optional<std::size_t> firstExportIndex() const;
    // Puts the line before the first export line, indented like it (at the
    // end without one); returns where it stands. A context line already in
    // force above the export line is not inserted again.
    std::size_t insertIntoComponentBody(std::string_view line);
    // Puts the line after the last export line, indented like it (at the end
    // without one); returns where it stands.
    std::size_t insertIntoExportRegion(std::string_view line);
    // Puts the line in place of the lines that export the body, indented
    // like the first of them, which it replaces; the others go. False (and
    // no change) when no line exports the body.
    bool replaceBodyExport(std::string_view body, std::string_view line);
    // Drops the entries keyed by the name from every update line that reads
    // back completely; a line left without entries goes. Other lines stay.
    void removeUpdateEntries(std::string_view name);
    // Merges the last two lines when both are update lines that read back
    // completely; a later entry for the same key replaces the earlier one.
    void compactTrailingUpdates();

    // Replaces the lines and restores the state from them; false (and no
    // change) when the text has exactly the current lines.
    bool loadFromScript(std::string_view text);
    // After a replay rewrote the script: takes the lines without comparing,
    // keeps the current plane and plane names, restores the rest.
    void reloadScriptCommands(std::string_view text);
    // The lines joined with "\n", ending with one when the text loaded did.
    std::string scriptText() const;
    void clear();

    static bool isExportCommand(std::string_view line);
    // The body a body's export line names first (`cad.export(body, ...)`,
    // also as `body=body`), or none for any other line.
    static std::optional<std::string> exportedBody(std::string_view line);
    static std::optional<std::string> assignmentLHS(std::string_view line);
    static std::string leadingWhitespace(std::string_view line);
    static std::string stripLeadingWhitespace(std::string_view line);
    // Whether the last context line above index is exactly this line.
    bool sketchContextActive(std::string_view contextLine, std::size_t index) const;
    // The entries of a `cad.update({...})` line, as far as they read.
    static std::vector<UpdateEntry> parseUpdateEntries(std::string_view line);

private:
    // A context line naming a plane the buffer does not know leaves the
    // current plane selected when `unknownPlaneIsCurrent`, else none.
    void restoreState(bool unknownPlaneIsCurrent = true);
    // The lines to change, copied first while anyone shares them.
    std::vector<std::string>& writableCommands();

    State state_;
    // The text ends with a newline. It is no line of its own: lines appended
    // follow the last line directly, and the text keeps ending with one.
    bool finalNewline_ = false;
    std::shared_ptr<std::vector<std::string>> commands_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace brenmoor
