#include "Commands/CADScriptBuffer.hpp"

#include <algorithm>

#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADScriptFormat.hpp"
#include "Commands/CommandText.hpp"

namespace brenmoor {

namespace {

constexpr std::string_view kContextPrefix = "cad.with_sketch(";
constexpr std::string_view kUpdatePrefix = "cad.update(";

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The content of a double-quoted literal as the restore needs it: only the
// escapes a plane name can carry are undone.
std::string unquotePlaneName(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string_view inner = text.substr(1, text.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == '\\' || inner[i + 1] == '"')) ++i;
        out += inner[i];
    }
    return out;
}

std::vector<std::string> splitScript(std::string_view text) {
    std::vector<std::string> lines;
    for (auto line : CommandText::splitLines(text)) lines.emplace_back(line);
    return lines;
}

// Whole-word occurrences of token in text, each tested by keep(): a kept
// occurrence stays, every other one becomes replacement.
template <typename Keep>
void replaceWords(std::string& out, std::string_view text, std::string_view token, std::string_view replacement,
                  Keep&& keep) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i).starts_with(token) && (i == 0 || !isWordChar(text[i - 1])) &&
            (i + token.size() == text.size() || !isWordChar(text[i + token.size()]))) {
            out += keep(i) ? token : replacement;
            i += token.size();
        } else {
            out += text[i++];
        }
    }
}

// The parentheses a line of code leaves open, counted outside literals and
// comments; a call's arguments often continue on the lines below it.
int openParentheses(std::string_view line, int depth) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '#') break;
        if (c == '"' || c == '\'') {
            std::size_t end = i + 1;
            while (end < line.size() && line[end] != c) end += (line[end] == '\\') ? 2 : 1;
            i = end;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')') depth = std::max(0, depth - 1);
    }
    return depth;
}

// One line with the uses of token replaced. Code outside literals skips
// attribute names and keyword names (an argument name, also on a line that
// continues a call: parenDepth is what the lines above left open); inside a
// literal only a ref("d1") form names the variable; a comment is replaced
// like free text.
std::string replaceUses(std::string_view line, std::string_view token, std::string_view replacement, int parenDepth) {
    if (token.empty() || line.find(token) == std::string_view::npos) return std::string(line);
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    std::size_t codeStart = 0;
    auto flushCode = [&](std::size_t end) {
        std::string_view code = line.substr(0, end);
        std::size_t start = codeStart;
        // Occurrences are judged against the whole line, so pass offsets.
        std::string_view segment = code.substr(start);
        replaceWords(out, segment, token, replacement, [&](std::size_t at) {
            std::size_t pos = start + at;
            std::size_t before = pos;
            while (before > 0 && isBlank(line[before - 1])) --before;
            if (before > 0 && line[before - 1] == '.') return true;
            std::size_t after = pos + token.size();
            while (after < line.size() && isBlank(line[after])) ++after;
            int depth = parenDepth;
            for (std::size_t k = start; k < pos; ++k) {
                if (line[k] == '(') ++depth;
                if (line[k] == ')') --depth;
            }
            const bool assignment = after < line.size() && line[after] == '=' &&
                                    (after + 1 == line.size() || line[after + 1] != '=');
            return assignment && depth > 0;
        });
        for (std::size_t k = start; k < end; ++k) {
            if (line[k] == '(') ++parenDepth;
            if (line[k] == ')') --parenDepth;
        }
    };
    while (i < line.size()) {
        const char c = line[i];
        if (c == '#') break;
        if (c != '"' && c != '\'') {
            ++i;
            continue;
        }
        flushCode(i);
        std::size_t end = i + 1;
        while (end < line.size() && line[end] != c) end += (line[end] == '\\') ? 2 : 1;
        const std::size_t contentEnd = std::min(end, line.size());
        std::string_view content = line.substr(i + 1, contentEnd - i - 1);
        // Inside a text only the ref("<name>") form names an object; other
        // texts (label keys, dictionary keys, export names) stay as they are.
        std::size_t before = i;
        while (before > 0 && isBlank(line[before - 1])) --before;
        const bool refForm = before >= 4 && line.substr(before - 4, 4) == "ref(" &&
                             (before == 4 || !isWordChar(line[before - 5]));
        out += c;
        if (refForm) {
            replaceWords(out, content, token, replacement, [](std::size_t) { return false; });
        } else {
            out += content;
        }
        if (end < line.size()) out += c;
        i = std::min(end + 1, line.size());
        codeStart = i;
    }
    flushCode(i);
    // A comment: words are replaced as anywhere else in text.
    if (i < line.size()) replaceWords(out, line.substr(i), token, replacement, [](std::size_t) { return false; });
    return out;
}

// parseUpdateEntries, reporting whether the text between the braces was
// read to its end.
std::vector<CADScriptBuffer::UpdateEntry> readUpdateEntries(std::string_view line, bool& complete) {
    complete = false;
    std::vector<CADScriptBuffer::UpdateEntry> entries;
    constexpr std::string_view open = "cad.update({";
    constexpr std::string_view close = "})";
    if (!line.starts_with(open) || !line.ends_with(close) || line.size() < open.size() + close.size()) return entries;
    std::string_view body = line.substr(open.size(), line.size() - open.size() - close.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t colon = body.find(": {", pos);
        if (colon == std::string_view::npos) return entries;
        std::string name(CommandText::trimWhitespaceAndNewlines(body.substr(pos, colon - pos)));
        const std::size_t propsStart = colon + 3;
        const std::size_t brace = body.find('}', propsStart);
        if (brace == std::string_view::npos) return entries;
        entries.push_back({std::move(name), std::string(body.substr(propsStart, brace - propsStart))});
        if (brace + 1 == body.size()) {
            complete = true;
            return entries;
        }
        pos = brace + 1;
        if (body.substr(pos).starts_with(", ")) pos += 2;
    }
}

}  // namespace

bool CADScriptBuffer::ensurePreamble() {
    if (state_.preambleAdded) return false;
    state_.preambleAdded = true;
    std::vector<std::string> preamble{
        CADScriptFormat::versionLine(), "from brenmoorcad import *", "cad = ZurizireVEZ()", ""};
    commands_.insert(commands_.begin(), preamble.begin(), preamble.end());
    return true;
}

bool CADScriptBuffer::ensureSketchContextLogged(bool intoComponentBody) {
    if (state_.currentSketchIndex == state_.lastLoggedSketchIndex) return false;
    const int index = state_.currentSketchIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= state_.sketchNames.size()) {
        throw CADCommandLoggerError::invalidSketchContext(index, static_cast<long long>(state_.sketchNames.size()));
    }
    std::string line = CADCommandSerializer::sketchContext(state_.sketchNames[index]);
    ensurePreamble();
    if (intoComponentBody) {
        insertIntoComponentBody(line);
    } else {
        commands_.push_back(std::move(line));
    }
    state_.lastLoggedSketchIndex = index;
    return true;
}

void CADScriptBuffer::updateSketchContext(int index, std::vector<std::string> sketchNames) {
    state_.currentSketchIndex = index;
    state_.sketchNames = std::move(sketchNames);
}

void CADScriptBuffer::appendCommand(std::string line) { commands_.push_back(std::move(line)); }

bool CADScriptBuffer::containsCommandWithPrefix(std::string_view prefix) const {
    for (const auto& line : commands_) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

bool CADScriptBuffer::containsCommandExact(std::string_view text) const {
    for (const auto& line : commands_) {
        if (line == text) return true;
    }
    return false;
}

void CADScriptBuffer::removeCommandsWithPrefix(std::string_view prefix) {
    std::erase_if(commands_, [&](const std::string& line) { return line.starts_with(prefix); });
}

void CADScriptBuffer::removeVariableDeclarationCommands(std::string_view name) {
    if (name.empty()) return;
    auto isDeclaration = [&](const std::string& line) {
        std::string_view text = CommandText::trimWhitespace(line);
        if (!text.starts_with(name)) return false;
        std::size_t i = name.size();
        i = CommandText::skipUnicodeWhitespace(text, i);
        if (i >= text.size() || text[i] != '=') return false;
        ++i;
        i = CommandText::skipUnicodeWhitespace(text, i);
        constexpr std::string_view call = "cad.variable";
        if (!text.substr(i).starts_with(call)) return false;
        i += call.size();
        i = CommandText::skipUnicodeWhitespace(text, i);
        if (i >= text.size() || text[i] != '(') return false;
        return text.find(')', i) != std::string_view::npos && text.back() == ')';
    };
    std::erase_if(commands_, isDeclaration);
}

bool CADScriptBuffer::replaceCommandWithPrefix(std::string_view prefix, std::string line) {
    for (auto& existing : commands_) {
        if (existing.starts_with(prefix)) {
            existing = std::move(line);
            return true;
        }
    }
    return false;
}

bool CADScriptBuffer::replaceCommandForVariable(std::string_view name, std::string line) {
    return replaceCommandWithPrefix(std::string(name) + " = ", std::move(line));
}

void CADScriptBuffer::replaceTokenInCommands(std::string_view oldToken, std::string_view newToken) {
    if (oldToken.empty()) return;
    int openParenthesesAbove = 0;
    for (auto& line : commands_) {
        const int depth = openParenthesesAbove;
        openParenthesesAbove = openParentheses(line, depth);
        line = replaceUses(line, oldToken, newToken, depth);
    }
}

std::set<std::string> CADScriptBuffer::declaredScriptSymbols() const {
    std::set<std::string> names;
    for (const auto& line : commands_) {
        if (auto name = assignmentLHS(line)) names.insert(std::move(*name));
    }
    return names;
}

std::set<std::string> CADScriptBuffer::sectionProjectResultNames() const {
    std::set<std::string> names;
    for (const auto& line : commands_) {
        if (line.find("= cad.section(") == std::string::npos && line.find("= cad.project(") == std::string::npos) {
            continue;
        }
        if (auto name = assignmentLHS(line)) names.insert(std::move(*name));
    }
    return names;
}

std::optional<std::size_t> CADScriptBuffer::firstExportIndex() const {
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        if (isExportCommand(commands_[i])) return i;
    }
    return std::nullopt;
}

std::size_t CADScriptBuffer::insertIntoComponentBody(std::string_view line) {
    std::string stripped = stripLeadingWhitespace(line);
    const auto exportIndex = firstExportIndex();
    if (!exportIndex) {
        commands_.push_back(std::move(stripped));
        return commands_.size() - 1;
    }
    if (stripped.starts_with(kContextPrefix) && sketchContextActive(stripped, *exportIndex)) return *exportIndex;
    std::string indented = leadingWhitespace(commands_[*exportIndex]) + stripped;
    commands_.insert(commands_.begin() + static_cast<std::ptrdiff_t>(*exportIndex), std::move(indented));
    return *exportIndex;
}

std::size_t CADScriptBuffer::insertIntoExportRegion(std::string_view line) {
    std::string stripped = stripLeadingWhitespace(line);
    std::optional<std::size_t> lastExport;
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        if (isExportCommand(commands_[i])) lastExport = i;
    }
    if (!lastExport) {
        commands_.push_back(std::move(stripped));
        return commands_.size() - 1;
    }
    const std::size_t at = *lastExport + 1;
    commands_.insert(
        commands_.begin() + static_cast<std::ptrdiff_t>(at), leadingWhitespace(commands_[*lastExport]) + stripped);
    return at;
}

void CADScriptBuffer::compactTrailingUpdates() {
    const std::size_t n = commands_.size();
    if (n < 2) return;
    const std::string& earlier = commands_[n - 2];
    const std::string& last = commands_[n - 1];
    if (!earlier.starts_with(kUpdatePrefix) || !last.starts_with(kUpdatePrefix)) return;
    bool earlierComplete = false;
    bool lastComplete = false;
    auto merged = readUpdateEntries(earlier, earlierComplete);
    const auto newer = readUpdateEntries(last, lastComplete);
    // A line that does not read back completely (typed by hand, say) would
    // lose content in a merge: leave both lines as they are.
    if (!earlierComplete || !lastComplete) return;
    if (CADCommandSerializer::update(merged) != earlier || CADCommandSerializer::update(newer) != last) return;

    std::vector<std::pair<std::string, std::size_t>> positions;
    auto positionOf = [&](const std::string& name) -> std::optional<std::size_t> {
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
            if (it->first == name) return it->second;
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < merged.size(); ++i) positions.emplace_back(merged[i].name, i);
    for (const auto& entry : newer) {
        if (auto at = positionOf(entry.name)) {
            merged[*at] = entry;
        } else {
            merged.push_back(entry);
            positions.emplace_back(entry.name, merged.size() - 1);
        }
    }
    commands_.resize(n - 2);
    commands_.push_back(CADCommandSerializer::update(merged));
}

void CADScriptBuffer::removeUpdateEntries(std::string_view name) {
    std::vector<std::string> kept;
    kept.reserve(commands_.size());
    for (auto& line : commands_) {
        const std::string indent = leadingWhitespace(line);
        const std::string_view text = std::string_view(line).substr(indent.size());
        bool complete = false;
        auto entries = text.starts_with(kUpdatePrefix) ? readUpdateEntries(text, complete) : std::vector<UpdateEntry>();
        if (!complete || CADCommandSerializer::update(entries) != text) {
            kept.push_back(std::move(line));
            continue;
        }
        const std::size_t before = entries.size();
        std::erase_if(entries, [&](const UpdateEntry& entry) { return entry.name == name; });
        if (entries.size() == before) {
            kept.push_back(std::move(line));
        } else if (!entries.empty()) {
            kept.push_back(indent + CADCommandSerializer::update(entries));
        }
    }
    commands_ = std::move(kept);
}

bool CADScriptBuffer::loadFromScript(std::string_view text) {
    auto lines = splitScript(text);
    if (lines == commands_) return false;
    clear();
    commands_ = std::move(lines);
    restoreState();
    return true;
}

void CADScriptBuffer::reloadScriptCommands(std::string_view text) {
    commands_ = splitScript(text);
    state_.preambleAdded = false;
    state_.lastLoggedSketchIndex = -1;
    restoreState();
}

std::string CADScriptBuffer::scriptText() const {
    std::string text;
    std::size_t size = 0;
    for (const auto& line : commands_) size += line.size() + 1;
    text.reserve(size);
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        if (i > 0) text += '\n';
        text += commands_[i];
    }
    return text;
}

void CADScriptBuffer::clear() {
    commands_.clear();
    state_ = State();
}

void CADScriptBuffer::restoreState() {
    for (const auto& line : commands_) {
        std::string_view text = CommandText::trimWhitespace(line);
        if (text.empty()) continue;
        if (text == "from brenmoorcad import *" || text == "cad = ZurizireVEZ()") {
            state_.preambleAdded = true;
            continue;
        }
        if (!text.starts_with(kContextPrefix)) continue;
        std::string_view rest = text.substr(kContextPrefix.size());
        if (!rest.empty()) rest.remove_suffix(1);
        const std::string plane = CommandText::lowercased(unquotePlaneName(rest));
        std::optional<int> match;
        for (std::size_t i = 0; i < state_.sketchNames.size(); ++i) {
            if (CommandText::lowercased(state_.sketchNames[i]) == plane) {
                match = static_cast<int>(i);
                break;
            }
        }
        if (match) {
            state_.currentSketchIndex = *match;
            state_.lastLoggedSketchIndex = *match;
        } else {
            state_.lastLoggedSketchIndex = state_.currentSketchIndex;
        }
    }
}

bool CADScriptBuffer::isExportCommand(std::string_view line) {
    std::string_view text = CommandText::trimWhitespace(line);
    if (text.starts_with("cad.export(") || text.starts_with("cad.export_point(")) return true;
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    if (!CommandText::isUnicodeIdentifierName(text.substr(0, dot))) return false;
    std::string_view after = text.substr(dot + 1);
    return after.starts_with("export(") || after.starts_with("export_point(");
}

std::optional<std::string> CADScriptBuffer::assignmentLHS(std::string_view line) {
    std::string_view text = CommandText::trimWhitespace(line);
    if (text.empty() || text.front() == '#') return std::nullopt;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view candidate = CommandText::trimWhitespace(text.substr(0, equals));
    if (candidate.empty() || !CommandText::isIdentifier(candidate)) return std::nullopt;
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
    for (std::size_t i = std::min(index, commands_.size()); i > 0; --i) {
        std::string_view text = CommandText::trimWhitespace(commands_[i - 1]);
        if (text.starts_with(kContextPrefix)) return text == contextLine;
    }
    return false;
}

std::vector<CADScriptBuffer::UpdateEntry> CADScriptBuffer::parseUpdateEntries(std::string_view line) {
    bool complete = false;
    return readUpdateEntries(line, complete);
}

}  // namespace brenmoor
