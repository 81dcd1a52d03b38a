#include "Commands/IncrementalExecutionPlanner.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Commands/CommandDependencyGraph.hpp"
#include "Commands/CommandSignature.hpp"
#include "Commands/CompletedRun.hpp"
#include "Commands/ComponentSpanScanner.hpp"
#include "Commands/LiteralDimension.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/HashCombine.hpp"

namespace brenmoor::IncrementalExecutionPlanner {

namespace {

using Indices = std::vector<std::size_t>;
using IndexSet = std::unordered_set<std::size_t>;

const std::unordered_set<std::string>& bodyEligibleOpcodes() {
    static const std::unordered_set<std::string> opcodes{"extrude",  "revolve",    "loft",          "multiLoft",
                                                         "boolean",  "offset",     "transformBody", "setExport",
                                                         "setColor", "setCellSize"};
    return opcodes;
}

// Commands whose result depends on the solved model in ways a re-solve does
// not bring up to date: a value reaching them needs a full replay.
const std::unordered_set<std::string>& solveTierPropagationBailOpcodes() {
    static const std::unordered_set<std::string> opcodes{
        "section", "project", "projectPoint", "multiLoft", "instance", "mate", "mateCoincident", "mateAlign"};
    return opcodes;
}

// Two commands of two runs are the same command when their structure and
// content hash agree. Keyed by pointer into the signature lists, compared by value.
struct PlannerMatchKeyHash {
    std::size_t operator()(const CommandSignature* signature) const {
        std::size_t seed = std::hash<StructuralKey>{}(signature->key);
        hashCombine(seed, signature->contentHash);
        return seed;
    }
};
struct PlannerMatchKeyEqual {
    bool operator()(const CommandSignature* a, const CommandSignature* b) const {
        return a->contentHash == b->contentHash && a->key == b->key;
    }
};
struct PlannerStructuralKeyHash {
    std::size_t operator()(const StructuralKey* key) const { return std::hash<StructuralKey>{}(*key); }
};
struct PlannerStructuralKeyEqual {
    bool operator()(const StructuralKey* a, const StructuralKey* b) const { return *a == *b; }
};

constexpr std::size_t unmatched = static_cast<std::size_t>(-1);

struct Matching {
    Indices dirty;     // new indices without an old twin, ascending
    Indices deleted;   // old indices never matched, ascending
    Indices oldOfNew;  // per new index its matched old index, or unmatched
};

// Each new command takes the highest old index still free with its match key.
Matching matchCommands(const std::vector<CommandSignature>& newSignatures,
                       const std::vector<CommandSignature>& oldSignatures) {
    std::unordered_map<const CommandSignature*, Indices, PlannerMatchKeyHash, PlannerMatchKeyEqual> oldByKey;
    for (std::size_t index = 0; index < oldSignatures.size(); ++index) oldByKey[&oldSignatures[index]].push_back(index);
    Matching matching;
    matching.oldOfNew.assign(newSignatures.size(), unmatched);
    std::vector<bool> matched(oldSignatures.size(), false);
    for (std::size_t index = 0; index < newSignatures.size(); ++index) {
        const auto found = oldByKey.find(&newSignatures[index]);
        if (found == oldByKey.end() || found->second.empty()) {
            matching.dirty.push_back(index);
            continue;
        }
        matching.oldOfNew[index] = found->second.back();
        matched[found->second.back()] = true;
        found->second.pop_back();
    }
    for (std::size_t index = 0; index < oldSignatures.size(); ++index) {
        if (!matched[index]) matching.deleted.push_back(index);
    }
    return matching;
}

// The matched commands must come in the same order in both lists: matching
// ignores order, but a command moved elsewhere (a point below another
// sketch's with_sketch) means something else. Compared by match key, so two
// equal commands matched crosswise are no swap.
bool keptCommandsReordered(const Matching& matching, const std::vector<CommandSignature>& oldSignatures) {
    Indices keptOld;
    for (const std::size_t old : matching.oldOfNew) {
        if (old != unmatched) keptOld.push_back(old);
    }
    Indices inOldOrder = keptOld;
    std::sort(inOldOrder.begin(), inOldOrder.end());
    const PlannerMatchKeyEqual same;
    for (std::size_t k = 0; k < keptOld.size(); ++k) {
        if (!same(&oldSignatures[keptOld[k]], &oldSignatures[inOldOrder[k]])) return true;
    }
    return false;
}

// A body's settings: each sets one thing of a body another command made.
bool isSetting(const std::string& opcode) {
    return opcode == "setExport" || opcode == "setColor" || opcode == "setCellSize";
}

// The commands a changed, added or removed setting makes run again. Export
// and colour are decided by the last setting of their kind, so applying all
// that remain, in order, leaves the body as a replay leaves it. A body
// whose last setting of a kind is gone takes the value its command gave it,
// and a cell size also reaches the meshes of bodies transformed from it:
// those bodies are made again, with everything built on them.
struct SettingsFollowUp {
    Indices commands;                  // ascending
    std::vector<std::string> targets;  // the bodies whose settings changed
};

SettingsFollowUp settingsFollowUp(const Matching& matching, const std::vector<CADCommand>& newCommands,
                                  const std::vector<CommandSignature>& newSignatures,
                                  const std::vector<CommandSignature>& oldSignatures) {
    std::set<std::pair<std::string, std::string>> touched;  // (body, opcode)
    auto note = [&touched](const CommandSignature& signature) {
        if (isSetting(signature.key.opcode) && !signature.key.consumed.empty())
            touched.emplace(signature.key.consumed.front(), signature.key.opcode);
    };
    for (const std::size_t index : matching.dirty) note(newSignatures[index]);
    for (const std::size_t index : matching.deleted) note(oldSignatures[index]);
    SettingsFollowUp followUp;
    if (touched.empty()) return followUp;

    std::map<std::pair<std::string, std::string>, Indices> settingsOf;
    std::unordered_map<std::string, std::size_t> producerOf;
    for (std::size_t index = 0; index < newSignatures.size(); ++index) {
        const auto& key = newSignatures[index].key;
        if (isSetting(key.opcode) && !key.consumed.empty())
            settingsOf[{key.consumed.front(), key.opcode}].push_back(index);
        if (key.producedName) producerOf[*key.producedName] = index;
    }
    Indices seeds;
    for (const auto& [body, opcode] : touched) {
        if (followUp.targets.empty() || followUp.targets.back() != body) followUp.targets.push_back(body);
        const auto settings = settingsOf.find({body, opcode});
        if (settings != settingsOf.end() && opcode != "setCellSize") {
            followUp.commands.insert(followUp.commands.end(), settings->second.begin(), settings->second.end());
        } else if (const auto producer = producerOf.find(body); producer != producerOf.end()) {
            seeds.push_back(producer->second);
        }
    }
    const Indices rebuilt = CommandDependencyGraph::downstream(newCommands, seeds);
    followUp.commands.insert(followUp.commands.end(), rebuilt.begin(), rebuilt.end());
    std::sort(followUp.commands.begin(), followUp.commands.end());
    followUp.commands.erase(std::unique(followUp.commands.begin(), followUp.commands.end()), followUp.commands.end());
    return followUp;
}

// The dirty commands and those the settings make run again, ascending.
void addFollowUp(Matching& matching, const Indices& followUp) {
    Indices merged;
    std::set_union(
        matching.dirty.begin(), matching.dirty.end(), followUp.begin(), followUp.end(), std::back_inserter(merged));
    matching.dirty = std::move(merged);
}

std::string producedOrDash(const CommandSignature& signature) { return signature.key.producedName.value_or("—"); }

std::optional<std::string> bodiesPathRefusal(const Matching& matching,
                                             const std::vector<CommandSignature>& newSignatures,
                                             const std::vector<CommandSignature>& oldSignatures,
                                             const IndexSet& newSpanIndices, const IndexSet& oldSpanIndices) {
    for (const std::size_t index : matching.dirty) {
        const auto& signature = newSignatures[index];
        if (!bodyEligibleOpcodes().contains(signature.key.opcode) || newSpanIndices.contains(index))
            return "changed non-body or component-scoped command " + signature.key.opcode + " '" +
                   producedOrDash(signature) + "'";
    }
    for (const std::size_t index : matching.deleted) {
        const auto& signature = oldSignatures[index];
        if (!bodyEligibleOpcodes().contains(signature.key.opcode) || oldSpanIndices.contains(index))
            return "removed non-body or component-scoped command " + signature.key.opcode;
    }
    return std::nullopt;
}

void appendProducedOnce(std::vector<std::string>& names, std::unordered_set<std::string>& seen,
                        const CommandSignature& signature) {
    if (signature.key.producedName && seen.insert(*signature.key.producedName).second)
        names.push_back(*signature.key.producedName);
}

std::unordered_map<std::string, int> producerCounts(const std::vector<CommandSignature>& signatures) {
    std::unordered_map<std::string, int> counts;
    for (const auto& signature : signatures) {
        if (signature.key.producedName) ++counts[*signature.key.producedName];
    }
    return counts;
}

// Removing a name that two commands define would remove the first body of
// that name, whichever of them changed; settings applied again by such a
// name would all reach the latest body.
std::optional<std::string> nameDefinedTwice(const std::vector<std::string>& removeNames,
                                            const std::vector<CommandSignature>& newSignatures,
                                            const std::vector<CommandSignature>& oldSignatures) {
    if (removeNames.empty()) return std::nullopt;
    const auto newCounts = producerCounts(newSignatures);
    const auto oldCounts = producerCounts(oldSignatures);
    auto countOf = [](const std::unordered_map<std::string, int>& counts, const std::string& name) {
        const auto found = counts.find(name);
        return found == counts.end() ? 0 : found->second;
    };
    for (const auto& name : removeNames) {
        if (countOf(newCounts, name) > 1 || countOf(oldCounts, name) > 1)
            return "name '" + name + "' is defined more than once";
    }
    return std::nullopt;
}

// A command run on the live model finds every name the last run bound. A
// name the new script reads before defining it (a line moved above its
// definer) would be found there, where a full run fails.
std::optional<std::string> readBeforeDefined(const Matching& matching, const std::vector<CADCommand>& newCommands,
                                             const std::vector<CommandSignature>& oldSignatures) {
    if (matching.dirty.empty()) return std::nullopt;
    std::unordered_set<std::string> oldNames;
    for (const auto& signature : oldSignatures) {
        if (signature.key.producedName) oldNames.insert(*signature.key.producedName);
    }
    auto definedBefore = [&oldNames](const std::string& name) {
        if (oldNames.contains(name)) return true;
        for (std::size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 1)) {
            if (oldNames.contains(name.substr(0, at))) return true;
        }
        return false;
    };
    for (const auto& name : CommandDependencyGraph::unresolvedReads(newCommands, matching.dirty)) {
        if (definedBefore(name)) return "'" + name + "' is read before the script defines it";
    }
    return std::nullopt;
}

template <typename Map>
bool sameKeys(const Map& a, const Map& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) { return x.first == y.first; });
}

// An update of the same objects and properties with other values, or a new
// value of a fixed or driving variable. An update that sets other properties
// is not: the properties it no longer sets would keep the live values.
bool isValueOnlyEdit(const CADCommand& oldCommand, const CADCommand& newCommand) {
    if (const auto* newUpdate = newCommand.getIf<CADCommand::UpdateObjects>()) {
        const auto* oldUpdate = oldCommand.getIf<CADCommand::UpdateObjects>();
        if (!oldUpdate || !sameKeys(oldUpdate->changes, newUpdate->changes)) return false;
        for (const auto& [object, properties] : newUpdate->changes) {
            if (!sameKeys(oldUpdate->changes.at(object), properties)) return false;
        }
        return true;
    }
    const auto* newVariable = newCommand.getIf<CADCommand::ScalarVariable>();
    const auto* oldVariable = oldCommand.getIf<CADCommand::ScalarVariable>();
    if (!newVariable || !oldVariable) return false;
    return newVariable->name == oldVariable->name && newVariable->isFixed == oldVariable->isFixed &&
           newVariable->isDriving == oldVariable->isDriving && (newVariable->isFixed || newVariable->isDriving);
}

// A constraint whose only change is the number of its literal dimension:
// that number's variable takes the new value.
std::optional<ExecutionPlan::LiteralEdit> literalEdit(const CADCommand& oldCommand, const CADCommand& newCommand,
                                                      const LiteralDimension* literal) {
    const auto* oldConstraint = oldCommand.getIf<CADCommand::Constraint>();
    const auto* newConstraint = newCommand.getIf<CADCommand::Constraint>();
    if (!literal || !oldConstraint || !newConstraint || oldConstraint->type != newConstraint->type ||
        !sameKeys(oldConstraint->parameters, newConstraint->parameters))
        return std::nullopt;
    std::optional<double> value;
    for (const auto& [key, parameter] : newConstraint->parameters) {
        const CommandValue& was = oldConstraint->parameters.at(key);
        if (key == literal->parameter) {
            const auto* number = std::get_if<double>(&parameter);
            if (!number || !std::holds_alternative<double>(was)) return std::nullopt;
            value = *number;
        } else if (!(parameter == was)) {
            return std::nullopt;
        }
    }
    if (!value) return std::nullopt;
    return ExecutionPlan::LiteralEdit{literal->ref, *value};
}

const LiteralDimension* literalOf(const CompletedRun& previous, std::size_t index) {
    const auto found = previous.literalDimensions.find(index);
    return found == previous.literalDimensions.end() ? nullptr : &found->second;
}

// Pairs each dirty command with a deleted one of the same structure: when
// every pair is a value edit or an unchanged reader of an edited value, the
// run is a re-solve. Each pair joins `matching.oldOfNew`.
std::optional<ExecutionPlan> classifyValueOnlyEdits(Matching& matching, const std::vector<CADCommand>& newCommands,
                                                    const std::vector<CommandSignature>& newSignatures,
                                                    const CompletedRun& previous,
                                                    const std::vector<CommandSignature>& oldSignatures,
                                                    const IndexSet& newSpanIndices) {
    std::unordered_map<const StructuralKey*, Indices, PlannerStructuralKeyHash, PlannerStructuralKeyEqual> deletedByKey;
    for (const std::size_t index : matching.deleted) deletedByKey[&oldSignatures[index].key].push_back(index);
    ExecutionPlan::IncrementalSolve solve;
    for (const std::size_t index : matching.dirty) {
        const auto found = deletedByKey.find(&newSignatures[index].key);
        if (found == deletedByKey.end() || found->second.empty()) return std::nullopt;
        const std::size_t old = found->second.back();
        found->second.pop_back();
        if (newSpanIndices.contains(index)) return std::nullopt;
        matching.oldOfNew[index] = old;
        const CADCommand& oldCommand = previous.commands[old];
        const CADCommand& newCommand = newCommands[index];
        if (isValueOnlyEdit(oldCommand, newCommand)) {
            solve.edits.push_back(newCommand);
            continue;
        }
        if (auto literal = literalEdit(oldCommand, newCommand, literalOf(previous, old))) {
            solve.literals.push_back(*literal);
            continue;
        }
        // Unchanged itself, dirty only through what it reads: the solve and
        // the body re-evaluation bring it up to date.
        const bool unchanged = oldCommand.kind() == newCommand.kind() &&
                               oldCommand.contentTokens() == newCommand.contentTokens();
        if (!unchanged || solveTierPropagationBailOpcodes().contains(newSignatures[index].key.opcode))
            return std::nullopt;
    }
    for (const auto& [key, left] : deletedByKey) {
        if (!left.empty()) return std::nullopt;
    }
    if (solve.edits.empty() && solve.literals.empty()) return std::nullopt;
    return ExecutionPlan{std::move(solve)};
}

// The plan on the live model keeps the variables of the literal dimensions
// its commands had in the last run.
ExecutionPlan keepingLiterals(ExecutionPlan plan, const Matching& matching, const CompletedRun& previous) {
    for (std::size_t index = 0; index < matching.oldOfNew.size(); ++index) {
        if (matching.oldOfNew[index] == unmatched) continue;
        if (const auto* literal = literalOf(previous, matching.oldOfNew[index]))
            plan.keptLiteralDimensions.emplace(index, *literal);
    }
    return plan;
}

ExecutionPlan fullReplay(std::string reason) { return ExecutionPlan{ExecutionPlan::FullReplay{std::move(reason)}}; }

}  // namespace

ExecutionPlan plan(const std::vector<CADCommand>& newCommands, const std::vector<CommandSignature>& newSignatures,
                   const std::optional<CompletedRun>& previous, const std::string& liveFingerprint) {
    BRENMOOR_CHECK(newCommands.size() == newSignatures.size(), "one signature per command");
    if (!previous) return fullReplay("no prior successful run");
    if (previous->fingerprint != liveFingerprint) return fullReplay("document state drifted since last run");
    // Derived again rather than kept with the run: a long script's keys
    // would outweigh its commands for as long as the baseline lives.
    const auto oldSignatures = CommandDependencyGraph::signatures(previous->commands);

    Matching matching = matchCommands(newSignatures, oldSignatures);
    if (keptCommandsReordered(matching, oldSignatures)) return fullReplay("commands reordered");
    const SettingsFollowUp followUp = settingsFollowUp(matching, newCommands, newSignatures, oldSignatures);
    addFollowUp(matching, followUp.commands);

    const IndexSet newSpanIndices = ComponentSpanScanner::spanIndexSet(newCommands);
    const IndexSet oldSpanIndices = ComponentSpanScanner::spanIndexSet(previous->commands);
    const auto refusal = bodiesPathRefusal(matching, newSignatures, oldSignatures, newSpanIndices, oldSpanIndices);
    if (auto early = readBeforeDefined(matching, newCommands, oldSignatures)) return fullReplay(std::move(*early));
    if (!refusal) {
        ExecutionPlan::IncrementalBodies bodies;
        std::unordered_set<std::string> seen;
        for (const std::size_t index : matching.dirty) {
            bodies.dirtyCommands.push_back(newCommands[index]);
            appendProducedOnce(bodies.removeBodyNames, seen, newSignatures[index]);
        }
        for (const std::size_t index : matching.deleted)
            appendProducedOnce(bodies.removeBodyNames, seen, oldSignatures[index]);
        std::vector<std::string> checked = bodies.removeBodyNames;
        checked.insert(checked.end(), followUp.targets.begin(), followUp.targets.end());
        if (auto twice = nameDefinedTwice(checked, newSignatures, oldSignatures)) return fullReplay(std::move(*twice));
        return keepingLiterals(ExecutionPlan{std::move(bodies)}, matching, *previous);
    }
    if (auto solve =
            classifyValueOnlyEdits(matching, newCommands, newSignatures, *previous, oldSignatures, newSpanIndices))
        return keepingLiterals(std::move(*solve), matching, *previous);
    return fullReplay(*refusal);
}

}  // namespace brenmoor::IncrementalExecutionPlanner
