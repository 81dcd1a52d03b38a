/*
 * Turns the output lines of a script run into commands. parseNDJSONLines logs plain output and
 * passes records first to the plain reader and then, if that declines, to the full JSON reader. On
 * the JSON path the render functions write each argument as command text, so that both paths end
 * in ScriptFunctionDispatch with a map of texts. Failures leave as CADCommandError, prefixed with
 * the script line or, when that is not known, the output line.
 */
#include "Commands/CommandRecordReader.hpp"

#include <limits>
#include <stdexcept>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/PlainRecordReader.hpp"
#include "Commands/ScriptFunctionDispatch.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/PythonIdentifier.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

// Throws a plain runtime_error because the position is not known here: parseNDJSONLines adds it,
// and gluedRecordStart takes the same throw to mean that no record starts at the mark it tried.
[[noreturn]] void invalidRecord(const std::string& why) { throw std::runtime_error(why); }

// Records hold flat argument values; a nesting deeper than this is refused
// before reading, so that no reader recurses without bound on hostile output.
constexpr int kMaximumRecordNesting = 256;

// Counts brackets without checking that they pair up; mismatches are left to the JSON parser.
// Brackets inside strings do not count, so {"a":"[["} has depth 1.
void checkNesting(std::string_view json) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Depth 256 is still accepted; the opening bracket that would make it 257 is refused.
            if (++depth > kMaximumRecordNesting) invalidRecord("values nested too deeply");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

}  // namespace

bool CommandRecordReader::holdsRecord(std::string_view line) {
    // Tells that a mark is present, not that the text after it decodes; a line accepted here can
    // still be refused by parseNDJSONLines.
    return line.starts_with(recordPrefix) || line.find(gluedRecordMark) != std::string_view::npos;
}

namespace {

void logScriptOutput(std::string_view text) {
    AppLogger::log(AppLogLevel::info, AppLogCategory::script, withVisibleNul("Script output: " + std::string(text)));
}

// Where the record of a line that does not start with one stands: the first
// mark from which the rest reads as a record (the glued text may hold the
// mark too), else the first mark, whose reading then says why it is none.
std::size_t gluedRecordStart(std::string_view line) {
    using Reader = CommandRecordReader;
    // The caller has made sure that a mark exists, otherwise npos would come back. With marks at 5
    // and 20 and a readable record just after the second, 20 is returned; if neither reads, 5.
    const std::size_t first = line.find(Reader::gluedRecordMark);
    for (std::size_t at = first; at != std::string_view::npos; at = line.find(Reader::gluedRecordMark, at + 1)) {
        try {
            // Decoded for the test alone; the caller reads the record again. The payload is taken
            // one prefix length past the mark, so the glued mark has to begin with the record
            // prefix.
            Reader::decodeNDJSONPayload(line.substr(at + Reader::recordPrefix.size()));
            return at;
        } catch (const std::exception&) {
        }
    }
    return first;
}

}  // namespace

// Commands come out in the order of the lines. The first refused record throws, and the commands
// gathered before it are lost with the local vector.
std::vector<CADCommand> CommandRecordReader::parseNDJSONLines(const std::vector<std::string_view>& lines) {
    std::vector<CADCommand> commands;
    commands.reserve(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // A long sketch is hundreds of thousands of records: stoppable.
        WorkStop::check();
        const std::string_view line = CommandText::trimWhitespaceAndNewlines(lines[index]);
        if (line.empty()) continue;
        // A line that begins with the prefix is a record from there to its end; marks further
        // along are part of its text and are not searched for.
        std::size_t start = 0;
        if (!line.starts_with(recordPrefix)) {
            if (line.find(gluedRecordMark) == std::string_view::npos) {
                logScriptOutput(line);
                continue;
            }
            // The script's output stays its output, and the record after it
            // a command.
            start = gluedRecordStart(line);
            logScriptOutput(CommandText::trimWhitespaceAndNewlines(line.substr(0, start)));
        }
        const auto outputLine = [index] { return "Output line " + std::to_string(index + 1) + ": "; };
        const std::string_view record = line.substr(start + recordPrefix.size());
        // Most records read in their plain shape; the rest, and every one
        // that is refused, take the full JSON reader.
        std::optional<PlainRecord> plain = PlainRecordReader::read(record);
        // Stays empty when the plain reader succeeded; from here on, plain decides which of the
        // two is used.
        NDJSONPayload payload;
        if (!plain) {
            try {
                payload = decodeNDJSONPayload(record);
            } catch (const std::exception& error) {
                // The record could not be read, so its own script line is unknown and the output
                // line has to serve, with the whole line quoted.
                throw CADCommandError::parseError(outputLine() + "invalid command JSON (" + error.what() +
                                                  ")\nLine content: '" + std::string(line) + "'");
            }
        }
        const std::optional<std::int64_t> scriptLine = plain ? plain->line : payload.line;
        try {
            auto command = plain ? ScriptFunctionDispatch::call(plain->op, plain->name, plain->args, false)
                                 : CommandRecordReader::command(payload);
            // The dispatch may answer with no command; such a record is dropped without an error.
            if (command) {
                command->setScriptLine(scriptLine);
                commands.push_back(std::move(*command));
            }
        } catch (const CADCommandError& error) {
            const std::string where = scriptLine ? "Script line " + std::to_string(*scriptLine) + ": " : outputLine();
            // A refused value keeps its kind and says so once.
            if (error.kind() == CADCommandError::Kind::invalidValue) {
                throw CADCommandError::invalidValue(where + error.message());
            }
            throw CADCommandError::parseError(where + error.description());
        }
    }
    return commands;
}

CommandRecordReader::NDJSONPayload CommandRecordReader::decodeNDJSONPayload(std::string_view json) {
    // The JSON reader would stop at a NUL and take what follows for nothing:
    // the record must be the whole line.
    if (json.find('\0') != std::string_view::npos) invalidRecord("the record holds a NUL character");
    checkNesting(json);
    // The parser takes the whole range, so text after the closing brace is an error and not
    // ignored. Its exceptions reach the caller in the same way as those of invalidRecord.
    const nlohmann::json object = nlohmann::json::parse(json.begin(), json.end());
    if (!object.is_object()) invalidRecord("the record is not a JSON object");

    // "op" and "args" must be present, while "name" and "line" may be missing or null, which mean
    // the same. Other members are ignored.
    NDJSONPayload payload;
    const auto op = object.find("op");
    if (op == object.end()) invalidRecord("missing member \"op\"");
    if (!op->is_string()) invalidRecord("member \"op\" is not a string");
    payload.op = op->get<std::string>();

    const auto name = object.find("name");
    if (name != object.end() && !name->is_null()) {
        if (!name->is_string()) invalidRecord("member \"name\" is not a string");
        payload.name = name->get<std::string>();
        // The name becomes a script variable in lines written later: only a
        // Python name can never turn into code there.
        if (!PythonIdentifier::isName(*payload.name)) invalidRecord("member \"name\" is not a Python name");
    }

    const auto args = object.find("args");
    if (args == object.end()) invalidRecord("missing member \"args\"");
    if (!args->is_object()) invalidRecord("member \"args\" is not an object");
    for (const auto& [key, value] : args->items()) payload.args.emplace(key, value);

    const auto line = object.find("line");
    if (line != object.end() && !line->is_null()) {
        // The library counts unsigned numbers as integers too, so one above 9223372036854775807 is
        // refused before the conversion could turn it negative. A float such as 12.0 is refused as
        // well.
        if (line->is_number_integer() &&
            !(line->is_number_unsigned() &&
              line->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            payload.line = line->get<std::int64_t>();
        } else {
            invalidRecord("member \"line\" is not an integer");
        }
    }
    return payload;
}

// Writes a JSON value as command text, recursing into lists and objects; checkNesting bounds the
// depth for decoded records. The outermost list gets square brackets and inner ones parentheses:
// [1, [2, 3]] becomes "[1, (2, 3)]". Strings go out without quotes.
std::string CommandRecordReader::renderNDJSONValue(const nlohmann::json& value, bool nested) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
        // The JSON parser stores non-negative integers in this type. One beyond the signed 64-bit
        // range goes on as a double and loses digits: 18446744073709551615 becomes the double for
        // 2 to the power 64.
        case nlohmann::json::value_t::number_unsigned: {
            const auto unsignedValue = value.get<std::uint64_t>();
            if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::to_string(unsignedValue);
            }
            return NumericFormatting::serialize(static_cast<double>(unsignedValue));
        }
        case nlohmann::json::value_t::number_float: return NumericFormatting::serialize(value.get<double>());
        case nlohmann::json::value_t::string: return value.get<std::string>();
        case nlohmann::json::value_t::array: {
            std::vector<std::string> parts;
            parts.reserve(value.size());
            for (const auto& element : value) parts.push_back(renderNDJSONValue(element, true));
            return (nested ? "(" : "[") + CommandText::join(parts, ", ") + (nested ? ")" : "]");
        }
        case nlohmann::json::value_t::object: {
            std::vector<std::string> parts;
            parts.reserve(value.size());
            for (const auto& [key, element] : value.items())
                parts.push_back(key + ": " + renderNDJSONValue(element, true));
            return "{" + CommandText::join(parts, ", ") + "}";
        }
        default: return "";  // null (and the binary values JSON text never produces)
    }
}

// Writes a loop's entries with a leading minus for a reversed one: ["a", ["b", -1], ["c", 1]]
// becomes "[a, -b, c]". A value that is not a list is rendered as it is.
std::string CommandRecordReader::renderLoopEntryList(const nlohmann::json& value) {
    if (!value.is_array()) return renderNDJSONValue(value, false);
    std::vector<std::string> entries;
    entries.reserve(value.size());
    for (const auto& entry : value) {
        if (entry.is_string()) {
            entries.push_back(entry.get<std::string>());
        } else if (entry.is_array() && entry.size() == 2 && entry[0].is_string()) {
            const auto& direction = entry[1];
            bool reversed = false;
            // Parsed non-negative integers are unsigned and so mean forward; just the signed type
            // can hold a negative direction. Zero is forward, and so is a direction that is not a
            // number.
            if (direction.is_number_integer() && !direction.is_number_unsigned()) {
                reversed = direction.get<std::int64_t>() < 0;
            } else if (direction.is_number_float()) {
                reversed = !(direction.get<double>() >= 0);
            }
            entries.push_back((reversed ? "-" : "") + entry[0].get<std::string>());
        } else {
            // Another shape is written out rather than dropped: ["a", 1, 2] becomes "(a, 1, 2)".
            entries.push_back(renderNDJSONValue(entry, true));
        }
    }
    return "[" + CommandText::join(entries, ", ") + "]";
}

// Parts are written in the fixed order loop, holes, inside, whatever the order in the record, and
// other members are left out. {"inside": [1, 2], "loop": ["a", "b"]} becomes "region(loop=[a, b],
// inside=(1, 2))".
std::string CommandRecordReader::renderRegionArgument(const nlohmann::json& value) {
    std::vector<std::string> parts;
    if (value.is_object()) {
        if (const auto loop = value.find("loop"); loop != value.end()) {
            parts.push_back("loop=" + renderLoopEntryList(*loop));
        }
        if (const auto holes = value.find("holes"); holes != value.end()) {
            if (holes->is_array()) {
                std::vector<std::string> loops;
                // Each hole is a loop of its own, so two holes give "holes=[[a, b], [c, d]]", with
                // the same minus signs as in the outer loop.
                for (const auto& hole : *holes) loops.push_back(renderLoopEntryList(hole));
                parts.push_back("holes=[" + CommandText::join(loops, ", ") + "]");
            } else {
                parts.push_back("holes=" + renderNDJSONValue(*holes, false));
            }
        }
        if (const auto inside = value.find("inside"); inside != value.end()) {
            // Rendered as nested so that a point is written in parentheses, although it is not
            // inside a list.
            parts.push_back("inside=" + renderNDJSONValue(*inside, true));
        }
    }
    return "region(" + CommandText::join(parts, ", ") + ")";
}

const std::set<std::string, std::less<>>& CommandRecordReader::regionArgumentKeys() {
    // Arguments under these names take the region form when they hold an object or a list; an
    // object under another name is written as a plain "{key: value}" text.
    static const std::set<std::string, std::less<>> keys{"region", "start_region", "end_region", "regions"};
    return keys;
}

std::optional<CADCommand> CommandRecordReader::command(const NDJSONPayload& payload) {
    if (payload.op == "with_sketch") {
        // Positional arguments are keyed by their number as text, so "0" is the first. This
        // command is built here directly and does not pass through the dispatch.
        const auto plane = payload.args.find("0");
        if (plane == payload.args.end() || !plane->second.is_string()) {
            throw CADCommandError::parseError("with_sketch requires a plane name");
        }
        return CADCommand(CADCommand::WithSketch{plane->second.get<std::string>()});
    }

    CADCommandParser::ArgumentMap args;
    if (payload.op == "update") {
        // Objects become positional "name: {properties}" arguments in key order;
        // a null keeps its position number unused.
        std::size_t position = 0;
        for (const auto& [key, value] : payload.args) {
            // {"a": {"w": 1}, "b": null, "c": {"h": 2}} becomes "0" with "a: {w: 1}" and "2" with
            // "c: {h: 2}"; the number 1 stays free.
            if (!value.is_null()) args[std::to_string(position)] = key + ": " + renderNDJSONValue(value, false);
            ++position;
        }
    } else {
        for (const auto& [key, value] : payload.args) {
            // A null argument is left out, as if the script had not passed it.
            if (value.is_null()) continue;
            if (regionArgumentKeys().count(key) > 0) {
                if (value.is_object()) {
                    args[key] = renderRegionArgument(value);
                    continue;
                }
                // Two region objects become "[region(...), region(...)]". A region argument that
                // is neither object nor list, such as a text, falls through to the general
                // rendering below.
                if (value.is_array()) {
                    std::vector<std::string> regions;
                    for (const auto& element : value) {
                        if (element.is_object()) regions.push_back(renderRegionArgument(element));
                    }
                    args[key] = "[" + CommandText::join(regions, ", ") + "]";
                    continue;
                }
            }
            args[key] = renderNDJSONValue(value, false);
        }
    }

    // Records from the plain reader enter through the same function with their own argument texts.
    // A change to how values are rendered here must be matched there, or one record would mean
    // different things depending on which reader took it.
    return ScriptFunctionDispatch::call(payload.op, payload.name, args, false);
}

}  // namespace brenmoor
