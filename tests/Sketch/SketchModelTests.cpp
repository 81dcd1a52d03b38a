#include <gtest/gtest.h>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Sketch/Arc2D.hpp"
#include "Sketch/Circle2D.hpp"
#include "Sketch/Line2D.hpp"
#include "Sketch/SketchModel.hpp"

using namespace brenmoor;

namespace {

class SketchModelTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = SketchModel::create(design);
};

TEST_F(SketchModelTest, StartsOnTheFirstPlaneWithOneStoragePerPlane) {
    EXPECT_EQ(model->currentSketchIndex(), 0);
    EXPECT_EQ(model->plane(), design->sketchXY());
    EXPECT_EQ(model->store.size(), design->sketchPlanes().size());
    EXPECT_EQ(model->sketchNames, design->sketchPlaneNames());
    EXPECT_TRUE(model->commandLogger());
    EXPECT_EQ(model->sketchStorage(-1), nullptr);
    EXPECT_EQ(model->sketchStorage(static_cast<int>(model->store.size())), nullptr);
}

TEST_F(SketchModelTest, StorageAddsGuardPointsOnlyAndNotifyOnlyForTheActivePlane) {
    int changes = 0;
    model->objectWillChange.connect([&] { ++changes; });
    auto point = Point2D::create(1, 1);
    model->addPointToStorage(point);
    model->addPointToStorage(point);
    EXPECT_EQ(model->points.size(), 1u);
    EXPECT_EQ(model->store[0].points, model->points);
    EXPECT_EQ(changes, 1);

    auto line = Line2D::create(point, Point2D::create(2, 2));
    model->addLineToStorage(line);
    model->addLineToStorage(line);
    EXPECT_EQ(model->lines.size(), 2u);

    model->addPointToStorage(point, 2);
    model->addPointToStorage(point, 2);
    EXPECT_EQ(model->store[2].points.size(), 1u);
    EXPECT_EQ(model->points.size(), 1u);
    EXPECT_EQ(changes, 3);
}

TEST_F(SketchModelTest, ScriptAddsReportSuccessAndNotify) {
    int changes = 0;
    model->objectWillChange.connect([&] { ++changes; });
    EXPECT_TRUE(model->addScriptPoint(Point2D::create(0, 0), 1));
    EXPECT_EQ(model->store[1].points.size(), 1u);
    EXPECT_TRUE(model->points.empty());
    EXPECT_EQ(changes, 1);
}

TEST_F(SketchModelTest, SymbolNamesComeFromTheNamingChain) {
    auto point = Point2D::create(0, 0);
    EXPECT_FALSE(SketchModel::readScriptSymbolName(point.get()));
    EXPECT_EQ(model->allocatedSymbolName(point, "p"), "p1");
    // Recorded, so asking again gives the same name.
    EXPECT_EQ(model->allocatedSymbolName(point, "p"), "p1");
    auto arc = Arc2D::create(point, Point2D::create(1, 0), Point2D::create(0, 1), true);
    arc->scriptSymbolName = "a7";
    EXPECT_EQ(model->allocatedSymbolName(arc, "a"), "a7");
    EXPECT_EQ(SketchModel::readScriptSymbolName(arc.get()), "a7");
    EXPECT_EQ(model->commandLogger()->symbolRegistry().nextVariableId, 2);
}

TEST_F(SketchModelTest, AreaRefreshIsDeferredInScriptModeAndDuringDrags) {
    model->isExecutingScript = true;
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->needsSyncAfterScriptExecution);
    model->isExecutingScript = false;
    model->isDraggingPoint = true;
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->areaDetectionDeferredDuringDrag);
    model->updateAreaDetection(true);
    EXPECT_FALSE(model->areaDetectionDeferredDuringDrag);
}

TEST_F(SketchModelTest, DiagnosticLabelsNameTheConstrainedElements) {
    auto frame = design->sketchXY()->localFrame();
    auto a = Point2D::create(0, 0);
    auto b = Point2D::create(3, 4);
    auto circle = Circle2D::create(a, 2);
    for (const auto& p : {a, b}) {
        p->convert2Dto3D(design, design->sketchXY(), frame.sketch2world);
        model->addPointToStorage(p);
    }
    circle->convert2Dto3D(design, design->sketchXY(), frame.sketch2world);
    model->addCircleToStorage(circle);
    auto& logger = *model->commandLogger();
    logger.setVariableName(a, "p1");
    logger.setVariableName(circle, "c3");

    auto distance = PointPointDistance::create(design, a->point3D.lock(), b->point3D.lock(), design->makeVarRef(5));
    auto same = PointPointDistance::create(design, a->point3D.lock(), a->point3D.lock(), design->makeVarRef(0));
    auto onPlane = PointOnPlane::create(design, b->point3D.lock(), design->sketchXY());
    std::string name = SketchDiagnosticsService::displayName(*distance);
    EXPECT_EQ(model->constraintDiagnosticLabel(*distance), name + " (p1)");
    EXPECT_EQ(model->constraintDiagnosticLabel(*same), name + " (p1)");
    EXPECT_EQ(model->constraintDiagnosticLabel(*onPlane), SketchDiagnosticsService::displayName(*onPlane));

    logger.setVariableName(b, "p2");
    EXPECT_EQ(model->constraintDiagnosticLabel(*distance), name + " (p1, p2)");
    EXPECT_EQ(model->symbolName(*circle->circle3D), "c3");
    EXPECT_FALSE(model->symbolName(*design->sketchXY()));
}

}  // namespace
