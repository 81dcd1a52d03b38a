#include "Sketch/Services/RegionReplayResolutionService.hpp"

#include <algorithm>
#include <typeinfo>
#include <unordered_map>

#include "Commands/CADCommandError.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Sketch/Arc2D.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/Circle2D.hpp"
#include "Sketch/Ellipse2D.hpp"
#include "Sketch/Line2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Spline2D.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

using Loop = std::vector<RegionIntent::LoopEntry>;

std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const auto& t : texts) text += (text.empty() ? "" : ", ") + t;
    return text;
}

// The outer loop as messages show it: "a, -b, c".
std::string loopText(const Loop& loop) {
    std::vector<std::string> names;
    for (const auto& entry : loop) names.push_back((entry.reversed ? "-" : "") + entry.name);
    return joined(names);
}

std::string planeNameAt(const Design& design, int planeIndex) {
    const auto& names = design.sketchPlaneNames();
    if (planeIndex >= 0 && static_cast<std::size_t>(planeIndex) < names.size()) {
        return names[static_cast<std::size_t>(planeIndex)];
    }
    return "#" + std::to_string(planeIndex);
}

const SketchModel::SketchStorage* storedPlane(const SketchModel& sketchModel, int planeIndex) {
    const auto& store = sketchModel.allSketchStorage();
    if (planeIndex < 0 || static_cast<std::size_t>(planeIndex) >= store.size()) return nullptr;
    return &store[static_cast<std::size_t>(planeIndex)];
}

// The plane's non-construction elements of one kind by the identity of the 3D
// element they are built on (a later element replaces an earlier one).
template <typename Element, typename TwinOf>
std::unordered_map<ObjectId, ObjectId> elementsByTwin(const std::vector<std::shared_ptr<Element>>& list,
                                                      TwinOf twinOf) {
    std::unordered_map<ObjectId, ObjectId> table;
    for (const auto& element : list) {
        if (element->isConstruction) continue;
        if (auto twin = twinOf(*element)) table[twin->objectId()] = element->objectId();
    }
    return table;
}

std::optional<ObjectId> lookUp(const std::unordered_map<ObjectId, ObjectId>& table, const Element3D* twin) {
    if (!twin) return std::nullopt;
    auto found = table.find(twin->objectId());
    return found == table.end() ? std::nullopt : std::optional<ObjectId>(found->second);
}

// The letters of a loop (names already known), collapsed as boundary words are.
RegionBoundaryWord::Word intentWord(const Loop& loop, const SketchElementIndex::NameMap& names) {
    RegionBoundaryWord::Word word;
    for (const auto& entry : loop) word.push_back({names.at(entry.name), entry.reversed});
    return RegionBoundaryWord::collapsed(word);
}

std::string ambiguousTraceMessage(const std::string& operation, const std::string& loop, std::size_t count) {
    return operation + " region loop (" + loop + ") is ambiguous: " + std::to_string(count) +
           " regions trace it \xE2\x80\x94 add inside=(x, y) to disambiguate";
}

}  // namespace

RegionReplayResolutionService::RegionReplayResolutionService(
    std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService)
    : areaBoundaryResolutionService_(std::move(areaBoundaryResolutionService)),
      regionConstructionService_(areaBoundaryResolutionService_) {}

DetectedArea RegionReplayResolutionService::resolveArea(int planeIndex, const RegionIntent& regionIntent,
                                                        const std::string& operation, const Design& design,
                                                        SketchModel& sketchModel,
                                                        const ContextVariables& contextVariables) const {
    auto faces = detectPlaneFaces(planeIndex, design, sketchModel);
    return resolveArea(planeIndex, regionIntent, operation, design, sketchModel, contextVariables, faces.detectedAreas,
                       faces.elements);
}

DetectedArea RegionReplayResolutionService::resolveArea(int planeIndex, const RegionIntent& regionIntent,
                                                        const std::string& operation, const Design& design,
                                                        const SketchModel& sketchModel,
                                                        const ContextVariables& contextVariables,
                                                        const std::vector<DetectedArea>& detectedAreas,
                                                        const Elements& elements) const {
    if (regionIntent.outerLoop().empty()) {
        throw CADCommandError::invalidReference(operation + " requires region(loop=[...]) parameter");
    }
    const auto names = nameToElementID(planeIndex, elements, sketchModel, contextVariables);
    return resolveByLoop(regionIntent.outerLoop(), regionIntent.holeLoops().value_or(std::vector<Loop>{}),
                         regionIntent.witnessPoints(), detectedAreas, elements, names, operation,
                         planeNameAt(design, planeIndex));
}

RegionReplayResolutionService::PlaneFaces RegionReplayResolutionService::detectPlaneFaces(
    int planeIndex, const Design& design, SketchModel& sketchModel) const {
    sketchModel.saveSketchSnapshot(sketchModel.currentSketchIndex());
    const auto* storage = storedPlane(sketchModel, planeIndex);
    if (!storage) {
        throw CADCommandError::invalidReference("No sketch storage at plane index " + std::to_string(planeIndex));
    }
    PlaneFaces faces;
    faces.elements = SketchElementIndex::geometryElements(*storage, false);
    // A plane stored beyond the design's list is detected without a plane:
    // only the constraints that need its frame are left out.
    const AreaDetectionEngine engine;
    faces.detectedAreas = engine.detectAreas(faces.elements, design.constraints(), design.sketchPlaneAt(planeIndex));
    return faces;
}

RegionReplayResolutionService::NameMap RegionReplayResolutionService::nameToElementID(
    int planeIndex, const Elements& elements, const SketchModel& sketchModel,
    const ContextVariables& contextVariables) const {
    const auto* storage = storedPlane(sketchModel, planeIndex);
    if (!storage) return {};
    std::set<ObjectId> given;
    for (const auto& element : elements) given.insert(element->objectId());

    const auto lines = elementsByTwin(storage->lines, [](const Line2D& l) { return l.line3D.lock(); });
    const auto circles = elementsByTwin(storage->circles, [](const Circle2D& c) { return c.circle3D; });
    const auto ellipses = elementsByTwin(storage->ellipses, [](const Ellipse2D& e) { return e.ellipse3D; });
    const auto splines = elementsByTwin(storage->splines, [](const Spline2D& s) { return s.spline3D; });
    const auto arcs = elementsByTwin(storage->arcs, [](const Arc2D& a) { return a.arc3D; });

    // A variable may still hold the object of an earlier run: it names the
    // element that now stands on the same 3D element.
    auto resolveDetected = [&](const Element2D& element) -> std::optional<ObjectId> {
        if (given.count(element.objectId())) return element.objectId();
        const auto& type = typeid(element);
        if (type == typeid(Line2D)) return lookUp(lines, static_cast<const Line2D&>(element).line3D.lock().get());
        if (type == typeid(Circle2D)) return lookUp(circles, static_cast<const Circle2D&>(element).circle3D.get());
        if (type == typeid(Ellipse2D)) {
            return lookUp(ellipses, static_cast<const Ellipse2D&>(element).ellipse3D.get());
        }
        if (type == typeid(Arc2D)) return lookUp(arcs, static_cast<const Arc2D&>(element).arc3D.get());
        if (const auto* spline = dynamic_cast<const Spline2D*>(&element))
            return lookUp(splines, spline->spline3D.get());
        return std::nullopt;
    };
    return SketchElementIndex::nameToElementID(contextVariables, resolveDetected);
}

DetectedArea RegionReplayResolutionService::resolveByLoop(const Loop& outerLoop, const std::vector<Loop>& holeLoops,
                                                          const std::vector<Point2>& witnessPoints,
                                                          const std::vector<DetectedArea>& detectedAreas,
                                                          const Elements& elements, const NameMap& names,
                                                          const std::string& operation,
                                                          const std::string& planeName) const {
    const std::string loop = loopText(outerLoop);

    std::set<std::string> missing;
    auto noteMissing = [&](const Loop& entries) {
        for (const auto& entry : entries) {
            if (!names.count(entry.name)) missing.insert(entry.name);
        }
    };
    noteMissing(outerLoop);
    for (const auto& hole : holeLoops) noteMissing(hole);
    if (!missing.empty()) {
        throw CADCommandError::invalidReference("Unknown region loop elements: " +
                                                joined({missing.begin(), missing.end()}));
    }

    const Word intentOuterWord = intentWord(outerLoop, names);
    std::vector<Word> intentHoleWords;
    std::set<ObjectId> requiredIDs;
    for (const auto& entry : outerLoop) requiredIDs.insert(names.at(entry.name));
    for (const auto& hole : holeLoops) {
        intentHoleWords.push_back(intentWord(hole, names));
        for (const auto& entry : hole) requiredIDs.insert(names.at(entry.name));
    }

    const auto candidates = candidateAreas(detectedAreas, requiredIDs, witnessPoints);
    const auto elementsByID = SketchElementIndex::elementMapByID(elements);

    // Exact boundary words.
    auto matches = loopWordMatches(candidates, intentOuterWord, intentHoleWords, elementsByID, witnessPoints);
    if (matches.size() == 1) return std::move(matches.front());
    if (matches.size() > 1) {
        // Two overlapping circles give the lens and the union one word: a
        // witness in the lens holds in both, and the detected face wins.
        std::vector<const DetectedArea*> witnessedFaces;
        for (const auto& match : matches) {
            const bool isFace = std::any_of(detectedAreas.begin(), detectedAreas.end(),
                                            [&](const DetectedArea& face) { return face.id == match.id; });
            const bool witnessed = std::any_of(
                witnessPoints.begin(), witnessPoints.end(), [&](const Point2& p) { return match.contains(p); });
            if (isFace && witnessed) witnessedFaces.push_back(&match);
        }
        if (witnessedFaces.size() == 1) return *witnessedFaces.front();
        throw CADCommandError::invalidReference(ambiguousTraceMessage(operation, loop, matches.size()));
    }

    // The loop tracer, when every loop's elements are at hand.
    std::optional<RegionLoopTracer::Failure> tracerFailure;
    if (auto outerLetters = tracerLetters(intentOuterWord, elementsByID, names)) {
        std::vector<RegionLoopTracer::Loop> holeLetters;
        for (const auto& word : intentHoleWords) {
            if (auto letters = tracerLetters(word, elementsByID, names)) holeLetters.push_back(std::move(*letters));
        }
        if (holeLetters.size() == intentHoleWords.size()) {
            const RegionLoopTracer tracer(areaBoundaryResolutionService_);
            auto outcome = tracer.resolveRegion(*outerLetters, holeLetters, witnessPoints, detectedAreas, elementsByID);
            if (auto* area = std::get_if<DetectedArea>(&outcome)) return std::move(*area);
            const auto& failure = std::get<RegionLoopTracer::Failure>(outcome);
            if (failure.kind == RegionLoopTracer::Failure::Kind::ambiguous) {
                throw CADCommandError::invalidReference(
                    ambiguousTraceMessage(operation, loop, static_cast<std::size_t>(failure.number)));
            }
            tracerFailure = failure;
        }
    }

    // Equal element sets, confirmed by a witness point.
    if (!witnessPoints.empty()) {
        std::vector<DetectedArea> witnessed;
        for (auto& match : elementSetMatches(candidates, intentOuterWord, intentHoleWords, elementsByID)) {
            if (std::any_of(
                    witnessPoints.begin(), witnessPoints.end(), [&](const Point2& p) { return match.contains(p); })) {
                witnessed.push_back(std::move(match));
            }
        }
        if (witnessed.size() == 1) return std::move(witnessed.front());
        if (witnessed.size() > 1) {
            throw CADCommandError::invalidReference(operation + " region loop (" + loop +
                                                    ") is ambiguous: " + std::to_string(witnessed.size()) +
                                                    " regions share its element set and inside point");
        }
    }

    const std::string reason = tracerFailure ? tracerFailure->reasonDescription() : "no closed trace attempted";
    throw CADCommandError::invalidReference("No region traces loop (" + loop + ") in sketch '" + planeName + "' (" +
                                            std::to_string(detectedAreas.size()) + " faces detected; " + reason + ")");
}

std::optional<RegionLoopTracer::Loop> RegionReplayResolutionService::tracerLetters(const Word& word,
                                                                                   const ElementsByID& elementsByID,
                                                                                   const NameMap& nameToElementID) {
    if (word.empty()) return std::nullopt;
    // The smallest name of each identity, whatever the map's order.
    std::unordered_map<ObjectId, std::string> nameOf;
    for (const auto& [name, id] : nameToElementID) {
        auto [it, inserted] = nameOf.emplace(id, name);
        if (!inserted && name < it->second) it->second = name;
    }
    RegionLoopTracer::Loop letters;
    for (const auto& letter : word) {
        auto element = elementsByID.find(letter.elementID);
        if (element == elementsByID.end()) return std::nullopt;
        auto name = nameOf.find(letter.elementID);
        letters.push_back({element->second, name == nameOf.end() ? "?" : name->second, letter.reversed});
    }
    return letters;
}

}  // namespace brenmoor
