/*
 * Moves one body's values between the design and the panel's texts. load finds the body by name,
 * sets kind and fills in the fields; apply looks the name up again according to that kind, reads
 * the texts back and hands the numbers to the sketch model's body meshing. No body is kept between
 * the two calls, so edits go to whatever carries the name at that time. load has to run first:
 * until then kind is unknown and apply gives false.
 */
#include "UseCases/BodyInspectorPanelModel.hpp"

#include <cmath>
#include <cstdint>

#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/PanelNumber.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

// Null when no body has the name; among duplicates the first in list order wins, for load and
// apply alike.
template <typename List>
auto firstInspectedBodyNamed(const List& bodies, const std::string& name) -> typename List::value_type {
    for (const auto& body : bodies) {
        if (body->name() == name) return body;
    }
    return nullptr;
}

}  // namespace

BodyInspectorPanelModel::BodyInspectorPanelModel(std::shared_ptr<SketchModel> sketchModel, std::string bodyName)
    : sketchModel_(std::move(sketchModel)), bodyName_(std::move(bodyName)) {}

void BodyInspectorPanelModel::load() {
    auto design = sketchModel_->design();
    if (!design) return;
    if (auto body = firstInspectedBodyNamed(design->bodies().extrudedBodies(), bodyName_)) {
        kind = Kind::extrude;
        primaryText = format(body->distance(*design));
        edgeRadiusText = format(body->edgeRadius);
    } else if (auto revolved = firstInspectedBodyNamed(design->bodies().revolvedBodies(), bodyName_)) {
        kind = Kind::revolve;
        primaryText = format(revolved->angle(*design));
        edgeRadiusText = format(revolved->edgeRadius);
    } else if (design->bodies().findBody(bodyName_)) {
        // Neither an extrusion nor a revolution: only the quality and the export flag are read,
        // and the two texts keep what they held.
        kind = Kind::meshOnly;
    } else {
        kind = Kind::unknown;
        // Leaving here keeps the null body from being dereferenced below.
        return;
    }
    auto body = design->bodies().findBody(bodyName_);
    if (kind != Kind::meshOnly) {
        // Read from the same list as the texts above, in case another kind of body shares the
        // name. The casts give both branches one pointer type.
        body =
            kind == Kind::extrude
                ? std::static_pointer_cast<Body>(firstInspectedBodyNamed(design->bodies().extrudedBodies(), bodyName_))
                : std::static_pointer_cast<Body>(firstInspectedBodyNamed(design->bodies().revolvedBodies(), bodyName_));
    }
    quality = body->meshQuality();
    exportBody = body->shouldExport();
}

bool BodyInspectorPanelModel::apply() {
    auto design = sketchModel_->design();
    if (!design || kind == Kind::unknown) return false;
    if (kind == Kind::meshOnly) {
        sketchModel_->bodyMeshing().applyBodyMeshEdits(bodyName_, quality, exportBody);
        return true;
    }
    // Only the list that load chose is searched, so a name that has since passed to the other type
    // counts as vanished.
    auto extruded = kind == Kind::extrude ? firstInspectedBodyNamed(design->bodies().extrudedBodies(), bodyName_)
                                          : nullptr;
    auto revolved = kind == Kind::revolve ? firstInspectedBodyNamed(design->bodies().revolvedBodies(), bodyName_)
                                          : nullptr;
    if (!extruded && !revolved) return false;
    const auto primary = parse(primaryText);
    // "0" is refused here, although the edge radius below accepts it.
    if (!primary || !(*primary > 0)) {
        errorMessage = extruded ? "Distance must be a positive number" : "Angle must be a positive number of degrees";
        return false;
    }
    const auto edge = parseEdge(edgeRadiusText);
    if (!edge) {
        errorMessage = "Edge radius must be a non-negative number";
        return false;
    }
    if (extruded) {
        sketchModel_->bodyMeshing().applyExtrudedBodyEdits(*extruded, *primary, *edge, quality, exportBody);
    } else {
        sketchModel_->bodyMeshing().applyRevolvedBodyEdits(*revolved, *primary, *edge, quality, exportBody);
    }
    return true;
}

std::string BodyInspectorPanelModel::primaryLabel() const {
    if (kind == Kind::extrude) return "Distance:";
    if (kind == Kind::revolve) return "Angle (°):";
    return "";
}

std::optional<double> BodyInspectorPanelModel::parse(const std::string& text) {
    return PanelNumber::read(text, PanelNumber::Trim::whitespaceExceptLineBreaks);
}

std::optional<double> BodyInspectorPanelModel::parseEdge(const std::string& text) {
    // A cleared field means 0 instead of an error, while "-1" gives nothing.
    if (PanelNumber::trimmed(text, PanelNumber::Trim::whitespaceExceptLineBreaks).empty()) return 0.0;
    auto value = parse(text);
    if (!value || *value < 0) return std::nullopt;
    return value;
}

std::string BodyInspectorPanelModel::format(double value) {
    // 2^63 itself is outside the signed range: only values below it convert.
    constexpr double signedLimit = 9223372036854775808.0;
    // 25.0 is written "25", while 12.5 differs from its rounded value and goes to the serializer.
    // The tests must come before the cast, which is undefined for values that are not finite or do
    // not fit.
    if (std::isfinite(value) && value == std::nearbyint(value) && std::fabs(value) < signedLimit) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return NumericFormatting::serialize(value);
}

std::vector<std::pair<std::optional<MeshQuality>, std::string>> BodyInspectorPanelModel::qualityEntries() {
    std::vector<std::pair<std::optional<MeshQuality>, std::string>> entries{{std::nullopt, "Default (global)"}};
    for (const auto& entry : EnumTextTable<MeshQuality>::entries) {
        entries.emplace_back(entry.value, MeshQualities::displayName(entry.value));
    }
    return entries;
}

}  // namespace brenmoor
