// Component blocks in a full replay: a block whose component is instanced
// runs in a frame of its own, and an unchanged one takes its frame from the
// cache instead of running; instances and mates follow.
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

void CADScriptExecutor::scanComponentBlocks(Run& run) {
    const auto& commands = *run.commands;
    for (const CADCommand& command : commands) {
        if (const auto* instance = command.getIf<CADCommand::Instance>()) {
            run.instancedNames.insert(instance->componentName);
        }
    }
    // Spans and hashes are keyed by name: a name with several blocks (a
    // factory called twice) could skip or reuse the wrong block.
    std::map<std::string, int> blockCounts;
    const auto spans = ComponentSpanScanner::spans(commands);
    for (const auto& span : spans) ++blockCounts[span.name];
    for (const auto& span : spans) {
        if (blockCounts[span.name] > 1) continue;
        run.componentSpans[span.name] = span;
        run.componentSpanHashes[span.name] = ComponentSpanScanner::spanHash(commands, span);
    }
}

bool CADScriptExecutor::beginComponentBlock(Run& run, const CADCommand::ComponentBegin& begin) {
    // A component no instance uses is built where it stands.
    if (!run.instancedNames.contains(begin.name)) return true;
    const std::size_t index = run.nextCommand - 1;
    const auto hash = run.componentSpanHashes.find(begin.name);
    const auto cached = componentFrameCache_.find(begin.name);
    const auto span = run.componentSpans.find(begin.name);
    // A frame built at another mesh quality holds profiles discretised for it.
    if (hash != run.componentSpanHashes.end() && cached != componentFrameCache_.end() &&
        cached->second.spanHash == hash->second && span != run.componentSpans.end() && span->second.begin == index &&
        cached->second.frame->design->meshQuality == design_->meshQuality) {
        componentFrames_[begin.name] = cached->second.frame;
        for (const std::string& warning : cached->second.frame->warnings) reportComponentWarning(warning);
        ++componentFramesReusedLastRun_;
        AppLogger::info(
            AppLogCategory::script, "Component '" + begin.name + "' unchanged — reusing cached frame (skipping " +
                                        std::to_string(span->second.end - span->second.begin + 1) + " command(s)).");
        run.nextCommand = span->second.end + 1;
        return false;
    }
    auto opened = std::make_shared<ComponentFrame>(begin.name, begin.label, executor_->execution().sketchModel().get());
    // The block's bodies are built at the document's quality: their curved
    // profiles are discretised for it, as the document's own bodies are.
    opened->design->meshQuality = design_->meshQuality;
    componentFrames_[begin.name] = opened;
    opened->prepare();
    // Blocks do not nest: a frame still open stays unfinished.
    run.currentFrame = std::move(opened);
    return true;
}

void CADScriptExecutor::reportComponentWarning(const std::string& warning) {
    AppLogger::warning(AppLogCategory::script, warning);
    // Among the run's warnings: the window's banner and a render's output show them.
    executor_->execution().recordSolverWarning(warning);
}

void CADScriptExecutor::endComponentBlock(Run& run) {
    const auto frame = run.currentFrame;
    if (!frame) return;
    finishOpenComponentFrame(run);
    const auto hash = run.componentSpanHashes.find(frame->name);
    if (hash == run.componentSpanHashes.end()) return;
    componentFrameCache_[frame->name] = {hash->second, frame};
    ++componentFramesRebuiltLastRun_;
}

void CADScriptExecutor::finishOpenComponentFrame(Run& run) {
    if (!run.currentFrame) return;
    run.currentFrame->finish();
    run.currentFrame.reset();
}

void CADScriptExecutor::pruneComponentFrameCache(const Run& run) {
    std::erase_if(componentFrameCache_, [&](const auto& entry) {
        return !run.instancedNames.contains(entry.first) || !run.componentSpanHashes.contains(entry.first);
    });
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
