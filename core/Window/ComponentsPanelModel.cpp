/*
 * Backs a panel that lists components and their placed instances and turns typed placement texts
 * into transform specs. The lists are fetched from the script executor and the design on each
 * call, while the selection and the typed texts are kept here. A selection is a kind and a name,
 * not a pointer, so it is looked up again at each use and may match nothing. Selecting a component
 * resets the placement fields; performPlace then hands the specs built from them to the executor.
 */
#include "Window/ComponentsPanelModel.hpp"

#include <algorithm>
#include <cmath>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Design.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "UseCases/PanelNumber.hpp"

namespace brenmoor {

namespace {

constexpr auto componentsPanelTrim = PanelNumber::Trim::whitespaceExceptLineBreaks;

// Unreadable placement texts count as 0; nothing is shown.
double componentsPanelNumber(const std::string& text) {
    return PanelNumber::read(text, componentsPanelTrim).value_or(0);
}

}  // namespace

ComponentsPanelModel::ComponentsPanelModel(Sources sources) : sources_(std::move(sources)) {}

// ---- Lists ----

std::vector<ComponentSummary> ComponentsPanelModel::summaries() const {
    auto summaries = sources_.scriptExecutor->componentSummaries();
    // Names compare by character code, so "Zed" comes before "arm"; equal names keep the
    // executor's order.
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const ComponentSummary& a, const ComponentSummary& b) { return a.name < b.name; });
    return summaries;
}

std::vector<std::shared_ptr<ComponentInstanceBody>> ComponentsPanelModel::instances() const {
    return sources_.design->bodies().componentInstances();
}

int ComponentsPanelModel::instanceCount(const std::string& componentName) const {
    const auto all = instances();
    // Counts by componentName, not by the display name that instanceSubtitle prefers.
    return static_cast<int>(std::count_if(
        all.begin(), all.end(), [&](const auto& instance) { return instance->componentName == componentName; }));
}

const std::vector<std::string>& ComponentsPanelModel::planeNames() const {
    return sources_.design->referenceSystem().names();
}

std::string ComponentsPanelModel::countsLine(const ComponentSummary& summary) const {
    return std::to_string(summary.exportedBodyNames.size()) + " body · " +
           std::to_string(summary.exportedPointNames.size()) + " point · " +
           std::to_string(instanceCount(summary.name)) + " instance(s)";
}

std::string ComponentsPanelModel::instanceSubtitle(const ComponentInstanceBody& instance) {
    return instance.componentDisplayName.value_or(instance.componentName) + " · " + placementSummary(instance.specs);
}

std::string ComponentsPanelModel::anchorNames(const ComponentInstanceBody& instance) {
    // The map keeps its names in text order.
    std::string joined;
    // The separator goes before each name but the first: anchors a and b give "a, b", and no
    // anchors give an empty string.
    for (const auto& [name, point] : instance.anchors) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

std::string ComponentsPanelModel::placementSummary(const std::vector<BodyTransformSpec>& specs) {
    if (specs.empty()) return "identity";
    std::string summary;
    // Appended piece by piece: GCC 12 takes a literal added to a temporary
    // string for an overlapping copy (-Wrestrict) at -O3.
    for (const auto& spec : specs) {
        if (!summary.empty()) summary += '+';
        summary += spec.opLabel();
    }
    return summary;
}

// ---- Selection ----

void ComponentsPanelModel::select(std::optional<ComponentRowSelection> selection) {
    // Choosing the selected row again changes nothing, so placement texts already typed are not
    // reset.
    if (selection == selection_) return;
    selection_ = std::move(selection);
    if (!selection_) return;
    if (selection_->kind == ComponentRowSelection::Kind::component) {
        resetPlacementFields();
    } else if (sources_.sceneModel) {
        // Clearing comes first: toggling alone would deselect an instance that is already selected
        // and would leave other bodies selected.
        sources_.sceneModel->clearBodySelection();
        sources_.sceneModel->toggleBodySelection(selection_->name);
    }
}

std::optional<std::string> ComponentsPanelModel::selectedComponentName() const {
    if (!selection_ || selection_->kind != ComponentRowSelection::Kind::component) return std::nullopt;
    return selection_->name;
}

std::optional<ComponentSummary> ComponentsPanelModel::selectedSummary() const {
    const auto name = selectedComponentName();
    if (!name) return std::nullopt;
    for (auto& summary : summaries()) {
        if (summary.name == *name) return summary;
    }
    return std::nullopt;
}

std::shared_ptr<ComponentInstanceBody> ComponentsPanelModel::selectedInstance() const {
    if (!selection_ || selection_->kind != ComponentRowSelection::Kind::instance) return nullptr;
    for (const auto& instance : instances()) {
        if (instance->name() == selection_->name) return instance;
    }
    // The selection can outlast its instance; it then stays set but yields null.
    return nullptr;
}

// ---- Placement ----

void ComponentsPanelModel::correctMirrorPlane() {
    const auto& planes = planeNames();
    if (std::find(planes.begin(), planes.end(), mirrorPlane) != planes.end()) return;
    // Reached only when the chosen plane is not in the list; "yz" stands in when there are no
    // planes at all.
    mirrorPlane = planes.empty() ? "yz" : planes.front();
}

void ComponentsPanelModel::resetPlacementFields() {
    // With these defaults buildSpecs gives a single translation by 0, 0, 0. The rotation fields
    // hold 90 about the z axis, ready for when useRotate is turned on.
    useTranslate = true;
    tx = ty = tz = "0";
    useRotate = false;
    ax = ay = "0";
    az = "1";
    angle = "90";
    useScale = false;
    scale = "1";
    useMirror = false;
    correctMirrorPlane();
}

std::vector<BodyTransformSpec> ComponentsPanelModel::buildSpecs() const {
    // The list runs scale, rotate, mirror, translate, whatever order the options were chosen in.
    // Keep that order, as these transforms do not commute: scaling by 2 and then moving by 10
    // takes x = 1 to 12, the reverse takes it to 22.
    std::vector<BodyTransformSpec> specs;
    if (useScale) {
        const double s = componentsPanelNumber(scale);
        // An unreadable text reads as 0, so it drops the scale instead of flattening the body to a
        // point.
        if (s != 0) specs.push_back(BodyTransformSpec::scale({s, s, s}));
    }
    if (useRotate) {
        const Eigen::Vector3d axis(componentsPanelNumber(ax), componentsPanelNumber(ay), componentsPanelNumber(az));
        // An axis of 0, 0, 0 has no direction, so the rotation is left out. The length need not be
        // 1: 0, 0, 5 is accepted and passed on as typed.
        if (axis.norm() > 1e-9) {
            specs.push_back(BodyTransformSpec::rotate(axis, componentsPanelNumber(angle), Eigen::Vector3d::Zero()));
        }
    }
    if (useMirror) specs.push_back(BodyTransformSpec::mirror(mirrorPlane));
    if (useTranslate) {
        specs.push_back(BodyTransformSpec::translate(
            {componentsPanelNumber(tx), componentsPanelNumber(ty), componentsPanelNumber(tz)}));
    }
    return specs;
}

void ComponentsPanelModel::performPlace() {
    // No selection or a selected instance gives no name, and nothing is placed. An empty spec list
    // does not stop the call.
    if (const auto name = selectedComponentName()) sources_.scriptExecutor->placeComponentInstance(*name, buildSpecs());
}

// ---- Make Component ----

bool ComponentsPanelModel::hasWorkingDirectory() const { return sources_.design->workingDirectory().has_value(); }

bool ComponentsPanelModel::canMakeComponent() const {
    // A name of spaces alone counts as empty.
    return hasWorkingDirectory() && !PanelNumber::trimmed(newComponentName, componentsPanelTrim).empty();
}

std::string ComponentsPanelModel::makeComponentHint() const {
    return "Factors the current design into " + (newComponentName.empty() ? std::string("<name>") : newComponentName) +
           ".py and replaces the script with an import + one instance.";
}

void ComponentsPanelModel::makeComponent() {
    // Copied before the field is cleared, so the callback still receives the typed name.
    const std::string name = newComponentName;
    newComponentName.clear();
    if (sources_.onMakeComponent) sources_.onMakeComponent(name);
    close();
}

void ComponentsPanelModel::close() {
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (sources_.dismiss) sources_.dismiss();
}

}  // namespace brenmoor
