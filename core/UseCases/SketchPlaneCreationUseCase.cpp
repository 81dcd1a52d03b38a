/*
 * Builds a fixed plane through three points and appends the script line that describes it. Picked
 * points pass through world positions, the normal and then resolve(), which pairs a script
 * expression with a 3D point. Typed coordinates are range-checked, become new fixed points and get
 * cad.point lines of their own. Both routes share planeNormal, makePlane, planeLine and finish.
 * The create methods use the name exactly as given, so it has to pass validateSketchPlaneName
 * before the call.
 */
#include "UseCases/SketchPlaneCreationUseCase.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <Eigen/Geometry>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Vector3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/FreshSymbolName.hpp"
#include "UseCases/UseCaseScene.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/UnicodeText.hpp"

namespace brenmoor {

namespace {

bool isPlaneNameBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// Tests one byte at a time, so every byte of a non-ASCII UTF-8 letter fails and normalizing drops
// the whole letter.
bool isPlaneNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The unit normal of the points' right-handed order; nothing when it is not
// finite (coinciding or collinear points, underflow or overflow).
std::optional<Eigen::Vector3d> planeNormal(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                                           const Eigen::Vector3d& p3) {
    // Point order sets the side the normal faces: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and
    // swapping the last two gives (0,0,-1).
    const Eigen::Vector3d cross = (p2 - p1).cross(p3 - p1);
    const Eigen::Vector3d normal = cross * (1 / std::sqrt(cross.dot(cross)));
    // For (0,0,0), (1,0,0), (2,0,0) the cross product is zero, so 1/sqrt(0) is infinite and zero
    // times infinity is NaN, which ends here. The same happens when one point is given twice.
    if (!normal.allFinite()) return std::nullopt;
    return normal;
}

// Each call makes a new point, so a plane's origin is a separate object from its first defining
// point even where the coordinates agree.
std::shared_ptr<Point3D> fixedPoint(const std::shared_ptr<Design>& design, const Eigen::Vector3d& at) {
    auto point = Point3D::create(design, at.x(), at.y(), at.z());
    point->fixAll();
    return point;
}

// With name lid and points p1, p2, p3 this gives: lid = cad.create_sketch_plane(p1, p2, p3,
// name="lid"). The name is both variable and quoted text and nothing is escaped, so it must
// already be a valid identifier.
std::string planeLine(const std::string& planeName, const std::array<std::string, 3>& expressions) {
    return planeName + " = cad.create_sketch_plane(" + expressions[0] + ", " + expressions[1] + ", " + expressions[2] +
           ", name=\"" + planeName + "\")";
}

}  // namespace

SketchPlaneCreationUseCase::SketchPlaneCreationUseCase(std::shared_ptr<Design> design,
                                                       std::shared_ptr<SketchModel> sketchModel,
                                                       std::shared_ptr<UseCaseScene> sceneModel)
    : design_(std::move(design)), sketchModel_(std::move(sketchModel)), sceneModel_(std::move(sceneModel)) {}

std::string SketchPlaneCreationUseCase::suggestedSketchPlaneName() const {
    std::set<std::string> taken;
    for (const auto& name : sketchModel_->sketchStore().sketchNames()) taken.insert(UnicodeText::lowercased(name));
    // Fills gaps: with custom1 and Custom3 taken it returns custom2. The loop ends because the set
    // of taken names is finite.
    for (std::size_t n = 1;; ++n) {
        std::string candidate = "custom" + std::to_string(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

SketchPlaneCreationUseCase::Result SketchPlaneCreationUseCase::validateSketchPlaneName(const std::string& name) const {
    auto refuse = [](const char* message) { return SketchPlaneCreationError::invalidName(message); };
    // Must come first, since the pattern check below reads name.front(), which needs at least one
    // character.
    if (name.empty()) return refuse("Enter a sketch name.");
    if (name.ends_with("_plane")) return refuse("The '_plane' suffix is no longer supported. Use the base name.");
    if (name.starts_with("origin_")) return refuse("Names starting with 'origin_' are reserved.");
    if (name == "xy" || name == "yz" || name == "zx") return refuse("This name is reserved for a standard plane.");
    const bool matches = !isAsciiDigit(name.front()) &&
                         std::all_of(name.begin(), name.end(), [](char c) { return isPlaneNameCharacter(c); });
    if (!matches) return refuse("Name must match [a-z_][a-z0-9_]*.");
    for (const auto& existing : sketchModel_->sketchStore().sketchNames()) {
        // The name has passed the pattern and so has no capitals; lowering only the existing one
        // is enough for an existing Lid to refuse lid.
        if (UnicodeText::lowercased(existing) == name) return refuse("A sketch with this name already exists.");
    }
    return std::nullopt;
}

std::string SketchPlaneCreationUseCase::normalizeSketchPlaneName(const std::string& text) {
    const std::string lower = UnicodeText::lowercased(text);
    const auto first = std::find_if_not(lower.begin(), lower.end(), isPlaneNameBlank);
    // The reverse search yields the position just past the last non-blank character. For text made
    // only of blanks it yields begin() while first is end(), which is why the loop tests it < last
    // and not inequality.
    const auto last = std::find_if_not(lower.rbegin(), lower.rend(), isPlaneNameBlank).base();
    std::string name;
    bool inBlank = false;
    for (auto it = first; it < last; ++it) {
        if (isPlaneNameBlank(*it)) {
            // A run of blanks gives one underscore, so "My  Plane-2" becomes my_plane2. A dropped
            // character ends the run, so "a - b" becomes a__b.
            if (!inBlank) name += '_';
            inBlank = true;
            continue;
        }
        inBlank = false;
        if (isPlaneNameCharacter(*it)) name += *it;
    }
    // Runs after the filtering, because dropping characters can bring a digit to the front: "(3)
    // holes" becomes 3_holes and then sketch_3_holes.
    if (!name.empty() && isAsciiDigit(name.front())) name = "sketch_" + name;
    return name;
}

std::string SketchPlaneCreationUseCase::topologyDotNotation(const std::string& name) {
    for (const std::string prefix : {"rbody", "body", "bool"}) {
        if (!name.starts_with(prefix)) continue;
        std::size_t end = prefix.size();
        while (end < name.size() && isAsciiDigit(name[end])) ++end;
        // No digits after the prefix, as in body_top: such a name falls through to the ref() form.
        if (end == prefix.size()) continue;
        const std::string rest = name.substr(end);
        // Something must follow the underscore, so body3 and body3_ also take the ref() form. For
        // body3_top_2 the rest is _top_2, and dropping its underscore leaves the part after the
        // dot.
        if (rest.size() < 2 || rest.front() != '_') continue;
        return name.substr(0, end) + "." + rest.substr(1);
    }
    // A body the script names itself (`block = cad.extrude(...)`) may be
    // bound under another name than its own; ref() finds the point by the
    // name the program gives it, whatever the script's variables are.
    return CADCommandSerializer::refForm(name);
}

// Handles each kind of selection in turn. Nothing means the selection no longer leads to a point;
// a result may still hold a null 3D point, which callers must allow for.
std::optional<SketchPlaneCreationUseCase::ResolvedPoint> SketchPlaneCreationUseCase::resolve(
    const PointSelectionID& id) const {
    const auto& value = id.value();
    if (const auto* topology = std::get_if<PointSelectionID::Topology>(&value)) {
        const auto& points = sceneModel_->topologyPoint3DMap();
        auto found = points.find(topology->name);
        if (found == points.end()) return std::nullopt;
        return ResolvedPoint{topologyDotNotation(topology->name), found->second};
    }
    if (const auto* anchor = std::get_if<PointSelectionID::Anchor>(&value)) {
        for (const auto& instance : design_->bodies().componentInstances()) {
            if (instance->name() != anchor->instanceName) continue;
            auto found = instance->anchors.find(anchor->anchorName);
            // The first instance with the matching name decides; a missing anchor there ends the
            // search.
            if (found == instance->anchors.end()) return std::nullopt;
            return ResolvedPoint{anchor->instanceName + "." + anchor->anchorName, found->second};
        }
        return std::nullopt;
    }
    const auto& sketch = std::get<PointSelectionID::Sketch>(value);
    const auto* storage = sketchModel_->sketchStore().sketchStorage(static_cast<int>(sketch.planeIndex));
    // The selection holds plain indices, which may no longer fit the sketch, so both ends of the
    // range are checked before the element is read.
    if (!storage || sketch.pointIndex < 0 || sketch.pointIndex >= static_cast<std::int64_t>(storage->points.size())) {
        return std::nullopt;
    }
    auto& point = *storage->points[static_cast<std::size_t>(sketch.pointIndex)];
    // Throws when no name can be made; the caller reports it.
    std::string expression = sketchModel_->naming().requireSymbolName(point);
    // lock() gives null once the 3D point is gone; the expression is still usable for the script
    // line.
    return ResolvedPoint{std::move(expression), point.point3D.lock()};
}

SketchPlaneCreationUseCase::Result SketchPlaneCreationUseCase::createSketchPlane(
    const std::vector<PointSelectionID>& pointIDs, const std::string& planeName) {
    if (pointIDs.size() != 3) return SketchPlaneCreationError::invalidSelection();
    std::array<Eigen::Vector3d, 3> positions;
    for (std::size_t i = 0; i < 3; ++i) {
        auto position = sceneModel_->worldPositionOfPoint(pointIDs[i]);
        if (!position) return SketchPlaneCreationError::pointResolutionFailed();
        positions[i] = position->cast<double>();
    }
    // Checked before resolve(), so points that span no plane are refused without asking for any
    // symbol names.
    auto normal = planeNormal(positions[0], positions[1], positions[2]);
    if (!normal) return SketchPlaneCreationError::collinearPoints();
    std::array<ResolvedPoint, 3> resolved;
    for (std::size_t i = 0; i < 3; ++i) {
        std::optional<ResolvedPoint> point;
        try {
            point = resolve(pointIDs[i]);
        } catch (const BrenmoorError& error) {
            // The user gets the general creation message, so the specific reason is kept in the
            // log.
            AppLogger::error(AppLogCategory::design, error.description());
            return SketchPlaneCreationError::creationFailed();
        }
        if (!point) return SketchPlaneCreationError::pointResolutionFailed();
        resolved[i] = std::move(*point);
    }
    // The first selected point becomes the origin, as a fixed copy of its position at this moment.
    auto plane = makePlane(*normal, positions[0]);
    // The defining points are set only as a full set of three; if one is null the plane is still
    // made, without them.
    if (resolved[0].point && resolved[1].point && resolved[2].point) {
        plane->definingPoints = {resolved[0].point, resolved[1].point, resolved[2].point};
    }
    sketchModel_->planes().addSketchPlane(plane, planeName);
    sketchModel_->commandLogger()->appendRawCommand(
        planeLine(planeName, {resolved[0].expression, resolved[1].expression, resolved[2].expression}));
    finish();
    return std::nullopt;
}

SketchPlaneCreationUseCase::Result SketchPlaneCreationUseCase::createSketchPlaneFromCoordinates(
    const std::vector<Eigen::Vector3d>& points, const std::string& planeName) {
    if (points.size() != 3) return SketchPlaneCreationError::invalidSelection();
    // Each point is written as a `cad.point` line: a coordinate the script
    // would refuse is refused here, in its words.
    for (std::size_t i = 0; i < 3; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            // Stops at the first bad coordinate, in point and then axis order. Indices i = 1 and
            // axis = 2 give a message starting "Point 2: z".
            if (const auto problem = ArgumentNumberRules::workingRangeProblem(points[i][axis])) {
                return SketchPlaneCreationError::outsideWorkingRange("Point " + std::to_string(i + 1) + ": " +
                                                                     "xyz"[axis] + " " + *problem + ".");
            }
        }
    }
    auto normal = planeNormal(points[0], points[1], points[2]);
    if (!normal) return SketchPlaneCreationError::collinearPoints();
    auto plane = makePlane(*normal, points[0]);
    std::array<std::shared_ptr<Point3D>, 3> defining;
    for (std::size_t i = 0; i < 3; ++i) defining[i] = fixedPoint(design_, points[i]);
    plane->definingPoints = defining;
    sketchModel_->planes().addSketchPlane(plane, planeName);
    auto& logger = *sketchModel_->commandLogger();
    std::array<std::string, 3> names;
    // Index i links coordinates, 3D point and symbol name throughout, so the name written for a
    // point is the one taken for its object.
    for (std::size_t i = 0; i < 3; ++i) names[i] = FreshSymbolName::take(logger, *design_, "p", defining[i]);
    for (std::size_t i = 0; i < 3; ++i) {
        logger.appendRawCommand(names[i] + " = cad.point(" + NumericFormatting::serialize(points[i].x()) + ", " +
                                NumericFormatting::serialize(points[i].y()) + ", " +
                                NumericFormatting::serialize(points[i].z()) + ")");
    }
    // Has to follow the three cad.point lines, because it uses the variables they assign.
    logger.appendRawCommand(planeLine(planeName, names));
    finish();
    return std::nullopt;
}

// Expects a normal that planeNormal accepted; it does no check of its own. Origin, normal vector
// and plane are each fixed separately.
std::shared_ptr<Plane3D> SketchPlaneCreationUseCase::makePlane(const Eigen::Vector3d& normal,
                                                               const Eigen::Vector3d& origin) const {
    auto normalVector = Vector3D::create(design_, normal.x(), normal.y(), normal.z());
    normalVector->fixAll();
    auto plane = Plane3D::create(design_, fixedPoint(design_, origin), normalVector);
    plane->fixAll();
    return plane;
}

void SketchPlaneCreationUseCase::finish() {
    // Clearing comes before the highlight update so that the update works from the emptied
    // selection. Only successful calls get here, so a refusal keeps the user's picks.
    sceneModel_->clearPointSelection();
    sceneModel_->updatePointHighlights();
    // The scene shows the new plane on the design's didChange.
}

}  // namespace brenmoor
