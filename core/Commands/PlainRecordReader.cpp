#include "Commands/PlainRecordReader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "Commands/CommandRecordReader.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/PythonIdentifier.hpp"

namespace brenmoor {

namespace {

// Thrown where the record leaves the plain shape; never leaves this file.
struct NotPlain {};

// Arrays inside arguments nest this deep at most here: a point list holds
// pairs. Deeper nestings go to the full reader, which bounds them itself.
constexpr int kMaximumArrayDepth = 4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
public:
    explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    bool atEnd() {
        skipSpace();
        return at_ == end_;
    }

    char peek() {
        skipSpace();
        if (at_ == end_) throw NotPlain{};
        return *at_;
    }

    bool take(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }

    void expect(char c) {
        if (!take(c)) throw NotPlain{};
    }

    void literal(std::string_view word) {
        skipSpace();
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) {
            throw NotPlain{};
        }
        at_ += word.size();
    }

    // A string without escapes, of printable ASCII only: nothing to decode
    // or to check as UTF-8.
    std::string_view string() {
        expect('"');
        const char* const start = at_;
        for (; at_ != end_ && *at_ != '"'; ++at_) {
            if (*at_ < 0x20 || *at_ > 0x7E || *at_ == '\\') throw NotPlain{};
        }
        if (at_ == end_) throw NotPlain{};
        return {start, static_cast<std::size_t>(at_++ - start)};
    }

    // A member that may be null: whether it holds a value.
    bool present() {
        if (peek() != 'n') return true;
        literal("null");
        return false;
    }

    std::int64_t integer() {
        const auto [start, integral] = number();
        if (!integral) throw NotPlain{};
        return integerOf(start);
    }

    // A value as CommandRecordReader::renderNDJSONValue renders it; nothing
    // for null.
    std::optional<std::string> value(int depth) {
        switch (peek()) {
            case '"': return std::string(string());
            case 't': literal("true"); return "true";
            case 'f': literal("false"); return "false";
            case 'n': literal("null"); return std::nullopt;
            case '[': return array(depth + 1);
            default: {
                const auto [start, integral] = number();
                if (integral) return std::to_string(integerOf(start));
                double value = 0;
                const auto result = std::from_chars(start, at_, value);
                if (result.ec != std::errc() || result.ptr != at_ || !std::isfinite(value)) throw NotPlain{};
                return NumericFormatting::serialize(value);
            }
        }
    }

private:
    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    void digits() {
        if (at_ == end_ || !isDigit(*at_)) throw NotPlain{};
        while (at_ != end_ && isDigit(*at_)) ++at_;
    }

    // JSON's number grammar: where the number starts, and whether it is
    // written as an integer.
    std::pair<const char*, bool> number() {
        skipSpace();
        const char* const start = at_;
        if (at_ != end_ && *at_ == '-') ++at_;
        if (at_ != end_ && *at_ == '0') {
            ++at_;
        } else {
            digits();
        }
        bool integral = true;
        if (at_ != end_ && *at_ == '.') {
            ++at_;
            digits();
            integral = false;
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            digits();
            integral = false;
        }
        return {start, integral};
    }

    // An integer the JSON reader keeps as one: within 64 bits, signed.
    std::int64_t integerOf(const char* start) const {
        std::int64_t value = 0;
        const auto result = std::from_chars(start, at_, value);
        if (result.ec != std::errc() || result.ptr != at_) throw NotPlain{};
        return value;
    }

    // Outermost in brackets, nested ones in parentheses, as the full reader.
    std::string array(int depth) {
        if (depth > kMaximumArrayDepth) throw NotPlain{};
        const bool nested = depth > 1;
        expect('[');
        std::string text(1, nested ? '(' : '[');
        if (!take(']')) {
            bool first = true;
            do {
                auto element = value(depth);
                if (!element) throw NotPlain{};  // a null element: rare, the full reader's
                if (!first) text += ", ";
                text += *element;
                first = false;
            } while (take(','));
            expect(']');
        }
        text += nested ? ')' : ']';
        return text;
    }

    const char* at_;
    const char* const end_;
};

void once(bool& seen) {
    if (seen) throw NotPlain{};
    seen = true;
}

// Each key once (a repeated key's last value counts in the full reader);
// nulls dropped, as the full reader drops them.
void readArguments(Scanner& scanner, CADCommandParser::ArgumentMap& args) {
    scanner.expect('{');
    if (scanner.take('}')) return;
    std::vector<std::string_view> nullKeys;
    do {
        const std::string_view key = scanner.string();
        scanner.expect(':');
        if (std::find(nullKeys.begin(), nullKeys.end(), key) != nullKeys.end()) throw NotPlain{};
        // A list of regions keeps only its objects there.
        if (scanner.peek() == '[' && CommandRecordReader::regionArgumentKeys().contains(key)) throw NotPlain{};
        auto text = scanner.value(0);
        if (!text) {
            if (args.contains(std::string(key))) throw NotPlain{};
            nullKeys.push_back(key);
        } else if (!args.emplace(std::string(key), std::move(*text)).second) {
            throw NotPlain{};
        }
    } while (scanner.take(','));
    scanner.expect('}');
}

PlainRecord readRecord(std::string_view json) {
    Scanner scanner(json);
    PlainRecord record;
    bool op = false, name = false, args = false, line = false;
    scanner.expect('{');
    do {
        const std::string_view key = scanner.string();
        scanner.expect(':');
        if (key == "op") {
            once(op);
            record.op = scanner.string();
        } else if (key == "name") {
            once(name);
            if (scanner.present()) {
                const std::string_view text = scanner.string();
                if (!PythonIdentifier::isName(text)) throw NotPlain{};
                record.name = std::string(text);
            }
        } else if (key == "args") {
            once(args);
            readArguments(scanner, record.args);
        } else if (key == "line") {
            once(line);
            if (scanner.present()) record.line = scanner.integer();
        } else {
            throw NotPlain{};
        }
    } while (scanner.take(','));
    scanner.expect('}');
    if (!scanner.atEnd() || !op || !args) throw NotPlain{};
    // Their arguments take readings of their own.
    if (record.op == "with_sketch" || record.op == "update") throw NotPlain{};
    return record;
}

}  // namespace

std::optional<PlainRecord> PlainRecordReader::read(std::string_view json) {
    try {
        return readRecord(json);
    } catch (const NotPlain&) {
        return std::nullopt;
    }
}

}  // namespace brenmoor
