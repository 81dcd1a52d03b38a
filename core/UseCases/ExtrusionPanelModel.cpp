/*
 * Checks the panel's texts and, when they pass, hands the numbers to the caller's work. Both apply
 * methods stop at the first failed test, so the order of the tests decides which message is shown
 * when several inputs are wrong. The work runs through runRefusing with the same errorMessage.
 */
#include "UseCases/ExtrusionPanelModel.hpp"

#include <cmath>

#include "UseCases/PanelNumber.hpp"
#include "UseCases/PanelRefusal.hpp"

namespace brenmoor {

namespace {

constexpr auto extrusionTrim = PanelNumber::Trim::whitespaceExceptLineBreaks;

// A trimmed text; empty reads as 0.
std::optional<double> readOptionalExtrusionNumber(const std::string& text) {
    // Tested after trimming, so a text of blanks alone also reads as 0.
    if (PanelNumber::trimmed(text, extrusionTrim).empty()) return 0.0;
    return PanelNumber::read(text, extrusionTrim);
}

}  // namespace

std::string ExtrusionPanelModel::displayName(Operation operation) {
    return operation == Operation::extrude ? "Extrude" : "Revolve";
}

double ExtrusionPanelModel::parsedEdgeRadius() const {
    // The -1 fails the callers' test for 0 or greater, so unreadable text and a typed negative
    // radius give the same message.
    return readOptionalExtrusionNumber(edgeRadiusText).value_or(-1);
}

bool ExtrusionPanelModel::applyExtrusion(bool hasSelectedArea, const std::function<void(const Extrusion&)>& extrude) {
    const auto distance = PanelNumber::read(distanceText, PanelNumber::Trim::none);
    if (!distance || !(*distance > 0)) return refuse("Distance must be a positive number");
    if (!hasSelectedArea) return refuse("No areas selected");
    const double edgeRadius = parsedEdgeRadius();
    if (!(edgeRadius >= 0)) return refuse("Edge radius must be 0 or greater");
    const auto offset = readOptionalExtrusionNumber(offsetText);
    // Negative offsets pass, unlike a negative distance or edge radius.
    if (!offset) return refuse("Offset must be a number");
    const auto draft = readOptionalExtrusionNumber(draftText);
    // The limits themselves are refused: "88.5" and "-88.5" pass, "89" does not.
    if (!draft || !(std::fabs(*draft) < 89)) return refuse("Draft angle must be between −89° and 89°");
    return runRefusing(errorMessage, [&] { extrude({*distance, direction, edgeRadius, *offset, *draft}); });
}

bool ExtrusionPanelModel::applyRevolution(bool hasSelectedLine, bool hasSelectedArea,
                                          const std::function<void(const Revolution&)>& revolve) {
    const auto angle = PanelNumber::read(angleText, PanelNumber::Trim::none);
    // A full turn of 360 is allowed, 0 is not.
    if (!angle || !(*angle > 0 && *angle <= 360)) return refuse("Angle must be between 0 and 360");
    if (!hasSelectedLine) return refuse("No line selected as axis");
    if (!hasSelectedArea) return refuse("No areas selected");
    const double edgeRadius = parsedEdgeRadius();
    if (!(edgeRadius >= 0)) return refuse("Edge radius must be 0 or greater");
    return runRefusing(errorMessage, [&] { revolve({*angle, edgeRadius}); });
}

}  // namespace brenmoor
