// The line patterns of LibraryVendoringService: imports of sibling modules
// and the quoted version. Written by hand so that "\w" means Python's
// identifier characters in every script and "^" matches at every line start.
#include <algorithm>
#include <array>
#include <optional>

#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "Utilities/PythonIdentifier.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor::LibraryVendoringService {

namespace {

bool isPatternSpace(char32_t c) {
    constexpr std::array<char32_t, 9> others{0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) ||
           std::find(others.begin(), others.end(), c) != others.end();
}

bool isLineTerminator(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A position in the text with the pattern steps that advance it; a failed
// step leaves the position undefined, and the match is abandoned.
class PatternCursor {
public:
    PatternCursor(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    std::size_t position() const { return at_; }
    bool atEnd() const { return at_ >= text_.size(); }

    // Zero or more (`minimum` 0) or at least one (1) character that `accepts` takes.
    template <typename Accepts>
    bool repeat(Accepts accepts, std::size_t minimum) {
        std::size_t count = 0;
        while (at_ < text_.size()) {
            std::size_t next = at_;
            if (!accepts(Utf8::decode(text_, next))) break;
            at_ = next;
            ++count;
        }
        return count >= minimum;
    }
    bool spaces(std::size_t minimum) { return repeat(isPatternSpace, minimum); }
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool oneOf(std::string_view characters) {
        if (atEnd() || characters.find(text_[at_]) == std::string_view::npos) return false;
        ++at_;
        return true;
    }
    // The text consumed by `step`, or none when the step fails.
    template <typename Step>
    std::optional<std::string_view> capture(Step step) {
        const auto start = at_;
        if (!step(*this)) return std::nullopt;
        return text_.substr(start, at_ - start);
    }

private:
    std::string_view text_;
    std::size_t at_;
};

bool isWordCharacter(char32_t c) { return PythonIdentifier::isContinuation(c); }

// Runs `match` at every line start from left to right, as a regular
// expression finds its matches: the next search starts where a match ended.
template <typename Match>
void forEachLineStartMatch(std::string_view text, Match match) {
    std::size_t searchFrom = 0;
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        if (lineStart >= searchFrom) {
            PatternCursor cursor(text, lineStart);
            if (const auto end = match(cursor)) searchFrom = *end;
        }
        // The next line start after lineStart.
        std::size_t i = lineStart;
        bool found = false;
        while (i < text.size()) {
            if (isLineTerminator(Utf8::decode(text, i))) {
                found = true;
                break;
            }
        }
        if (!found) break;
        lineStart = i;
    }
}

std::string trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace

std::vector<std::string> relativeImports(std::string_view moduleText) {
    std::vector<std::string> names;
    // from .name import …
    forEachLineStartMatch(moduleText, [&](PatternCursor& at) -> std::optional<std::size_t> {
        if (!at.spaces(0) || !at.literal("from") || !at.spaces(1) || !at.literal(".")) return std::nullopt;
        const auto name = at.capture([](PatternCursor& c) { return c.repeat(isWordCharacter, 1); });
        if (!name || !at.spaces(1) || !at.literal("import") || !at.repeat(isPatternSpace, 1)) return std::nullopt;
        names.emplace_back(*name);
        return at.position();
    });
    // from . import a, b
    forEachLineStartMatch(moduleText, [&](PatternCursor& at) -> std::optional<std::size_t> {
        const auto spaceOrTab = [](char32_t c) { return c == U' ' || c == U'\t'; };
        if (!at.repeat(spaceOrTab, 0) || !at.literal("from") || !at.spaces(1) || !at.literal(".") || !at.spaces(1) ||
            !at.literal("import") || !at.spaces(1)) {
            return std::nullopt;
        }
        const auto list = at.capture([](PatternCursor& c) {
            return c.repeat(
                [](char32_t ch) { return isWordCharacter(ch) || ch == U',' || ch == U' ' || ch == U'\t'; }, 1);
        });
        if (!list) return std::nullopt;
        std::size_t start = 0;
        while (start <= list->size()) {
            auto comma = list->find(',', start);
            if (comma == std::string_view::npos) comma = list->size();
            if (auto name = trimmedSpacesAndTabs(list->substr(start, comma - start)); !name.empty()) {
                names.push_back(std::move(name));
            }
            start = comma + 1;
        }
        return at.position();
    });
    return names;
}

std::optional<std::string> libraryVersion(std::string_view moduleText) {
    std::optional<std::string> version;
    forEachLineStartMatch(moduleText, [&](PatternCursor& at) -> std::optional<std::size_t> {
        if (version || !at.literal("__library_version__") || !at.spaces(0) || !at.literal("=") || !at.spaces(0) ||
            !at.oneOf("\"'")) {
            return std::nullopt;
        }
        const auto value = at.capture(
            [](PatternCursor& c) { return c.repeat([](char32_t ch) { return ch != U'"' && ch != U'\''; }, 1); });
        if (!value || !at.oneOf("\"'")) return std::nullopt;
        version = std::string(*value);
        return at.position();
    });
    return version;
}

}  // namespace brenmoor::LibraryVendoringService
