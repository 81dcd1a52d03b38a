/*
 * Checks a typed fillet radius and applies it to the editor's selected corner, stopping at the
 * first failed test with a message and an unchanged sketch.
 */
#include "Window/FilletRadiusSheet.hpp"

#include <algorithm>

#include "SketchView/SketchEditorState.hpp"
#include "UseCases/PanelNumber.hpp"

namespace brenmoor {

std::optional<double> FilletRadiusSheet::readRadius(const std::string& text) {
    std::string decimal = text;
    // Accepts a decimal comma: "2,5" reads as 2.5.
    std::replace(decimal.begin(), decimal.end(), ',', '.');
    // Read as typed: a blank at either end is no number.
    const auto radius = PanelNumber::read(decimal, PanelNumber::Trim::none);
    // Written as a negated comparison so that NaN is refused along with zero and negatives.
    if (!radius || !(*radius > 0)) return std::nullopt;
    return radius;
}

bool FilletRadiusSheet::apply(SketchEditorState& editor) {
    const auto radius = readRadius(radiusText);
    if (!radius) {
        errorMessage = "Enter a positive radius.";
        return false;
    }
    // Comes before the fit test, which needs a corner to measure against.
    if (!editor.filletCandidate()) {
        errorMessage = "Select exactly two lines or arcs that share an endpoint.";
        return false;
    }
    if (!editor.filletFits(*radius)) {
        errorMessage = "Radius " + radiusText + " doesn't fit this corner — it must leave part of both elements.";
        return false;
    }
    editor.filletSelectedCorner(*radius);
    return true;
}

}  // namespace brenmoor
