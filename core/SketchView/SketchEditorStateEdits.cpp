/*
 * Rounds the selected corner and mirrors selected elements for one sketch editor. Both start from
 * orderedSelection(), check the picks, and hand the change to the model's edits; a request that
 * does not fit is logged as a warning and leaves the selection alone. filletCandidate() is the
 * shared gate for the fillet, so the fit test and the edit judge the same two legs. A fillet also
 * moves the legs' script names to their replacements, which is why those names are read before the
 * edit runs. The selection is cleared after success, not before.
 */
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchFilletGeometry.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

// Points, splines and areas are refused. canMirrorSelection() and mirrorSelectedElements() share
// this test, so a kind added here changes both together.
bool isEditorMirrorable(const Element2D& element) {
    return visitElement(element, Overloaded{
                                     [](const Line2D&) { return true; },
                                     [](const Circle2D&) { return true; },
                                     [](const Ellipse2D&) { return true; },
                                     [](const Arc2D&) { return true; },
                                     [](const Point2D&) { return false; },
                                     [](const Spline2D&) { return false; },
                                     [](const Area2DAdapter&) { return false; },
                                 });
}

// Writes to the log alone; it does not set actionErrorMessage_, so no alert state changes.
void warnEditorEdit(const std::string& message) {
    AppLogger::log(AppLogLevel::warning, AppLogCategory::sketch, message);
}

// While the model logs edits a leg's name must be one the script defines
// (its definition or ref binding is written); otherwise any name will do.
std::string filletLegName(SketchModel& model, Element2D& element) {
    auto* line = elementAs<Line2D>(&element);
    if (model.replay().isUILoggingEnabled()) {
        if (line) return model.naming().requireSymbolName(*line);
        auto* arc = elementAs<Arc2D>(&element);
        // filletCandidate() lets just lines and arcs through as legs, so its results satisfy this
        // check.
        BRENMOOR_CHECK(arc, "a fillet leg is a line or an arc");
        return model.naming().requireSymbolName(*arc);
    }
    return model.naming().allocatedSymbolName(element, line ? "l" : "a");
}

}  // namespace

std::optional<SketchEditorState::FilletCandidate> SketchEditorState::filletCandidate() const {
    std::vector<std::shared_ptr<Element2D>> lines, arcs;
    for (const auto& element : orderedSelection()) {
        // Points are skipped rather than refused, so the corner point may be selected along with
        // its legs; a circle, ellipse, spline or area ends the search.
        switch (element->kind()) {
            case Element2DKind::line: lines.push_back(element); break;
            case Element2DKind::arc: arcs.push_back(element); break;
            case Element2DKind::point: break;
            case Element2DKind::circle:
            case Element2DKind::ellipse:
            case Element2DKind::spline:
            case Element2DKind::area: return std::nullopt;
        }
    }
    // Arcs go behind lines whatever the picking order: picking an arc and then a line gives the
    // line as element1 and the arc as element2.
    lines.insert(lines.end(), arcs.begin(), arcs.end());
    if (lines.size() != 2) return std::nullopt;
    auto corner = SketchFilletGeometry::sharedCorner(*lines[0], *lines[1]);
    if (!corner) return std::nullopt;
    return FilletCandidate{lines[0], lines[1], corner};
}

bool SketchEditorState::filletFits(double radius) const {
    const auto candidate = filletCandidate();
    return candidate && SketchFilletGeometry::validatedFillet(
                            *candidate->element1, *candidate->element2, *candidate->corner, radius);
}

void SketchEditorState::filletSelectedCorner(double radius) {
    const auto candidate = filletCandidate();
    if (!candidate) {
        warnEditorEdit("Fillet: select exactly two lines or arcs that share an endpoint.");
        return;
    }
    std::string name1, name2;
    // Names are settled while the sketch is still unedited, so a naming error ends the call with
    // the legs and the selection as they were.
    try {
        name1 = filletLegName(*model_, *candidate->element1);
        name2 = filletLegName(*model_, *candidate->element2);
    } catch (const CADRuntimeError& error) {
        warnEditorEdit(std::string("Fillet: ") + error.what());
        return;
    }
    const auto outcome = model_->edits().filletCorner(candidate->element1, candidate->element2, radius, std::nullopt);
    // Without an outcome there are no replacements to name, so nothing is logged and the selection
    // stays.
    if (!outcome) return;
    clearSelection();
    auto& logger = *model_->commandLogger();
    logger.setVariableName(*outcome->replacement1, name1);
    logger.setVariableName(*outcome->replacement2, name2);
    const auto arcName = model_->naming().allocatedSymbolName(*outcome->arc, "a");
    // With logging on, name1 and name2 came from requireSymbolName, so the written line refers to
    // legs the script already knows.
    if (model_->replay().isUILoggingEnabled()) logger.sketchEdits().logFillet(arcName, name1, name2, radius);
}

bool SketchEditorState::canMirrorSelection() const {
    const auto picked = orderedSelection();
    // The size test comes first because back() needs an element. A circle then a line qualifies; a
    // point then a line does not, nor does a line alone.
    if (picked.size() < 2 || picked.back()->kind() != Element2DKind::line) return false;
    return std::any_of(picked.begin(), picked.end() - 1,
                       [&](const auto& element) { return element != picked.back() && isEditorMirrorable(*element); });
}

bool SketchEditorState::mirrorSelectedElements() {
    const auto picked = orderedSelection();
    if (picked.size() < 2) {
        warnEditorEdit("Mirror requires at least one element and a symmetry line.");
        return false;
    }
    const auto axis = elementAs<Line2D>(picked.back());
    if (!axis) {
        warnEditorEdit("Mirror requires the last selected element to be a line.");
        return false;
    }
    std::vector<std::shared_ptr<Element2D>> sources;
    for (auto it = picked.begin(); it != picked.end() - 1; ++it) {
        // Picks that cannot be mirrored are dropped without a warning: point, circle, line mirrors
        // the circle about the line. The warning below comes when nothing is left.
        if (*it != axis && isEditorMirrorable(**it)) sources.push_back(*it);
    }
    if (sources.empty()) {
        warnEditorEdit("Mirror requires at least one mirrorable element (line/circle/ellipse/arc).");
        return false;
    }
    // The tolerance follows the zoom: at a scale of 2 it is 3.0 / 2 = 1.5 sketch units.
    const bool mirrored = model_->edits().mirrorElements(
        sources, axis, model_->replay().isUILoggingEnabled(), true, pointMergeTolerance());
    if (mirrored) clearSelection();
    return mirrored;
}

}  // namespace brenmoor
