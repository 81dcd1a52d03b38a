/*
 * Asks a Python module whether a script text has the shape of a component and turns the answer
 * into a ComponentShape. The text goes into a temporary file, a two-line script prints the
 * module's report on it as JSON, and the whole output is handed to parse. Failures of the runner
 * and output that holds no JSON object become AnalyzeError, while a key that is absent or of the
 * wrong type just leaves its field at the default.
 */
#include "Commands/ComponentShape.hpp"

#include <nlohmann/json.hpp>

#include "Commands/PythonResources.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "Platform/PrivateFolder.hpp"
#include "Platform/TemporaryDirectory.hpp"

namespace brenmoor {

ComponentShape::AnalyzeError::AnalyzeError(Kind kind, std::string description)
    : BrenmoorError(std::move(description)), kind_(kind) {}

ComponentShape::AnalyzeError ComponentShape::AnalyzeError::python(const std::string& message) {
    return {Kind::python, "Component validator failed: " + message};
}

ComponentShape::AnalyzeError ComponentShape::AnalyzeError::malformedOutput(const std::string& output) {
    return {Kind::malformedOutput, "Component validator produced unexpected output: " + output};
}

ComponentShape::AnalyzeError ComponentShape::AnalyzeError::bundleResourcesMissing() {
    return {Kind::bundleResourcesMissing, "Cannot locate app bundle resources for the component validator."};
}

ComponentShape ComponentShape::analyze(std::string_view text, const std::optional<std::filesystem::path>& modulePath,
                                       const PythonInterpreterSearch& interpreters) {
    const auto folder = modulePath ? modulePath : PythonResources::folder();
    if (!folder) throw AnalyzeError::bundleResourcesMissing();
    // The text goes into a folder only this user can enter, removed with it.
    PrivateTemporaryFolder privateFolder(TemporaryDirectory::path(), "bmcad_shape_");
    // The script opens this file by its path, so privateFolder has to outlive the run. As a local
    // of this function it goes away on return and on a throw alike.
    const auto path = privateFolder.createFile("analysed.py", text);
    PythonRunRequest request;
    // A JSON string is a Python string literal, whatever the path holds.
    request.script = "import json, component_shape\nprint(json.dumps(component_shape.analyze(" +
                     nlohmann::json(path.string()).dump() + ")))\n";
    // The folder that holds component_shape, which the script imports.
    request.modulePath = *folder;
    request.interpreters = interpreters;
    std::string output;
    try {
        output = PythonRunner::run(std::move(request));
    } catch (const PythonRunnerError& error) {
        // Only the runner's own error is translated; other exceptions pass through unchanged.
        throw AnalyzeError::python(error.description());
    }
    return parse(output);
}

ComponentShape ComponentShape::parse(const std::string& output) {
    std::string_view rest = output;
    std::string_view line;
    bool found = false;
    // Walks back from the end, one line per turn, so anything printed before the report is
    // ignored. For "note\n{}\n\n" the first two turns see empty lines and the third finds "{}".
    // Output without any newline is looked at once, as a whole.
    while (!found) {
        const auto lineStart = rest.rfind('\n');
        line = lineStart == std::string_view::npos ? rest : rest.substr(lineStart + 1);
        found = line.find_first_not_of(" \t") != std::string_view::npos;
        if (lineStart == std::string_view::npos) break;
        rest = rest.substr(0, lineStart);
    }
    if (!found) throw AnalyzeError::malformedOutput(output);
    // With exceptions switched off, bad JSON gives a discarded value, which the next line turns
    // into malformedOutput.
    const auto report = nlohmann::json::parse(line, nullptr, false);
    if (report.is_discarded() || !report.is_object()) throw AnalyzeError::malformedOutput(output);

    ComponentShape shape;
    // Gives null for a missing key. Each read below tests presence and type before get, which
    // would throw on a mismatch.
    const auto value = [&](const char* key) { return report.contains(key) ? &report.at(key) : nullptr; };
    if (const auto* canonical = value("canonical"); canonical && canonical->is_boolean()) {
        shape.canonical = canonical->get<bool>();
    }
    if (const auto* kind = value("kind"); kind && kind->is_string()) shape.kind = kind->get<std::string>();
    if (const auto* name = value("name"); name && name->is_string()) shape.name = name->get<std::string>();
    if (const auto* insertion = value("insertion_line"); insertion && insertion->is_number_integer()) {
        shape.insertionLine = insertion->get<std::int64_t>();
    }
    if (const auto* lines = value("export_lines"); lines && lines->is_array()) {
        for (const auto& entry : *lines) {
            // Entries that are not integers are dropped and the rest kept: [3, "x", 7] gives 3 and
            // 7.
            if (entry.is_number_integer()) shape.exportLines.push_back(entry.get<std::int64_t>());
        }
    }
    if (const auto* reason = value("reason"); reason && reason->is_string()) shape.reason = reason->get<std::string>();
    return shape;
}

}  // namespace brenmoor
