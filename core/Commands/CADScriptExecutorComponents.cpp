// Component blocks in a full replay: a block whose component is instanced
// runs in a frame of its own; instances and mates follow.
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"

namespace brenmoor {

void CADScriptExecutor::routeComponentCommand(Run& run, const CADCommand& command) {
    ComponentFrame* const frame = run.currentFrame.get();
    switch (command.kind()) {
        case CADCommand::Case::componentBegin: {
            const auto& begin = command.as<CADCommand::ComponentBegin>();
            // A component no instance uses is built where it stands.
            if (!run.instancedNames.contains(begin.name)) return;
            auto opened = std::make_shared<ComponentFrame>(begin.name, begin.label, executor_->sketchModel().get());
            componentFrames_[begin.name] = opened;
            opened->prepare();
            // Blocks do not nest: a frame still open stays unfinished.
            run.currentFrame = std::move(opened);
            return;
        }
        case CADCommand::Case::componentExport: {
            if (!frame) return;
            const auto& exported = command.as<CADCommand::ComponentExport>();
            frame->exportedBodyNames.push_back(exported.bodyName);
            if (exported.exportName) frame->exportAliases[exported.bodyName] = *exported.exportName;
            return;
        }
        case CADCommand::Case::componentExportPoint: {
            if (!frame) return;
            const auto& exported = command.as<CADCommand::ComponentExportPoint>();
            frame->exportedPoints.push_back({exported.anchorName, exported.pointName});
            return;
        }
        case CADCommand::Case::componentEnd: finishOpenComponentFrame(run); return;
        case CADCommand::Case::instance: createComponentInstance(command.as<CADCommand::Instance>(), frame); return;
        // Mates act on the document, also inside a block.
        case CADCommand::Case::mateCoincident: executeMate(command.as<CADCommand::MateCoincident>()); return;
        case CADCommand::Case::mateAlign: executeMateAlign(command.as<CADCommand::MateAlign>()); return;
        case CADCommand::Case::mate: executeSolvedMate(command.as<CADCommand::Mate>()); return;
        default: return;
    }
}

void CADScriptExecutor::finishOpenComponentFrame(Run& run) {
    if (!run.currentFrame) return;
    run.currentFrame->finish();
    run.currentFrame.reset();
}

std::vector<ComponentSummary> CADScriptExecutor::componentSummaries() const {
    std::vector<ComponentSummary> summaries;
    for (const auto& [name, frame] : componentFrames_) {
        ComponentSummary& summary = summaries.emplace_back();
        summary.name = name;
        summary.displayName = frame->displayName;
        summary.exportedBodyNames = frame->exportedBodyNames;
        for (const auto& point : frame->exportedPoints) summary.exportedPointNames.push_back(point.anchor);
    }
    // The map keeps its names in ascending order already.
    return summaries;
}

}  // namespace brenmoor
