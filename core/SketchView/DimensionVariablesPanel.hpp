#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/DimensionVariableDescriptor.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

class DimensionVariableSelection;
class SketchModel;

// The dimension variables panel without its widgets: the list, the selected
// variable's rename, value, fixed state and deletion through the command
// logger (the model and the script change together), and the two
// application settings it holds. A failed action sets panelError (the
// "Variable Error" alert) and changes nothing. Its texts are a plain value
// its view owns (the change rule, ChangeSignal.hpp); the selection it shares
// is observable.
class DimensionVariablesPanel {
public:
    DimensionVariablesPanel(std::shared_ptr<SketchModel> model, DimensionVariableSelection& selection);

    static constexpr const char* title = "Dimension Variables";
    static constexpr const char* freeVariableNote =
        "Free variable: the new value is a solver starting point and may move.";
    static constexpr const char* noSelectionText = "Select a variable to manage it.";

    std::string renameText;
    std::string valueText;
    std::optional<std::string> panelError;

    // By name, in code-point order.
    std::vector<DimensionVariableDescriptor> variables() const;
    std::optional<DimensionVariableDescriptor> selectedDescriptor() const;
    // The value in the panel's decimal places.
    std::string formatValue(double value) const;

    // Selects the first variable when none is, and fills both fields.
    void appear();
    // A press on a row.
    void selectRow(const std::string& name);
    void renameSelectedVariable();
    void setSelectedVariableValue();
    // Also written into the variable's declaration line, so that the next
    // run keeps it; a variable the script does not declare marks the script
    // as behind the model.
    void setSelectedVariableFixed(bool isFixed);
    void deleteSelectedVariable();

    // "Numeric Decimals", 0 to 8, and "Log Verbosity", in the user defaults.
    static int decimalPlaces();
    static void setDecimalPlaces(int places);
    static AppLogLevel minimumLogLevel();
    static void setMinimumLogLevel(AppLogLevel level);

    // The declaration line with fixed=True or fixed=False; fixing drops
    // driving=True, which the script refuses beside it. None when the line
    // is no single-line call.
    static std::optional<std::string> declarationWithFixed(const std::string& line, bool isFixed);

private:
    void solve();

    std::shared_ptr<SketchModel> model_;
    DimensionVariableSelection& selection_;
};

}  // namespace brenmoor
