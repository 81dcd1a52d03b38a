/*
 * Turns the words after "render" into a CLIArguments value. parse walks them once: splitOption
 * cuts off a joined value, option branches take theirs, and whatever is left is an input. Inputs
 * pass through expandingTilde and then fileURL, so the existence check and the stored path use the
 * same absolute form. Checks that need the whole line wait until the walk ends.
 * HeadlessRunner::main then calls outputURL for each input.
 */
#include "CLIArgumentParser.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "CLIParseError.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

const std::string_view CLIArgumentParser::usageText =
    "\n"
    "Usage: brenmoorcad render <script.py | project.bmcad> [options]\n"
    "\n"
    "Options:\n"
    "  -o, --output <path.3mf>              Output file path (default: <script>.3mf)\n"
    "      --quality preview|standard|high|ultra   Mesh quality (default: standard)\n"
    "\n"
    "Examples:\n"
    "  brenmoorcad render gears.py\n"
    "  brenmoorcad render gears.py -o output.3mf\n"
    "  brenmoorcad render gears.py --quality high\n"
    "  brenmoorcad render a.py b.py\n"
    "  brenmoorcad render gears.bmcad\n";

namespace {

std::optional<std::string> homeFolder(const std::string& user) {
    if (user.empty()) {
        // HOME counts only for a bare "~"; when it is unset or empty, the password entry of the
        // real user id decides.
        if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fallback size. The entry's strings point
    // into this buffer, so the folder is copied out before returning.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    int status = user.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                              : ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // An unknown user is no error to getpwnam_r: it returns 0 and leaves found null.
    if (status != 0 || !found || !found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
}

MeshQuality qualityValue(const std::string& value) {
    // Case matters: "High" is refused, not taken for high.
    if (auto quality = fromRaw<MeshQuality>(value)) return *quality;
    throw CLIParseError::invalidQuality(value);
}

bool inputExists(const fs::path& path) {
    std::error_code error;
    // With an error code exists does not throw; a path that cannot be examined counts as missing.
    return fs::exists(path, error);
}

// "--output=x" and "--quality=x" are the two-word forms joined by "=".
struct Option {
    std::string name;
    std::optional<std::string> joinedValue;
};

Option splitOption(const std::string& argument) {
    for (std::string_view name : {"--output", "--quality"}) {
        // The size test comes first so that reading the character after the name stays in range.
        // "--output" and "--outputs=x" come back whole, while "--output=a=b" gives "a=b".
        if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
            argument[name.size()] == '=') {
            return {std::string(name), argument.substr(name.size() + 1)};
        }
    }
    return {argument, std::nullopt};
}

}  // namespace

std::string CLIArgumentParser::expandingTilde(const std::string& path) {
    if (path.empty() || path.front() != '~') return path;
    auto slash = path.find('/');
    // For "~user/a.py" the slash is at 5, so 4 characters from 1 give "user"; for "~/a.py" the
    // length is 0 and the current user is meant.
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    auto home = homeFolder(user);
    if (!home) return path;
    return *home + (slash == std::string::npos ? std::string() : path.substr(slash));
}

fs::path CLIArgumentParser::fileURL(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) absolute = fs::path(path);
    // Works on the text alone: "a/../b.py" loses "a/.." even if "a" is a link.
    fs::path normal = absolute.lexically_normal();
    // "a.bmcad/" has an empty file name; the folder itself is meant.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

CLIArguments CLIArgumentParser::parse(const std::vector<std::string>& arguments) {
    CLIArguments result;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        Option option = splitOption(argument);
        // The value of a two-word option, or of a joined one.
        auto value = [&]() -> std::optional<std::string> {
            if (option.joinedValue) return option.joinedValue;
            // Moves the walk onto the value, so the loop's own step passes it. Call this once per
            // option, or a second word is swallowed.
            if (++index >= arguments.size()) return std::nullopt;
            return arguments[index];
        };
        if (option.name == "-o" || option.name == "--output") {
            auto path = value();
            if (!path) throw CLIParseError::noScriptFiles();
            // Taken as typed: no tilde expansion, even when it starts with "-".
            result.outputPath = fileURL(*path);
        } else if (option.name == "--quality") {
            auto text = value();
            result.quality = qualityValue(text.value_or(""));
        } else if (option.name == "-h" || option.name == "--help") {
            // Ends the walk at once: inputs gathered so far are dropped and later words go
            // unchecked, but an earlier bad word has already thrown.
            return CLIArguments{{}, std::nullopt, MeshQuality::standard, true};
        } else if (!argument.empty() && argument.front() == '-') {
            throw CLIParseError::unknownOption(argument);
        } else {
            fs::path input = fileURL(expandingTilde(argument));
            if (!inputExists(input)) throw CLIParseError::fileNotFound(argument);
            result.scriptPaths.push_back(std::move(input));
        }
    }
    if (result.scriptPaths.empty()) throw CLIParseError::noScriptFiles();
    // Repeats count, so one file named twice with -o is refused too.
    if (result.outputPath && result.scriptPaths.size() > 1) throw CLIParseError::outputWithMultipleFiles();
    return result;
}

fs::path CLIArgumentParser::outputURL(const fs::path& input, const std::optional<fs::path>& explicitOutput) {
    if (explicitOutput) return *explicitOutput;
    fs::path output = input;
    // replace_extension adds the dot itself, and a name without an extension gains one.
    output.replace_extension("3mf");
    return output;
}

}  // namespace brenmoor
