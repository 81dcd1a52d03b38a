/*
 * Adds horizontal, vertical, parallel and perpendicular constraints to sketch lines by passing
 * them to the model's orchestration service. Each public function only chooses the service method;
 * one adapter for single lines and one for pairs bind the arguments, and a shared helper supplies
 * the callbacks and catches errors. Nothing is returned, so a caller cannot tell from the call
 * whether the constraint was made.
 */
#include "Sketch/Tools/SketchLineConstraints.hpp"

#include <exception>
#include <string>

#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Services/SketchConstraintOrchestrationService.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor::SketchLineConstraints {

namespace {

using PlaneLineOperation =
    void (SketchConstraintOrchestrationService::*)(const std::shared_ptr<Line2D>&, const std::shared_ptr<Plane3D>&,
                                                   const SketchConstraintOrchestrationService::Ensure3DExists&,
                                                   const SketchConstraintOrchestrationService::LineNameProvider&, bool);
using LinePairOperation =
    void (SketchConstraintOrchestrationService::*)(const std::shared_ptr<Line2D>&, const std::shared_ptr<Line2D>&,
                                                   const SketchConstraintOrchestrationService::Ensure3DExists&,
                                                   const SketchConstraintOrchestrationService::LineNameProvider&, bool);

// Runs one orchestration call with the model's 3D step, names and logging
// choice (taken now); errors end in the log.
template <typename Call>
void addLoggingFailures(SketchModel& model, Call&& call) {
    const bool shouldLog = model.replay().isUILoggingEnabled();
    // Both callbacks are locals that hold the model by reference, so they must not be used after
    // this function returns.
    const SketchConstraintOrchestrationService::Ensure3DExists ensure3D = [&model](const auto& element) {
        model.counterparts3D().ensure3DExists(element);
    };
    const SketchConstraintOrchestrationService::LineNameProvider name = [&model](Line2D& line) {
        return model.naming().requireSymbolName(line);
    };
    // The service is fetched inside the try block, so a failure there is logged as well. Anything
    // thrown that is neither of the two kinds below still reaches the caller.
    try {
        // Handlers are tried in order, and the project's own error comes first so that its
        // description() is logged.
        call(model.constraintOrchestrationService(), ensure3D, name, shouldLog);
    } catch (const BrenmoorError& error) {
        AppLogger::log(AppLogLevel::error, AppLogCategory::constraint, error.description());
    } catch (const std::exception& error) {
        AppLogger::log(AppLogLevel::error, AppLogCategory::constraint, error.what());
    }
}

// Horizontal and vertical constraints concern one line and the model's plane. The plane is read
// when the lambda runs, inside the helper's try block.
void addPlaneLine(SketchModel& model, const std::shared_ptr<Line2D>& line, PlaneLineOperation operation) {
    addLoggingFailures(model, [&](auto& service, const auto& ensure3D, const auto& name, bool shouldLog) {
        (service.*operation)(line, model.plane(), ensure3D, name, shouldLog);
    });
}

// A pair is related to each other, so no plane is passed; otherwise this works like addPlaneLine.
// The two lines keep their order on the way to the service.
void addLinePair(SketchModel& model, const std::shared_ptr<Line2D>& line1, const std::shared_ptr<Line2D>& line2,
                 LinePairOperation operation) {
    addLoggingFailures(model, [&](auto& service, const auto& ensure3D, const auto& name, bool shouldLog) {
        (service.*operation)(line1, line2, ensure3D, name, shouldLog);
    });
}

}  // namespace

void addHorizontalConstraint(SketchModel& model, const std::shared_ptr<Line2D>& line) {
    // The parameter type fixes the expected signature, so a change to the service method's
    // parameters stops the build here.
    addPlaneLine(model, line, &SketchConstraintOrchestrationService::addHorizontalConstraint);
}

void addVerticalConstraint(SketchModel& model, const std::shared_ptr<Line2D>& line) {
    addPlaneLine(model, line, &SketchConstraintOrchestrationService::addVerticalConstraint);
}

void addParallelConstraint(SketchModel& model, const std::shared_ptr<Line2D>& line1,
                           const std::shared_ptr<Line2D>& line2) {
    addLinePair(model, line1, line2, &SketchConstraintOrchestrationService::addParallelConstraint);
}

void addPerpendicularConstraint(SketchModel& model, const std::shared_ptr<Line2D>& line1,
                                const std::shared_ptr<Line2D>& line2) {
    addLinePair(model, line1, line2, &SketchConstraintOrchestrationService::addPerpendicularConstraint);
}

}  // namespace brenmoor::SketchLineConstraints
