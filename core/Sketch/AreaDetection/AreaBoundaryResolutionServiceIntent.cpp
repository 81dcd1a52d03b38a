/*
 * Turns a selected region into a RegionIntent that describes it by the names of its bounding
 * elements. buildLoopRegionIntent derives one word for the outer loop and one per hole,
 * loopEntries replaces the element identities in each word with resolved names, and an interior
 * point of the selected faces joins them as the witness. The result is all or nothing: a missing
 * boundary, word, name or interior point ends in nullopt.
 */
#include <algorithm>

#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Elements/Element2D.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

namespace {
using Word = RegionBoundaryWord::Word;

// Keeps the order and direction of the letters. One element that is unknown, null or unnamed fails
// the whole loop, and so does an empty resolver when the word has letters.
std::optional<RegionIntent::Loop> loopEntries(const Word& word, const RegionBoundaryWord::ElementsByID& elementsByID,
                                              const AreaBoundaryResolutionService::NameResolver& resolveName) {
    RegionIntent::Loop entries;
    entries.reserve(word.size());
    for (const auto& letter : word) {
        const auto found = elementsByID.find(letter.elementID);
        if (found == elementsByID.end() || !found->second) return std::nullopt;
        const auto name = resolveName ? resolveName(*found->second) : std::nullopt;
        if (!name) return std::nullopt;
        entries.push_back({std::string(CommandText::trimWhitespaceAndNewlines(*name)), letter.reversed});
    }
    return entries;
}

// Faces whose own outline is not the region's come first: a witness in a face
// that alone carries the region's word (the lens of two overlapping circles)
// would let a later run pick that face instead of the whole region.
std::vector<DetectedArea> witnessOrder(const std::vector<DetectedArea>& faces, const Word& regionWord,
                                       const RegionBoundaryWord::ElementsByID& elementsByID) {
    std::vector<DetectedArea> ordered(faces);
    // The partition is stable, so faces keep their given order within both groups. A face whose
    // own word cannot be built counts as different and goes to the front.
    std::stable_partition(ordered.begin(), ordered.end(), [&](const DetectedArea& face) {
        const auto own = RegionBoundaryWord::outerWord(face, elementsByID);
        return !own || !RegionBoundaryWord::wordsMatch(*own, regionWord);
    });
    return ordered;
}
}  // namespace

std::optional<RegionIntent> AreaBoundaryResolutionService::buildLoopRegionIntent(
    const DetectedArea& selectionRegion, const std::vector<DetectedArea>& selectedFaces,
    const RegionBoundaryWord::ElementsByID& elementsByID, const NameResolver& resolveName) const {
    if (!selectionRegion.curvedBoundary || selectionRegion.curvedBoundary->empty()) return std::nullopt;
    const auto outerWord = RegionBoundaryWord::word(*selectionRegion.curvedBoundary, false, elementsByID);
    if (!outerWord) return std::nullopt;
    const auto holeWords = RegionBoundaryWord::holeWords(selectionRegion, elementsByID);
    if (!holeWords) return std::nullopt;
    auto outer = loopEntries(*outerWord, elementsByID, resolveName);
    if (!outer) return std::nullopt;
    std::vector<RegionIntent::Loop> holes;
    for (const auto& word : *holeWords) {
        auto entries = loopEntries(word, elementsByID, resolveName);
        if (!entries) return std::nullopt;
        holes.push_back(std::move(*entries));
    }
    // The order is a preference only: materialInteriorPoint tries the centroid of every face
    // before it samples any, so a later face can still supply the witness.
    const auto witness = materialInteriorPoint(witnessOrder(selectedFaces, *outerWord, elementsByID));
    if (!witness) return std::nullopt;
    std::optional<std::vector<RegionIntent::Loop>> holeLoops;
    // A region without holes carries nullopt, not an empty list.
    if (!holes.empty()) holeLoops = std::move(holes);
    return RegionIntent(std::move(*outer), std::move(holeLoops), {*witness});
}

}  // namespace brenmoor
