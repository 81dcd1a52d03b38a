/*
 * Turns the printed output of a script run into a list of commands. The text is split into lines,
 * and a single record line anywhere hands all of them to the record reader; otherwise each line
 * that is neither blank nor a comment goes through the statement parser and is stamped with its
 * line number. Successful definitions feed a short history that is quoted when a later line fails.
 * The first failing line ends the parse with an exception, so a caller gets the whole list or none
 * of it.
 */
#include "Commands/CADCommandParser.hpp"

#include <array>
#include <cstdlib>

#include "Commands/CADCommandError.hpp"
#include "Commands/CommandRecordReader.hpp"
#include "Commands/CommandStatementParser.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

namespace {

// Python writes one at the start of its output under the "utf-8-sig" encoding.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The "Recent context" of a text-mode failure: the last three definitions.
class RecentContext {
public:
    // next_ counts the entries ever added and is not wrapped; the modulo picks the slot, so the
    // fourth entry overwrites the first.
    void add(std::string entry) {
        entries_[next_ % entries_.size()] = std::move(entry);
        ++next_;
    }
    bool empty() const { return next_ == 0; }
    std::string joined() const {
        std::string text;
        const std::size_t count = std::min(next_, entries_.size());
        // Oldest first: after five adds next_ is 5 and count is 3, so k runs through 2, 3, 4 and
        // reads slots 2, 0, 1.
        for (std::size_t k = next_ - count; k < next_; ++k) {
            if (!text.empty()) text += ", ";
            text += entries_[k % entries_.size()];
        }
        return text;
    }

private:
    std::array<std::string, 3> entries_;
    std::size_t next_ = 0;
};

// There is no default case, so that a compiler can point out a new enumerator without a decision
// here. nullopt keeps a command out of the context.
std::optional<std::string> contextEntry(const CADCommand& command) {
    using C = CADCommand::Case;
    switch (command.kind()) {
        case C::point3D:
        case C::point2D:
        case C::circleTangentPoint:
        case C::ellipseTangentPoint:
        case C::line3D:
        case C::line2D:
        case C::circle2D:
        case C::ellipse2D:
        case C::spline2D:
        // The dereference relies on all the kinds listed above having a produced name.
        case C::arc2D: return "Defined geometry: " + *command.producedName();
        case C::scalarVariable: return "Defined variable: " + command.as<CADCommand::ScalarVariable>().name;
        case C::withSketch: return "Using sketch plane: " + command.as<CADCommand::WithSketch>().planeName;
        case C::trim: return "Trimmed geometry: " + command.as<CADCommand::Trim>().elementName;
        case C::circle3D:
        case C::ellipse3D:
        case C::plane:
        case C::constraint:
        case C::mergePoints:
        case C::updateObjects:
        case C::labelOffset:
        case C::extrude:
        case C::revolve:
        case C::loft:
        case C::multiLoft:
        case C::boolean:
        case C::offset:
        case C::transformBody:
        case C::setExport:
        case C::setColor:
        case C::setCellSize:
        case C::deleteBody:
        case C::componentBegin:
        case C::componentExport:
        case C::componentExportPoint:
        case C::instance:
        case C::mateCoincident:
        case C::mateAlign:
        case C::mate:
        case C::createSketchPlane:
        case C::section:
        case C::project:
        case C::projectPoint:
        case C::fillet:
        case C::mirror:
        case C::comment:
        case C::ensureConvergence:
        case C::componentEnd: return std::nullopt;
    }
    std::abort();  // every enumerator returns above
}

}  // namespace

std::vector<CADCommand> CADCommandParser::parseScript(std::string_view output) const {
    if (output.starts_with(kByteOrderMark)) output.remove_prefix(kByteOrderMark.size());
    if (output.empty()) return {};
    const std::vector<std::string_view> lines = CommandText::splitLines(output);
    // The mode is settled over all lines before one is parsed, because plain text may come ahead
    // of the first record.
    for (const auto& line : lines) {
        if (CommandRecordReader::holdsRecord(CommandText::trimWhitespace(line))) {
            return CommandRecordReader::parseNDJSONLines(lines);
        }
    }

    // At most one command a line: one allocation, where growing by doubling
    // would move every command made so far some twenty times for a long
    // script and leave up to half the capacity unused.
    std::vector<CADCommand> commands;
    commands.reserve(lines.size());
    RecentContext context;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = CommandText::trimWhitespaceAndNewlines(lines[index]);
        if (line.empty()) continue;
        if (line[0] == '#') {
            commands.emplace_back(CADCommand::Comment{std::string(line)});
            continue;
        }
        const auto prefix = [index] { return "Line " + std::to_string(index + 1) + ": "; };
        std::optional<CADCommand> command;
        try {
            command = CommandStatementParser::parseCommand(line);
        } catch (const CADCommandError& error) {
            // A refused value keeps its kind and says so once.
            const bool refused = error.kind() == CADCommandError::Kind::invalidValue;
            std::string message = prefix() + (refused ? error.message() : error.description()) + "\nLine content: '" +
                                  std::string(line) + "'";
            if (!context.empty()) message += "\nRecent context: " + context.joined();
            if (refused) throw CADCommandError::invalidValue(message);
            throw CADCommandError::parseError(message);
        } catch (const std::exception& error) {
            // Other exceptions are turned into a parseError as well, so that a caller of text mode
            // has one error type to handle and still learns the line.
            throw CADCommandError::parseError(prefix() + "Unexpected error - " + error.what() + "\nLine content: '" +
                                              std::string(line) + "'");
        }
        // A statement that yields no command is skipped and is not an error.
        if (!command) continue;
        command->setScriptLine(static_cast<std::int64_t>(index + 1));
        // Must be read before the move below empties the command. A failing line never gets here,
        // so the context lists only earlier successes.
        if (auto entry = contextEntry(*command)) context.add(std::move(*entry));
        commands.push_back(std::move(*command));
    }
    return commands;
}

}  // namespace brenmoor
