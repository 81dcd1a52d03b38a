// One frame of the sketch canvas over a sketch of 10,000 elements: 1,000
// rectangles (4,000 points and 4,000 lines), 1,000 circles and 1,000 arcs on
// XY, a tenth of them selected, fitted into a 1,400 × 900 view. Building the
// draw list and painting it into a 1,400 × 900 image with QPainter (where the
// window is built) are measured apart; the goal is a frame, both together,
// within 16 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchRectangle.hpp"
#include "SketchView/SketchCanvasDrawListBuilder.hpp"
#include "SketchView/SketchCanvasToolPreview.hpp"
#include "SketchView/SketchEditorState.hpp"

#ifdef BRENMOOR_BENCH_QT
#include <QImage>
#include <QPainter>

#include "SketchCanvas/SketchCanvasPainter.hpp"
#endif

using namespace brenmoor;

namespace {

constexpr int canvasWidth = 1400;
constexpr int canvasHeight = 900;

struct CanvasBenchSketch {
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("canvas bench", 1));
    SketchEditorState editor{model};
    SketchCanvasToolPreview preview;

    CanvasBenchSketch() {
        editor.setViewSize({canvasWidth, canvasHeight});
        for (int i = 0; i < 1000; ++i) {
            const double x = 30.0 * (i % 40), y = 30.0 * (i / 40);
            const auto corners = addRectangle(*model, x, y, x + 20, y + 12);
            if (i % 10 == 0) editor.toggleSelection(corners[0]);
            const auto circle = Circle2D::create(Point2D::create(x + 10, y + 20), 4);
            model->sketchStore().addCircleToStorage(circle);
            if (i % 10 == 0) editor.toggleSelection(circle);
            model->sketchStore().addArcToStorage(Arc2D::create(
                Point2D::create(x + 25, y + 6), Point2D::create(x + 28, y + 6), Point2D::create(x + 25, y + 9), false));
        }
        editor.zoomToFit();
    }

    static CanvasBenchSketch& shared() {
        static CanvasBenchSketch sketch;
        return sketch;
    }
};

// The canvas keeps its list from frame to frame, as here.
void BM_CanvasBuildDrawList(benchmark::State& state) {
    auto& sketch = CanvasBenchSketch::shared();
    SketchCanvasDrawList list;
    for (auto _ : state) {
        SketchCanvasDrawListBuilder::build(sketch.editor, sketch.preview, list);
        benchmark::DoNotOptimize(list.commands().data());
    }
    state.counters["commands"] = static_cast<double>(list.size());
}
BENCHMARK(BM_CanvasBuildDrawList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

#ifdef BRENMOOR_BENCH_QT
// A frame painted with the canvas's painter, which keeps what it can from
// the frame before.
void BM_CanvasPaintDrawList(benchmark::State& state) {
    auto& sketch = CanvasBenchSketch::shared();
    const SketchCanvasDrawList list = SketchCanvasDrawListBuilder::build(sketch.editor, sketch.preview);
    QImage image(canvasWidth, canvasHeight, QImage::Format_ARGB32_Premultiplied);
    SketchCanvasPainter canvasPainter;
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        canvasPainter.paint(painter, list, false);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CanvasPaintDrawList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Build and paint while the view pans by a point each frame, so nothing
// drawn in the frame before fits this one (it steps back and forth).
void BM_CanvasFrameWhilePanning(benchmark::State& state) {
    auto& sketch = CanvasBenchSketch::shared();
    SketchCanvasDrawList list;
    QImage image(canvasWidth, canvasHeight, QImage::Format_ARGB32_Premultiplied);
    SketchCanvasPainter canvasPainter;
    double step = 1;
    for (auto _ : state) {
        sketch.editor.translate({step, 0});
        step = -step;
        SketchCanvasDrawListBuilder::build(sketch.editor, sketch.preview, list);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, canvasHeight);  // y up, as the widget paints
        painter.scale(1, -1);
        canvasPainter.paint(painter, list, false);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CanvasFrameWhilePanning)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

}  // namespace
