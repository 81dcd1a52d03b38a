/*
 * Builds the Python lines that bring a part into a script, checking every name and value before
 * any line is returned. The two factory functions differ only in their import statement: each
 * checks its module name, scriptLines its library name too, and both leave the call and the
 * instance line to factoryLines. The fixed-instance function makes its own two lines, as it has no
 * factory to call. The existing script is read only to see whether the import is already there.
 */
#include "ComponentLibrary/LibraryInsertionService.hpp"

#include "Commands/CADCommandSerializer.hpp"
#include "Utilities/PythonIdentifier.hpp"
#include "Utilities/UnicodeText.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor::LibraryInsertionService {

namespace {

// LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. Value checking and script
// searching share this set, so both agree on where a line ends.
bool isInsertionLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The message is `what`, the quoted name and `advice`, which also brings the closing punctuation:
// "a b" as a Variable gives "Variable 'a b' is not a Python name."
void requireName(std::string_view name, std::string_view what, std::string_view advice) {
    if (PythonIdentifier::isName(name)) return;
    throw LibraryInsertionError(std::string(what) + " '" + std::string(name) + "' is not a Python name" +
                                std::string(advice));
}

void requireLibraryName(std::string_view library) {
    requireName(library, "Library folder", "; rename it to use its parts.");
}
// Has its own message so that the quotes hold the file name, such as 'gear-box.py', while the
// check is made on the name without the extension.
void requireModuleName(std::string_view module) {
    if (PythonIdentifier::isName(module)) return;
    throw LibraryInsertionError("Module file '" + std::string(module) +
                                ".py' is not a Python name; rename it to use its parts.");
}

// A value goes into the call unquoted, so a line break in it would split the call over several
// script lines, and Python does not accept a NUL in source text.
void requireOneLine(const LibraryFactoryArgument& argument) {
    std::size_t i = 0;
    while (i < argument.value.size()) {
        const char32_t c = Utf8::decode(argument.value, i);
        if (c == 0) throw LibraryInsertionError("The value of " + argument.name + " holds a NUL character.");
        if (isInsertionLineBreak(c)) {
            throw LibraryInsertionError("The value of " + argument.name + " holds a line break; write it on one line.");
        }
    }
}

// Takes the finished import statement, so both import styles share the rest. Factory gear with
// teeth=12 and variables g and g1 gives "g = gear(cad, teeth=12)" and "g1 = cad.instance(g)".
std::vector<std::string> factoryLines(const std::string& importStatement, std::string_view factoryName,
                                      const std::vector<LibraryFactoryArgument>& arguments,
                                      std::string_view componentVariable, std::string_view instanceVariable,
                                      std::optional<std::string_view> existingScript) {
    requireName(factoryName, "Factory", ".");
    requireName(componentVariable, "Variable", ".");
    requireName(instanceVariable, "Variable", ".");
    // cad goes first by position and the arguments follow by keyword, so those left out fall back
    // to the factory's defaults.
    std::string call = std::string(componentVariable) + " = " + std::string(factoryName) + "(cad";
    for (const auto& argument : arguments) {
        // The name is checked before the value because the value's error message quotes it.
        requireName(argument.name, "Parameter", ".");
        requireOneLine(argument);
        call += ", " + argument.name + "=" + argument.value;
    }
    call += ")";
    std::vector<std::string> lines;
    if (!containsLine(importStatement, existingScript)) lines.push_back(importStatement);
    lines.push_back(std::move(call));
    lines.push_back(std::string(instanceVariable) + " = cad.instance(" + std::string(componentVariable) + ")");
    return lines;
}

// Returns a view into the given line, empty when it holds only blanks. For "  ab " first is 2 and
// last is 3, so the length is 3 - 2 + 1 = 2.
std::string_view trimmedInsertionLine(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Joins the names unchecked; scriptLines and factoryLines do the checking.
std::string importLine(std::string_view libraryName, std::string_view moduleName, std::string_view factoryName) {
    return "from lib." + std::string(libraryName) + "." + std::string(moduleName) + " import " +
           std::string(factoryName);
}

std::string siblingImportLine(std::string_view moduleName, std::string_view factoryName) {
    return "from " + std::string(moduleName) + " import " + std::string(factoryName);
}

// Compares whole lines, so an import that lists several names does not count as the import of one
// of them. In "a\r\nb" the CR at 1 closes "a", the LF is skipped, and "b" from 3 is compared at
// the end of the text, which closes the last line without a break.
bool containsLine(std::string_view line, std::optional<std::string_view> text) {
    if (!text) return false;
    std::size_t start = 0;
    std::size_t i = 0;
    while (true) {
        // Taken before decoding moves the index, so the line excludes its own break character.
        const std::size_t end = i;
        const bool atEnd = i >= text->size();
        char32_t c = 0;
        if (!atEnd) c = Utf8::decode(*text, i);
        if (atEnd || isInsertionLineBreak(c)) {
            if (UnicodeText::equivalent(trimmedInsertionLine(text->substr(start, end - start)), line)) return true;
            if (atEnd) return false;
            if (c == U'\r' && i < text->size() && (*text)[i] == '\n') ++i;  // CR LF ends one line
            start = i;
        }
    }
}

std::vector<std::string> scriptLines(std::string_view libraryName, std::string_view moduleName,
                                     std::string_view factoryName, const std::vector<LibraryFactoryArgument>& arguments,
                                     std::string_view componentVariable, std::string_view instanceVariable,
                                     std::optional<std::string_view> existingScript) {
    requireLibraryName(libraryName);
    requireModuleName(moduleName);
    return factoryLines(importLine(libraryName, moduleName, factoryName), factoryName, arguments, componentVariable,
                        instanceVariable, existingScript);
}

std::vector<std::string> standaloneFactoryLines(std::string_view moduleName, std::string_view factoryName,
                                                const std::vector<LibraryFactoryArgument>& arguments,
                                                std::string_view componentVariable, std::string_view instanceVariable,
                                                std::optional<std::string_view> existingScript) {
    requireModuleName(moduleName);
    return factoryLines(siblingImportLine(moduleName, factoryName), factoryName, arguments, componentVariable,
                        instanceVariable, existingScript);
}

std::vector<std::string> standaloneFixedInstanceLines(std::string_view moduleName, std::string_view componentName,
                                                      std::string_view instanceVariable,
                                                      std::optional<std::string_view> existingScript) {
    requireModuleName(moduleName);
    requireName(instanceVariable, "Variable", ".");
    std::vector<std::string> lines;
    const auto importStatement = "import " + std::string(moduleName);
    if (!containsLine(importStatement, existingScript)) lines.push_back(importStatement);
    // The component is named by a string literal, not a variable, so its name need not be a Python
    // name and is not checked.
    lines.push_back(std::string(instanceVariable) + " = cad.instance(" +
                    CADCommandSerializer::pythonStringLiteral(componentName) + ")");
    return lines;
}

}  // namespace brenmoor::LibraryInsertionService
