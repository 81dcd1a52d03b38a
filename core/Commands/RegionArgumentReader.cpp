/*
 * Turns the text of a region argument into RegionIntent values, either one region(...) or a
 * bracketed list of them. A list is split into tokens and each goes through the single-region
 * path, which splits the arguments by key and hands the loop and hole texts to the loop readers.
 * Hole lists reuse the loop reader for each nested list. The functions keep no state between
 * calls; malformed text ends in fail with a message that starts with the parameter's name.
 */
#include "Commands/RegionArgumentReader.hpp"
#include "Commands/ArgumentValueReader.hpp"
#include "Commands/CADCommandArguments.hpp"
#include "Commands/CommandStatementParser.hpp"

namespace brenmoor {

using namespace CADCommandArguments;

namespace {

// Strips one pair only, so "[[c2], [c3]]" becomes "[c2], [c3]" and the inner lists keep their
// brackets. Text without the pair comes back unchanged, which makes the brackets optional for
// callers. The result is a view into the caller's text.
std::string_view withoutOuterBrackets(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

RegionIntent RegionArgumentReader::parseRegionIntent(std::string_view text, std::string_view parameterName) {
    const std::string parameter(parameterName);
    const std::string_view region = CommandText::trimWhitespaceAndNewlines(text);
    constexpr std::string_view head = "region(";
    // The prefix test comes first, so back() is never reached on empty text. Passing both tests
    // also means at least eight characters, which keeps the length computed for the substr below
    // from going under zero.
    if (!region.starts_with(head) || region.back() != ')') fail(parameter + " must use region(...)");
    // A name with a quote or a backslash would swallow the rest of the text
    // (later entries, the witness point): such a region is refused whole.
    bool readCompletely = true;
    const ArgumentMap args = CommandStatementParser::parseArguments(
        region.substr(head.size(), region.size() - head.size() - 1), &readCompletely);
    // An unknown key counts as an incomplete read, so a misspelt key is refused instead of being
    // dropped silently.
    for (const auto& [key, value] : args) {
        if (key != "loop" && key != "holes" && key != "inside") readCompletely = false;
    }
    if (!readCompletely) fail(parameter + " does not read completely: " + std::string(region));

    const auto* loop = keyword(args, "loop");
    if (!loop) fail(parameter + " requires loop=[...]");
    RegionIntent::Loop outer = parseLoopEntries(*loop, parameter + ".loop");
    // Stays unset when holes is not given; holes=[] gives a set but empty list, so the two cases
    // remain distinguishable in the RegionIntent.
    std::optional<std::vector<RegionIntent::Loop>> holes;
    if (const auto* holesText = keyword(args, "holes")) holes = parseHoleLoops(*holesText, parameter + ".holes");
    std::vector<Eigen::Vector2d> witnesses;
    if (const auto* inside = keyword(args, "inside")) {
        // The point is wrapped in brackets because the reader expects a list: (1, 2) is read as
        // [(1, 2)]. Two points would parse as well, hence the size check.
        witnesses = ArgumentValueReader::parsePointList("[" + *inside + "]", parameter + ".inside");
        if (witnesses.size() != 1) fail(parameter + " inside expects a single point tuple (x, y)");
    }
    return RegionIntent(std::move(outer), std::move(holes), std::move(witnesses));
}

std::vector<RegionIntent> RegionArgumentReader::parseRegionIntentList(std::string_view text,
                                                                      std::string_view parameterName) {
    const std::string parameter(parameterName);
    const std::string_view list = CommandText::trimWhitespaceAndNewlines(text);
    // A lone region needs no brackets and gives a list of one.
    if (list.starts_with("region(")) return {parseRegionIntent(list, parameterName)};
    if (list.size() >= 2 && list.front() == '[' && list.back() == ']') {
        std::vector<RegionIntent> intents;
        for (const auto& token : ArgumentValueReader::splitBoundaryTokens(list.substr(1, list.size() - 2))) {
            const std::string region = trimmed(token);
            // Blank tokens are skipped, so a list holding nothing else ends at the empty check
            // below.
            if (!region.empty()) intents.push_back(parseRegionIntent(region, parameterName));
        }
        if (intents.empty()) fail(parameter + " list is empty");
        return intents;
    }
    fail(parameter + " must be region(...) or [region(...), ...]");
}

RegionIntent::Loop RegionArgumentReader::parseLoopEntries(std::string_view text, std::string_view parameterName) {
    const std::string parameter(parameterName);
    RegionIntent::Loop loop;
    for (const auto& rawToken :
         ArgumentValueReader::splitBoundaryTokens(withoutOuterBrackets(CommandText::trimWhitespaceAndNewlines(text)))) {
        const std::string token = trimmed(rawToken);
        if (token.empty()) continue;
        // A leading minus sets the entry's flag and is not part of the name: [l1, -l2] gives {l1,
        // false} and {l2, true}. The name is trimmed again, so "- l2" reads the same.
        if (token[0] == '-') {
            std::string name = trimmed(token.substr(1));
            if (name.empty()) fail(parameter + " contains an empty element name");
            loop.push_back({std::move(name), true});
        } else {
            loop.push_back({token, false});
        }
    }
    if (loop.empty()) fail(parameter + " must list at least one element");
    return loop;
}

std::vector<RegionIntent::Loop> RegionArgumentReader::parseHoleLoops(std::string_view text,
                                                                     std::string_view parameterName) {
    const std::string parameter(parameterName);
    const std::string_view body = withoutOuterBrackets(CommandText::trimWhitespaceAndNewlines(text));
    std::vector<RegionIntent::Loop> loops;
    // No holes is a valid answer here, whereas parseLoopEntries refuses an empty loop.
    if (CommandText::trimWhitespaceAndNewlines(body).empty()) return loops;
    for (const auto& rawToken : ArgumentValueReader::splitBoundaryTokens(body)) {
        const std::string token = trimmed(rawToken);
        // Each hole must carry its own brackets: holes=[c2] leaves the token c2 and fails, even
        // for a single hole.
        if (token.size() < 2 || token.front() != '[' || token.back() != ']') {
            fail(parameter + " expects nested loop lists like [[c2], [c3]]");
        }
        loops.push_back(parseLoopEntries(token, parameterName));
    }
    return loops;
}

}  // namespace brenmoor
