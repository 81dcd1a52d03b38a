/*
 * Keeps a CAD script as a list of physical lines and edits it as Python text. Queries and edits
 * that must respect calls spread over several lines go through forEachStatement, which groups
 * lines into logical statements with the lexer; simpler ones match the start of a line. Writers
 * normally take the list from writableCommands, which copies it first when someone else still
 * holds it, so a list handed out earlier keeps its content. Beside the lines, state_ records
 * whether the preamble is there, which sketch plane is current and which one the script last
 * selected. Loading text rebuilds that record through restoreState, and ensureSketchContextLogged
 * must run before an edit is written, so that the edit lands on the current plane.
 */
#include "Commands/CADScriptBuffer.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADScriptFormat.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/PythonIdentifier.hpp"
#include "Utilities/PythonLineLexer.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor {

namespace {

using Kind = PythonToken::Kind;

constexpr std::string_view kUpdatePrefix = "cad.update(";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The script's lines; a final newline ends the last line and starts none
// of its own, so that a line appended later follows the last one directly.
std::vector<std::string> splitScript(std::string_view text, bool& finalNewline) {
    // An empty script has no lines: scriptText() of none reads back as none.
    finalNewline = !text.empty() && text.back() == '\n';
    if (text.empty()) return {};
    auto views = CommandText::splitLines(text);
    // The piece after the final newline is empty and is dropped, while finalNewline remembers it.
    // "a\n\n" thus becomes the lines "a" and "" with the flag set, and scriptText() gives back
    // "a\n\n".
    if (finalNewline) views.pop_back();
    std::vector<std::string> lines;
    lines.reserve(views.size());
    for (auto line : views) lines.emplace_back(line);
    return lines;
}

// A logical line: the physical lines first..last (a call or a string may go
// on over several) and its tokens, with the text of the line each stands on.
struct Statement {
    std::size_t first = 0;
    std::size_t last = 0;
    // Token offsets count from the start of the token's own physical line, so each piece carries
    // that line along. The views point into the list being read: a piece must not outlive the list
    // or be used after it was changed.
    struct Piece {
        std::size_t lineIndex;
        std::string_view line;
        PythonToken token;
        std::string_view text() const { return token.text(line); }
        bool is(Kind kind, std::string_view spelling) const { return token.is(kind, line, spelling); }
    };
    std::vector<Piece> tokens;  // significant tokens only
};

// Calls visit with each statement of the lines in turn. The statement
// passed is reused for the next one: a long script is never held as tokens.
template <typename Lines, typename Visit>
void forEachStatement(const Lines& lines, Visit&& visit) {
    // One lexer serves the whole pass, because an open bracket or string on one line decides how
    // the next is read. Lines must therefore be fed in order from the first one, and a visitor
    // must not change the list while the pass runs.
    PythonLineLexer lexer;
    Statement statement;
    bool continued = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!continued) {
            // A statement is known to be finished only when the next one starts, so it is visited
            // here, one line late; the call after the loop hands over the last one, even if its
            // bracket or string was never closed. Blank and comment lines arrive as statements
            // without tokens, which visitors have to expect.
            if (i > 0) visit(statement);
            statement.first = i;
            statement.tokens.clear();
        }
        statement.last = i;
        for (auto& token : lexer.tokenize(line)) {
            if (token.significant()) statement.tokens.push_back({i, line, std::move(token)});
        }
        continued = lexer.continues();
    }
    if (!lines.empty()) visit(statement);
}

// The statement that one line on its own begins.
Statement firstStatement(std::string_view line) {
    Statement first;
    bool seen = false;
    const std::vector<std::string_view> lines{line};
    forEachStatement(lines, [&](const Statement& statement) {
        // The statement must be copied, since the pass reuses its object. The copy's views refer
        // to the caller's text and not to the local vector, so the result is valid as long as that
        // text is.
        if (!seen) first = statement;
        seen = true;
    });
    return first;
}

// The code point before byte offset i, or none at the start.
char32_t codePointBefore(std::string_view text, std::size_t i) {
    // Needs i to be at least 1, as i - 1 would wrap around otherwise; the caller tests for the
    // start of the text first. From the last byte it steps back over UTF-8 continuation bytes, at
    // most to the fourth byte before i.
    std::size_t start = i - 1;
    while (start > 0 && i - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    const char32_t c = Utf8::decode(text, probe);
    // Decoding must end exactly at i. For "é" (two bytes) and i = 2 the start is 0 and the probe
    // ends at 2, so the character is returned; a stray continuation byte or a cut sequence gives
    // the replacement character.
    return probe == i ? c : U'\uFFFD';
}

// Free text (a comment, the name inside a ref form): every occurrence of the
// name that is no part of a longer name by Python's rule is replaced.
std::string replaceWholeNames(std::string_view text, std::string_view name, std::string_view replacement) {
    // The name must not be empty: the search would find it again at the same place and never move
    // on. With "w" replaced by "width", "w1 + w" becomes "w1 + width", because the "1" continues
    // the first name.
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + name.size())) {
        std::size_t after = at + name.size();
        const bool whole = (at == 0 || !PythonIdentifier::isContinuation(codePointBefore(text, at))) &&
                           (after == text.size() || !PythonIdentifier::isContinuation(Utf8::decode(text, after)));
        out.append(text.substr(from, at - from));
        out.append(whole ? replacement : name);
        // Computed anew from the match, since decoding the following character may have moved
        // `after` past it.
        from = at + name.size();
    }
    out.append(text.substr(from));
    return out;
}

// Declared ahead because the two functions call each other: a line is rebuilt from rewritten
// tokens, and an f-string token has the code in its fields rewritten as lines of their own.
std::vector<std::string> replaceUses(const std::vector<std::string_view>& lines, std::string_view name,
                                     std::string_view replacement);

// One token with the uses of name replaced. A name is a use unless it is an
// attribute (after a dot) or a keyword argument's name (before a single "="
// inside call parentheses). Inside a string only the ref("<name>") form and
// the expressions of an f-string's fields name variables; a comment is free
// text.
std::string rewritten(const Statement& statement, std::size_t k, std::string_view name, std::string_view replacement) {
    // The neighbours are looked up in the whole statement and not only on this physical line, so a
    // dot or a "ref(" that ends the previous line still counts.
    const auto& piece = statement.tokens[k];
    const auto& token = piece.token;
    const std::string_view text = piece.text();
    const auto before = [&](std::size_t back) -> const Statement::Piece* {
        return k >= back ? &statement.tokens[k - back] : nullptr;
    };
    switch (token.kind) {
        case Kind::name: {
            if (text != name) break;
            if (const auto* previous = before(1); previous && previous->token.kind == Kind::dot) break;
            const auto* next = k + 1 < statement.tokens.size() ? &statement.tokens[k + 1] : nullptr;
            // In `cad.box(w=w)` only the second w is a variable, so replacing it by "width" gives
            // `cad.box(w=width)`. Outside call parentheses the same pair of tokens is an
            // assignment, and its target is renamed.
            if (next && next->token.kind == Kind::equals && token.enclosing == '(') break;
            return std::string(replacement);
        }
        case Kind::string: {
            if (token.formatted) {
                // Only the code inside the fields is rewritten; the literal text around them,
                // prefix and quotes included, is copied from the line. With w replaced by "width",
                // f"w = {w}" becomes f"w = {width}". One line goes into replaceUses and one comes
                // out, so front() exists.
                std::string out;
                std::size_t from = token.begin;
                for (const auto& field : token.fields) {
                    out.append(piece.line.substr(from, field.begin - from));
                    const std::string_view code = piece.line.substr(field.begin, field.end - field.begin);
                    out.append(replaceUses({code}, name, replacement).front());
                    from = field.end;
                }
                out.append(piece.line.substr(from, token.end - from));
                return out;
            }
            const auto* open = before(1);
            const auto* function = before(2);
            // A method of the same name, as in `x.ref("w")`, is not the ref form, hence the look
            // at the token before it. Strings that fail this test are returned unchanged, even if
            // they contain the name.
            const bool refForm = !token.bytes && open && open->is(Kind::open, "(") && function &&
                                 function->is(Kind::name, "ref") && !(before(3) && before(3)->token.kind == Kind::dot);
            if (!refForm) break;
            const std::string_view content = token.content(piece.line);
            // Prefix and quotes are copied as they stand and only the content between them is
            // searched, so the literal keeps its quoting style.
            return std::string(piece.line.substr(token.begin, token.contentBegin - token.begin)) +
                   replaceWholeNames(content, name, replacement) +
                   std::string(piece.line.substr(token.contentEnd, token.end - token.contentEnd));
        }
        // There is no default label, so a compiler that warns about switches can point out a kind
        // that is not handled here.
        case Kind::number:
        case Kind::comment:
        case Kind::open:
        case Kind::close:
        case Kind::dot:
        case Kind::equals:
        case Kind::op:
        case Kind::continuation:
        case Kind::other: break;
    }
    return std::string(text);
}

// The lines with every use of name replaced (see rewritten); comments, which
// are no tokens of a statement, are replaced as free text.
std::vector<std::string> replaceUses(const std::vector<std::string_view>& lines, std::string_view name,
                                     std::string_view replacement) {
    // Starts as a copy of the input, so a statement skipped below is already right in the result.
    // The views in `lines` stay untouched while `out` changes, which the running pass depends on.
    std::vector<std::string> out(lines.begin(), lines.end());
    forEachStatement(lines, [&](const Statement& statement) {
        // A plain text search spares statements that do not contain the name from being rebuilt.
        // It may find too much, such as the name inside a longer one; the token rules then leave
        // that text as it was.
        bool mentioned = false;
        for (std::size_t i = statement.first; i <= statement.last; ++i) {
            mentioned = mentioned || lines[i].find(name) != std::string_view::npos;
        }
        if (!mentioned) return;
        // Rebuild each physical line of the statement from its tokens; the
        // text between them (blanks, comments, continuations) is copied.
        std::size_t k = 0;
        // k is not reset between lines: tokens stand in line order, so each physical line takes up
        // where the previous one stopped. A line without tokens skips the inner loop and goes
        // whole into `rest`.
        for (std::size_t i = statement.first; i <= statement.last; ++i) {
            const std::string_view line = lines[i];
            std::string rebuilt;
            std::size_t from = 0;
            for (; k < statement.tokens.size() && statement.tokens[k].lineIndex == i; ++k) {
                const auto& token = statement.tokens[k].token;
                rebuilt.append(line.substr(from, token.begin - from));
                rebuilt.append(rewritten(statement, k, name, replacement));
                from = token.end;
            }
            // A comment runs to the end of its line, so it can only stand behind the line's last
            // token. Looking for '#' from there on keeps one inside a string token from being
            // taken for a comment.
            std::string_view rest = line.substr(from);
            const std::size_t comment = rest.find('#');
            if (comment != std::string_view::npos && !rest.substr(0, comment).ends_with('\\')) {
                rebuilt.append(rest.substr(0, comment));
                rebuilt.append(replaceWholeNames(rest.substr(comment), name, replacement));
            } else {
                rebuilt.append(rest);
            }
            out[i] = std::move(rebuilt);
        }
    });
    return out;
}

// Whether the statement is `<name> = cad.variable(...)` and nothing more.
bool isVariableDeclaration(const Statement& statement, std::string_view name) {
    const auto& t = statement.tokens;
    // Seven tokens is the shortest form, `w = cad.variable()`: name, equals, cad, dot, variable
    // and the two parentheses.
    if (t.size() < 7 || !t[0].is(Kind::name, name) || t[1].token.kind != Kind::equals || !t[2].is(Kind::name, "cad") ||
        t[3].token.kind != Kind::dot || !t[4].is(Kind::name, "variable") || !t[5].is(Kind::open, "(")) {
        return false;
    }
    for (std::size_t k = 6; k < t.size(); ++k) {
        // The bracket that closes the call has the depth of the one that opened it, and it must be
        // the last token. `w = cad.variable(5) + 1` is therefore no plain declaration, and callers
        // do not remove or move it.
        if (t[k].token.kind == Kind::close && t[k].token.depth == t[5].token.depth) return k + 1 == t.size();
    }
    return false;
}

// What a context line `cad.with_sketch("<plane>")` selects: nothing when the
// statement is no context line, otherwise the plane name in lower case, or
// an empty text when its argument is not one double-quoted literal.
std::optional<std::string> contextPlane(const Statement& statement) {
    const auto& t = statement.tokens;
    if (t.size() < 4 || !t[0].is(Kind::name, "cad") || t[1].token.kind != Kind::dot ||
        !t[2].is(Kind::name, "with_sketch") || !t[3].is(Kind::open, "(")) {
        return std::nullopt;
    }
    // A context line has exactly six tokens: cad, dot, with_sketch, the parenthesis, the literal
    // and the closing one. Any other argument still switches the plane, but to one that cannot be
    // read here, which callers must tell apart from no context line at all.
    if (t.size() != 6 || !t[5].is(Kind::close, ")")) return std::string();
    const auto& literal = t[4].token;
    if (literal.kind != Kind::string || literal.quote != '"' || literal.triple || literal.formatted || literal.bytes ||
        literal.continued || !literal.closed) {
        return std::string();
    }
    const std::string_view content = literal.content(t[4].line);
    // A raw literal has no escapes to resolve, so its content is taken as it stands. Lower case
    // lets restoreState compare it with sketch names regardless of case.
    return CommandText::lowercased(literal.raw ? std::string(content) : PythonLineLexer::unescaped(content));
}

bool isContextLine(std::string_view line) { return contextPlane(firstStatement(line)).has_value(); }

// parseUpdateEntries, reporting whether the line was read to its end.
std::vector<CADScriptBuffer::UpdateEntry> readUpdateEntries(std::string_view line, bool& complete) {
    complete = false;
    std::vector<CADScriptBuffer::UpdateEntry> entries;
    // The line must start at column 0 and end in the closing brackets without trailing blanks.
    // Callers with an indented line cut the indentation off first.
    if (!line.starts_with("cad.update({") || !line.ends_with("})")) return entries;
    const auto statement = firstStatement(line);
    const auto& t = statement.tokens;
    // Inside `cad.update({` the keys stand at depth 2, a properties text at 3.
    constexpr int kKeyDepth = 2;
    // Tokens 0 to 4 are cad, dot, update, the parenthesis and the outer brace, so the first key
    // starts at 5.
    std::size_t k = 5;
    while (k < t.size()) {
        // A key may be several tokens long, so its end is the first colon at key depth; colons
        // inside a nested bracket lie deeper. The search also stops at the outer closing brace. An
        // empty map and a comma after the last entry therefore both end without `complete` being
        // set.
        std::size_t colon = k;
        while (colon < t.size() && !(t[colon].token.depth == kKeyDepth && t[colon].is(Kind::op, ":")) &&
               !(t[colon].token.kind == Kind::close && t[colon].token.depth < kKeyDepth)) {
            ++colon;
        }
        if (colon + 1 >= t.size() || !t[colon].is(Kind::op, ":") || !t[colon + 1].is(Kind::open, "{")) return entries;
        std::size_t close = colon + 2;
        while (close < t.size() && !(t[close].token.kind == Kind::close && t[close].token.depth == kKeyDepth)) ++close;
        if (close >= t.size()) return entries;
        const std::size_t keyBegin = t[k].token.begin;
        const std::size_t propertiesBegin = t[colon + 1].token.end;
        // Key and properties are cut from the line as text and not put together from tokens, so
        // their inner spacing survives. For `"a": {"x": 1}` the name is `"a"`, quotes included,
        // and the properties are `"x": 1` without the braces.
        entries.push_back({std::string(CommandText::trimWhitespaceAndNewlines(
                               line.substr(keyBegin, t[colon].token.begin - keyBegin))),
                           std::string(line.substr(propertiesBegin, t[close].token.begin - propertiesBegin))});
        k = close + 1;
        // Only the outer brace and the parenthesis as the very last two tokens count as a full
        // read; a comment or further code behind them does not.
        if (k + 2 == t.size() && t[k].is(Kind::close, "}") && t[k + 1].is(Kind::close, ")")) {
            complete = true;
            return entries;
        }
        if (k >= t.size() || !t[k].is(Kind::op, ",")) return entries;
        ++k;
    }
    return entries;
}

}  // namespace

// Returns whether lines were added. They go in at the front, so line indexes taken before a call
// that returns true are four too low afterwards.
bool CADScriptBuffer::ensurePreamble() {
    if (state_.preambleAdded) return false;
    state_.preambleAdded = true;
    std::vector<std::string> preamble{
        CADScriptFormat::versionLine(), "from brenmoorcad import *", "cad = ZurizireVEZ()", ""};
    std::vector<std::string>& lines = writableCommands();
    lines.insert(lines.begin(), preamble.begin(), preamble.end());
    return true;
}

bool CADScriptBuffer::ensureSketchContextLogged(bool intoComponentBody) {
    if (state_.currentSketchIndex == state_.lastLoggedSketchIndex) return false;
    const int index = state_.currentSketchIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= state_.sketchNames.size()) {
        throw CADCommandLoggerError::invalidSketchContext(index, static_cast<long long>(state_.sketchNames.size()));
    }
    // The index is checked and the text built before the script is touched, so an invalid context
    // throws without leaving a preamble or half an edit behind.
    std::string line = CADCommandSerializer::sketchContext(state_.sketchNames[index]);
    ensurePreamble();
    if (intoComponentBody) {
        insertIntoComponentBody(line);
    } else {
        writableCommands().push_back(std::move(line));
    }
    // Recorded only after the line is in place. From here on further edits on the same plane add
    // no context line until the current index changes.
    state_.lastLoggedSketchIndex = index;
    return true;
}

void CADScriptBuffer::updateSketchContext(int index, std::vector<std::string> sketchNames) {
    state_.currentSketchIndex = index;
    // With the same names the context lines would be read the same way again, so what was last
    // logged stays valid and only the current index moves.
    if (sketchNames == state_.sketchNames) return;
    state_.sketchNames = std::move(sketchNames);
    // A plane the script's context lines name may be known only now (a
    // script loaded before its first run made it): what the last one selects
    // is read again, so that an edit on another plane writes its own context
    // line first instead of landing on that plane at the next run.
    restoreState(false);
    // restoreState sets the current index to the plane of the last context line it recognises, so
    // the caller's index has to be put back.
    state_.currentSketchIndex = index;
}

void CADScriptBuffer::appendCommand(std::string line) { writableCommands().push_back(std::move(line)); }

// Compares physical lines from column 0, so an indented command is not found by a prefix without
// that indentation.
bool CADScriptBuffer::containsCommandWithPrefix(std::string_view prefix) const {
    for (const auto& line : commands()) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

bool CADScriptBuffer::containsCommandExact(std::string_view text) const {
    for (const auto& line : commands()) {
        if (line == text) return true;
    }
    return false;
}

void CADScriptBuffer::removeCommandsWithPrefix(std::string_view prefix) {
    std::vector<std::string>& lines = writableCommands();
    std::erase_if(lines, [&](const std::string& line) { return line.starts_with(prefix); });
}

void CADScriptBuffer::removeVariableDeclarationCommands(std::string_view name) {
    if (name.empty()) return;
    std::vector<std::string>& lines = writableCommands();
    // Lines are only marked during the pass and erased after it, because erasing at once would
    // shift the lines under the statement views. A declaration over several lines is marked from
    // its first to its last line.
    std::vector<bool> removed(lines.size(), false);
    forEachStatement(lines, [&](const Statement& statement) {
        if (!isVariableDeclaration(statement, name)) return;
        for (std::size_t i = statement.first; i <= statement.last; ++i) removed[i] = true;
    });
    std::size_t index = 0;
    // The counter is captured by reference, so it goes on counting even if the algorithm copies
    // the predicate; it pairs each line with its mark from front to back.
    std::erase_if(lines, [&](const std::string&) { return removed[index++]; });
}

bool CADScriptBuffer::replaceCommandWithPrefix(std::string_view prefix, std::string line) {
    // Only the first matching line is replaced, and the new text takes over the whole line: the
    // caller supplies any indentation.
    std::vector<std::string>& lines = writableCommands();
    for (auto& existing : lines) {
        if (existing.starts_with(prefix)) {
            existing = std::move(line);
            return true;
        }
    }
    return false;
}

bool CADScriptBuffer::replaceCommandForVariable(std::string_view name, std::string line) {
    // The blank and equals sign belong to the prefix, so "w" matches `w = 5` but not `width = 5`.
    // What stands on the right is not checked.
    return replaceCommandWithPrefix(std::string(name) + " = ", std::move(line));
}

bool CADScriptBuffer::moveVariableDeclarationAbove(std::string_view name, std::string_view prefix) {
    std::vector<std::string>& lines = writableCommands();
    const auto use =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
    if (use == lines.end() || name.empty()) return false;
    std::optional<std::pair<std::size_t, std::size_t>> declaration;
    forEachStatement(lines, [&](const Statement& statement) {
        // The start of the line is compared as well, so only a declaration without indentation is
        // moved; one inside a block would change its meaning at another place. The first such
        // declaration is taken.
        if (!declaration && lines[statement.first].starts_with(name) && isVariableDeclaration(statement, name)) {
            declaration.emplace(statement.first, statement.last);
        }
    });
    const auto useIndex = static_cast<std::size_t>(use - lines.begin());
    if (!declaration || declaration->first < useIndex) return false;
    std::rotate(use, lines.begin() + static_cast<std::ptrdiff_t>(declaration->first),
                lines.begin() + static_cast<std::ptrdiff_t>(declaration->second + 1));
    return true;
}

void CADScriptBuffer::replaceTokenInCommands(std::string_view oldToken, std::string_view newToken) {
    // replaceWholeNames would not terminate on an empty name.
    if (oldToken.empty()) return;
    const std::vector<std::string_view> lines(commands().begin(), commands().end());
    // The result is complete before the old list is let go, because `lines` are views into it.
    // Anyone still holding the old list sees no change.
    commands_ = std::make_shared<std::vector<std::string>>(replaceUses(lines, oldToken, newToken));
}

std::set<std::string> CADScriptBuffer::declaredScriptSymbols() const {
    auto inOrder = assignedNamesInOrder();
    return {std::make_move_iterator(inOrder.begin()), std::make_move_iterator(inOrder.end())};
}

std::vector<std::string> CADScriptBuffer::assignedNamesInOrder() const {
    std::vector<std::string> names;
    forEachStatement(commands(), [&](const Statement& statement) {
        // Only the first line of a statement is read: a keyword argument on a continuation line,
        // such as `depth=5,`, would otherwise look like an assignment. A name assigned twice is
        // listed twice.
        if (auto name = assignmentLHS(commands()[statement.first])) names.push_back(std::move(*name));
    });
    return names;
}

std::set<std::string> CADScriptBuffer::addressableScriptSymbols() const {
    std::map<std::string, bool> single;        // name → assigned once, at module scope
    std::vector<std::size_t> repeatingBlocks;  // indentation of the enclosing loop, def and class headers
    forEachStatement(commands(), [&](const Statement& statement) {
        // Blank and comment lines say nothing about block structure; a comment at column 0 inside
        // a loop must not end the loop.
        if (statement.tokens.empty()) return;
        // A statement indented no deeper than a header lies outside its block, so that header is
        // popped before the statement is judged. Headers such as `if` or `with` are not pushed, as
        // they do not repeat or open a scope: a name assigned once below them still counts.
        const std::size_t indent = leadingWhitespace(commands()[statement.first]).size();
        while (!repeatingBlocks.empty() && repeatingBlocks.back() >= indent) repeatingBlocks.pop_back();
        const auto& head = statement.tokens.front();
        if (head.token.kind == Kind::name && (head.text() == "for" || head.text() == "while" || head.text() == "def" ||
                                              head.text() == "class" || head.text() == "async")) {
            repeatingBlocks.push_back(indent);
            return;
        }
        if (auto name = assignmentLHS(commands()[statement.first])) {
            // The first assignment decides by whether a repeating block encloses it, and a second
            // one anywhere rules the name out. `x = 1` followed by `x = 2` inside a loop leaves x
            // out of the result.
            const auto [entry, first] = single.try_emplace(std::move(*name), repeatingBlocks.empty());
            if (!first) entry->second = false;
        }
    });
    std::set<std::string> names;
    for (auto& [name, once] : single) {
        if (once) names.insert(name);
    }
    return names;
}

namespace {

// The token span [receiver, closing bracket] of the ordinal-th `x.method(...)`
// call standing on the line, whole; none when there is no such call.
std::optional<std::pair<std::size_t, std::size_t>> inlineCallSpan(const Statement& statement, std::size_t lineIndex,
                                                                  std::string_view method, int ordinal) {
    const auto& tokens = statement.tokens;
    for (std::size_t i = 0; i + 3 < tokens.size(); ++i) {
        if (tokens[i].lineIndex != lineIndex || tokens[i].token.kind != Kind::name) continue;
        if (tokens[i + 1].token.kind != Kind::dot || !tokens[i + 2].is(Kind::name, method) ||
            !tokens[i + 3].is(Kind::open, "(")) {
            continue;
        }
        // The ordinal counts from 0 over the matching calls that start on this line, from left to
        // right by receiver; an outer call thus comes before one among its arguments.
        if (ordinal-- > 0) continue;
        int depth = 0;
        for (std::size_t j = i + 3; j < tokens.size(); ++j) {
            if (tokens[j].token.kind == Kind::open) ++depth;
            if (tokens[j].token.kind == Kind::close && --depth == 0) {
                // The caller cuts the call out of a single line, so a call that closes on a later
                // line cannot be used.
                if (tokens[j].lineIndex != lineIndex) return std::nullopt;
                return std::pair{i, j};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> CADScriptBuffer::bindInlineCall(std::size_t lineIndex, std::string_view method, int ordinal,
                                                           std::string_view name) {
    if (lineIndex >= commands().size() || ordinal < 0) return std::nullopt;
    std::optional<std::size_t> statementStart;
    std::optional<std::pair<std::size_t, std::size_t>> bytes;
    forEachStatement(commands(), [&](const Statement& statement) {
        if (statement.first > lineIndex || statement.last < lineIndex || statement.tokens.empty()) return;
        // The new assignment is written at column 0, so statements inside an indented block are
        // refused: the line would break the block apart.
        if (!leadingWhitespace(commands()[statement.first]).empty()) return;
        const auto span = inlineCallSpan(statement, lineIndex, method, ordinal);
        if (!span) return;
        statementStart = statement.first;
        // Kept as plain offsets, since the tokens and their views are gone once the pass ends and
        // the list changes.
        bytes = std::pair{statement.tokens[span->first].token.begin, statement.tokens[span->second].token.end};
    });
    if (!statementStart) return std::nullopt;
    std::vector<std::string>& lines = writableCommands();
    std::string& line = lines[lineIndex];
    // The call text is copied before it is overwritten, and the insertion comes last because it
    // invalidates `line`. Binding box number 0 to "t" turns `cad.union(cad.box(1), b)` into `t =
    // cad.box(1)` followed by `cad.union(t, b)`.
    std::string call = line.substr(bytes->first, bytes->second - bytes->first);
    line.replace(bytes->first, bytes->second - bytes->first, name);
    // Inserted above the whole statement and not above lineIndex, which may be a continuation line
    // in the middle of a call. The returned index is that of the new line; what followed moves
    // down by one.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*statementStart), std::string(name) + " = " + call);
    return statementStart;
}

std::set<std::string> CADScriptBuffer::sectionProjectResultNames() const {
    std::set<std::string> names;
    forEachStatement(commands(), [&](const Statement& statement) {
        const std::string& line = commands()[statement.first];
        // The call has to stand on the statement's first line with one blank after the equals
        // sign. Unpacking, as in `a, b = cad.section(...)`, yields no name, because the left side
        // is not a single identifier.
        if (line.find("= cad.section(") == std::string::npos && line.find("= cad.project(") == std::string::npos) {
            return;
        }
        if (auto name = assignmentLHS(line)) names.insert(std::move(*name));
    });
    return names;
}

std::optional<std::size_t> CADScriptBuffer::firstExportIndex() const {
    for (std::size_t i = 0; i < commands().size(); ++i) {
        if (isExportCommand(commands()[i])) return i;
    }
    return std::nullopt;
}

std::size_t CADScriptBuffer::insertIntoComponentBody(std::string_view line) {
    std::vector<std::string>& lines = writableCommands();
    std::string stripped = stripLeadingWhitespace(line);
    const auto exportIndex = firstExportIndex();
    if (!exportIndex) {
        lines.push_back(std::move(stripped));
        return lines.size() - 1;
    }
    // A repeated context line would have no effect, so nothing is inserted. The index returned is
    // then that of the export line itself and not of a new line.
    if (isContextLine(stripped) && sketchContextActive(stripped, *exportIndex)) return *exportIndex;
    std::string indented = leadingWhitespace(lines[*exportIndex]) + stripped;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*exportIndex), std::move(indented));
    return *exportIndex;
}

std::size_t CADScriptBuffer::insertIntoExportRegion(std::string_view line) {
    std::vector<std::string>& lines = writableCommands();
    std::string stripped = stripLeadingWhitespace(line);
    std::optional<std::size_t> lastExport;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isExportCommand(lines[i])) lastExport = i;
    }
    if (!lastExport) {
        lines.push_back(std::move(stripped));
        return lines.size() - 1;
    }
    // Placed behind the last export with that line's indentation, so it stays in the same block
    // and after the geometry written before the exports.
    const std::size_t at = *lastExport + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), leadingWhitespace(lines[*lastExport]) + stripped);
    return at;
}

bool CADScriptBuffer::replaceBodyExport(std::string_view body, std::string_view line) {
    std::vector<std::size_t> exporting;
    for (std::size_t i = 0; i < commands().size(); ++i) {
        if (exportedBody(commands()[i]) == body) exporting.push_back(i);
    }
    if (exporting.empty()) return false;
    std::vector<std::string>& lines = writableCommands();
    // The first export keeps its place and indentation and gets the new text; further exports of
    // the same body are removed, leaving one.
    lines[exporting.front()] = leadingWhitespace(lines[exporting.front()]) + stripLeadingWhitespace(line);
    // Erasing from the back keeps the smaller indexes valid, and the loop stops short of the front
    // one. For exports at 3, 6 and 9 it erases 9, then 6.
    for (auto at = exporting.rbegin(); at + 1 != exporting.rend(); ++at) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    return true;
}

void CADScriptBuffer::compactTrailingUpdates() {
    const std::size_t n = commands().size();
    if (n < 2) return;
    const std::string& earlier = commands()[n - 2];
    const std::string& last = commands()[n - 1];
    if (!earlier.starts_with(kUpdatePrefix) || !last.starts_with(kUpdatePrefix)) return;
    bool earlierComplete = false;
    bool lastComplete = false;
    auto merged = readUpdateEntries(earlier, earlierComplete);
    const auto newer = readUpdateEntries(last, lastComplete);
    // A line that does not read back completely (typed by hand, say) would
    // lose content in a merge: leave both lines as they are.
    if (!earlierComplete || !lastComplete) return;
    // Both lines must come out of the serializer exactly as they stand. A different spacing or
    // spelling means that rewriting would alter text beyond the merge, so nothing is done.
    if (CADCommandSerializer::update(merged) != earlier || CADCommandSerializer::update(newer) != last) return;

    std::vector<std::pair<std::string, std::size_t>> positions;
    auto positionOf = [&](const std::string& name) -> std::optional<std::size_t> {
        // Searched from the back, so that of two earlier entries with the same name the later one
        // is updated, which is the one a Python dict would keep.
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
            if (it->first == name) return it->second;
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < merged.size(); ++i) positions.emplace_back(merged[i].name, i);
    for (const auto& entry : newer) {
        if (auto at = positionOf(entry.name)) {
            // The newer entry replaces the earlier one whole, at its old position; unknown names
            // go to the end. Entries a, b merged with b, c give a, b, c with the newer b.
            merged[*at] = entry;
        } else {
            merged.push_back(entry);
            positions.emplace_back(entry.name, merged.size() - 1);
        }
    }
    std::vector<std::string>& lines = writableCommands();
    lines.resize(n - 2);
    lines.push_back(CADCommandSerializer::update(merged));
}

void CADScriptBuffer::removeUpdateEntries(std::string_view name) {
    std::vector<std::string>& lines = writableCommands();
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (auto& line : lines) {
        const std::string indent = leadingWhitespace(line);
        const std::string_view text = std::string_view(line).substr(indent.size());
        bool complete = false;
        auto entries = text.starts_with(kUpdatePrefix) ? readUpdateEntries(text, complete) : std::vector<UpdateEntry>();
        // Lines that are no update, or that the serializer would not reproduce exactly, are kept
        // untouched, even if they mention the name.
        if (!complete || CADCommandSerializer::update(entries) != text) {
            kept.push_back(std::move(line));
            continue;
        }
        const std::size_t before = entries.size();
        std::erase_if(entries, [&](const UpdateEntry& entry) { return entry.name == name; });
        if (entries.size() == before) {
            // A line that did not contain the name is moved over unchanged. One that loses its
            // last entry is not written back at all, so no empty update remains.
            kept.push_back(std::move(line));
        } else if (!entries.empty()) {
            kept.push_back(indent + CADCommandSerializer::update(entries));
        }
    }
    lines = std::move(kept);
}

bool CADScriptBuffer::loadFromScript(std::string_view text) {
    bool finalNewline = false;
    auto lines = splitScript(text, finalNewline);
    // The same text leaves lines and state alone, and the result tells the caller that nothing
    // changed. The final newline is compared too, since it is not part of the lines.
    if (lines == commands() && finalNewline == finalNewline_) return false;
    clear();
    commands_ = std::make_shared<std::vector<std::string>>(std::move(lines));
    // Set after clear(), which resets the flag along with the state.
    finalNewline_ = finalNewline;
    restoreState();
    return true;
}

void CADScriptBuffer::reloadScriptCommands(std::string_view text) {
    // The old lines go first, so that a long script is not held twice.
    commands_.reset();
    commands_ = std::make_shared<std::vector<std::string>>(splitScript(text, finalNewline_));
    // restoreState only ever turns the preamble flag on and leaves the last logged plane alone
    // when there is no context line, so both must start from "nothing there". The sketch names are
    // kept, unlike in loadFromScript, and serve to recognise the planes.
    state_.preambleAdded = false;
    state_.lastLoggedSketchIndex = -1;
    // Edits go on the sketch model's plane, whichever plane the script's last
    // context line selects: that line only says what a new edit must switch
    // from. A plane the buffer cannot name is no context an edit can rely on.
    const int current = state_.currentSketchIndex;
    restoreState(false);
    state_.currentSketchIndex = current;
}

std::string CADScriptBuffer::scriptText() const {
    std::string text;
    std::size_t size = 0;
    // One extra byte per line covers the newlines, so the text is built without growing again.
    for (const auto& line : commands()) size += line.size() + 1;
    text.reserve(size);
    for (std::size_t i = 0; i < commands().size(); ++i) {
        if (i > 0) text += '\n';
        text += commands()[i];
    }
    if (finalNewline_) text += '\n';
    return text;
}

void CADScriptBuffer::clear() {
    // A new list is made instead of emptying the old one, which others may still be reading.
    commands_ = std::make_shared<std::vector<std::string>>();
    finalNewline_ = false;
    state_ = State();
}

std::vector<std::string>& CADScriptBuffer::writableCommands() {
    // May replace the list, so references, views and iterators taken through commands() before
    // this call must not be used as if they belonged to the result. The count settles ownership
    // only as long as no other thread copies commands_ itself meanwhile.
    if (commands_.use_count() > 1) commands_ = std::make_shared<std::vector<std::string>>(*commands_);
    return *commands_;
}

void CADScriptBuffer::restoreState(bool unknownPlaneIsCurrent) {
    // Statements are read in script order and each context line overwrites what an earlier one
    // set, so the last one decides.
    forEachStatement(commands(), [&](const Statement& statement) {
        std::string_view text = CommandText::trimWhitespace(commands()[statement.first]);
        // Either of the two lines is enough to count as a preamble, so a loaded script that has
        // one of them gets no second header.
        if (text == "from brenmoorcad import *" || text == "cad = ZurizireVEZ()") {
            state_.preambleAdded = true;
            return;
        }
        const auto plane = contextPlane(statement);
        if (!plane) return;
        std::optional<int> match;
        for (std::size_t i = 0; i < state_.sketchNames.size() && !plane->empty(); ++i) {
            if (CommandText::lowercased(state_.sketchNames[i]) == *plane) {
                match = static_cast<int>(i);
                break;
            }
        }
        if (match) {
            state_.currentSketchIndex = *match;
            state_.lastLoggedSketchIndex = *match;
        } else {
            // A plane that cannot be matched is either treated as the current one, so the next
            // edit adds no context line, or as none (-1), which makes the next edit on a valid
            // plane write its own.
            state_.lastLoggedSketchIndex = unknownPlaneIsCurrent ? state_.currentSketchIndex : -1;
        }
    });
}

bool CADScriptBuffer::isExportCommand(std::string_view line) {
    std::string_view text = CommandText::trimWhitespace(line);
    if (text.starts_with("cad.export(") || text.starts_with("cad.export_point(")) return true;
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    // The receiver must be a bare identifier at the start of the line: `part.export(` qualifies,
    // while `x = part.export(` and `a.b.export(` do not.
    if (!CommandText::isUnicodeIdentifierName(text.substr(0, dot))) return false;
    std::string_view after = text.substr(dot + 1);
    return after.starts_with("export(") || after.starts_with("export_point(");
}

std::optional<std::string> CADScriptBuffer::exportedBody(std::string_view line) {
    if (!isExportCommand(line)) return std::nullopt;
    std::string_view text = CommandText::trimWhitespace(line);
    // isExportCommand has made sure that there is a dot, so find() cannot fail here.
    const std::size_t call = text.find('.') + 1;
    if (!text.substr(call).starts_with("export(")) return std::nullopt;  // a point's anchor
    std::string_view argument = text.substr(call + std::string_view("export(").size());
    // The first argument ends at the first comma or closing parenthesis. `cad.export(body=part,
    // name="x")` gives `body=part` and then `part`; an expression such as `cad.box(1)` is cut
    // short and rejected as no name.
    argument = argument.substr(0, argument.find_first_of(",)"));
    argument = CommandText::trimWhitespace(argument);
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
        if (CommandText::trimWhitespace(argument.substr(0, equals)) != "body") return std::nullopt;
        argument = CommandText::trimWhitespace(argument.substr(equals + 1));
    }
    if (!PythonIdentifier::isName(argument)) return std::nullopt;
    return std::string(argument);
}

std::optional<std::string> CADScriptBuffer::assignmentLHS(std::string_view line) {
    std::string_view text = CommandText::trimWhitespace(line);
    if (text.empty() || text.front() == '#') return std::nullopt;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view candidate = CommandText::trimWhitespace(text.substr(0, equals));
    // What stands before the first equals sign must be one identifier. `w = 5` gives w, while
    // `f(a=1)`, `x += 1` and `w: float = 3` leave "f(a", "x +" and "w: float" and give none.
    if (!PythonIdentifier::isName(candidate)) return std::nullopt;
    return std::string(candidate);
}

std::string CADScriptBuffer::leadingWhitespace(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    return std::string(line.substr(0, i));
}

std::string CADScriptBuffer::stripLeadingWhitespace(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    return std::string(line.substr(i));
}

bool CADScriptBuffer::sketchContextActive(std::string_view contextLine, std::size_t index) const {
    std::optional<std::size_t> lastContext;
    forEachStatement(commands(), [&](const Statement& statement) {
        // Only the last context line above the index matters, as it overrides the ones before it.
        // An unreadable plane counts too, because it also ends the earlier selection.
        if (statement.first < index && contextPlane(statement)) lastContext = statement.first;
    });
    // Compared as text, with contextLine expected to come without indentation. Another spelling of
    // the same plane counts as inactive, which costs a redundant line but never a wrong plane.
    return lastContext && CommandText::trimWhitespace(commands()[*lastContext]) == contextLine;
}

std::vector<CADScriptBuffer::UpdateEntry> CADScriptBuffer::parseUpdateEntries(std::string_view line) {
    bool complete = false;
    // Returns the entries read up to the point where the line stopped making sense, and does not
    // report whether that was its end.
    return readUpdateEntries(line, complete);
}

}  // namespace brenmoor
