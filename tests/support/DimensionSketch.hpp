/*
 * Gives sketch tests a ready design, model, editor state and logger, with short calls to draw
 * elements and dimension them. The drawing calls put elements straight into the model's sketch
 * store. A test then gathers them with picked() and hands the selection to dimension(), which
 * resolves the value text to a variable reference before applying it. A variable must be
 * registered, for instance through variable(), before its name can serve as that text. The
 * remaining calls wait for the solver or read names and script lines back from the logger.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/UIDimensionBindingMode.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchDimensionApplier.hpp"
#include "Sketch/SketchDimensionBinding.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/NumericFormatting.hpp"

// A sketch on the active plane drawn element by element, with dimensions set
// as the dimension applier sets them (named elements and script lines), or
// without names when logging is suppressed.
class DimensionSketch {
public:
    std::shared_ptr<brenmoor::Design> design = brenmoor::Design::create();
    // Members are initialised in declaration order: the model needs the design, and the editor and
    // logger below need the model, so these four must keep their order.
    std::shared_ptr<brenmoor::SketchModel> model = brenmoor::SketchModel::create(
        design, nullptr, brenmoor::BodyMeshGenerationCoordinator::create("dimension test", 1));
    brenmoor::SketchEditorState editor{model};
    brenmoor::CADCommandLogger& logger = *model->commandLogger();

    std::shared_ptr<brenmoor::Point2D> point(double x, double y) {
        auto p = brenmoor::Point2D::create(x, y);
        model->sketchStore().addPointToStorage(p);
        return p;
    }
    std::shared_ptr<brenmoor::Line2D> line(brenmoor::Point2 from, brenmoor::Point2 to) {
        // Each call stores two fresh points, so two lines ending at the same coordinates share no
        // point. Lines meant to share one go through lineBetween().
        return lineBetween(point(from.x(), from.y()), point(to.x(), to.y()));
    }
    std::shared_ptr<brenmoor::Line2D> lineBetween(std::shared_ptr<brenmoor::Point2D> a,
                                                  std::shared_ptr<brenmoor::Point2D> b) {
        auto l = brenmoor::Line2D::create(std::move(a), std::move(b));
        model->sketchStore().addLineToStorage(l);
        return l;
    }
    std::shared_ptr<brenmoor::Circle2D> circle(brenmoor::Point2 center, double radius) {
        auto c = brenmoor::Circle2D::create(point(center.x(), center.y()), radius);
        model->sketchStore().addCircleToStorage(c);
        return c;
    }
    std::shared_ptr<brenmoor::Arc2D> arc(brenmoor::Point2 center, brenmoor::Point2 start, brenmoor::Point2 end,
                                         bool clockwise) {
        // C++ leaves the order of these three point() calls open, so tests cannot count on the
        // order in which the points reach the store.
        auto a = brenmoor::Arc2D::create(
            point(center.x(), center.y()), point(start.x(), start.y()), point(end.x(), end.y()), clockwise);
        model->sketchStore().addArcToStorage(a);
        return a;
    }

    static brenmoor::SketchDimensionSelection picked(std::vector<std::shared_ptr<brenmoor::Point2D>> points,
                                                     std::vector<std::shared_ptr<brenmoor::Line2D>> lines = {},
                                                     std::vector<std::shared_ptr<brenmoor::Circle2D>> circles = {},
                                                     std::vector<std::shared_ptr<brenmoor::Arc2D>> arcs = {}) {
        brenmoor::SketchDimensionSelection selection;
        selection.points = std::move(points);
        selection.lines = std::move(lines);
        selection.circles = std::move(circles);
        selection.arcs = std::move(arcs);
        return selection;
    }
    // The dimension of the kind over exactly these elements, in this order,
    // bound to a new constant or to a registered variable's name.
    void dimension(brenmoor::SketchDimensionKind kind, brenmoor::SketchDimensionSelection selection,
                   const std::string& value) {
        brenmoor::UIDimensionBindingMode mode = brenmoor::UIDimensionConstant{value};
        // Text that names a registered dimension variable binds to that variable, and other text
        // stays a constant. With "w" registered, "w" reuses its reference while "25" is resolved
        // as a new constant.
        if (logger.dimensionVariables().dimensionVariableRef(value))
            mode = brenmoor::UIDimensionExistingVariable{value};
        auto bound = brenmoor::DimensionBindingService::resolveUIBinding(mode, *design, logger);
        brenmoor::SketchDimensionApplier::apply(kind, selection, {bound.ref, bound.expression}, *model);
    }
    // A dimension variable declared as a sheet declares it.
    brenmoor::VarRef variable(const std::string& name, double value, bool fixed = true) {
        auto bound = brenmoor::DimensionBindingService::resolveUIBinding(
            brenmoor::UIDimensionNewVariable{name, brenmoor::NumericFormatting::serialize(value), fixed}, *design,
            logger);
        // Resolving only yields the reference; the declaration is logged separately, under the
        // same name and value.
        logger.dimensionVariables().logDimensionVariableDeclaration(name, value, fixed, false);
        return bound.ref;
    }
    std::string nameOf(brenmoor::Element2D& element) {
        return logger.symbolRegistry().lookUpVariableName(element).value_or("<none>");
    }
    bool scriptHas(const std::string& line) const {
        for (const auto& command : logger.commands()) {
            // The whole line must match, while linesStartingWith() accepts a prefix.
            if (command == line) return true;
        }
        return false;
    }
    std::size_t linesStartingWith(const std::string& prefix) const {
        std::size_t count = 0;
        // The bool converts to 1 or 0, so matches add up; an empty prefix counts each command.
        for (const auto& command : logger.commands()) count += command.starts_with(prefix);
        return count;
    }
    void waitForSolve() {
        // Serves the main queue while waiting, for at most ten seconds. A timeout is recorded as a
        // non-fatal failure, so the test body still carries on.
        EXPECT_TRUE(brenmoor::MainQueue::runUntil([&] { return !model->isComputing(); }, std::chrono::seconds(10)));
    }
};
