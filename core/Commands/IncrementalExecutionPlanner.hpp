#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Commands/ExecutionPlan.hpp"

namespace brenmoor {

struct CommandSignature;
struct CompletedRun;

// Chooses how a run applies its commands, by comparing them with the last
// successful run: only the body commands that changed, only the values that
// changed, or everything from a cleared model. Any plan but a full replay
// must give the model a full replay of the same commands would give.
namespace IncrementalExecutionPlanner {

// `newSignatures` belong to `newCommands`, one per command; `liveFingerprint`
// is the model's fingerprint now. Pure; never fails.
ExecutionPlan plan(const std::vector<CADCommand>& newCommands, const std::vector<CommandSignature>& newSignatures,
                   const std::optional<CompletedRun>& previous, const std::string& liveFingerprint);

}  // namespace IncrementalExecutionPlanner

}  // namespace brenmoor
