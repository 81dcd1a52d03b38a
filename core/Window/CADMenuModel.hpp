#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/CSGOperation.hpp"
#include "Design/MeshQuality.hpp"
#include "Sketch/SketchDimensionKind.hpp"
#include "SketchView/SketchMode.hpp"

namespace brenmoor {

// What the menus know of one document window: flags, counts and names that
// enable, check and label their items, and the actions the items call. The
// window builds a fresh one from its state whenever that state changes; the
// menus only read it. The default is inert: every flag false, every action a
// no-op, both predicates answer false. A plain value (the change rule,
// ChangeSignal.hpp): the window's state is the observable side.
struct CADMenuModel {
    using Action = std::function<void()>;

    bool isInSketchMode = false;
    bool constructionMode = false;
    std::vector<std::string> sketchNames;
    int currentSketchIndex = 0;
    int selectedPointCount = 0;
    int selectedBodyCount = 0;
    bool hasSelectedAreas = false;
    bool canMirror = false;
    bool canMergePoints = false;
    bool canLoft = false;
    MeshQuality meshQuality = MeshQuality::standard;
    bool usesOrthographic = false;
    Action returnTo3D = [] {};
    std::function<void(int)> switchSketch = [](int) {};
    Action createPlaneFromPoints = [] {};
    Action createPlaneFromCoordinates = [] {};
    bool hasSelectedAreaFace = false;
    Action newSketchFromSelectedArea = [] {};
    Action toggleProjection = [] {};
    Action zoomToFit = [] {};
    Action showVariables = [] {};
    std::function<void(MeshQuality)> setMeshQuality = [](MeshQuality) {};
    // Export writes the selected bodies, or with none selected every body
    // marked for export; it stays enabled while the design has a body, so
    // that with none marked it says why nothing is written.
    bool hasBodies = false;
    Action exportThreeMF = [] {};
    bool canConvertToProjectBundle = false;
    Action convertToProjectBundle = [] {};
    bool canRevealScript = false;
    Action openScriptInExternalEditor = [] {};
    Action showProjectContents = [] {};
    bool canExportFlatScript = false;
    Action exportAsFlatScript = [] {};
    bool canAddFileToProject = false;
    Action addFileToProject = [] {};
    std::function<void(SketchMode, int)> chooseDraw = [](SketchMode, int) {};
    Action toggleConstruction = [] {};
    Action mirror = [] {};
    Action mergePoints = [] {};
    bool canFillet = false;
    Action filletCorner = [] {};
    std::function<void(const std::string&)> applyConstraint = [](const std::string&) {};
    std::function<bool(const std::string&)> canApplyConstraint = [](const std::string&) { return false; };
    std::function<void(SketchDimensionKind)> beginDimension = [](SketchDimensionKind) {};
    std::function<bool(SketchDimensionKind)> canDimension = [](SketchDimensionKind) { return false; };
    Action smartDimension = [] {};
    bool canSmartDimension = false;
    Action showExtrusionPanel = [] {};
    Action showBooleanPanel = [] {};
    std::function<void(CSGOperation)> applyBoolean = [](CSGOperation) {};
    Action showOffsetPanel = [] {};
    Action showTransformPanel = [] {};
    Action showComponentsPanel = [] {};
    Action showLibraryBrowser = [] {};
    Action updateFromLibrary = [] {};
    bool canInsertComponentFromFile = false;
    Action insertComponentFromFile = [] {};
    bool componentEditActive = false;
    std::optional<std::string> editingComponentName;
    Action newComponent = [] {};
    Action exportSelectedBodyToComponent = [] {};
    Action exportSelectedPointAsAnchor = [] {};
    bool canExportSelectedPoint = false;
    Action showBodyInspector = [] {};
    Action setColor = [] {};
    Action showSectionPicker = [] {};
    Action showProjectPicker = [] {};
    Action loft = [] {};
    Action deleteBodies = [] {};
    bool canMate = false;
    Action matePoints = [] {};
};

}  // namespace brenmoor
