#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/ComponentFrame.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"

namespace brenmoor {

class CADScriptExecutor;
class ComponentInstanceBody;
class Design;
class SceneModel3D;

// A row of the components window's list: a built component or an instance
// in the design, by name.
struct ComponentRowSelection {
    enum class Kind { component, instance };
    Kind kind;
    std::string name;

    bool operator==(const ComponentRowSelection&) const = default;
};

// What the components window shows and does: the components the last run
// built and the design's instances, a placement of a new instance of the
// selected component (scale, rotate, mirror, translate) and the name for
// factoring the design into a component. It changes nothing itself: the
// script executor places, the caller's action factors. The lists are read
// afresh on every call. Main thread only. Its placement fields are a plain
// value the panel owns (the change rule, ChangeSignal.hpp); the panel
// follows the design, the run and the scene for the lists.
class ComponentsPanelModel {
public:
    struct Sources {
        std::shared_ptr<Design> design;
        std::shared_ptr<SceneModel3D> sceneModel;
        std::shared_ptr<CADScriptExecutor> scriptExecutor;
        // Asks the window to hide.
        std::function<void()> dismiss;
        std::function<void(const std::string&)> onMakeComponent;
    };
    explicit ComponentsPanelModel(Sources sources);

    static constexpr const char* title = "Components";
    static constexpr const char* noComponentsText = "No components yet. Define one in the script with\n"
                                                    "`with cad.component(\"name\"): … cad.export(body)`, then run it.";
    static constexpr const char* emptyStateText = "Select a component to place, or an instance to inspect";
    static constexpr const char* saveFirstText =
        "Save the document first so the component file can be written next to it.";
    static constexpr const char* composeNote = "Transforms compose scale → rotate → mirror → translate.";

    // ---- Lists ----
    // The built components by name, in plain text order.
    std::vector<ComponentSummary> summaries() const;
    std::vector<std::shared_ptr<ComponentInstanceBody>> instances() const;
    int instanceCount(const std::string& componentName) const;
    // The design's sketch plane names, the mirror plane's choices.
    const std::vector<std::string>& planeNames() const;
    // "2 body · 1 point · 0 instance(s)".
    std::string countsLine(const ComponentSummary& summary) const;
    // "<component> · <placement>".
    static std::string instanceSubtitle(const ComponentInstanceBody& instance);
    // The anchor names in text order joined by ", "; empty without anchors.
    static std::string anchorNames(const ComponentInstanceBody& instance);
    // "identity", or the steps' labels joined by "+" ("scale+rotate+move").
    static std::string placementSummary(const std::vector<BodyTransformSpec>& specs);

    // ---- Selection ----
    const std::optional<ComponentRowSelection>& selection() const { return selection_; }
    // A component resets the placement; an instance becomes the only
    // selected body of the 3D scene. The same value again changes nothing.
    void select(std::optional<ComponentRowSelection> selection);
    std::optional<std::string> selectedComponentName() const;
    // The summary or instance the selection names, when it still exists.
    std::optional<ComponentSummary> selectedSummary() const;
    std::shared_ptr<ComponentInstanceBody> selectedInstance() const;

    // ---- Placement ----
    // When shown: a mirror plane the design lacks becomes its first plane.
    void correctMirrorPlane();
    void resetPlacementFields();
    // Scale, rotate, mirror, translate, whatever order they were switched on
    // in; texts that are no number read as 0.
    std::vector<BodyTransformSpec> buildSpecs() const;
    bool canPlace() const { return selectedComponentName().has_value(); }
    // Places one instance of the selected component; the texts stay.
    void performPlace();

    // ---- Make Component ----
    bool hasWorkingDirectory() const;
    bool canMakeComponent() const;
    // "Factors the current design into <name>.py and replaces …".
    std::string makeComponentHint() const;
    // Hands the name over as typed, empties the field and hides the window.
    void makeComponent();
    // Hides the window.
    void close();

    std::string newComponentName;
    bool useTranslate = true;
    std::string tx = "0", ty = "0", tz = "0";
    bool useRotate = false;
    std::string ax = "0", ay = "0", az = "1";
    std::string angle = "90";
    bool useScale = false;
    std::string scale = "1";
    bool useMirror = false;
    std::string mirrorPlane = "yz";

private:
    Sources sources_;
    std::optional<ComponentRowSelection> selection_;
};

}  // namespace brenmoor
