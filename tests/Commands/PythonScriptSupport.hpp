#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Runs scripts with the shipped scripting module, as the program does, for
// the tests that check the module and the command layer against each other.
namespace PythonScriptSupport {

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct PythonRun {
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs a script in a folder of its own with the module on the module path.
inline PythonRun runScript(const std::string& script) {
    static int counter = 0;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("brenmoor-script-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "main.py", std::ios::binary) << script << "\n";
    const std::string command = "cd " + shellQuoted(folder.string()) +
                                " && PYTHONPATH=" + shellQuoted(std::string(BRENMOOR_SOURCE_DIR) + "/python") +
                                " PYTHONDONTWRITEBYTECODE=1 python3 main.py > out.txt 2> err.txt";
    PythonRun run;
    run.status = std::system(command.c_str());
    run.output = readFile(folder / "out.txt");
    run.errors = readFile(folder / "err.txt");
    std::filesystem::remove_all(folder);
    return run;
}

inline bool hasPython() { return std::system("python3 -c 'import sys' > /dev/null 2>&1") == 0; }

}  // namespace PythonScriptSupport

namespace PythonScriptSupport {

// What python3's own parser makes of a source text, without running it:
// "ok <top-level statements> imports <imports>", followed by " dunder" when
// a name with double underscores stands in it; otherwise the syntax error.
inline std::string astSummary(const std::string& source) {
    static int counter = 0;
    const auto file = std::filesystem::temp_directory_path() /
                      ("brenmoor-ast-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".py");
    std::ofstream(file, std::ios::binary) << source;
    const auto report = std::filesystem::path(file.string() + ".out");
    const std::string program =
        "import ast, sys\n"
        "try:\n"
        "    tree = ast.parse(open(sys.argv[1], encoding='utf-8').read())\n"
        "except SyntaxError as error:\n"
        "    print('syntax error:', error.msg); sys.exit(0)\n"
        "nodes = list(ast.walk(tree))\n"
        "out = 'ok %d' % len(tree.body)\n"
        "out += ' imports %d' % sum(isinstance(n, (ast.Import, ast.ImportFrom)) for n in nodes)\n"
        "if any(isinstance(n, ast.Name) and n.id.startswith('__') for n in nodes): out += ' dunder'\n"
        "print(out)\n";
    const std::string command = "python3 -c " + shellQuoted(program) + " " + shellQuoted(file.string()) + " > " +
                                shellQuoted(report.string()) + " 2>&1";
    std::system(command.c_str());
    std::string text = readFile(report);
    std::filesystem::remove(file);
    std::filesystem::remove(report);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace PythonScriptSupport
