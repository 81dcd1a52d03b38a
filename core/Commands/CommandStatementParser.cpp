/*
 * Turns one text statement of a script into a CADCommand, or into nothing when the text holds
 * neither a sketch switch, a top-level '=' nor a parenthesis. parseCommand picks the route.
 * Assignments go on by the shape of their left side: a function or property target becomes a
 * constraint, a plain name becomes the variable of an ordinary call. Calls and function targets
 * share parseArguments, which cuts the text with smartSplitArguments and keys the pieces by name
 * or position. No state is kept between statements; refusals go through fail or refuseValue, while
 * stray brackets among arguments are only logged.
 */
#include "Commands/CommandStatementParser.hpp"
#include "Commands/CADCommandArguments.hpp"
#include "Commands/ScriptFunctionDispatch.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/DimensionExpressionParser.hpp"

namespace brenmoor {

using namespace CADCommandArguments;

namespace {

// ^with_sketch\(\s*(\w+)\s*\)$ on the whole statement.
std::optional<std::string> matchWithSketch(std::string_view statement) {
    // Works on byte offsets but decodes whole characters, so a name may hold non-ASCII letters.
    // For `with_sketch( xy )` the head ends at 12, the name covers 13 and 14, and the parenthesis
    // at 16 is the last of 17 bytes. A quoted name does not match.
    constexpr std::string_view head = "with_sketch(";
    if (!statement.starts_with(head)) return std::nullopt;
    std::size_t i = CommandText::skipUnicodeWhitespace(statement, head.size());
    const std::size_t nameStart = i;
    while (i < statement.size()) {
        // decode moves `next`, and i follows only past accepted characters, so the loop leaves i
        // on the first byte after the name.
        std::size_t next = i;
        const char32_t c = CommandText::decode(statement, next);
        if (c != '_' && !CommandText::isLetter(c) && !CommandText::isNumeric(c)) break;
        i = next;
    }
    const std::size_t nameEnd = i;
    if (nameEnd == nameStart) return std::nullopt;
    i = CommandText::skipUnicodeWhitespace(statement, i);
    // The length test comes first: with i at the end of the text it already refuses, and
    // statement[i] is not read. It also refuses anything after the parenthesis.
    if (i + 1 != statement.size() || statement[i] != ')') return std::nullopt;
    return std::string(statement.substr(nameStart, nameEnd - nameStart));
}

}  // namespace

// The assignment test has to come before the call test, because `l = line(a, b)` and `distance(a,
// b) = 5` hold parentheses too.
std::optional<CADCommand> CommandStatementParser::parseCommand(std::string_view statement) {
    if (statement.starts_with("with_sketch(")) {
        // Checked ahead of the general match so that a trailing colon gets its own message. back()
        // has a character to read because the prefix matched.
        if (statement.back() == ':') {
            fail("Invalid with_sketch syntax: legacy 'with_sketch(...):' is no longer supported. Use "
                 "'with_sketch(...)' without a colon.");
        }
        auto plane = matchWithSketch(statement);
        if (!plane) fail("Invalid with_sketch syntax");
        return CADCommand(CADCommand::WithSketch{std::move(*plane)});
    }
    if (const auto index = findTopLevelAssignmentIndex(statement)) return parseAssignment(statement, *index);
    if (statement.find_first_of("()") != std::string_view::npos) return parseFunctionCall(statement, std::nullopt);
    return std::nullopt;
}

// Gives the byte offset of the first '=' outside quotes and brackets. In `distance(p0=a, p1=b) =
// 5` the signs at 11 and 17 sit at depth 1 and are passed over, so the answer is 21.
std::optional<std::size_t> CommandStatementParser::findTopLevelAssignmentIndex(std::string_view text) {
    int parentheses = 0, brackets = 0, braces = 0;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes) continue;
        switch (c) {
            case '(': ++parentheses; break;
            // Stopping at zero keeps a stray closing from pushing the depth negative, which would
            // hide a later top-level sign: `a) = 5` still gives 3.
            case ')': parentheses = std::max(0, parentheses - 1); break;
            case '[': ++brackets; break;
            case ']': brackets = std::max(0, brackets - 1); break;
            case '{': ++braces; break;
            case '}': braces = std::max(0, braces - 1); break;
            case '=':
                if (parentheses == 0 && brackets == 0 && braces == 0) return i;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

// The target's shape chooses the route, parenthesis before dot, so a dot inside a function
// target's arguments does not make it a property. A plain name needs a call on the right: `x = 5`
// is refused by parseFunctionCall for want of an opening parenthesis.
std::optional<CADCommand> CommandStatementParser::parseAssignment(std::string_view statement,
                                                                  std::size_t assignmentIndex) {
    const std::string target = trimmed(statement.substr(0, assignmentIndex));
    const std::string value = trimmed(statement.substr(assignmentIndex + 1));
    if (target.empty() || value.empty()) fail("Invalid assignment syntax");
    if (target.find('(') != std::string::npos) return parseFunctionAssignment(target, value);
    if (target.find('.') != std::string::npos) return parsePropertyAssignment(target, value);
    if (!CommandText::isIdentifier(target)) fail("Invalid assignment target '" + target + "'");
    return parseFunctionCall(value, target);
}

// Turns `distance(a, b) = 5` into a distance constraint with p0 = a, p1 = b and distance = 5. The
// value is read before the function name is checked, so a bad value is reported first when both
// are wrong.
std::optional<CADCommand> CommandStatementParser::parseFunctionAssignment(std::string_view lhs, std::string_view rhs) {
    const std::size_t open = lhs.find('(');
    const std::size_t close = lhs.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
        fail("Invalid function assignment syntax: " + std::string(lhs));
    }
    const std::string name = trimmed(lhs.substr(0, open));
    const ArgumentMap args = parseArguments(lhs.substr(open + 1, close - open - 1));
    CommandValue value = parseDimensionValueToken(rhs);

    struct Target {
        std::string_view function, firstKey, secondKey, valueKey, missing;
    };
    // A row holds the function, its two argument names, the parameter that takes the value, and
    // the message for a missing argument. The key order is also the positional order passed to
    // lookup, so swapping two keys would change what unnamed arguments mean.
    static constexpr Target targets[] = {
        {"distance", "p0", "p1", "distance", "distance() assignment requires two points"},
        {"pointlinedistance", "point", "line", "distance", "pointlinedistance() assignment requires point and line"},
        {"angle", "line1", "line2", "angle", "angle() assignment requires two lines"},
    };
    for (const auto& target : targets) {
        if (name != target.function) continue;
        const auto* first = lookup(args, target.firstKey, 0);
        const auto* second = lookup(args, target.secondKey, 1);
        if (!first || !second) fail(std::string(target.missing));
        CADCommand::Constraint constraint{std::string(target.function), {}};
        constraint.parameters.emplace(std::string(target.firstKey), *first);
        constraint.parameters.emplace(std::string(target.secondKey), *second);
        // The value can be moved inside the loop because this pass returns right after.
        constraint.parameters.emplace(std::string(target.valueKey), std::move(value));
        return CADCommand(std::move(constraint));
    }
    fail("Unsupported assignment target function '" + name + "'");
}

// Splits the target at its dots and accepts exactly two non-empty parts: `l1.length` passes, while
// `a.b.length` with three parts and `.length` with an empty object are refused.
std::optional<CADCommand> CommandStatementParser::parsePropertyAssignment(std::string_view lhs, std::string_view rhs) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = lhs.find('.', start);
        const std::size_t length = dot == std::string_view::npos ? std::string_view::npos : dot - start;
        pieces.push_back(trimmed(lhs.substr(start, length)));
        // The text after the last dot is stored before the loop ends, so a trailing dot shows up
        // as an empty second part.
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) {
        fail("Invalid property assignment target '" + std::string(lhs) + "'");
    }
    CommandValue value = parseDimensionValueToken(rhs);
    const std::string& object = pieces[0];
    const std::string& property = pieces[1];
    // `l1.length = 10` becomes a length constraint with line = l1 and length = 10. The object is
    // passed on as text; whether it names a line is not checked here.
    if (property == "length") {
        return CADCommand(CADCommand::Constraint{"length", {{"line", object}, {"length", std::move(value)}}});
    }
    if (property == "radius") {
        return CADCommand(CADCommand::Constraint{"radius", {{"circle", object}, {"radius", std::move(value)}}});
    }
    fail("Unsupported property assignment '" + property + "'");
}

// Tries the narrowest reading first: `5` becomes a double, `w` stays text as a name, and other
// text has to parse as a dimension expression.
CommandValue CommandStatementParser::parseDimensionValueToken(std::string_view token) {
    const std::string text = trimmed(token);
    if (text.empty()) fail("Missing dimension value");
    if (const auto number = CommandText::parseFiniteNumber(text)) return *number;
    if (CommandText::isIdentifier(text)) return text;
    try {
        // This only checks the syntax. The parsed result is dropped and the trimmed text returned,
        // since variables get their values when the command runs.
        DimensionExpressionParser::parse(text);
    } catch (const DimensionExpressionParseError& error) {
        fail("Invalid dimension value '" + text + "': " + error.description());
    }
    return text;
}

// Serves a bare call and, with variableName set, the right side of an assignment. Taking the first
// '(' and the last ')' keeps nested calls whole: for `f(g(a), b)` the argument text is `g(a), b`.
std::optional<CADCommand> CommandStatementParser::parseFunctionCall(std::string_view callText,
                                                                    const VariableName& variableName) {
    const std::string call = trimmed(callText);
    if (call.empty()) fail("Empty function call");
    const std::size_t open = call.find('(');
    const std::size_t close = call.rfind(')');
    if (open == std::string::npos) {
        fail("Invalid function call syntax: missing opening parenthesis in '" + call + "'");
    }
    if (close == std::string::npos) {
        fail("Invalid function call syntax: missing closing parenthesis in '" + call + "'");
    }
    if (close < open) {
        fail("Invalid function call syntax: closing parenthesis before opening parenthesis in '" + call + "'");
    }
    const std::string name = trimmed(std::string_view(call).substr(0, open));
    if (name.empty()) fail("Empty function name in '" + call + "'");
    if (!CommandText::isIdentifier(name)) {
        fail("Invalid function name '" + name +
             "' - must start with letter or underscore and contain only alphanumeric characters and underscores");
    }
    const ArgumentMap args = parseArguments(std::string_view(call).substr(open + 1, close - open - 1));

    // Only the dispatch stands inside the try, so its errors get the function's name in front
    // while the syntax failures above keep their own text.
    try {
        return ScriptFunctionDispatch::call(name, variableName, args, true);
    } catch (const CADCommandError& error) {
        // A refused value keeps its kind and says so once.
        if (error.kind() == CADCommandError::Kind::invalidValue) {
            refuseValue("Error in function '" + name + "': " + error.message());
        }
        fail("Error in function '" + name + "': " + error.description());
    } catch (const std::exception& error) {
        fail("Unexpected error in function '" + name + "': " + error.what());
    }
}

// Walks the text once and keeps each byte except the splitting commas, so quotes, escapes and
// blanks survive: `a, [b, c], "d, e"` gives `a`, ` [b, c]` and ` "d, e"`. Trimming is left to
// parseArguments.
std::vector<std::string> CommandStatementParser::smartSplitArguments(std::string_view text, bool* readCompletely) {
    std::vector<std::string> pieces;
    std::string current;
    bool escaped = false, inQuotes = false;
    int brackets = 0, parentheses = 0, braces = 0;
    std::size_t position = 0;  // character index, for the warnings
    std::size_t unmatchedClosings = 0;
    // Hostile output may hold any number of stray closings: the first few
    // are listed, the rest only counted.
    constexpr std::size_t listedClosings = 10;
    const auto warn = [](const std::string& message) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::command, message);
    };
    // Puts the depth back to zero after a stray closing, so later commas still split: `a), b`
    // gives `a)` and ` b`, with a warning for position 1.
    const auto close = [&](int& counter, const char* what) {
        if (--counter < 0) {
            counter = 0;
            if (++unmatchedClosings <= listedClosings) {
                warn(std::string("Unmatched closing ") + what + " at position " + std::to_string(position) + ".");
            }
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Such bytes continue a UTF-8 character and are copied before the position moves on. In
        // `é)` the parenthesis is therefore reported at position 1, although its byte offset is 2.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {  // continuation byte: same character
            current += c;
            continue;
        }
        if (i > 0) ++position;
        // Tested before quotes and brackets, so an escaped quote does not end the quoted text and
        // `"a\"b, c"` stays one piece.
        if (escaped) {
            current += c;
            escaped = false;
            continue;
        }
        if (c == '\\') {
            current += c;
            escaped = true;
            continue;
        }
        if (c == '"') {
            current += c;
            inQuotes = !inQuotes;
            continue;
        }
        if (!inQuotes) {
            switch (c) {
                case '[':
                    ++brackets;
                    current += c;
                    continue;
                case '(':
                    ++parentheses;
                    current += c;
                    continue;
                case '{':
                    ++braces;
                    current += c;
                    continue;
                case ']':
                    current += c;
                    close(brackets, "bracket ']'");
                    continue;
                case ')':
                    current += c;
                    close(parentheses, "parenthesis ')'");
                    continue;
                case '}':
                    current += c;
                    close(braces, "brace '}'");
                    continue;
                case ',':
                    if (brackets == 0 && parentheses == 0 && braces == 0) {
                        // Empty pieces are dropped, so `a,,b` gives two. The clear below is needed
                        // because a moved-from string holds an unspecified value.
                        if (!current.empty()) pieces.push_back(std::move(current));
                        current.clear();
                        continue;
                    }
                    break;
                default: break;
            }
        }
        // Ordinary characters land here, and so do nested commas and the brackets and commas
        // inside quotes.
        current += c;
    }
    // Twelve stray closings give ten single warnings and then this one with the total of 12.
    if (unmatchedClosings > listedClosings) {
        warn(std::to_string(unmatchedClosings) +
             " unmatched closing brackets, parentheses and braces in all; the first " + std::to_string(listedClosings) +
             " are listed.");
    }
    if (inQuotes) warn("Unterminated quote in argument string.");
    if (brackets > 0) warn(std::to_string(brackets) + " unmatched opening bracket(s).");
    if (parentheses > 0) warn(std::to_string(parentheses) + " unmatched opening parenthesis(es).");
    if (braces > 0) warn(std::to_string(braces) + " unmatched opening brace(s).");
    // A text ending in a lone backslash also counts as not read completely, though no warning is
    // logged for it. The pieces are returned either way.
    if (readCompletely) {
        *readCompletely = !escaped && !inQuotes && unmatchedClosings == 0 && brackets == 0 && parentheses == 0 &&
                          braces == 0;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// Unnamed arguments are keyed by a running number as text, and a named one does not use up a
// number: `a, k=v, b` gives 0 = a, k = v and 1 = b. A repeated name keeps its last value.
CADCommandParser::ArgumentMap CommandStatementParser::parseArguments(std::string_view text, bool* readCompletely) {
    ArgumentMap args;
    int positional = 0;
    for (const auto& piece : smartSplitArguments(text, readCompletely)) {
        const std::string argument = trimmed(piece);
        // Catches a piece made only of blanks, as in `a, ,b`, which the splitter does not count as
        // empty. It takes no number.
        if (argument.empty()) continue;
        if (const std::size_t sign = argument.find('='); sign != std::string::npos) {
            const std::string_view text(argument);
            args[trimmed(text.substr(0, sign))] = trimmed(text.substr(sign + 1));
        } else {
            args[std::to_string(positional++)] = argument;
        }
    }
    return args;
}

}  // namespace brenmoor
