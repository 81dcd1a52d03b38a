/*
 * Checks how a dimension entered in the window is tied to a variable of the design, be it a
 * constant, an existing variable chosen by name or a new named one. bind() passes the chosen mode
 * on and returns the variable's reference together with the expression text. Values and flags live
 * in the design while names live in the logger's variable book, so the tests look at both.
 * Refusals go through failure(), which also checks that the design has not handed out a reference.
 */
#include <gtest/gtest.h>

#include "ChangeCount.hpp"
#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/UIDimensionBindingMode.hpp"
#include "Design/Design.hpp"
#include "Utilities/NumericFormatting.hpp"

using namespace brenmoor;

namespace {

class UIDimensionBindingTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so names and references from one test
    // are not seen by the next.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<CADCommandLogger> logger = CADCommandLogger::create();

    DimensionBindingResult bind(const UIDimensionBindingMode& mode) {
        return DimensionBindingService::resolveUIBinding(mode, *design, *logger);
    }
    // The failure's description; nothing may have been made.
    std::string failure(const UIDimensionBindingMode& mode) {
        // The next free reference is noted first. If it is the same after the refusal, the checks
        // ran before a variable was made.
        const auto next = design->variables().nextRef();
        try {
            bind(mode);
        } catch (const DimensionBindingError& error) {
            EXPECT_EQ(design->variables().nextRef(), next);
            return error.description();
        }
        return "";
    }
};

TEST_F(UIDimensionBindingTest, AConstantBecomesAFixedVariable) {
    const auto result = bind(UIDimensionConstant{"3.50"});
    // The expression is written anew from the parsed number, so the trailing zero of 3.50 is gone.
    EXPECT_EQ(result.expression, "3.5");
    EXPECT_EQ(design->variables().variableValue(result.ref), 3.5);
    EXPECT_TRUE(design->variables().isVariableFixed(result.ref));
    // Parsing is stricter than strtod, which would take the leading blank, nan, inf and the
    // hexadecimal form.
    for (const char* text : {" 3", "nan", "inf", "", "abc", "0x10"}) {
        EXPECT_EQ(failure(UIDimensionConstant{text}), "Constant dimension value must be numeric.") << text;
    }
}

// A value a script's dimension or variable would refuse is refused with the
// script's words, so that the line the window writes runs again; the ends of
// the working range themselves are taken.
TEST_F(UIDimensionBindingTest, ValuesBeyondTheWorkingRangeAreRefusedAsScriptsRefuseThem) {
    // Makes the script rule itself fail and keeps its message from "must " on. The window's text
    // is thus compared with the script's live wording and not with a copy of it.
    const auto scriptProblem = [](double value) {
        try {
            ArgumentNumberRules::requireWithinRange(value, {"length", "value"});
        } catch (const CADCommandError& error) {
            const std::string text = error.description();
            return text.substr(text.find("must "));
        }
        return std::string("accepted");
    };
    // The middle value lies a thousandth beyond the lower end, so the limit has no tolerance of
    // that size. The other two are far outside.
    for (const double value : {1e19, -1000000.001, 1e300}) {
        const std::string text = NumericFormatting::serialize(value);
        EXPECT_EQ(failure(UIDimensionConstant{text}), "Constant dimension value " + scriptProblem(value) + ".") << text;
        EXPECT_EQ(failure(UIDimensionNewVariable{"far", text, false}), "Initial value " + scriptProblem(value) + ".")
            << text;
    }
    EXPECT_EQ(scriptProblem(1e19), "must lie within the working range of ±1000000 mm (1 km), not 1e+19");
    // failure() watches the design alone; this shows that the refused name did not enter the
    // logger's book either.
    EXPECT_FALSE(logger->dimensionVariables().dimensionVariableRef("far"));
    // The value must come back exactly, so a bound at either end is stored as it is and not moved
    // inwards.
    for (const double end : {1e6, -1e6}) {
        const auto bound = bind(UIDimensionConstant{NumericFormatting::serialize(end)});
        EXPECT_EQ(design->variables().variableValue(bound.ref), end);
    }
}

TEST_F(UIDimensionBindingTest, AnExistingVariableMustBeRegistered) {
    // The variable is made in the design and named in the logger by hand. Binding has to find it
    // through the name and return the same reference, not a new variable with an equal value.
    const VarRef ref = design->variables().makeVarRef(12);
    logger->dimensionVariables().setDimensionVariableName(ref, "height");
    const auto result = bind(UIDimensionExistingVariable{"height"});
    EXPECT_EQ(result.ref, ref);
    EXPECT_EQ(result.expression, "height");
    for (const char* name : {"", "width"}) {
        EXPECT_EQ(failure(UIDimensionExistingVariable{name}), "Select an existing variable.") << name;
    }
}

TEST_F(UIDimensionBindingTest, ANewVariableIsTrimmedCheckedAndRegistered) {
    // Counting starts before the binding, so the one change expected below has to come from bind()
    // itself.
    ChangeCount changes(logger->didChange);
    const auto width = bind(UIDimensionNewVariable{"  width \n", "7", true});
    EXPECT_EQ(width.expression, "width");
    EXPECT_EQ(design->variables().variableValue(width.ref), 7.0);
    EXPECT_TRUE(design->variables().isVariableFixed(width.ref));
    // Fixed and driving are separate flags: the true in the request sets the first and leaves the
    // second off.
    EXPECT_FALSE(design->variables().isVariableDriving(width.ref));
    EXPECT_EQ(logger->dimensionVariables().dimensionVariableRef("width"), width.ref);
    EXPECT_EQ(changes.emitted(), 1);

    // Names may hold letters beyond ASCII, and the false at the end leaves the new variable free
    // to change.
    const auto free = bind(UIDimensionNewVariable{"längd", " ", false});
    EXPECT_EQ(free.expression, "längd");
    EXPECT_EQ(design->variables().variableValue(free.ref), 0.0);
    EXPECT_FALSE(design->variables().isVariableFixed(free.ref));
}

TEST_F(UIDimensionBindingTest, NewNamesThatCannotStand) {
    // Names can be taken in two ways, and both must block a new one: depth is assigned in the
    // loaded script, while taken is entered in the variable book directly.
    logger->loadFromScript("from brenmoorcad import *\ncad = ZurizireVEZ()\ndepth = cad.variable(3)\n");
    logger->dimensionVariables().setDimensionVariableName(design->variables().makeVarRef(1), "taken");
    // Trimming comes before the checks, so blanks alone count as an empty name and " depth"
    // collides with depth. class and None are spelled like identifiers but are Python keywords,
    // which a plain character check would let through.
    const std::pair<const char*, const char*> cases[] = {
        {"   ", "Variable name cannot be empty."},
        {"1abc", "Variable name '1abc' is not a valid identifier."},
        {"class", "Variable name 'class' is not a valid identifier."},
        {"None", "Variable name 'None' is not a valid identifier."},
        {"a-b", "Variable name 'a-b' is not a valid identifier."},
        {"taken", "Variable name 'taken' already exists."},
        {" depth", "Variable name 'depth' already exists."},
    };
    // failure() also confirms for each of these names that no variable was made before the
    // refusal.
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(failure(UIDimensionNewVariable{name, "1", false}), expected) << name;
    }
    // A blank initial value starts at 0; a typo is refused, not taken as 0.
    for (const char* value : {"x", "12,5", " 12"}) {
        EXPECT_EQ(failure(UIDimensionNewVariable{"fresh", value, false}), "Initial value must be numeric.") << value;
    }
    EXPECT_FALSE(logger->dimensionVariables().dimensionVariableRef("fresh"));
}

}  // namespace
