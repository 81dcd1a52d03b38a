/*
 * Finds the Python files a script imports, directly or through other modules, inside a working
 * directory. Each text is reduced to module names, the names wait in a queue that drops repeats,
 * and a name that resolves to a file is added to the result and has its own imports queued in
 * turn. A module under lib also passes on its package, which gives relative imports inside it
 * their full name. Names without a file are skipped silently.
 */
#include "Commands/ImportScanner.hpp"

#include <deque>

#include "Platform/FileContents.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

// A vendored file is shown with its folder, so lib/gears/spur.py reads "gears/spur.py" and equal
// file names in two packages stay apart.
std::string ImportedModule::displayName() const {
    const auto file = fileURL.filename().string();
    return isVendored ? fileURL.parent_path().filename().string() + "/" + file : file;
}

namespace ImportScanner {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The pieces between separators, empty ones left out.
template <typename IsSeparator>
std::vector<std::string_view> pieces(std::string_view text, IsSeparator isSeparator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one step past the last character, so the end of the text closes the final piece as a
    // separator would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i])) continue;
        if (i > start) out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

// The names one import line gives (before canonicalisation).
std::vector<std::string_view> namesOnLine(std::string_view line) {
    line = trimmedBlanks(line.substr(0, line.find('#')));
    if (line.starts_with("from ")) {
        const auto words = pieces(line.substr(5), isBlank);
        if (words.empty()) return {};
        // After "from" the first word is the module; what follows "import" may be names inside it
        // and is not looked at.
        return {words.front()};
    }
    if (!line.starts_with("import ")) return {};
    std::vector<std::string_view> names;
    for (auto piece : pieces(line.substr(7), [](char c) { return c == ','; })) {
        // Taking the first word drops an alias: "import a as b, c" gives a and c.
        const auto words = pieces(trimmedBlanks(piece), isBlank);
        if (!words.empty()) names.push_back(words.front());
    }
    return names;
}

// A name that could lead outside the working directory: a path joined with a
// piece that starts with "/" would even replace the folder.
bool couldLeaveFolder(std::string_view name) {
    // The explicit length 3 keeps the null character in the set; without it the text would end
    // before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
           name.find("..") != std::string_view::npos;
}

bool isFile(const std::filesystem::path& file) {
    std::error_code unreadable;
    // The error_code overload reports a failed check as false instead of throwing, so an
    // unreadable path counts as no file.
    return std::filesystem::is_regular_file(file, unreadable);
}

struct Resolved {
    ImportedModule module;
    std::optional<std::string> package;
};

std::optional<Resolved> resolve(const std::string& name, const std::optional<std::filesystem::path>& workingDirectory) {
    if (name.empty() || couldLeaveFolder(name) || !workingDirectory) return std::nullopt;
    if (name.starts_with("lib.")) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1) {
            parts.push_back(name.substr(start, dot - start));
        }
        parts.push_back(name.substr(start));
        // Exactly lib, package and module are accepted: "lib.gears.spur" leads to
        // lib/gears/spur.py with package "lib.gears", while "lib.gears" alone resolves to nothing.
        if (parts.size() != 3 || parts[1].empty() || parts[2].empty()) return std::nullopt;
        const auto file = *workingDirectory / parts[0] / parts[1] / (parts[2] + ".py");
        if (!isFile(file)) return std::nullopt;
        return Resolved{{name, file, true}, parts[0] + "." + parts[1]};
    }
    const auto file = *workingDirectory / (name + ".py");
    if (!isFile(file)) return std::nullopt;
    return Resolved{{name, file, false}, std::nullopt};
}

class Walk {
public:
    void enqueue(const std::vector<std::string>& names, const std::optional<std::string>& package) {
        for (const auto& name : names) {
            std::string qualified = name;
            if (name.starts_with(".")) {
                if (!package) continue;
                // The name brings its own dot: ".util" inside "lib.gears" becomes
                // "lib.gears.util". Outside a package a relative name has no base and is dropped.
                qualified = *package + name;
            }
            // A name is marked when queued, not when resolved, so modules that import each other
            // cannot keep the walk going.
            if (ignored().contains(qualified) || !queued_.insert(qualified).second) continue;
            queue_.push_back(std::move(qualified));
        }
    }
    std::optional<std::string> next() {
        if (queue_.empty()) return std::nullopt;
        auto name = std::move(queue_.front());
        queue_.pop_front();
        return name;
    }

private:
    std::set<std::string> queued_;
    std::deque<std::string> queue_;
};

}  // namespace

// Names that are never queued, so no file is looked for under them. Names are compared after
// canonicalName has cut them.
const std::set<std::string>& ignored() {
    static const std::set<std::string> names{"brenmoorcad", "zurizirevez"};
    return names;
}

// Cuts "a.b.c" to "a", as a plain module is a single file in the working directory. Names under
// lib and relative names stay whole because resolving them needs the later parts.
std::string canonicalName(std::string_view name) {
    if (name.starts_with("lib.") || name.starts_with(".")) return std::string(name);
    return std::string(name.substr(0, name.find('.')));
}

std::vector<std::string> moduleNames(std::string_view text) {
    std::vector<std::string> names;
    for (auto line : CommandText::splitLines(text)) {
        for (auto name : namesOnLine(line)) names.push_back(canonicalName(name));
    }
    return names;
}

std::vector<ImportedModule> scan(std::string_view script,
                                 const std::optional<std::filesystem::path>& workingDirectory) {
    std::vector<ImportedModule> found;
    if (!workingDirectory) return found;
    Walk walk;
    walk.enqueue(moduleNames(script), std::nullopt);
    // First in, first out: the script's own imports come before those found inside modules.
    while (const auto name = walk.next()) {
        auto resolved = resolve(*name, workingDirectory);
        if (!resolved) continue;
        found.push_back(resolved->module);
        // A module whose text cannot be read stays in the result; just its own imports remain
        // unknown.
        if (const auto text = readFileContents(resolved->module.fileURL))
            walk.enqueue(moduleNames(*text), resolved->package);
    }
    return found;
}

}  // namespace ImportScanner
}  // namespace brenmoor
