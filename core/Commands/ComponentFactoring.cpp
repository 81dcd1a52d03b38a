/*
 * Builds component and assembly scripts as Python text. componentFileHead supplies the shared
 * opening up to an open `with` block, under which componentFile puts a script's own lines and its
 * exports, and blankComponentFile a fixed body. assemblyScript writes the counterpart that imports
 * the module and places an instance. Both sides pass the component name through sanitizedName, so
 * the same input gives the same name in each.
 */
#include "Commands/ComponentFactoring.hpp"

#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADScriptFormat.hpp"
#include "Utilities/PythonIdentifier.hpp"

namespace brenmoor::ComponentFactoring {

namespace {

// Compares with ASCII ranges and not the locale's letters, so the bytes of a non-ASCII character
// are refused.
bool isComponentNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Text made only of blanks gives an empty view; otherwise the result points into the given text.
std::string_view trimmedOfBlanks(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isComponentPreambleLine(std::string_view line) {
    const std::string_view trimmed = trimmedOfBlanks(line, " \t");
    return trimmed.empty() || trimmed.starts_with("# brenmoorcad-format:") ||
           trimmed.starts_with("from brenmoorcad import") || trimmed.starts_with("import brenmoorcad") ||
           trimmed == "cad = ZurizireVEZ()";
}

// The script's lines without its preamble and without blank lines at the end.
std::vector<std::string_view> componentBodyLines(std::string_view script) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The text after the last newline is stored before the loop ends, so a final newline adds an
    // empty line, which the trimming below drops.
    while (true) {
        const std::size_t end = script.find('\n', start);
        lines.push_back(script.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Only the leading run is skipped; a line of the same form further down stays in the body. A
    // script that is all preamble gives an empty result.
    std::size_t first = 0;
    while (first < lines.size() && isComponentPreambleLine(lines[first])) ++first;
    std::size_t last = lines.size();
    while (last > first && trimmedOfBlanks(lines[last - 1], " \t").empty()) --last;
    // These are views into the script, which has to outlive them.
    return {lines.begin() + static_cast<std::ptrdiff_t>(first), lines.begin() + static_cast<std::ptrdiff_t>(last)};
}

// Ends with the colon of the `with` line, so callers must follow it with lines indented one level,
// here four spaces.
std::string componentFileHead(const std::string& name) {
    return CADScriptFormat::versionLine() + "\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\nwith cad.component(" +
           CADCommandSerializer::pythonStringLiteral(name) + "):\n";
}

}  // namespace

// `my part (v2)` first becomes `my_part_v2_`, with one underscore for the blank and parenthesis
// together, and the trim at the end gives `my_part_v2`.
std::string sanitizedName(std::string_view text) {
    text = trimmedOfBlanks(text, " \t\r\n\f\v");
    // Each run of other characters (every byte of a non-ASCII one included) becomes one "_".
    std::string name;
    bool inReplacedRun = false;
    for (const char c : text) {
        if (isComponentNameCharacter(c)) {
            name += c;
            inReplacedRun = false;
        } else if (!inReplacedRun) {
            name += '_';
            inReplacedRun = true;
        }
    }
    const auto firstNonDigit = name.find_first_not_of("0123456789");
    name.erase(0, firstNonDigit == std::string::npos ? name.size() : firstNonDigit);
    const auto start = name.find_first_not_of('_');
    // Texts such as `123` or `---` have nothing but underscores, or nothing at all, left by now.
    if (start == std::string::npos) return "component";
    name = name.substr(start, name.find_last_not_of('_') - start + 1);
    // "import class" is no statement Python accepts.
    if (PythonIdentifier::isKeyword(name)) name += '_';
    return name;
}

// The export lines are built first, so a refused name throws before the script is read. They are
// appended last because Python needs a body's variable assigned before its use.
std::string componentFile(std::string_view script, std::string_view componentName,
                          const std::vector<std::string>& exportedBodyNames,
                          const std::vector<ExportedPoint>& exportedPoints) {
    std::string exports;
    for (const auto& body : exportedBodyNames) {
        exports += "    cad.export(" + CADCommandSerializer::checkedName(body) + ")\n";
    }
    for (const auto& point : exportedPoints) {
        exports += "    cad.export_point(" + CADCommandSerializer::pythonStringLiteral(point.anchor) + ", " +
                   CADCommandSerializer::checkedName(point.pointName) + ")\n";
    }
    std::string text = componentFileHead(sanitizedName(componentName));
    for (const std::string_view line : componentBodyLines(script)) {
        // The same four spaces for each non-empty line put the script inside the `with` block and
        // keep its own nesting.
        if (!line.empty()) text += "    ";
        text += line;
        text += '\n';
    }
    return text + exports;
}

// The points run round the square, so each line starts where the one before ends and l4 closes the
// loop at p1. The point (5, 5) is the centre and so lies inside the loop.
std::string blankComponentFile(std::string_view name) {
    return componentFileHead(sanitizedName(name)) +
           "    cad.with_sketch(\"xy\")\n"
           "    p1 = cad.point2d(0, 0)\n"
           "    p2 = cad.point2d(10, 0)\n"
           "    p3 = cad.point2d(10, 10)\n"
           "    p4 = cad.point2d(0, 10)\n"
           "    l1 = cad.line2d(p1, p2)\n"
           "    l2 = cad.line2d(p2, p3)\n"
           "    l3 = cad.line2d(p3, p4)\n"
           "    l4 = cad.line2d(p4, p1)\n"
           "    body = cad.extrude(\"xy\", cad.region(loop=[l1, l2, l3, l4], inside=(5, 5)), 10)\n"
           "    cad.export(body)\n";
}

// `gear` without an instance name gives `import gear` and `gear_1 = cad.instance("gear")`. A given
// instance name is checked and not repaired, unlike the component name.
std::string assemblyScript(std::string_view componentName, const std::optional<std::string>& instanceName) {
    const std::string module = sanitizedName(componentName);
    const std::string instance = instanceName ? CADCommandSerializer::checkedName(*instanceName) : module + "_1";
    return CADScriptFormat::versionLine() + "\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\nimport " + module +
           "\n" + instance + " = cad.instance(" + CADCommandSerializer::pythonStringLiteral(module) + ")\n";
}

}  // namespace brenmoor::ComponentFactoring
