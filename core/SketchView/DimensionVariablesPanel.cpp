/*
 * Carries out the variables panel's actions on the model, its command logger and the selection
 * shared with other views. Edits to the selected variable go through the logger's variable book;
 * changes of value or fixed state and deletions are followed by a solve, while a rename is not.
 * The fixed state also needs the declaration's text rewritten, which the token-based helpers do
 * without disturbing the rest of the line.
 */
#include "SketchView/DimensionVariablesPanel.hpp"

#include <algorithm>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADScriptBuffer.hpp"
#include "Design/Constraints/DimensionBindingService.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/PythonIdentifier.hpp"
#include "Utilities/PythonLineLexer.hpp"

namespace brenmoor {

namespace {

// The arguments of the line's first call, as texts, and where they stand.
struct VariableCallArguments {
    std::size_t open = 0;   // just past "("
    std::size_t close = 0;  // at ")"
    std::vector<std::string> texts;
};

// Splits only at commas directly inside the first call's parentheses: "w = f(a, g(b, c))" gives
// "a" and "g(b, c)", because the inner comma lies at depth 2. Returns nothing when the line has no
// such call or the call does not close on it.
std::optional<VariableCallArguments> variableCallArguments(const std::string& line) {
    VariableCallArguments call;
    bool inside = false;
    std::size_t argumentBegin = 0;
    for (const auto& token : PythonLineLexer::tokenizeLine(line)) {
        if (!inside) {
            // Depth 0 rules out a parenthesis nested in a list or another bracket.
            if (token.kind == PythonToken::Kind::open && token.depth == 0 && token.text(line) == "(") {
                inside = true;
                call.open = argumentBegin = token.end;
            }
            continue;
        }
        const bool separates = token.depth == 1 && token.is(PythonToken::Kind::op, line, ",");
        const bool closes = token.depth == 0 && token.kind == PythonToken::Kind::close;
        if (!separates && !closes) continue;
        auto text = CommandText::trimWhitespaceAndNewlines(
            std::string_view(line).substr(argumentBegin, token.begin - argumentBegin));
        // Empty pieces are dropped, so "f()" gives no arguments and "f(a,)" gives one.
        if (!text.empty()) call.texts.emplace_back(text);
        argumentBegin = token.end;
        if (closes) {
            call.close = token.begin;
            return call;
        }
    }
    return std::nullopt;
}

// Compares tokens, not text, so a string or a value that merely contains the keyword does not
// match; the name must be followed by an equals sign.
bool isVariableKeywordArgument(const std::string& argument, std::string_view keyword) {
    const auto tokens = PythonLineLexer::tokenizeLine(argument);
    return tokens.size() >= 2 && tokens[0].is(PythonToken::Kind::name, argument, keyword) &&
           tokens[1].kind == PythonToken::Kind::equals;
}

}  // namespace

DimensionVariablesPanel::DimensionVariablesPanel(std::shared_ptr<SketchModel> model,
                                                 DimensionVariableSelection& selection)
    : model_(std::move(model)), selection_(selection) {}

std::vector<DimensionVariableDescriptor> DimensionVariablesPanel::variables() const {
    return model_->naming().dimensionVariableDescriptors();
}

// The selection holds only a name, so it can outlive its variable; the lookup then finds nothing.
std::optional<DimensionVariableDescriptor> DimensionVariablesPanel::selectedDescriptor() const {
    if (!selection_.name()) return std::nullopt;
    for (auto& variable : variables()) {
        if (variable.name == *selection_.name()) return variable;
    }
    return std::nullopt;
}

std::string DimensionVariablesPanel::formatValue(double value) const {
    return NumericFormatting::format(value, decimalPlaces());
}

// A selection already made in another view is kept; the first variable is taken only when there is
// none.
void DimensionVariablesPanel::appear() {
    const auto all = variables();
    if (!selection_.name() && !all.empty()) selection_.setName(all.front().name);
    if (selection_.name()) renameText = *selection_.name();
    if (auto selected = selectedDescriptor()) valueText = formatValue(selected->value);
}

void DimensionVariablesPanel::selectRow(const std::string& name) {
    selection_.setName(name);
    renameText = name;
    if (auto selected = selectedDescriptor()) valueText = formatValue(selected->value);
}

void DimensionVariablesPanel::renameSelectedVariable() {
    if (!selection_.name()) {
        panelError = "No variable selected.";
        return;
    }
    const std::string oldName = *selection_.name();
    const std::string newName(CommandText::trimWhitespaceAndNewlines(renameText));
    auto& logger = *model_->commandLogger();
    if (newName.empty()) {
        panelError = "Variable name cannot be empty.";
    } else if (!PythonIdentifier::isName(newName)) {
        // Keywords too: the name is written into the script's lines.
        panelError = "Variable name must be a valid identifier.";
    } else if (newName != oldName && logger.hasScriptSymbol(newName)) {
        panelError = "Name '" + newName + "' already exists.";
    } else if (!logger.dimensionVariables().renameDimensionVariable(oldName, newName)) {
        panelError = "Failed to rename variable.";
    } else {
        // The selection goes by name and has to follow the rename, or selectedDescriptor would
        // look for the old one.
        selection_.setName(newName);
    }
}

void DimensionVariablesPanel::setSelectedVariableValue() {
    if (!selection_.name()) {
        panelError = "No variable selected.";
        return;
    }
    const auto value =
        DimensionBindingService::readNumber(std::string(CommandText::trimWhitespaceAndNewlines(valueText)));
    if (!value) {
        panelError = "Value must be numeric.";
        return;
    }
    // The range is checked before the logger is called, so a refused number reaches neither the
    // design nor the solver.
    if (const auto problem = ArgumentNumberRules::workingRangeProblem(*value)) {
        panelError = "Value " + *problem + ".";
        return;
    }
    auto design = model_->design();
    if (!design ||
        !model_->commandLogger()->dimensionVariables().setDimensionVariableValue(*selection_.name(), *value, *design)) {
        panelError = "Failed to set variable value.";
        return;
    }
    solve();
}

void DimensionVariablesPanel::setSelectedVariableFixed(bool isFixed) {
    auto design = model_->design();
    if (!selection_.name() || !design) return;
    const std::string name = *selection_.name();
    auto& logger = *model_->commandLogger();
    if (!logger.dimensionVariables().setDimensionVariableFixed(name, isFixed, *design)) return;
    // The design already has the new state here; the script is touched only while edits are being
    // logged.
    if (model_->replay().isUILoggingEnabled() && !logger.isSuspended()) {
        // Stays false when no line declares the variable, when its line cannot be rewritten or
        // when the logger refuses the update; each case ends in the flag below.
        bool recorded = false;
        for (const auto& line : logger.commands()) {
            if (CADScriptBuffer::assignmentLHS(line) != name || line.find("cad.variable(") == std::string::npos) {
                continue;
            }
            auto rewritten = declarationWithFixed(line, isFixed);
            // A line that already reads as wanted counts as recorded without an update.
            recorded = rewritten &&
                       (*rewritten == line || logger.dimensionVariables().updateDimensionCommand(line, *rewritten));
            // Only the first matching declaration counts, and stopping here avoids walking on
            // through a list the update may have altered.
            break;
        }
        if (!recorded) logger.flagUnrecordedEdits("The fixed state of '" + name + "' is not in the script.");
    }
    solve();
}

void DimensionVariablesPanel::deleteSelectedVariable() {
    auto design = model_->design();
    if (!selection_.name()) {
        panelError = "No variable selected.";
        return;
    }
    if (!design ||
        !model_->commandLogger()->dimensionVariables().deleteDimensionVariable(*selection_.name(), *design)) {
        panelError = "Failed to delete variable.";
        return;
    }
    solve();
    const auto remaining = variables();
    // With no variable left the selection becomes empty, and the rename field with it.
    selection_.setName(remaining.empty() ? std::nullopt : std::optional(remaining.front().name));
    renameText = selection_.name().value_or("");
}

void DimensionVariablesPanel::solve() { model_->solving().optimizeConstraintsAsync(true); }

int DimensionVariablesPanel::decimalPlaces() { return NumberFormattingSettings::decimalPlaces(); }
void DimensionVariablesPanel::setDecimalPlaces(int places) {
    // Out-of-range requests are pulled to the nearest limit: 12 is stored as 8 and -3 as 0.
    NumberFormattingSettings::setDecimalPlaces(std::clamp(places, 0, 8));
}
AppLogLevel DimensionVariablesPanel::minimumLogLevel() { return AppLogSettings::minimumLevel(); }
void DimensionVariablesPanel::setMinimumLogLevel(AppLogLevel level) { AppLogSettings::setMinimumLevel(level); }

// Rebuilds only the argument list: fixing turns "w = cad.variable(5, driving=True)" into "w =
// cad.variable(5, fixed=True)". Text before the parenthesis and from the closing one onwards is
// copied unchanged, so a trailing comment survives.
std::optional<std::string> DimensionVariablesPanel::declarationWithFixed(const std::string& line, bool isFixed) {
    auto call = variableCallArguments(line);
    if (!call) return std::nullopt;
    const std::string fixed = std::string("fixed=") + (isFixed ? "True" : "False");
    auto& arguments = call->texts;
    // Releasing a variable leaves a driving argument as it is. The erasing has to come before the
    // search below, since it would invalidate the iterator found there.
    if (isFixed) {
        std::erase_if(
            arguments, [](const std::string& argument) { return isVariableKeywordArgument(argument, "driving"); });
    }
    auto existing = std::find_if(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return isVariableKeywordArgument(argument, "fixed");
    });
    if (existing != arguments.end()) {
        *existing = fixed;
    } else {
        // Appended last, because a keyword argument may not stand before positional ones in
        // Python.
        arguments.push_back(fixed);
    }
    return line.substr(0, call->open) + CommandText::join(arguments, ", ") + line.substr(call->close);
}

}  // namespace brenmoor
