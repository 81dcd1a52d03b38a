/*
 * Turns the arguments of one script call into a CADCommand value, checking them before any command
 * is built. The parsers fetch argument text by keyword, by position or by either, convert numbers
 * through ArgumentNumberRules, and call fail with a message for the script's writer when something
 * is missing or malformed. The code after each fail dereferences what was just tested, so it
 * relies on fail not returning. No state is kept between calls: what a parser learns leaves in the
 * command it returns.
 */
#include <set>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/ArgumentValueReader.hpp"
#include "Commands/CADCommandArguments.hpp"
#include "Commands/SketchEditFunctionParsers.hpp"

namespace brenmoor {

using namespace CADCommandArguments;

namespace {

// A flag that must say yes or no: "true"/"1" or "false"/"0" in any case.
std::optional<bool> strictFlag(const std::string& text) {
    // Three outcomes, so that a caller can tell a clear "no" from text that is neither: "TRUE"
    // gives true, "0" gives false, and "yes" gives an empty result, which parseScalarVariable
    // turns into an error.
    const std::string lowered = CommandText::lowercased(text);
    if (lowered == "true" || lowered == "1") return true;
    if (lowered == "false" || lowered == "0") return false;
    return std::nullopt;
}

}  // namespace

// The assignment name is ignored here, neither required as in parseFillet nor refused as in
// parseMirror.
std::optional<CADCommand> SketchEditFunctionParsers::parseTrim(const VariableName&, const ArgumentMap& args) {
    const auto* element = lookup(args, "element", 0);
    if (!element) fail("trim requires element parameter");
    const auto* near = lookup(args, "near", 1);
    if (!near) fail("trim requires near parameter (e.g. near=(5.0, 3.0))");
    return CADCommand(CADCommand::Trim{*element, ArgumentNumberRules::point2(*near, {"trim", "near"})});
}

std::optional<CADCommand> SketchEditFunctionParsers::parseFillet(const VariableName& variableName,
                                                                 const ArgumentMap& args) {
    const auto& name =
        requireAssignment(variableName, "fillet requires assignment (a1 = cad.fillet(l1, l2, radius=5))");
    const auto* line1 = lookup(args, "line1", 0);
    if (!line1) fail("fillet requires line1 parameter");
    const auto* line2 = lookup(args, "line2", 1);
    if (!line2) fail("fillet requires line2 parameter");
    // Reads the radius by keyword or as the third positional argument. An empty result ends in the
    // failure below, so a Fillet command carries a number in every case.
    const auto radius = ArgumentNumberRules::positiveSize(lookup(args, "radius", 2), {"fillet", "radius"});
    if (!radius) fail("fillet requires a numeric radius parameter");
    return CADCommand(CADCommand::Fillet{name, *line1, *line2, *radius});
}

std::optional<CADCommand> SketchEditFunctionParsers::parseMirror(const VariableName& variableName,
                                                                 const ArgumentMap& args) {
    if (variableName) fail("mirror() does not support assignment");
    const auto* elementsText = lookup(args, "elements", 0);
    if (!elementsText) fail("mirror() requires elements=[...]");
    // The text being present does not mean it holds names, hence the second check on the parsed
    // list.
    auto elements = ArgumentValueReader::parseNameList(*elementsText);
    if (elements.empty()) fail("mirror() requires at least one element in elements=[...]");
    // symmetry_line is accepted by keyword alone and wins when line is given too. The second
    // positional argument is reached only through the lookup for line.
    const auto* line = keyword(args, "symmetry_line");
    if (!line) line = lookup(args, "line", 1);
    if (!line) fail("mirror() requires symmetry_line=<line>");
    return CADCommand(CADCommand::Mirror{std::move(elements), *line});
}

std::optional<CADCommand> SketchEditFunctionParsers::parseScalarVariable(const VariableName& variableName,
                                                                         const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "variable(...) requires assignment");
    if (args.empty()) fail("variable requires fixed=true or fixed=false");
    // Both flags start false, and the initial value stays empty unless the script gives one.
    CADCommand::ScalarVariable variable{name, std::nullopt, false, false};
    if (const auto* value = lookup(args, "value", 0)) {
        variable.initialValue = ArgumentNumberRules::coordinate(value, {"variable", "value"});
        if (!variable.initialValue) fail("variable value must be numeric");
    }
    // The pointer outlives its own check because the last test asks whether the flag was written,
    // not what it says.
    const auto* driving = keyword(args, "driving");
    if (driving) {
        const auto flag = strictFlag(*driving);
        if (!flag) fail("variable driving parameter must be true/false");
        variable.isDriving = *flag;
    }
    const auto* fixed = keyword(args, "fixed");
    if (fixed) {
        const auto flag = strictFlag(*fixed);
        if (!flag) fail("variable fixed parameter must be true/false");
        variable.isFixed = *flag;
    }
    // Only true for both is refused; fixed=true with driving=false passes.
    if (variable.isFixed && variable.isDriving) {
        fail("variable cannot be both fixed=true and driving=true: a driving variable is already pinned during "
             "solves but stays editable \u2014 use fixed=true for a permanent constant or driving=true for an "
             "editable dimension");
    }
    // At least one flag must be spelled out. A call with only the value 5 fails here, while the
    // value 5 with driving=false passes and leaves both flags false.
    if (!fixed && !driving) fail("variable requires fixed=true or fixed=false");
    return CADCommand(std::move(variable));
}

std::optional<CADCommand> SketchEditFunctionParsers::parseMergePoints(const ArgumentMap& args) {
    const auto* source = lookup(args, "source", 0);
    const auto* target = lookup(args, "target", 1);
    if (!source || !target) fail("Merge points requires two point references");
    // Both references are passed on as text; nothing here checks that they name points.
    return CADCommand(CADCommand::MergePoints{*source, *target});
}

std::optional<CADCommand> SketchEditFunctionParsers::parseLabelOffset(const ArgumentMap& args) {
    // The key is read by position only, dx and dy by keyword only.
    const auto* keyText = position(args, 0);
    if (!keyText) fail("label_offset requires a key string as first argument");
    // A view into the argument's own text, so trimming copies nothing; the command gets its own
    // string at the end. Every leading and trailing quote goes, while inner ones stay. A key made
    // of quotes alone shrinks to nothing and fails the check below.
    std::string_view key = *keyText;
    while (!key.empty() && key.front() == '"') key.remove_prefix(1);
    while (!key.empty() && key.back() == '"') key.remove_suffix(1);
    if (key.empty()) fail("label_offset key must not be empty");
    const auto dx = ArgumentNumberRules::coordinate(keyword(args, "dx"), {"label_offset", "dx"});
    // Tests whether a number was given, not its value: dx=0 is accepted.
    if (!dx) fail("label_offset requires dx=<number>");
    const auto dy = ArgumentNumberRules::coordinate(keyword(args, "dy"), {"label_offset", "dy"});
    if (!dy) fail("label_offset requires dy=<number>");
    return CADCommand(CADCommand::LabelOffset{std::string(key), *dx, *dy});
}

std::optional<CADCommand> SketchEditFunctionParsers::parseUpdateObjects(const ArgumentMap& args) {
    if (args.empty()) fail("Update command requires at least one object to update");
    CADCommand::UpdateObjects update;
    // Each argument describes one object. Text with a colon and an opening brace must carry the
    // object's name itself, as in c1: {radius: 5}; other text takes the argument's key as the
    // name.
    for (const auto& [key, value] : args) {
        const std::string text = trimmed(value);
        if (text.empty()) fail("Empty update argument for key '" + key + "'");
        const bool hasColon = text.find(':') != std::string::npos;
        const bool hasOpen = text.find('{') != std::string::npos;
        const bool hasClose = text.find('}') != std::string::npos;
        if (hasColon && !hasOpen && !hasClose) fail("Property dictionary must be enclosed in braces");
        std::string objectName, properties;
        if (hasColon && hasOpen) {
            // Finds the first colon outside quotes and braces. In c1: {radius: 5} that is index 2,
            // giving the name c1 and the properties {radius: 5}; the colon after radius sits at
            // depth 1 and is passed over. Being optional, it tells a colon at index 0 from none,
            // so a missing name gets its own message below.
            std::optional<std::size_t> colon;
            bool inQuotes = false;
            int depth = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '"') {
                    inQuotes = !inQuotes;
                } else if (!inQuotes) {
                    if (c == '{') {
                        ++depth;
                    } else if (c == '}') {
                        --depth;
                    } else if (c == ':' && depth == 0) {
                        colon = i;
                        break;
                    }
                }
            }
            if (!colon) fail("Invalid update argument format (no top-level colon found): " + text);
            objectName = trimmed(text.substr(0, *colon));
            properties = trimmed(text.substr(*colon + 1));
        } else {
            objectName = key;
            properties = text;
        }
        if (objectName.empty()) fail("Empty object name in update argument");
        if (!CommandText::isIdentifier(objectName)) {
            fail("Invalid object name '" + objectName +
                 "' - must start with letter or underscore and contain only alphanumeric characters and underscores");
        }
        // Names can come from the text as well as from keys, so two arguments can name one object.
        // The second fails the whole command instead of being merged.
        if (update.changes.count(objectName)) fail("Duplicate update for object '" + objectName + "'");
        auto dictionary = ArgumentValueReader::parsePropertyDictionary(properties, objectName);
        if (dictionary.empty()) fail("No properties to update for object '" + objectName + "'");
        // Within this loop value is the property's value and hides the argument text. The check
        // must come before the dictionary is moved into the command.
        for (const auto& [property, value] : dictionary) {
            ArgumentNumberRules::requireWithinRange(value, {"update", objectName + "." + property});
        }
        update.changes.emplace(objectName, std::move(dictionary));
    }
    return CADCommand(std::move(update));
}

}  // namespace brenmoor
