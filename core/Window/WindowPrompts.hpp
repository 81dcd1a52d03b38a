#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "Design/Bodies/BodyFinish.hpp"
#include "UseCases/PointSelectionID.hpp"
#include "Window/PendingExportAlert.hpp"
#include "Window/PendingReplaceFile.hpp"
#include "Window/PendingStandaloneFactory.hpp"

namespace brenmoor {

// A colour as the colour sheet shows it: sRGB components and opacity, 0 … 1.
struct PickedColor {
    double red = 0.70;
    double green = 0.72;
    double blue = 0.75;
    double alpha = 1.0;
    friend bool operator==(const PickedColor&, const PickedColor&) = default;
};

// The questions a document window is asking and the texts typed into their
// sheets and alerts. A pending value is set by the action that asks and
// cleared by whichever answer (or dismissal) ends the question; while it is
// set, its sheet or alert is up. Part of the observable window state (the
// change rule, ChangeSignal.hpp): it is read through DocumentWindowState's
// getter and changed only through its setters, which mark didChange.
struct WindowPrompts {
    // "Export Body": the body waiting for its export name.
    std::optional<std::string> pendingExportBodyName;
    std::string exportFriendlyName;
    // "Export Point as Anchor": the point's script variable.
    std::optional<std::string> pendingExportPointVariable;
    std::string exportPointAnchorName;
    // "Convert to Project Bundle?": the insertion held back meanwhile.
    std::optional<LibraryInsertionRequest> pendingLibraryInsertRequest;
    // "Replace File?".
    std::optional<PendingReplaceFile> pendingReplaceFile;
    // "Nothing to Export", the topology warning or "Export Failed".
    std::optional<PendingExportAlert> pendingExportAlert;
    // "Save changes to “name” before closing?": the document's name as asked.
    std::optional<std::string> pendingCloseQuestion;
    // The standalone factory sheet.
    std::optional<PendingStandaloneFactory> pendingStandaloneFactory;
    // The variable selected in the dimension variables sheet.
    std::optional<std::string> selectedDimensionVariableName;
    // The plane through three selected points and its name sheet.
    std::vector<PointSelectionID> pendingCreatePlanePointIDs;
    std::string pendingCreatePlaneName;
    std::optional<std::string> createPlaneNameError;
    // The plane through three typed points: x, y, z texts per point, kept
    // exactly as typed.
    std::array<std::array<std::string, 3>, 3> coordinateInputs = {
        {{"0", "0", "0"}, {"10", "0", "0"}, {"0", "10", "0"}}};
    std::string coordinatePlaneName;
    std::optional<std::string> coordinatePlaneError;
    // The body colour sheet.
    std::optional<std::string> colorPickerBodyName;
    PickedColor pickedColor;
    BodyFinish pickedFinish = BodyFinish::glossy;

    // The row labels of the coordinate sheet.
    static constexpr std::array<const char*, 3> coordinateRowLabels = {"Origin", "Point 2", "Point 3"};
};

}  // namespace brenmoor
