#pragma once

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "Commands/PythonRunner.hpp"
#include "Commands/PythonRunnerError.hpp"

// Runs scripts with the shipped scripting module through the program's own
// Python runner, for the tests that check the module and the command layer
// against each other.
namespace PythonScriptSupport {

struct ScriptRun {
    int status = -1;  // 0 for success, else the exit status (-1: Python did not run to its end)
    std::string output;
    std::string errors;
};

// Runs a script with the module on the module path.
inline ScriptRun runScript(const std::string& script) {
    ScriptRun run;
    try {
        run.output = brenmoor::PythonRunner::run(
            {.script = script + "\n", .modulePath = std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python"});
        run.status = 0;
    } catch (const brenmoor::PythonRunnerError& error) {
        const bool failed = error.kind() == brenmoor::PythonRunnerError::Kind::executionFailed;
        run.status = failed ? error.exitCode() : -1;
        run.errors = failed ? error.standardError() : error.description();
    } catch (const std::exception& error) {
        run.errors = error.what();
    }
    return run;
}

inline bool hasPython() { return brenmoor::PythonRunner::findPython3().has_value(); }

// What python3's own parser makes of a source text, without running it:
// "ok <top-level statements> imports <imports>", followed by " dunder" when
// a name with double underscores stands in it; otherwise the syntax error.
inline std::string astSummary(const std::string& source) {
    static int counter = 0;
    const auto file = std::filesystem::temp_directory_path() /
                      ("brenmoor-ast-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".py");
    std::ofstream(file, std::ios::binary) << source;
    const auto run =
        runScript("import ast, sys\n"
                  "try:\n"
                  "    tree = ast.parse(open(" +
                  nlohmann::json(file.string()).dump() +
                  ", encoding='utf-8').read())\n"
                  "except SyntaxError as error:\n"
                  "    print('syntax error:', error.msg); sys.exit(0)\n"
                  "nodes = list(ast.walk(tree))\n"
                  "out = 'ok %d' % len(tree.body)\n"
                  "out += ' imports %d' % sum(isinstance(n, (ast.Import, ast.ImportFrom)) for n in nodes)\n"
                  "if any(isinstance(n, ast.Name) and n.id.startswith('__') for n in nodes): out += ' dunder'\n"
                  "print(out)");
    std::filesystem::remove(file);
    std::string text = run.status == 0 ? run.output : run.errors;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace PythonScriptSupport
