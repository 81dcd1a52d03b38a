#include "Sketch/Services/BodyReevaluationService.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "Commands/BodyParametricSignature.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolveAxisSide.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/FlatHashSet.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

using Clock = std::chrono::steady_clock;
using Segments = std::vector<BoundarySegment>;
using Polygon = std::vector<Eigen::Vector2d>;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void warn(const std::string& message) { AppLogger::log(AppLogLevel::warning, AppLogCategory::design, message); }

void markStale(std::string_view kind, Body& body) {
    body.setStale(true);
    warn(std::string(kind) + " '" + body.name() + "' region no longer resolves — keeping last geometry (stale).");
}

// The polyline drawn for a curved loop: kept only when the curve adds points
// beyond the loop's vertices.
std::optional<Polygon> boundaryPolyline(const std::optional<Segments>& curved, const Polygon& fallback,
                                        std::size_t vertexCount) {
    if (!curved) return std::nullopt;
    auto polyline = ExtrudedMesh::discretizeCurvedBoundary(*curved, fallback, 0.1);
    if (polyline.size() <= vertexCount) return std::nullopt;
    return polyline;
}

// Moves a topology's base vertices to a new profile when the vertex counts
// still match; the design points follow in updateTopologyPositions.
void refreshTopologyBaseVertices(std::optional<BodyTopology>& topology, const std::optional<Segments>& curvedBoundary,
                                 const Polygon& boundary, const std::optional<std::vector<Segments>>& curvedHoles,
                                 const std::optional<std::vector<Polygon>>& holes, const std::string& bodyName) {
    if (!topology) return;
    const auto vertices = BodyTopology::extractVertices(curvedBoundary, boundary);
    if (vertices.size() == topology->baseVertices2D.size()) {
        topology->baseVertices2D = vertices;
        topology->boundaryPolyline2D = boundaryPolyline(curvedBoundary, boundary, vertices.size());
    } else {
        warn("Body '" + bodyName + "' boundary vertex count changed (" +
             std::to_string(topology->baseVertices2D.size()) + " → " + std::to_string(vertices.size()) +
             "); topology wireframe not refreshed.");
    }
    if (!topology->holeTopologies || !curvedHoles || curvedHoles->size() != topology->holeTopologies->size()) return;
    for (std::size_t i = 0; i < curvedHoles->size(); ++i) {
        const Polygon hole = holes && i < holes->size() ? (*holes)[i] : Polygon{};
        const auto holeVertices = BodyTopology::extractVertices((*curvedHoles)[i], hole);
        auto& holeTopology = (*topology->holeTopologies)[i];
        if (holeVertices.size() != holeTopology.baseVertices2D.size()) continue;
        holeTopology.baseVertices2D = holeVertices;
        holeTopology.boundaryPolyline2D = boundaryPolyline((*curvedHoles)[i], hole, holeVertices.size());
    }
}

// The operand names a transformed or boolean body reads.
std::span<const std::string> operandNames(const TransformedBody& body) { return {&body.sourceBodyName, 1}; }
std::span<const std::string> operandNames(const BooleanBody& body) { return body.inputBodyNames; }

// The bodies rebuilt from their operands' fields.
using DependantHandle = std::variant<std::shared_ptr<TransformedBody>, std::shared_ptr<BooleanBody>>;

}  // namespace

std::vector<const BodyRegionRecipe*> BodyReevaluationService::regionRecipes(const BodyHandle& body) {
    std::vector<const BodyRegionRecipe*> recipes;
    auto add = [&](const auto& list) {
        for (const auto& recipe : list) recipes.push_back(&recipe);
    };
    auto addOptional = [&](const std::optional<BodyRegionRecipe>& recipe) {
        if (recipe) recipes.push_back(&*recipe);
    };
    std::visit(Overloaded{
                   [&](const std::shared_ptr<ExtrudedBody>& b) { addOptional(b->regionRecipe); },
                   [&](const std::shared_ptr<RevolvedBody>& b) { addOptional(b->regionRecipe); },
                   [&](const std::shared_ptr<LoftedBody>& b) {
                       add(b->startRegionRecipes);
                       add(b->endRegionRecipes);
                   },
                   // A multi-loft keeps its sections' outlines as they were made.
                   [](const std::shared_ptr<MultiLoftedBody>&) {},
                   // Rebuilt from their operands instead.
                   [](const std::shared_ptr<BooleanBody>&) {},
                   [](const std::shared_ptr<TransformedBody>&) {},
                   [](const std::shared_ptr<ComponentInstanceBody>&) {},
               },
               body);
    return recipes;
}

// The working state of one reevaluateBodies call.
class BodyReevaluationService::Pass {
public:
    Pass(const BodyReevaluationService& service, Design& design, SketchModel& sketchModel,
         const NameToElement& nameToElement, const ElementNameIndex* nameIndex)
        : service_(service), design_(design), sketchModel_(sketchModel), nameToElement_(nameToElement),
          nameIndex_(nameIndex) {}

    std::vector<std::shared_ptr<Body>> run() {
        // The list's copy: a rebuild announces changes, never adds or drops a body.
        const auto bodies = design_.bodies().handles();
        for (const auto& body : bodies) {
            for (const auto* recipe : regionRecipes(body)) planesRead_.insert(recipe->planeIndex());
        }
        // Every plane a recipe reads is detected before any body is resolved:
        // the detections then follow one another, and so do the resolutions,
        // each finding the caches as the one before left them.
        for (const int planeIndex : planesRead_) {
            const auto start = debugLogged_ ? Clock::now() : Clock::time_point{};
            if (!prepare(planeIndex)) failedFirstTry_.insert(planeIndex);
            if (debugLogged_) detectionMs_[planeIndex] = millisecondsSince(start);
        }
        for (const auto& body : bodies) {
            std::visit(Overloaded{
                           [&](const std::shared_ptr<ExtrudedBody>& b) { reevaluateExtrusion(b); },
                           [&](const std::shared_ptr<RevolvedBody>& b) { reevaluateRevolution(b); },
                           [&](const std::shared_ptr<LoftedBody>& b) { reevaluateLoft(b); },
                           [](const std::shared_ptr<MultiLoftedBody>&) {},
                           // Rebuilt below, from their operands.
                           [](const std::shared_ptr<BooleanBody>&) {},
                           [](const std::shared_ptr<TransformedBody>&) {},
                           [](const std::shared_ptr<ComponentInstanceBody>&) {},
                       },
                       body);
        }
        rebuildDependants();
        return std::move(result_);
    }

private:
    using PreparedPlane = RegionReplayResolutionService::PreparedPlane;
    using ResolvedArea = RegionReplayResolutionService::ResolvedArea;

    // Area detection is the expensive step: once per plane and pass, and the
    // plane's names and shared candidates with it. A failed detection is not
    // cached, so the next recipe on the plane tries again; the first recipe's
    // try is the one made before the bodies, and so is its share of the time.
    const PreparedPlane* plane(int planeIndex) {
        if (const auto time = detectionMs_.find(planeIndex); time != detectionMs_.end()) {
            firstReadMs_ = time->second;
            detectionMs_.erase(time);
        }
        if (const auto found = planes_.find(planeIndex); found != planes_.end()) return &found->second;
        if (failedFirstTry_.erase(planeIndex)) return nullptr;
        return prepare(planeIndex);
    }

    const PreparedPlane* prepare(int planeIndex) {
        try {
            auto prepared = service_.resolutionService_->preparePlane(
                planeIndex, design_, sketchModel_, nameToElement_, nameIndex_);
            return &planes_.emplace(planeIndex, std::move(prepared)).first->second;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // A failure's message goes nowhere: the caller warns that the body is
    // stale. So the operation only names the kind of body.
    std::optional<ResolvedArea> resolve(const BodyRegionRecipe& recipe, const std::string& operation) {
        const auto* prepared = plane(recipe.planeIndex());
        if (!prepared) return std::nullopt;
        try {
            return service_.resolutionService_->locateArea(*prepared, recipe.regionIntent(), operation);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Each plane's frame is read once per pass: every read takes the design's lock.
    const BodyParametricSignature::PlaneFrame& frame(int planeIndex) {
        if (const auto found = frames_.find(planeIndex); found != frames_.end()) return found->second;
        return frames_.emplace(planeIndex, BodyParametricSignature::planeFrame(planeIndex, design_)).first->second;
    }

    void markRebuilt(const std::shared_ptr<Body>& body) {
        result_.push_back(body);
        rebuiltNames_.insert(body->name());
    }

    // ---- Profile bodies ----

    void reevaluateExtrusion(const std::shared_ptr<ExtrudedBody>& body) {
        const auto signatureFor = [&](const DetectedArea& area) {
            const double distance = design_.variables().variableValue(body->refDistance).value_or(0);
            const Eigen::Vector2d twistCenter = body->twistCenter ? *body->twistCenter
                                                                  : ExtrudedBody::polygonCentroid(body->boundary);
            return BodyParametricSignature::extrude(area.boundary, area.holes, frame(body->sourcePlaneIndex), distance,
                                                    body->direction, body->edgeRadius, body->twistDegrees, twistCenter,
                                                    body->offset, body->draftDegrees);
        };
        if (reevaluateProfileBody(*body, "Extrude", extrudeOperation_, signatureFor)) markRebuilt(body);
    }

    void reevaluateRevolution(const std::shared_ptr<RevolvedBody>& body) {
        if (!body->regionRecipe) return;
        // The axis follows its line even when the region then fails.
        if (body->axisLineName) {
            const auto found = nameToElement_.find(*body->axisLineName);
            const auto* element =
                found == nameToElement_.end() ? nullptr : std::get_if<std::shared_ptr<Element2D>>(&found->second);
            if (const auto line = element ? elementAs<Line2D>(*element) : nullptr) {
                // A zero-length axis has no direction: the body keeps its last geometry.
                if ((line->point2->p - line->point1->p).norm() <= 1e-9) {
                    markStale("Revolve", *body);
                    return;
                }
                body->axisPoint1 = line->point1->p;
                body->axisPoint2 = line->point2->p;
            }
        }
        const auto signatureFor = [&](const DetectedArea& area) {
            const double angle = design_.variables().variableValue(body->refAngle).value_or(360);
            return BodyParametricSignature::revolve(area.boundary, area.holes, frame(body->sourcePlaneIndex),
                                                    body->axisPoint1, body->axisPoint2, angle, body->edgeRadius);
        };
        // A profile moved across its axis would fold into another part: the
        // body keeps its last geometry, as the script's revolve would refuse it.
        const auto refuses = [&](const DetectedArea& area) {
            if (!RevolveAxisSide::profileCrossesAxis(
                    area.boundary, area.curvedBoundary, body->axisPoint1, body->axisPoint2))
                return false;
            body->setStale(true, "the profile crosses the revolve axis");
            warn("Revolve '" + body->name() +
                 "': the profile crosses the revolve axis — keeping last geometry (stale).");
            return true;
        };
        if (reevaluateProfileBody(*body, "Revolve", revolveOperation_, signatureFor, refuses)) markRebuilt(body);
    }

    // One routine for the two kinds that take their profile from one region.
    // `refuses` may turn down a resolved area; it marks the body itself.
    template <class ProfileBody, class SignatureFor, class Refuses = bool (*)(const DetectedArea&)>
    bool reevaluateProfileBody(
        ProfileBody& body, std::string_view kind, const std::string& operation, const SignatureFor& signatureFor,
        const Refuses& refuses = [](const DetectedArea&) { return false; }) {
        if (!body.regionRecipe) return false;
        // The timings are read and written only when the log keeps them.
        const auto resolveStart = debugLogged_ ? Clock::now() : Clock::time_point{};
        firstReadMs_ = 0;
        const auto resolved = resolve(*body.regionRecipe, operation);
        const double resolveMs = debugLogged_ ? millisecondsSince(resolveStart) + firstReadMs_ : 0;
        if (!resolved) {
            markStale(kind, body);
            return false;
        }
        const DetectedArea* area = &resolved->area();
        if (refuses(*area)) return false;
        body.setStale(false);
        body.boundary = area->boundary;
        body.curvedBoundary = area->curvedBoundary;
        body.holes = area->holes;
        body.curvedHoles = area->curvedHoles;
        const auto signature = static_cast<decltype(body.parametricSignature)>(signatureFor(*area));
        const auto prefix = [&] {
            return "[Reeval] " + std::string(kind) + " '" + body.name() + "': resolve " +
                   NumericFormatting::fixed(resolveMs, 0) + "ms, SDF ";
        };
        if (signature == body.parametricSignature) {
            if (debugLogged_) debug(prefix() + "unchanged (skipped rebuild)");
            return false;
        }
        body.parametricSignature = signature;
        const auto rebuildStart = debugLogged_ ? Clock::now() : Clock::time_point{};
        body.setSdf(body.makeSDF(design_));
        if (debugLogged_)
            debug(prefix() + "rebuild " + NumericFormatting::fixed(millisecondsSince(rebuildStart), 0) + "ms");
        auto topology = body.topology();
        refreshTopologyBaseVertices(
            topology, area->curvedBoundary, area->boundary, area->curvedHoles, area->holes, body.name());
        body.setTopology(std::move(topology));
        body.updateTopologyPositions(design_);
        return true;
    }

    static void debug(const std::string& message) {
        AppLogger::log(AppLogLevel::debug, AppLogCategory::design, message);
    }

    // ---- Lofts ----

    std::optional<ComposedRegion> composeSide(const std::vector<BodyRegionRecipe>& recipes) {
        std::vector<DetectedArea> areas;
        for (const auto& recipe : recipes) {
            if (auto resolved = resolve(recipe, loftOperation_)) areas.push_back(std::move(*resolved).take());
        }
        if (areas.size() < recipes.size()) return std::nullopt;
        return service_.unionService_->composeUnion(areas);
    }

    void reevaluateLoft(const std::shared_ptr<LoftedBody>& body) {
        if (body->startRegionRecipes.empty() || body->endRegionRecipes.empty()) return;
        const auto start = composeSide(body->startRegionRecipes);
        const auto end = start ? composeSide(body->endRegionRecipes) : std::nullopt;
        if (!start || !end) {
            markStale("Loft", *body);
            return;
        }
        body->setStale(false);
        body->startBoundary = start->boundary;
        body->startCurvedBoundary = start->curvedBoundary;
        body->startHoles = start->holes;
        body->startCurvedHoles = start->curvedHoles;
        body->endBoundary = end->boundary;
        body->endCurvedBoundary = end->curvedBoundary;
        body->endHoles = end->holes;
        body->endCurvedHoles = end->curvedHoles;

        BodyParametricSignature::Hasher hasher;
        BodyParametricSignature::combineProfile(hasher, body->startBoundary, body->startHoles);
        BodyParametricSignature::combineProfile(hasher, body->endBoundary, body->endHoles);
        BodyParametricSignature::combinePlaneFrame(hasher, frame(body->startPlaneIndex));
        BodyParametricSignature::combinePlaneFrame(hasher, frame(body->endPlaneIndex));
        hasher.combine(body->edgeRadius);
        const auto signature = static_cast<decltype(body->parametricSignature)>(hasher.finalize());
        if (signature == body->parametricSignature) return;
        body->parametricSignature = signature;
        body->setSdf(body->makeSDF(design_));
        body->updateTopologyPositions(design_);
        markRebuilt(body);
    }

    // ---- Bodies built on other bodies ----

    // Transformed and boolean bodies, operands first: a dependant whose
    // operand is itself a dependant waits for it, whatever the lists' order.
    // A cycle of names is broken where it is met; list order decides the rest.
    void rebuildDependants() {
        // Only a name some dependant bears can find a dependant.
        const auto transformed = design_.bodies().bodiesOfKind<TransformedBody>();
        const auto booleans = design_.bodies().booleanBodies();
        for (const auto& body : transformed) noteDependant(body);
        for (const auto& body : booleans) noteDependant(body);
        std::sort(dependantNames_.begin(), dependantNames_.end());
        entered_.reserve(dependantNames_.size());
        for (const auto& body : transformed) visit(body);
        for (const auto& body : booleans) visit(body);
    }

    template <class Dependant>
    void noteDependant(const std::shared_ptr<Dependant>& body) {
        dependantNames_.push_back(body->name());
        dependants_.emplace(body.get(), body);
    }

    // Each list says what its bodies are; only an operand found by name is
    // asked.
    template <class Dependant>
    void visit(const std::shared_ptr<Dependant>& body) {
        if (!entered_.insert(body.get())) return;
        for (const auto& name : operandNames(*body)) {
            if (!std::binary_search(dependantNames_.begin(), dependantNames_.end(), std::string_view(name))) continue;
            const auto operand = dependants_.find(design_.bodies().findBody(name).get());
            if (operand != dependants_.end())
                std::visit([&](const auto& dependant) { visit(dependant); }, operand->second);
        }
        if (rebuild(*body)) markRebuilt(body);
    }

    bool rebuild(TransformedBody& body) {
        if (!rebuiltNames_.count(body.sourceBodyName)) return false;
        const auto source = design_.bodies().findBody(body.sourceBodyName);
        auto field = source ? source->sdf() : nullptr;
        if (!field) return false;
        body.transform = body.spec.matrix(design_);
        body.setSdf(std::make_shared<const SDFTransformed>(std::move(field), body.transform, body.spec.minScale()));
        return true;
    }

    bool rebuild(BooleanBody& body) {
        const auto& names = body.inputBodyNames;
        if (std::none_of(names.begin(), names.end(), [&](const auto& name) { return rebuiltNames_.count(name); })) {
            return false;
        }
        std::vector<std::shared_ptr<Body>> inputs;
        for (const auto& name : names) {
            auto input = design_.bodies().findBody(name);
            if (!input) return false;
            inputs.push_back(std::move(input));
        }

        // An offset body: one input under an offset node, whose distance stays.
        if (const auto* offset = sdfAs<SDFOffset>(body.sdf().get()); offset && inputs.size() == 1) {
            auto inner = inputs.front()->sdf();
            if (!inner) return false;
            body.setSdf(std::make_shared<const SDFOffset>(std::move(inner), offset->offset));
            return true;
        }
        std::vector<std::shared_ptr<const SDFEvaluable>> fields;
        for (const auto& input : inputs) {
            auto field = input->sdf();
            if (!field) return false;
            fields.push_back(std::move(field));
        }
        body.composeSDF(fields);
        return true;
    }

    const BodyReevaluationService& service_;
    Design& design_;
    SketchModel& sketchModel_;
    const NameToElement& nameToElement_;
    const ElementNameIndex* nameIndex_;
    // The log level is read once per pass: each read consults the settings.
    const bool debugLogged_ = AppLogSettings::minimumLevel() >= AppLogLevel::debug;
    const std::string extrudeOperation_ = "Re-extrude";
    const std::string revolveOperation_ = "Re-revolve";
    const std::string loftOperation_ = "Re-loft";
    std::map<int, PreparedPlane> planes_;
    // Planes whose detection before the bodies failed, until their first
    // recipe asks; and, when the log keeps timings, each plane's detection
    // time until its first recipe takes it (into firstReadMs_).
    std::set<int> failedFirstTry_;
    std::map<int, double> detectionMs_;
    double firstReadMs_ = 0;
    // The planes the pass's recipes read.
    std::set<int> planesRead_;
    std::map<int, BodyParametricSignature::PlaneFrame> frames_;
    std::set<std::string> rebuiltNames_;
    FlatHashSet<const Body*> entered_;
    std::unordered_map<const Body*, DependantHandle> dependants_;
    // Sorted; the bodies keep the names for the pass.
    std::vector<std::string_view> dependantNames_;
    std::vector<std::shared_ptr<Body>> result_;
};

BodyReevaluationService::BodyReevaluationService(std::shared_ptr<const RegionReplayResolutionService> resolutionService)
    : resolutionService_(std::move(resolutionService)),
      unionService_(std::make_shared<const AreaBoundaryResolutionService>()) {}

std::vector<std::shared_ptr<Body>> BodyReevaluationService::reevaluateBodies(Design& design, SketchModel& sketchModel,
                                                                             const NameToElement& nameToElement,
                                                                             const ElementNameIndex* nameIndex) const {
    return Pass(*this, design, sketchModel, nameToElement, nameIndex).run();
}

}  // namespace brenmoor
