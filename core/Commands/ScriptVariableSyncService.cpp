#include "Commands/ScriptVariableSyncService.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Commands/CADCommandContext.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADSymbolRegistry.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ObjectIdHash.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor {

namespace {

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) Utf8::decode(text, i);
    return count;
}

// Of all names bound to one object the longest wins, and among equally long
// ones the first in text order, whatever order the variables are visited in.
bool prefersCanonicalName(std::string_view candidate, std::string_view existing) {
    const auto candidateLength = characterCount(candidate), existingLength = characterCount(existing);
    if (candidateLength != existingLength) return candidateLength > existingLength;
    return candidate < existing;
}

// The identity of a 3D element to the name that wins for it. The names stand
// side by side in one text, so that a long script's names cost a few bytes
// each here rather than a string apiece.
class NameMap {
public:
    void offer(ObjectId target, const std::string& name) {
        const auto found = slices_.find(target);
        if (found == slices_.end()) {
            slices_.try_emplace(target, append(name));
        } else if (prefersCanonicalName(name, view(found->second))) {
            found->second = append(name);
        }
    }
    std::optional<std::string_view> find(ObjectId target) const {
        const auto found = slices_.find(target);
        if (found == slices_.end()) return std::nullopt;
        return view(found->second);
    }

private:
    struct Slice {
        std::uint32_t start;
        std::uint32_t length;
    };

    Slice append(const std::string& name) {
        BRENMOOR_CHECK(text_.size() + name.size() <= std::numeric_limits<std::uint32_t>::max(),
                       "the names of one kind fit their text");
        const Slice slice{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size())};
        text_ += name;
        return slice;
    }
    std::string_view view(Slice slice) const { return std::string_view(text_).substr(slice.start, slice.length); }

    FlatHashMap<ObjectId, Slice, ObjectIdHash> slices_;
    std::string text_;
};

// Per kind (points, lines, circles, ellipses, splines, arcs), the identity
// of a 3D element to the script name that wins for it. Elements are matched
// through their 3D elements because the 2D objects the script bound and the
// ones the model lists need not be the same.
using GeometryNameMaps = std::array<NameMap, 6>;
using Register = std::function<void(ModelObjectRef, const std::string&)>;

template <typename Element>
constexpr std::size_t kindSlot() {
    using Kinds = std::tuple<Point2D, Line2D, Circle2D, Ellipse2D, Spline2D, Arc2D>;
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return ((std::is_same_v<Element, std::tuple_element_t<I, Kinds>> ? I : 0) + ...);
    }
    (std::make_index_sequence<6>{});
}

// False when the value is not of the kind; an element without a 3D element
// is of its kind but names nothing.
template <typename Element>
bool assign(GeometryNameMaps& maps, Element2D& value, const std::string& name) {
    if (!elementAs<Element>(&value)) return false;
    if (const auto target = CADSymbolRegistry::counterpartId(&value)) maps[kindSlot<Element>()].offer(*target, name);
    return true;
}

GeometryNameMaps buildNameMaps(const CADCommandContext& context) {
    GeometryNameMaps maps;
    context.forEachVariableValue([&maps](const std::string& name, const CADUntypedValue& value) {
        const auto* element = std::get_if<std::shared_ptr<Element2D>>(&value);
        if (!element || !*element) return;
        auto& e = **element;
        assign<Point2D>(maps, e, name) || assign<Line2D>(maps, e, name) || assign<Circle2D>(maps, e, name) ||
            assign<Ellipse2D>(maps, e, name) || assign<Spline2D>(maps, e, name) || assign<Arc2D>(maps, e, name);
    });
    return maps;
}

template <typename Element>
void registerList(const std::vector<std::shared_ptr<Element>>& list, const GeometryNameMaps& maps,
                  const Register& reg) {
    const auto& map = maps[kindSlot<Element>()];
    for (const auto& element : list) {
        const auto target = element ? CADSymbolRegistry::counterpartId(element.get()) : std::nullopt;
        if (!target) continue;
        const auto found = map.find(*target);
        if (!found) continue;
        const std::string name(*found);
        element->scriptSymbolName = name;
        reg(*element, name);
    }
}

void registerGeometryElements(const SketchElementLists& lists, const GeometryNameMaps& maps, const Register& reg) {
    registerList(lists.points, maps, reg);
    registerList(lists.lines, maps, reg);
    registerList(lists.circles, maps, reg);
    registerList(lists.ellipses, maps, reg);
    registerList(lists.splines, maps, reg);
    registerList(lists.arcs, maps, reg);
}

void registerPoints(const std::vector<std::shared_ptr<Point3D>>& points, const std::string& prefix,
                    const Register& reg) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i]) reg(*points[i], prefix + std::to_string(i));
    }
}

// Far points, negative points, then per hole its far and negative points.
// Only extrusions have a negative end; a symmetric one calls its far side
// "_pos".
void syncTopologyNames(const Body& body, bool hasNegativeEnd, bool symmetric, const Register& reg) {
    const auto& topology = body.topology();
    if (!topology) return;
    const std::string far = body.name() + (symmetric ? "_pos" : "");
    const std::string negative = body.name() + "_neg";
    registerPoints(topology->farEndPoints, far + "_v", reg);
    if (hasNegativeEnd && topology->negativeEndPoints)
        registerPoints(*topology->negativeEndPoints, negative + "_v", reg);
    if (!topology->holeTopologies) return;
    for (std::size_t h = 0; h < topology->holeTopologies->size(); ++h) {
        const auto& hole = (*topology->holeTopologies)[h];
        const std::string holeTag = "_h" + std::to_string(h) + "_v";
        registerPoints(hole.farEndPoints, far + holeTag, reg);
        if (hasNegativeEnd && hole.negativeEndPoints) registerPoints(*hole.negativeEndPoints, negative + holeTag, reg);
    }
}

}  // namespace

int ScriptVariableSyncService::sync(const CADCommandContext& context, CommandSketchModel& sketchModel,
                                    const Design* design) const {
    const auto maps = buildNameMaps(context);
    const auto logger = sketchModel.commandLogger();
    int count = 0;
    const Register reg = [&](ModelObjectRef object, const std::string& name) {
        if (logger) logger->setVariableName(object, name);
        ++count;
    };
    for (const auto& lists : sketchModel.content().storedSketchElements()) registerGeometryElements(lists, maps, reg);
    registerGeometryElements(sketchModel.content().publishedSketchElements(), maps, reg);

    for (const auto& binding : context.allScalarVariables()) {
        if (logger) logger->dimensionVariables().setDimensionVariableName(binding.ref, binding.name);
        ++count;
    }
    if (!design) return count;
    for (const auto& body : design->bodies().extrudedBodies()) {
        syncTopologyNames(*body, true, body->direction == ExtrusionDirection::symmetric, reg);
    }
    for (const auto& body : design->bodies().revolvedBodies()) syncTopologyNames(*body, false, false, reg);
    for (const auto& body : design->bodies().loftedBodies()) syncTopologyNames(*body, false, false, reg);
    return count;
}

}  // namespace brenmoor
