/*
 * Gives each test its own design, sketch model and tool services, with short helpers to build
 * elements and to measure what an action changed. GoogleTest constructs a new fixture object for
 * each test, so nothing carries over. The usual course is to build elements, save a count or a
 * footprint, act, and compare.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "Sketch/Tools/SketchPointSnapping.hpp"
#include "Sketch/Tools/SketchSpatialIndex.hpp"

// A sketch model on the XY plane whose elements are made as the window makes
// them (named, with their definition lines), and the tool services over it.
class SketchToolsTest : public ::testing::Test {
protected:
    // The order of these members matters: the model is built on the design, the index on the
    // model, and both services on the index. They share that one index, so its build count covers
    // the searches of both.
    std::shared_ptr<brenmoor::Design> design = brenmoor::Design::create();
    std::shared_ptr<brenmoor::SketchModel> model = brenmoor::SketchModel::create(
        design, nullptr, brenmoor::BodyMeshGenerationCoordinator::create("test meshing", 1));
    brenmoor::SketchSpatialIndex index{model};
    brenmoor::SketchPointSnapping snapping{model, index};
    brenmoor::SketchHitTesting hitTesting{model, index};

    brenmoor::GeometryFactory& factory() { return model->geometryFactory(); }
    std::shared_ptr<brenmoor::Point2D> point(double x, double y) {
        return factory().createPoint2D(x, y, model->plane());
    }
    std::shared_ptr<brenmoor::Line2D> line(brenmoor::Point2 a, brenmoor::Point2 b) {
        // Made in its own statement because C++ does not fix the order in which arguments are
        // evaluated. This way the first end is created, named and written before the second.
        const auto first = point(a.x(), a.y());
        return factory().createLine2D(first, point(b.x(), b.y()), model->plane());
    }
    std::shared_ptr<brenmoor::Circle2D> circle(brenmoor::Point2 centre, double radius) {
        return factory().createCircle2D(point(centre.x(), centre.y()), radius, model->plane());
    }
    std::shared_ptr<brenmoor::Arc2D> arc(brenmoor::Point2 centre, brenmoor::Point2 start, brenmoor::Point2 end,
                                         bool clockwise = false) {
        // Centre and start are made ahead of the call for the same reason, so the script defines
        // centre, start, end and then the arc.
        const auto c = point(centre.x(), centre.y());
        const auto s = point(start.x(), start.y());
        return factory().createArc2D(c, s, point(end.x(), end.y()), clockwise, model->plane());
    }
    // Refers to the logger's own list, which grows as commands are written. Save its size, not the
    // reference, to mark a moment.
    const std::vector<std::string>& commands() const { return model->commandLogger()->commands(); }
    // The lines written since the given count.
    std::vector<std::string> linesSince(std::size_t count) const {
        // The count is capped at the list's size, so one that is too large gives an empty result
        // instead of an iterator past the end. The lines are copied, so later commands do not
        // alter them.
        return {commands().begin() + static_cast<std::ptrdiff_t>(std::min(count, commands().size())), commands().end()};
    }
    std::size_t constraintCount() const { return design->constraints().size(); }
    std::size_t elementCount() const { return design->elements().size(); }
    std::size_t variableCount() const {
        // The count is taken under the lock and returned by value, so nothing refers to the
        // variables once the lock is released.
        return design->withStateLock([&] { return design->variables().vars().size(); });
    }
    // What a refused or cancelled gesture must leave as it found it.
    struct Footprint {
        // footprint() fills these by position. They share one type, so swapping two would still
        // compile.
        std::size_t elements, constraints, variables, points, lines, circles, ellipses, arcs, splines;
        // Holds the full text, so a changed line is noticed even when the number of lines stays
        // the same.
        std::vector<std::string> script;
        bool operator==(const Footprint&) const = default;
    };
    Footprint footprint() const {
        return {elementCount(),           constraintCount(),
                variableCount(),          model->points().size(),
                model->lines().size(),    model->circles().size(),
                model->ellipses().size(), model->arcs().size(),
                model->splines().size(),  commands()};
    }
};

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned. An empty prefix matches any text.
inline bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
