// The module scanner of ComponentLibraryCatalog.
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "Commands/PythonResources.hpp"
#include "Commands/PythonRunner.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/ComponentLibraryCatalogError.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor::ComponentLibraryCatalog {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Passed to the runner as the request's time limit. If the runner throws its timedOut error,
// scanModule turns it into a scanFailed error whose text is "timedOut(seconds: 30.0)".
constexpr double scanTimeoutSeconds = 30.0;
// Counted in code points by firstCharacters, so an excerpt of non-ASCII output can be longer than
// 300 bytes.
constexpr std::size_t reportExcerptCharacters = 300;

// Follows the header that binds `path`. Parses the module and never imports
// it: a library module's top level may do anything, and its own imports need
// not be available here.
constexpr std::string_view scannerBody = R"PY(

def _first_line(node):
    doc = ast.get_docstring(node)
    if not doc:
        return None
    line = doc.strip().split("\n", 1)[0].strip()
    return line or None


def _literal(node):
    if isinstance(node, ast.Constant) and isinstance(node.value, str):
        return json.dumps(node.value)
    return ast.unparse(node)


def _version(tree):
    version = None
    for stmt in tree.body:
        if isinstance(stmt, ast.Assign) and isinstance(stmt.value, ast.Constant):
            for target in stmt.targets:
                if isinstance(target, ast.Name) and target.id == "__library_version__":
                    version = str(stmt.value.value)
    return version


def _is_text(node):
    return isinstance(node, ast.Constant) and isinstance(node.value, str)


def _choices(tree):
    choices = {}
    for stmt in tree.body:
        if isinstance(stmt, ast.Assign):
            targets = stmt.targets
        elif isinstance(stmt, ast.AnnAssign):
            targets = [stmt.target]
        else:
            continue
        if not isinstance(stmt.value, ast.Dict):
            continue
        for target in targets:
            if not (isinstance(target, ast.Name) and target.id == "PARAM_CHOICES"):
                continue
            result = {}
            for key, value in zip(stmt.value.keys, stmt.value.values):
                if not (_is_text(key) and isinstance(value, ast.Dict)):
                    continue
                inner = {}
                for name, values in zip(value.keys, value.values):
                    if not (_is_text(name) and isinstance(values, ast.List)):
                        continue
                    texts = [_literal(e) for e in values.elts
                             if isinstance(e, ast.Constant) and type(e.value) in (str, int, float)]
                    if texts:
                        inner[name.value] = texts
                if inner:
                    result[key.value] = inner
            choices = result
    return choices


def _factories(tree, choices):
    factories = []
    for stmt in tree.body:
        if not isinstance(stmt, ast.FunctionDef) or stmt.name.startswith("_"):
            continue
        args = stmt.args
        if not args.args or args.args[0].arg != "cad":
            continue
        positional = args.posonlyargs + args.args
        first_default = len(positional) - len(args.defaults)
        own = choices.get(stmt.name, {})
        anyone = choices.get("*", {})
        parameters = []
        for index in range(len(args.posonlyargs) + 1, len(positional)):
            name = positional[index].arg
            default = args.defaults[index - first_default] if index >= first_default else None
            parameter = {"name": name, "defaultValue": None if default is None else _literal(default)}
            listed = own.get(name) or anyone.get(name)
            if listed:
                parameter["choices"] = listed
            parameters.append(parameter)
        factories.append({"name": stmt.name, "summary": _first_line(stmt), "parameters": parameters})
    return factories


with open(path, encoding="utf-8") as source:
    tree = ast.parse(source.read())
try:
    choices = _choices(tree)
except Exception:
    choices = {}
json.dump({"version": _version(tree), "summary": _first_line(tree), "factories": _factories(tree, choices)},
          sys.stdout)
)PY";

// A JSON string literal, which is also a Python one; none for a path that is
// not UTF-8.
std::optional<std::string> jsonStringLiteral(const std::string& text) {
    // Must come before the dump below, which throws on text that is not UTF-8.
    if (!Utf8::isValid(text)) return std::nullopt;
    // The dump adds the quotes and escapes quotes, backslashes and control characters, so a file
    // named a"b.py becomes "a\"b.py" and cannot end the literal early in the generated script.
    return json(text).dump();
}

// Quotes text for an error message. It walks code points, not bytes, so a multi-byte character is
// copied whole; the decode call moves the index past each one.
std::string reflectedText(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = Utf8::decode(text, i);
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
                    out += hex;
                } else {
                    Utf8::append(out, c);
                }
        }
    }
    return out + "\"";
}

// A double as the reflected form writes it: shortest round trip, with ".0"
// on whole numbers.
std::string reflectedNumber(double value) {
    // Without a precision argument to_chars picks the shortest text that reads back as the same
    // double. That is at most 24 characters, so the buffer cannot run out.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // A point or an exponent already marks a floating-point number, and the letters n and i catch
    // nan and inf. So 30 becomes "30.0", while 1.5, 1e+30 and inf stay as they are.
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

// Treats a missing key and a JSON null alike, because the scanner writes None for a module without
// a version, a definition without a docstring and a parameter without a default.
std::optional<std::string> optionalText(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();  // a wrong type throws and fails the report
}

// A parameter without a default value is one the factory's caller has to supply. The name is
// required: at() throws when it is missing, and readScanReport turns that into a failed report.
LibraryFactoryParameter readParameter(const json& object) {
    LibraryFactoryParameter parameter{object.at("name").get<std::string>(), optionalText(object, "defaultValue"), {}};
    const auto choices = object.find("choices");
    // The scanner adds this key only when PARAM_CHOICES lists values for the parameter, so its
    // absence is normal and leaves the list empty. An element that is not a string throws.
    if (choices != object.end() && !choices->is_null()) parameter.choices = choices->get<std::vector<std::string>>();
    return parameter;
}

LibraryFactory readFactory(const json& object) {
    LibraryFactory factory{object.at("name").get<std::string>(), optionalText(object, "summary"), {}};
    const auto& parameters = object.at("parameters");
    // Looping over other JSON kinds would not fail by itself: null yields no elements and an
    // object yields its values. The check keeps a null from passing as a factory without
    // parameters.
    if (!parameters.is_array()) throw std::invalid_argument("parameters is not a list");
    for (const auto& parameter : parameters) factory.parameters.push_back(readParameter(parameter));
    return factory;
}

// Moves the index over at most `count` code points and cuts there, so the cut never falls inside a
// multi-byte character. Shorter text comes back whole.
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) Utf8::decode(text, i);
    return std::string(text.substr(0, i));
}

}  // namespace

// Writes the error as its kind with the labelled values that belong to it, for use as the reason
// of a scanFailed error. A kind the switch does not name gives "unknown".
std::string reflectedForm(const PythonRunnerError& error) {
    switch (error.kind()) {
        case PythonRunnerError::Kind::executionFailed:
            return "executionFailed(stderr: " + reflectedText(error.standardError()) +
                   ", exitCode: " + std::to_string(error.exitCode()) + ")";
        case PythonRunnerError::Kind::timedOut: return "timedOut(seconds: " + reflectedNumber(error.seconds()) + ")";
        case PythonRunnerError::Kind::outputLimitExceeded:
            return "outputLimitExceeded(limitBytes: " + std::to_string(error.limitBytes()) + ")";
        case PythonRunnerError::Kind::pythonNotFound: return "pythonNotFound";
        case PythonRunnerError::Kind::cancelled: return "cancelled";
    }
    return "unknown";
}

// Turns the scanner's JSON into a module. Library and module names come from the caller, since the
// report holds only version, summary and factories. It is all or nothing: one malformed factory or
// parameter fails the whole report, so no partly read module is returned.
ScannedLibraryModule readScanReport(std::string_view output, const std::string& libraryName,
                                    const std::string& moduleName) {
    // Builds the error without throwing it, so that each failure below reports the same text with
    // the start of the output.
    const auto bad = [&] {
        return ComponentLibraryCatalogError::scanFailed("bad scanner output: " +
                                                        firstCharacters(output, reportExcerptCharacters));
    };
    // The last argument turns off parse exceptions. Malformed or empty output then gives a
    // discarded value, which is not an object and fails the next check together with valid JSON of
    // the wrong kind.
    const auto report = json::parse(output, nullptr, false);
    if (!report.is_object()) throw bad();
    try {
        ScannedLibraryModule module{
            libraryName, moduleName, optionalText(report, "version"), optionalText(report, "summary"), {}};
        const auto& factories = report.at("factories");
        if (!factories.is_array()) throw bad();
        for (const auto& factory : factories) module.factories.push_back(readFactory(factory));
        // The handlers below translate what the readers throw: json exceptions for missing keys
        // and wrong types, invalid_argument for parameters that are not a list.
        return module;
    } catch (const json::exception&) {
        throw bad();
    } catch (const std::invalid_argument&) {
        throw bad();
    }
}

// Runs the scanner script on one module and reads its report. The checks on the file, its path and
// the resource folder come first, so a module that fails them costs no Python process.
ScannedLibraryModule scanModule(const fs::path& moduleURL, const std::string& libraryName,
                                const std::optional<fs::path>& resourceFolder) {
    // Python would wait on a FIFO until the time-out and fail on a folder.
    std::error_code unknown;
    // The overload with an error code does not throw; a missing file or one whose status cannot be
    // read counts as not regular.
    if (!fs::is_regular_file(moduleURL, unknown)) throw ComponentLibraryCatalogError::unreadableModule(moduleURL);
    const auto pathLiteral = jsonStringLiteral(moduleURL.string());
    if (!pathLiteral || !resourceFolder) throw ComponentLibraryCatalogError::scanFailed("cannot encode module path");

    PythonRunRequest request;
    // The scanner body relies on these imports and on `path`, so the header has to come first. The
    // path is put in as a literal because the script gets no arguments here.
    request.script = "import ast, json, sys\n\npath = " + *pathLiteral + "\n" + std::string(scannerBody);
    request.modulePath = *resourceFolder;
    request.timeoutSeconds = scanTimeoutSeconds;
    request.scriptPath = "<library scanner>";
    std::string output;
    try {
        output = PythonRunner::run(std::move(request));
    } catch (const PythonRunnerError& error) {
        throw ComponentLibraryCatalogError::scanFailed(reflectedForm(error));
    } catch (const BrenmoorError& error) {  // the run's folder or process could not be made
        throw ComponentLibraryCatalogError::scanFailed(error.description());
    }
    // Checked before the report is read, because a bad report is quoted through firstCharacters,
    // which decodes the output as UTF-8.
    if (!Utf8::isValid(output)) throw ComponentLibraryCatalogError::scanFailed("non-UTF8 scanner output");
    // The module name is the file name without its last extension: spur.py is reported as spur.
    return readScanReport(output, libraryName, moduleURL.stem().string());
}

// Supplies the resource folder of PythonResources. When there is none, the longer form throws
// scanFailed before it starts a run.
ScannedLibraryModule scanModule(const fs::path& moduleURL, const std::string& libraryName) {
    return scanModule(moduleURL, libraryName, PythonResources::folder());
}

}  // namespace brenmoor::ComponentLibraryCatalog
