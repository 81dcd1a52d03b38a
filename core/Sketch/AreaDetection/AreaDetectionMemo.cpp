/*
 * Answers a repeated detection from stored areas and runs the engine only for an input it does not
 * hold. writeInput defines what counts as the same input, and it serves both the lookup and the
 * stored copy, so the two cannot drift apart. On a miss, detectAreas copies the input, detects and
 * then stores both.
 */
#include "Sketch/AreaDetection/AreaDetectionMemo.hpp"

#include "Design/Elements/Plane3D.hpp"
#include "Sketch/AreaDetection/AreaDetectionConstraints.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/Elements/Element2D.hpp"

namespace brenmoor {

namespace {

void writeInput(MemoInputWriter& out, const AreaDetectionMemo::Elements& elements,
                const AreaDetectionMemo::Constraints& constraints, const Plane3D* plane) {
    out.plane(plane);
    // The count marks where the elements end and the constraints begin.
    out.word(elements.size());
    for (const auto& element : elements) {
        // Once a difference is known, the remaining words cannot change the outcome, so a long
        // outline need not be walked to its end.
        if (out.differs()) return;
        if (element) {
            out.element(*element);
        } else {
            // A null element still writes a word, so its place in the list counts.
            out.word(0);
        }
    }
    for (const auto& constraint : constraints) {
        if (out.differs()) return;
        // Constraints that detection does not read are left out, so editing one does not cause a
        // new detection.
        if (constraint && areaDetectionReads(*constraint)) out.constraint(*constraint);
    }
}

}  // namespace

AreaDetectionMemo::Input AreaDetectionMemo::inputOf(const Elements& elements, const Constraints& constraints,
                                                    const Plane3D* plane) {
    Input input;
    MemoInputWriter out(input);
    writeInput(out, elements, constraints, plane);
    return input;
}

std::vector<DetectedArea> AreaDetectionMemo::detectAreas(const AreaDetectionEngine& engine, const Elements& elements,
                                                         const Constraints& constraints,
                                                         const std::shared_ptr<Plane3D>& plane) {
    const auto write = [&](MemoInputWriter& out) { writeInput(out, elements, constraints, plane.get()); };
    if (auto areas = entries_.findWritten(write)) {
        // Each with a fresh id, as a new detection would give.
        for (DetectedArea& area : *areas) area.id = Uuid();
        return std::move(*areas);
    }
    // The full copy is made only after a miss.
    Input input = inputOf(elements, constraints, plane.get());
    // Detected without the lock: another thread may detect another input
    // meanwhile. A detection stopped half-way throws and stores nothing.
    auto areas = engine.detectAreas(elements, constraints, plane);
    entries_.keep(std::move(input), areas);
    return areas;
}

}  // namespace brenmoor
